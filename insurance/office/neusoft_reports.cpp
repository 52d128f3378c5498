/*
 * Builds two windows on the shop's insurance settlements (YB_JSXX). The first lists settled sales
 * through the frame's own query, fed by arguments set just before the search. The second has no
 * query: it downloads a day's items from the centre in portions, copies them into its rows and
 * adds the local sale found under the same serial, so that the two amounts stand side by side.
 * Both hand the current row to CancelSettlement, which reverses it at the centre and then marks
 * the local sale.
 */
#include "insurance/office/neusoft_reports.h"

#include "core/lists/grid_layout.h"
#include "core/pickers/picker.h"
#include "core/session/data_module.h"
#include "core/session/insurance.h"
#include "core/session/messages.h"
#include "core/session/session.h"
#include "insurance/neusoft/neusoft.h"
#include "platform/db/connection.h"
#include "platform/db/field.h"
#include "platform/db/dataset.h"
#include "platform/ui/data_grid.h"

#include <QComboBox>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlQuery>

namespace lumora::insurance {

using core::IDYES;
using core::MB_DEFBUTTON2;
using core::MB_ICONQUESTION;
using core::MB_ICONWARNING;
using core::MB_OK;
using core::MB_YESNO;
using core::ShowMsgBox;
using db::FieldType;

namespace {

const QString kCaption = QStringLiteral("提示：");
// The DJLX of a sale in YB_JSXX. It picks the rows to list, to match with the centre and to
// cancel; returns carry "XTD".
const QString kSale = QStringLiteral("XSD");
const QString kSearchCaption = QStringLiteral("开始查询[&H]");
const QString kGoOnCaption = QStringLiteral("继续查询[&H]");

forms::ListColumn text(const char *field, const char *caption, int size = 50)
{
    return {.field = QString::fromLatin1(field), .caption = QString::fromUtf8(caption), .size = size};
}

forms::ListColumn money(const char *field, const char *caption)
{
    // Amounts keep four decimals in the field and show two in the grid.
    return {.field = QString::fromLatin1(field), .caption = QString::fromUtf8(caption), .type = FieldType::Float,
            .size = 18, .scale = 4, .format = QStringLiteral("0.00")};
}

QString field(const db::Dataset &rows, const char *name)
{
    return rows.FieldByName(QString::fromLatin1(name)).AsString();
}

// The leading digit of a choice ("2.居民医保").
QString digitOf(const QComboBox *box)
{
    // One character is taken, so the numbering of a box must stay within single digits: "10.…"
    // would come out as "1".
    return box->currentText().left(1);
}

QComboBox *choiceBox(QWidget *parent, const char *name, const QStringList &items, int current)
{
    auto *box = new QComboBox(parent);
    box->setObjectName(QString::fromLatin1(name));
    box->addItems(items);
    box->setCurrentIndex(current);
    return box;
}

// Puts the window's own controls after the period, before the stretch and the buttons.
class PanelInserter
{
public:
    explicit PanelInserter(forms::ListWindow &w, QHBoxLayout *row) : m_window(w), m_row(row)
    {
        // The stretch stands directly before the search button, and its index is where the first
        // control goes. With the stretch at 1 and the button at 2, the first control takes 1 and
        // pushes the stretch to 2, where the next one goes in.
        m_at = row->indexOf(w.SearchButton()) - 1;
    }
    void add(QWidget *widget) { m_row->insertWidget(m_at++, widget); }
    void label(const QString &caption) { add(new QLabel(caption, m_window.Panel())); }

private:
    forms::ListWindow &m_window;
    QHBoxLayout *m_row;
    int m_at = 0;
};

QPushButton *cancelButton(forms::ListWindow &w, QHBoxLayout *row)
{
    auto *b = new QPushButton(QStringLiteral("取消交易[&C]"), w.Panel());
    b->setObjectName(QStringLiteral("tbCancel"));
    // In a Qt dialog, Enter can press an auto-default button; a cancellation has to take a
    // deliberate click.
    b->setAutoDefault(false);
    row->insertWidget(row->indexOf(w.SearchButton()) + 1, b);
    return b;
}

} // namespace

forms::ListWindowDef NeuSoftDetailDef()
{
    forms::ListWindowDef w;
    w.formName = QStringLiteral("FormYB_NeuSoft_Detail");
    w.caption = QStringLiteral("医保本地结算明细表");
    w.modal = false;
    w.period = forms::ListPeriod::Today;
    w.searchAtOnce = false;
    w.print.periodHeader = QStringLiteral("日期范围:");
    w.columns = {
        text("VisitNumber", "门诊号"),
        text("PersonNumber", "医保卡号"),
        text("PersonName", "姓名"),
        text("PersonSex", "性别", 10),
        text("PersonAge", "年龄", 10),
        text("InsuranceType", "参保类别", 20),
        money("HJ", "总金额"),
        money("TCZF", "统筹支付"),
        money("GRZF", "账户支付"),
        money("GWYBZ", "公务员补助"),
        money("DETC", "大额理赔"),
        money("JGDZ", "机构垫支"),
        money("ZFZF", "自费支付"),
        {.field = QStringLiteral("SettlementDate"), .caption = QStringLiteral("交易日期"), .type = FieldType::DateTime,
         .format = QStringLiteral("yyyy-mm-dd hh:nn:ss")},
        text("SettlementNumber", "交易流水号"),
        text("DJID", "销售单编号", 30),
    };
    forms::ListQuery q;
    q.select = QStringLiteral("select VisitNumber,PersonNumber,PersonName,PersonSex,PersonAge,InsuranceType,HJ,TCZF,GRZF,"
                              "GWYBZ,DETC,JGDZ,ZFZF,SettlementDate,SettlementNumber,DJID from YB_JSXX");
    // A return without visit number must not hide every sale, as "not in" over a null would.
    q.filters = {
        forms::ListFilter::fixed(QStringLiteral("DJLX=?"), {kSale}),
        forms::ListFilter::equal(QStringLiteral("PersonNumber"), kCardArgument),
        forms::ListFilter::equal(QStringLiteral("InsuranceType"), kInsuranceKindArgument),
        forms::ListFilter::fixed(QStringLiteral("Status=?"), {QStringLiteral("1")}),
        forms::ListFilter::fixed(QStringLiteral("not exists (select 1 from YB_JSXX R where R.DJLX=? and R.Status=? "
                                                "and R.VisitNumber=YB_JSXX.VisitNumber)"),
                                 {QStringLiteral("XTD"), QStringLiteral("1")}),
    };
    // The period limits the sale's own settlement date, while the subquery on returns has no date.
    // A sale of the 3rd returned on the 5th is therefore missing from the list of the 3rd as well.
    q.period = QStringLiteral("SettlementDate");
    q.tail = QStringLiteral("order by VisitNumber");
    w.queries = {q};
    w.sortByTitle = false;
    w.afterSearch = [](forms::ListWindow &window) {
        // The footer names its amount fields itself, so a further amount has to be entered here as
        // well as in the columns and the select. The visit number column takes part in the footer
        // too.
        core::SetupGridFooter(*window.Grid(), QStringLiteral("VisitNumber"),
                              QStringLiteral("HJ,TCZF,GRZF,GWYBZ,DETC,JGDZ,ZFZF"));
        if (ui::DataGridColumn *kind = window.Grid()->columnByField(QStringLiteral("InsuranceType")))
            kind->setAlignment(Qt::AlignCenter);
    };
    return w;
}

forms::ListWindowDef NeuSoftCheckDef()
{
    forms::ListWindowDef w;
    w.formName = QStringLiteral("FormYB_NeuSoft_Check");
    w.caption = QStringLiteral("医保对账明细下载");
    w.modal = false;
    w.period = forms::ListPeriod::Day;
    w.periodLabel = QStringLiteral("交易日期：");
    w.searchAtOnce = false;
    w.print.periodHeader = QStringLiteral("交易日期:");
    // No query belongs to this definition. tbHZClick() declares the dataset's fields from these
    // columns and fills them by name, so a field renamed here must be renamed there.
    w.columns = {
        text("VisitNumber", "门诊号", 20),
        text("PersonNumber", "医保卡号", 20),
        text("PersonName", "姓名", 20),
        text("PersonSex", "性别", 20),
        text("PersonAge", "年龄", 20),
        money("YBFYHJ", "医保费用合计"),
        money("BDFYHJ", "本地费用合计"),
        text("SettlementNumber", "交易流水号", 20),
        text("DJID", "销售单编号", 20),
    };
    w.sortByTitle = false;
    return w;
}

bool CancelSettlement(QWidget *window, db::Connection &c, const QString &vendor, const QString &number,
                      const QString &serial, const QString &visit)
{
    if (ShowMsgBox(window, QStringLiteral("您确信要取消交易吗?"), kCaption, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2)
        != IDYES)
        return false;
    // Comes after the question, so a vendor without a NeuSoft module ends in false with no message
    // of its own.
    NeuSoftModule *module = NeuSoftModuleOf(vendor);
    if (!module)
        return false;
    // For 万达 the visit number goes along as the second value; other vendors get an empty text.
    const QString second = vendor == QStringLiteral("万达") ? visit : QString();
    // A centre item without local sale is journaled under its serial: an empty number would make
    // every such item one document, the second answered from the first's record.
    const QString key = number.isEmpty() ? serial : number;
    // The centre comes first. Marking the sale before the reversal is done would leave it
    // cancelled here while the centre still counts it as settled.
    const MoneyOutcome out = module->ReverseTransaction(c, kSale, key, serial, second);
    if (!out.done()) {
        // A refusal gets a heading in front of its reason; other outcomes that are not done show
        // their message as it stands, since calling them a failed reversal would say more than is
        // known.
        const QString reason = out.kind == MoneyOutcome::Kind::Refused ? QStringLiteral("冲正交易失败，原因：") + out.message
                                                                       : out.message;
        ShowMsgBox(window, reason, kCaption, MB_OK | MB_ICONWARNING);
        return false;
    }
    // Status "2" takes the sale out of the detail list, which asks for "1". An item without a sale
    // number has no local row to mark, and the reversal still counts as successful.
    if (!number.isEmpty())
        c.execute(QStringLiteral("update YB_JSXX set Status=? where DJLX=? and DJID=?"), {QStringLiteral("2"), kSale, number});
    return true;
}

// ---- 医保本地结算明细表 -------------------------------------------------------------------------

TFormYB_NeuSoft_Detail::TFormYB_NeuSoft_Detail(QWidget *owner) : forms::ListWindow(owner, NeuSoftDetailDef())
{
    PanelInserter panel(*this, PanelRow());
    panel.label(QStringLiteral("医保卡号："));
    Edit_Card = new QLineEdit(Panel());
    Edit_Card->setObjectName(QStringLiteral("Edit_Card"));
    panel.add(Edit_Card);
    panel.label(QStringLiteral("参保类别："));
    ComboBox_Kind = choiceBox(Panel(), "ComboBox_Kind",
                              {QStringLiteral("0.全部"), QStringLiteral("1.职工医保"), QStringLiteral("2.居民医保"),
                               QStringLiteral("3.离休干部")},
                              0);
    panel.add(ComboBox_Kind);
    tbCancel = cancelButton(*this, PanelRow());
    // The guard takes what the reversal or the database may throw, so an error does not escape
    // into Qt's event loop.
    connect(tbCancel, &QPushButton::clicked, this, [this] { core::RunGuarded(this, [this] { tbCancelClick(); }); });
}

void TFormYB_NeuSoft_Detail::tbHZClick()
{
    if (!core::CheckInsuranceReady())
        return;
    // Both arguments must be set before the base search at the end, which builds its query from
    // them.
    SetArgument(kCardArgument, Edit_Card->text().trimmed());
    const QString kind = digitOf(ComboBox_Kind);
    // The choice "0.全部" is passed as "%" instead of its digit; "2.居民医保" is passed as "2".
    SetArgument(kInsuranceKindArgument, kind == QStringLiteral("0") ? QStringLiteral("%") : kind);
    forms::ListWindow::tbHZClick();
}

void TFormYB_NeuSoft_Detail::tbCancelClick()
{
    db::Dataset &rows = Rows();
    if (!rows.Active() || rows.IsEmpty())
        return;
    CancelSettlement(this, core::MainDb(), core::Settings().YbInterfaceType, field(rows, "DJID"),
                     field(rows, "SettlementNumber"), field(rows, "VisitNumber"));
}

// ---- 医保对账明细下载 ---------------------------------------------------------------------------

TFormYB_NeuSoft_Check::TFormYB_NeuSoft_Check(QWidget *owner) : forms::ListWindow(owner, NeuSoftCheckDef())
{
    SearchButton()->setText(kSearchCaption);
    PanelInserter panel(*this, PanelRow());
    panel.label(QStringLiteral("对账类型："));
    ComboBox_Check = choiceBox(Panel(), "ComboBox_Check",
                               {QStringLiteral("1.职工对账"), QStringLiteral("2.居民对账"), QStringLiteral("3.离休对账"),
                                QStringLiteral("4.生育对账"), QStringLiteral("5.工伤对账"),
                                QStringLiteral("6.异地职工对账"), QStringLiteral("7.异地居民对账")},
                               0);
    panel.add(ComboBox_Check);
    panel.label(QStringLiteral("下载类型："));
    // Starts on index 1, the full download.
    ComboBox_Download =
        choiceBox(Panel(), "ComboBox_Download", {QStringLiteral("1.疑点数据下载"), QStringLiteral("2.全量下载")}, 1);
    panel.add(ComboBox_Download);
    panel.label(QStringLiteral("末笔流水号："));
    // Holds the serial after which the next portion begins. The search writes it, and a serial
    // typed by the operator is sent in the same way.
    Edit_LastSerial = new QLineEdit(Panel());
    Edit_LastSerial->setObjectName(QStringLiteral("Edit_LastSerial"));
    panel.add(Edit_LastSerial);
    tbCancel = cancelButton(*this, PanelRow());
    connect(tbCancel, &QPushButton::clicked, this, [this] { core::RunGuarded(this, [this] { tbCancelClick(); }); });
}

void TFormYB_NeuSoft_Check::tbHZClick()
{
    if (!core::CheckInsuranceReady())
        return;
    NeuSoftModule *module = NeuSoftModuleOf(core::Settings().YbInterfaceType);
    if (!module)
        return;
    core::BusyCursor busy;
    db::Dataset &rows = Rows();
    // With no query to deliver them, the fields must be declared before rows can be appended.
    forms::DeclareColumnFields(Def().columns, rows, false);
    // The centre's serial and amount only: what else an item shows is the local sale's.
    db::Dataset batch;
    // The two names are shared with DownloadReconciliation, which receives the batch ready made,
    // and with the copying loop below.
    batch.AddField(QStringLiteral("SettlementNumber"), FieldType::String, 50);
    batch.AddField(QStringLiteral("YBFYHJ"), FieldType::Float, 0);
    batch.CreateDataSet();
    QString status;
    module->DownloadReconciliation(this, digitOf(ComboBox_Check), digitOf(ComboBox_Download), DateFrom()->date(),
                                   Edit_LastSerial->text(), batch, status);
    // The serial and the button caption stay as they were, so another click asks for the same
    // portion again. searchFinished() is called on this path too, as at the regular end.
    if (status == QStringLiteral("error")) {
        searchFinished();
        return;
    }
    for (batch.First(); !batch.Eof(); batch.Next()) {
        rows.Append();
        rows.FieldByName(QStringLiteral("SettlementNumber")).SetAsString(field(batch, "SettlementNumber"));
        rows.FieldByName(QStringLiteral("YBFYHJ")).SetAsFloat(batch.FieldByName(QStringLiteral("YBFYHJ")).AsFloat());
        rows.Post();
    }
    db::Connection &c = core::MainDb();
    // Record numbers start at 1, so the walk goes from the last row down to 1. Each row costs one
    // query by its serial, and if several sales carry that serial the first one returned is used.
    for (int at = rows.RecordCount(); at >= 1; --at) {
        rows.SetRecNo(at);
        QSqlQuery local = c.query(QStringLiteral("select VisitNumber,PersonNumber,PersonName,PersonSex,PersonAge,HJ,DJID "
                                                 "from YB_JSXX where DJLX=? and SettlementNumber=?"),
                                  {kSale, field(rows, "SettlementNumber")});
        // An item unknown here keeps its serial and the centre's amount, with the local columns
        // unfilled, and so stands out in the list.
        if (!local.next())
            continue;
        rows.Edit();
        const char *const copied[] = {"VisitNumber", "PersonNumber", "PersonName", "PersonSex", "PersonAge"};
        // The position in copied equals the position in the select: 0 to 4 here, then HJ at 5 and
        // DJID at 6. A change in the select's order has to be followed in all three places.
        for (int i = 0; i < 5; ++i)
            rows.FieldByName(QString::fromLatin1(copied[i])).SetAsString(db::convert::toText(local.value(i)));
        rows.FieldByName(QStringLiteral("BDFYHJ")).SetAsFloat(local.value(5).toDouble());
        rows.FieldByName(QStringLiteral("DJID")).SetAsString(db::convert::toText(local.value(6)));
        rows.Post();
    }
    rows.First();
    // Besides "error" and "finish", the status is the serial to go on from. A status of "1005" is
    // put into Edit_LastSerial, the button changes to 继续查询, and the next click sends "1005";
    // "finish" empties the edit and restores the first caption.
    const bool last = status == QStringLiteral("finish");
    Edit_LastSerial->setText(last ? QString() : status);
    SearchButton()->setText(last ? kSearchCaption : kGoOnCaption);
    searchFinished();
}

void TFormYB_NeuSoft_Check::tbCancelClick()
{
    db::Dataset &rows = Rows();
    if (!rows.Active() || rows.IsEmpty())
        return;
    // An item without a local sale has an empty DJID here; CancelSettlement then uses the serial
    // as its key.
    CancelSettlement(this, core::MainDb(), core::Settings().YbInterfaceType, field(rows, "DJID"),
                     field(rows, "SettlementNumber"), field(rows, "VisitNumber"));
}

} // namespace lumora::insurance
