/*
 * Five modal dialogs that open beside a sales slip: a customer's overdue items, the manager's
 * price sign-off, the last prices of a drug, a customer's history and the identity of a buyer.
 * Each builds its widgets and runs its first queries on the main connection in its constructor, so
 * the data is there before it shows. The two customer reports collect rows of several tables in an
 * in-memory dataset and share one start date from CurrentYearStart. The sign-off is the one that
 * writes back, through cached updates applied in a single transaction. Callers learn the outcome
 * from accept or reject, and the buyer dialog also leaves its values in public fields.
 */
#include "sales/slip/side_dialogs.h"

#include "core/devices/card_reader.h"
#include "core/dm.h"
#include "core/lists/typed_lookups.h"
#include "core/session/date_format.h"
#include "core/session/errors.h"
#include "core/session/messages.h"
#include "core/session/rights.h"
#include "core/session/texts.h"
#include "core/signoff/sign_off.h"
#include "forms/documents/engine.h"
#include "platform/db/error.h"
#include "platform/ini/ini_file.h"
#include "platform/ui/data_grid.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QVBoxLayout>

#include <array>
#include <tuple>

namespace lumora::sales {

namespace {

const QString kCaption = QStringLiteral("提示：");

void warn(QWidget *owner, const QString &text)
{
    core::ShowMsgBox(owner, text, kCaption, core::MB_OK | core::MB_ICONWARNING);
}

QDateTime dayStart(const QDate &date)
{
    return QDateTime(date, QTime(0, 0));
}

// Ends on the last whole second of the day. As an exclusive bound it still takes in deadlines of
// that same day: with a current date of 10 May, a deadline stored as 10 May 00:00 lies before 10
// May 23:59:59 and is listed.
QDateTime dayEnd(const QDate &date)
{
    return QDateTime(date, QTime(23, 59, 59));
}

// Null for a column the table does not hold.
QVariant cell(const QSqlQuery &q, const char *column)
{
    // The index is looked up first because the callers pass fixed column lists over selects of
    // different shape. The opening-balance query, for instance, selects no BZ, so that cell simply
    // stays null in the collected row.
    const int index = q.record().indexOf(QLatin1String(column));
    return index < 0 ? QVariant() : q.value(index);
}

double number(const QSqlQuery &q, const char *column)
{
    // A null or absent column converts to 0, so the sums over sales and returns need no test for
    // missing columns.
    return cell(q, column).toDouble();
}

QString text(const QSqlQuery &q, const char *column)
{
    return q.value(QLatin1String(column)).toString();
}

void addFields(db::Dataset &set, const QList<QPair<QString, db::FieldType>> &fields)
{
    // String fields need a length and get 50 here; the other types pass 0. This only declares the
    // fields, so the caller still has to call CreateDataSet before appending rows.
    for (const auto &[name, type] : fields)
        set.AddField(name, type, type == db::FieldType::String ? 50 : 0);
}

void enterMovesOn(QDialog *dialog, QKeyEvent *event)
{
    core::EnterToNextControl(dialog, *event, 0);
}

} // namespace

// Start of the period the customer reports count. If an audited (SH = T) opening-balance document
// is dated in the current year, earlier years are already contained in it, and counting their
// slips as well would take the same money twice, so the period starts on 1 January. Otherwise it
// starts in 1899, which in practice means no lower limit.
QDate CurrentYearStart()
{
    db::Connection &c = core::MainDb();
    const QDate today = core::Session().CurrentRQ;
    // A probe for existence: %1 becomes the dialect's expression for the year of RQ and %2 its
    // limit of one row. No matching row gives an invalid or null value, which the return statement
    // reads as "no opening balance this year".
    const QVariant found = c.scalar(QStringLiteral("select 1 from QCWLD_ZB where %1=? and SH=?%2")
                                        .arg(c.dialect().year(QStringLiteral("RQ")), c.dialect().limit(1)),
                                    {today.year(), QStringLiteral("T")});
    return found.isValid() && !found.isNull() ? QDate(today.year(), 1, 1) : QDate(1899, 1, 1);
}

// ---- Overdue items ----------------------------------------------------------------------------

TFormCX_CQWFKJL::TFormCX_CQWFKJL(QWidget *owner, const QString &partnerCode, const QString &partnerName)
    : QDialog(owner)
{
    setObjectName(QStringLiteral("TFormCX_CQWFKJL"));
    setWindowTitle(QStringLiteral("客户超期未付款记录-") + partnerName);
    resize(760, 360);
    DBGridEh1 = new ui::DataGrid(this);
    DBGridEh1->setObjectName(QStringLiteral("DBGridEh1"));
    DBGridEh1->setReadOnly(true);
    btContinue = new QPushButton(QStringLiteral("继续销售(&O)"), this);
    btStop = new QPushButton(QStringLiteral("停止销售(&C)"), this);
    auto *strip = new QHBoxLayout;
    strip->addStretch();
    strip->addWidget(btContinue);
    strip->addWidget(btStop);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(DBGridEh1, 1);
    layout->addLayout(strip);
    connect(btContinue, &QPushButton::clicked, this, &QDialog::accept);
    connect(btStop, &QPushButton::clicked, this, &QDialog::reject);
    // Has to come last, because build hides a button and fills the grid that are created above.
    build(partnerCode);
}

// Gathers unpaid items whose deadline has passed from two sources, the opening-balance lines and
// the sales slips, into one in-memory list. Both queries demand SH = T and WJS > 0, so settled or
// unaudited documents stay out. m_found records whether anything turned up.
void TFormCX_CQWFKJL::build(const QString &partnerCode)
{
    db::Connection &c = core::MainDb();
    const QDateTime from = dayStart(CurrentYearStart());
    const QDateTime to = dayEnd(core::Session().CurrentRQ);
    using T = db::FieldType;
    addFields(Items, {{"SORT", T::Integer}, {"RQ", T::DateTime}, {"LX", T::String}, {"ID", T::String},
                      {"ZY", T::String}, {"YJS", T::Float}, {"EJS", T::Float}, {"WJS", T::Float},
                      {"JSQZ", T::DateTime}, {"BMMC", T::String}, {"JBRMC", T::String}, {"BZ", T::String}});
    Items.CreateDataSet();
    // Copies one query row into Items. The deadline column is passed by name because the sources
    // call it differently: JSQZ in the opening balance, SKQZ in the slip. Both end up in the JSQZ
    // field, so the grid needs one column for them.
    auto add = [this](int sort, const QString &kind, const QSqlQuery &q, const char *deadline) {
        Items.Append();
        Items.FieldByName(QStringLiteral("SORT")).SetAsInteger(sort);
        Items.FieldByName(QStringLiteral("LX")).SetAsString(kind);
        for (const char *column : {"RQ", "ID", "ZY", "YJS", "EJS", "WJS", "BMMC", "JBRMC", "BZ"})
            Items.FieldByName(QLatin1String(column)).SetValue(cell(q, column));
        Items.FieldByName(QStringLiteral("JSQZ")).SetValue(cell(q, deadline));
        Items.Post();
    };
    QSqlQuery opening = c.query(
        QStringLiteral("select Z.ID,Z.RQ,M.ZY,M.YJS,M.EJS,M.WJS,M.JSQZ,M.BMMC,M.JBRMC from QCWLD_ZB Z,QCWLD_MX M "
                       "where Z.ID=M.ID and Z.RQ>=? and M.JSQZ<? and M.WJS>0 and M.KXLX=? and M.DWBM=? and Z.SH=?"),
        {from, to, QStringLiteral("应收账款"), partnerCode, QStringLiteral("T")});
    while (opening.next())
        add(0, QStringLiteral("期初往来余额单"), opening, "JSQZ");
    QSqlQuery slips = c.query(QStringLiteral("select ID,RQ,ZY,YJS,EJS,WJS,SKQZ,BMMC,JBRMC,BZ from XSD_ZB "
                                             "where DWBM=? and SH=? and RQ>? and SKQZ<? and WJS>0 order by RQ,ID"),
                              {partnerCode, QStringLiteral("T"), from, to});
    while (slips.next())
        add(1, QStringLiteral("销售出库单"), slips, "SKQZ");
    // SORT comes first, so the opening-balance items (0) stand above the sales slips (1), and
    // dates order the rows only within each group.
    Items.SetSort(QStringLiteral("SORT;RQ;ID"));
    Items.First();
    m_found = !Items.IsEmpty();
    // With nothing overdue the grid gets neither dataset nor columns, and the right to continue is
    // not looked up.
    if (!m_found)
        return;
    // The continue button shows only when CheckSpecialRight returns false for this right. When it
    // is hidden, the visible choice left is to stop the sale, which rejects the dialog.
    btContinue->setVisible(!core::CheckSpecialRight(nullptr, QStringLiteral("CQWFKKHXS")));
    DBGridEh1->setDataset(&Items);
    const QList<QPair<const char *, const char *>> columns{
        {"RQ", "单据日期"}, {"LX", "单据类型"}, {"ID", "单据编号"},   {"ZY", "摘要"},
        {"YJS", "应结算"},  {"EJS", "已结算"},  {"WJS", "未结算"},    {"JSQZ", "结算期至"},
        {"BMMC", "部门"},   {"JBRMC", "经办人"}, {"BZ", "备注"}};
    for (const auto &[field, title] : columns)
        DBGridEh1->addColumn(QLatin1String(field), QString::fromUtf8(title));
    core::ApplyGridLayout(*DBGridEh1, objectName() + QStringLiteral(".DBGridEh1"));
    core::SetupGridFooter(*DBGridEh1, QStringLiteral("ID"), QStringLiteral("YJS,EJS,WJS"));
}

// ---- Manager sign-off -------------------------------------------------------------------------

namespace {
// The one list of columns that can be edited in the sign-off. The constructor uses it both to hook
// the recalculation and to unlock grid columns, so a column added here gets both, and it must
// exist in XSD_MX because FieldByName is called for each entry.
const QStringList &priceColumns()
{
    static const QStringList columns = QStringLiteral("YJ,YJ_HS,ZK,DJ,DJ_HS,JE,RT,SE,HJ").split(QLatin1Char(','));
    return columns;
}
} // namespace

TFormXS_QDYH::TFormXS_QDYH(QWidget *owner, const QString &number, const QString &department)
    : QDialog(owner), m_number(number), m_department(department)
{
    setObjectName(QStringLiteral("TFormXS_QDYH"));
    setWindowTitle(QStringLiteral("店长签单优惠 ( F1 -> 签单    F2 -> 整单折扣 )"));
    resize(860, 420);
    Edit_ZDZK = new QLineEdit(this);
    DBGridEh1 = new ui::DataGrid(this);
    DBGridEh1->setObjectName(QStringLiteral("DBGridEh1"));
    btSign = new QPushButton(QStringLiteral("签单[&Q]"), this);
    btGrid = new QPushButton(QStringLiteral("表栏[&B]"), this);
    btExit = new QPushButton(QStringLiteral("退出[&E]"), this);
    // In a QDialog, Enter presses an auto-default button. Switching that off keeps an Enter in the
    // discount box from signing or closing the dialog.
    for (QPushButton *b : {btSign, btGrid, btExit})
        b->setAutoDefault(false);
    auto *top = new QHBoxLayout;
    top->addWidget(new QLabel(QStringLiteral("整单折扣(%)"), this));
    top->addWidget(Edit_ZDZK);
    top->addStretch();
    top->addWidget(btSign);
    top->addWidget(btGrid);
    top->addWidget(btExit);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(DBGridEh1, 1);
    connect(btSign, &QPushButton::clicked, this, [this] { btSignClick(); });
    connect(btExit, &QPushButton::clicked, this, &QDialog::reject);
    connect(btGrid, &QPushButton::clicked, this,
            [this] { core::EditGridColumns(*DBGridEh1, objectName() + QStringLiteral(".DBGridEh1")); });
    // editingFinished fires on Enter and again when the box loses focus, so the value is compared
    // with the header's ZDZK to four decimals. With 95 stored, leaving the box on "95.00" changes
    // nothing, and line discounts edited by hand survive. Text that is not a number is ignored.
    connect(Edit_ZDZK, &QLineEdit::editingFinished, this, [this] {
        bool ok = false;
        const double discount = Edit_ZDZK->text().trimmed().toDouble(&ok);
        if (ok && !core::isZero(discount - SQL_ZB.FieldByName(QStringLiteral("ZDZK")).AsFloat(), 4))
            ApplyWholeDiscount(discount);
    });

    db::Connection &c = core::MainDb();
    SQL_ZB.SetConnection(&c);
    SQL_ZB.SetSQL(QStringLiteral("select * from XSD_ZB where ID=?"));
    SQL_ZB.SetParams({m_number});
    // Cached updates hold header and line edits in memory. Nothing reaches the database before
    // btSignClick applies them, so leaving by the exit button or Escape drops the new prices.
    SQL_ZB.SetCachedUpdates(true);
    SQL_ZB.Open();
    SQL_MX.SetConnection(&c);
    SQL_MX.SetSQL(QStringLiteral("select * from XSD_MX where ID=? order by XH"));
    SQL_MX.SetParams({m_number});
    SQL_MX.SetCachedUpdates(true);
    SQL_MX.Open();
    // Aborting the insert and the delete keeps the set of lines fixed: a sign-off may reprice what
    // is on the slip but not add or remove goods.
    SQL_MX.BeforeInsert = [](db::Dataset &) { throw db::Abort(); };
    SQL_MX.BeforeDelete = [](db::Dataset &) { throw db::Abort(); };
    core::AttachBcdSetText(SQL_MX);
    for (const QString &column : priceColumns()) {
        // Editing one price column has the rest of the line worked out again from that column. The
        // flag m_recalcEnabled lets ApplyWholeDiscount write fields without setting this off. The
        // column name is captured by value, since the handler outlives the loop.
        SQL_MX.FieldByName(column).OnChange = [this, column](db::Field &) {
            if (!m_recalcEnabled)
                return;
            core::RecalcPrescriptionLine(column, SQL_MX, m_recalcEnabled, 0);
            refreshFooters();
        };
    }
    // Setting the text from code does not emit editingFinished, so showing the stored discount
    // does not reprice the lines.
    Edit_ZDZK->setText(SQL_ZB.FieldByName(QStringLiteral("ZDZK")).AsString());

    DBGridEh1->setDataset(&SQL_MX);
    const QList<QPair<const char *, const char *>> columns{
        {"NB", "序号"},     {"YPBM", "药品编码"}, {"YPMC", "药品名称"}, {"YPGG", "规格"},
        {"JXMC", "剂型"},   {"SCCJ", "生产厂家"}, {"JLDW", "单位"},     {"SL", "数量"},
        {"YJ", "原价"},     {"YJ_HS", "含税原价"}, {"ZK", "折扣(%)"},   {"DJ", "单价"},
        {"DJ_HS", "含税单价"}, {"JE", "金额"},    {"RT", "税率(%)"},    {"SE", "税额"},
        {"HJ", "价税合计"}};
    for (const auto &[field, title] : columns) {
        ui::DataGridColumn &column = DBGridEh1->addColumn(QLatin1String(field), QString::fromUtf8(title));
        // Goods, unit and quantity columns are locked; the price columns stay open and carry a
        // blue title so the user can tell them apart.
        const bool editable = priceColumns().contains(QLatin1String(field));
        column.setReadOnly(!editable);
        if (editable)
            column.setTitleColor(Qt::blue);
    }
    core::ApplyGridLayout(*DBGridEh1, objectName() + QStringLiteral(".DBGridEh1"));
    core::SetupGridFooter(*DBGridEh1, QString(), QStringLiteral("SL,JE,SE,HJ"));
}

// Removes the hooks that throw before the datasets are destroyed. An exception that escapes while
// a destructor runs would end the program.
TFormXS_QDYH::~TFormXS_QDYH()
{
    SQL_MX.BeforeInsert = nullptr;
    SQL_MX.BeforeDelete = nullptr;
}

void TFormXS_QDYH::refreshFooters()
{
    DBGridEh1->viewport()->update();
}

// Puts one discount on the header and on the lines that allow it, still only in the cached
// datasets. Recalculation by field is off meanwhile, because writing ZK would otherwise start the
// OnChange handler for each line on top of the explicit repricing below.
void TFormXS_QDYH::ApplyWholeDiscount(double discount)
{
    m_recalcEnabled = false;
    SQL_ZB.FieldByName(QStringLiteral("ZDZK")).SetAsFloat(discount);
    SQL_ZB.Post();
    // Record numbers run from 1. The current row is remembered and restored so the user's place in
    // the grid is kept; a value below 1 means there was no current row to return to.
    const int keep = SQL_MX.RecNo();
    for (int row = 1; row <= SQL_MX.RecordCount(); ++row) {
        SQL_MX.SetRecNo(row);
        // Only lines marked DZ = T take the whole discount. With 90 entered, a marked line goes to
        // ZK 90, while an unmarked line at 100 keeps 100. Either way the line's prices are then
        // recalculated from its own ZK and posted.
        if (SQL_MX.FieldByName(QStringLiteral("DZ")).AsString() == QLatin1String("T"))
            SQL_MX.FieldByName(QStringLiteral("ZK")).SetAsFloat(discount);
        core::RecalcLinePrices(QStringLiteral("ZK_XS"), SQL_MX, false, 0, 0);
        SQL_MX.Post();
    }
    if (keep >= 1)
        SQL_MX.SetRecNo(keep);
    m_recalcEnabled = true;
    refreshFooters();
}

// Signs the slip in a fixed order: password, the signer's right, the pending row, then the save.
// Each failure returns false and leaves the dialog open with the edits still in it; success
// accepts the dialog and returns true.
bool TFormXS_QDYH::btSignClick()
{
    QString code, name;
    // A true result means that no valid signature was given, so the method stops there. On false,
    // code and name identify the person who signed, who need not be the user logged in.
    if (core::SignWithPassword(code, name, m_department, QStringLiteral("负责人"), this))
        return false;
    db::Connection &c = core::MainDb();
    const QString rights = c.scalar(QStringLiteral("select QX_QT from BM_YG where BM=?"), {code}).toString();
    // The signer's own right: the administrator signing is no exception.
    if (!core::RightsContain(rights, QStringLiteral("SJTZ"))) {
        // The right is stored under a short key; its readable name is fetched only to word the
        // refusal.
        const QString right = c.scalar(QStringLiteral("select MC from GG_QX where ZJF=?"), {QStringLiteral("SJTZ")}).toString();
        warn(this, core::NoSpecialRight(right));
        return false;
    }
    // A row still being edited is not yet part of the cached changes. Without this Post the last
    // price typed would be missing from the save.
    if (SQL_MX.State() != db::DatasetState::Browse)
        SQL_MX.Post();
    try {
        // The audit check and the writes share one transaction, and the select carries the
        // dialect's locking clause, so that SH cannot change between being read and the new prices
        // being stored. Splitting them would let an audit slip in between.
        db::Transaction tx(c);
        // Audited meanwhile: its prices are booked and stay as they are.
        const QVariant audited = c.scalar(QStringLiteral("select SH from XSD_ZB where ID=?") + c.dialect().forUpdate(),
                                          {m_number});
        if (audited.toString() == QLatin1String("T"))
            throw documents::DocumentStateChanged();
        SQL_ZB.FieldByName(QStringLiteral("QDR")).SetAsString(name);
        SQL_ZB.Post();
        SQL_ZB.ApplyUpdates(false);
        SQL_MX.ApplyUpdates(false);
        tx.commit();
        // The cached changes are confirmed only after the database commit. If applying or
        // committing throws, these calls are skipped and the edits stay pending for another try.
        SQL_ZB.CommitUpdates();
        SQL_MX.CommitUpdates();
    } catch (const core::BusinessError &e) {
        core::FlushDeferredMessages();
        warn(this, e.message());
        return false;
    } catch (const db::DbError &e) {
        core::FlushDeferredMessages();
        core::ShowMsgBoxWithReason(this, core::kSaveFailed, e.driverText(), kCaption,
                                   core::MB_OK | core::MB_ICONWARNING);
        return false;
    }
    accept();
    return true;
}

void TFormXS_QDYH::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_F1:
        btSignClick();
        return;
    case Qt::Key_F2:
        Edit_ZDZK->setFocus();
        Edit_ZDZK->selectAll();
        return;
    case Qt::Key_Escape:
        reject();
        return;
    default:
        break;
    }
    // Outside the grid Enter moves to the next control. Inside it the key goes on to the default
    // handling, so the grid's own use of Enter is not overridden here.
    if (!DBGridEh1->hasFocus() && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        enterMovesOn(this, event);
        return;
    }
    QDialog::keyPressEvent(event);
}

// ---- Price history ----------------------------------------------------------------------------

TFormXS113::TFormXS113(QWidget *owner, const QString &customer, const QString &drug)
    : QDialog(owner), m_customer(customer)
{
    setObjectName(QStringLiteral("TFormXS113"));
    setWindowTitle(QStringLiteral("药品售价分析"));
    resize(720, 360);
    Edit_YPBM = new QLineEdit(drug, this);
    btPick = new QPushButton(QStringLiteral("..."), this);
    btPick->setAutoDefault(false);
    auto *form = new QFormLayout;
    auto *code = new QHBoxLayout;
    code->addWidget(Edit_YPBM);
    code->addWidget(btPick);
    form->addRow(QStringLiteral("药品编码"), code);
    // Pairs hold the addresses of the label members, so the loop can create each label and store
    // it in its member in one pass.
    for (auto [label, title] : {std::pair{&Label_MC, "品名"}, std::pair{&Label_GG, "规格"}, std::pair{&Label_JXMC, "剂型"},
                                std::pair{&Label_SCCJ, "厂家"}, std::pair{&Label_CDMC, "产地"},
                                std::pair{&Label_JLDW, "单位"}}) {
        *label = new QLabel(this);
        form->addRow(QString::fromUtf8(title), *label);
    }
    DBGridEh1 = new ui::DataGrid(this);
    DBGridEh1->setObjectName(QStringLiteral("DBGridEh1"));
    DBGridEh1->setReadOnly(true);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(DBGridEh1, 1);
    SQL_List.SetConnection(&core::MainDb());
    Edit_YPBM->installEventFilter(this);
    connect(btPick, &QPushButton::clicked, this, &TFormXS113::btPickClick);
    // textEdited reports typing by the user but not setText, so the code that lookUp writes into
    // the box does not wipe the drug it has just found.
    connect(Edit_YPBM, &QLineEdit::textEdited, this, [this] { clearDrug(); });
    // Looks up the drug handed in by its code alone and stays silent if there is none. It runs
    // last because it fills the labels and adds columns to the grid.
    lookUp(false);
}

// Forgets the drug shown. Closing SQL_List is more than tidying: eventFilter takes an inactive
// list as the sign that the typed code has not been looked up yet.
void TFormXS113::clearDrug()
{
    SQL_List.Close();
    for (QLabel *label : {Label_MC, Label_GG, Label_JXMC, Label_SCCJ, Label_CDMC, Label_JLDW})
        label->clear();
}

// Finds the drug for the text in the box, then fills the labels and the list of its sales. `left`
// is true when the user leaves the box: the search is then wider and a miss is reported. With
// false only the code is tried and a miss passes without a message. An empty box does nothing in
// either case.
void TFormXS113::lookUp(bool left)
{
    const QString code = Edit_YPBM->text().trimmed();
    if (code.isEmpty())
        return;
    db::Connection &c = core::MainDb();
    db::Dataset drugs(&c);
    // Leaving the box also tries barcodes, initials in either case, names and approval numbers.
    const core::SqlCondition q = core::TypedDrugQuery(
        c.dialect(), code,
        left ? core::TypedCode | core::TypedBarcode | core::TypedInitials | core::TypedName | core::TypedApproval
             : core::TypedCode,
        false);
    drugs.SetSQL(q.sql);
    drugs.SetParams(q.params);
    drugs.Open();
    if (drugs.IsEmpty()) {
        if (left)
            warn(this, core::NoneMatching(QStringLiteral("药品")));
        return;
    }
    // A true result ends the lookup with no row chosen. The list stays closed, so leaving the box
    // again repeats the search.
    if (core::PickDrugRow(drugs))
        return;
    m_filling = true;
    // What was typed may have been a barcode, initials or a name. It is replaced by the drug's
    // code, which the price query below reads back from the box as its second parameter.
    Edit_YPBM->setText(drugs.FieldByName(QStringLiteral("BM")).AsString());
    m_filling = false;
    Label_MC->setText(drugs.FieldByName(QStringLiteral("MC")).AsString());
    Label_GG->setText(drugs.FieldByName(QStringLiteral("GG")).AsString());
    Label_JXMC->setText(drugs.FieldByName(QStringLiteral("JXMC")).AsString());
    Label_SCCJ->setText(drugs.FieldByName(QStringLiteral("SCCJ")).AsString());
    Label_CDMC->setText(drugs.FieldByName(QStringLiteral("CDMC")).AsString());
    Label_JLDW->setText(drugs.FieldByName(QStringLiteral("JLDW")).AsString());
    // The ten newest lines of this drug sold to this customer, newest first. The limit is added
    // after the order by, so it cuts off the oldest ones.
    SQL_List.SetSQL(QStringLiteral("select Z.RQ,Z.ID,M.SL,M.DJ,M.JE,M.SE,M.HJ,Z.JBRMC,Z.BZ from XSD_ZB Z,XSD_MX M "
                                   "where Z.ID=M.ID and Z.DWBM=? and M.YPBM=? order by Z.RQ desc,M.ID desc")
                    + c.dialect().limit(10));
    SQL_List.SetParams({m_customer, Edit_YPBM->text()});
    SQL_List.Open();
    // Columns are added on the first successful lookup only; later ones reopen the same dataset
    // behind the existing columns.
    if (DBGridEh1->columnCount() == 0) {
        DBGridEh1->setDataset(&SQL_List);
        const QList<QPair<const char *, const char *>> columns{
            {"RQ", "日期"},   {"ID", "单号"},   {"SL", "数量"},       {"DJ", "单价"},     {"JE", "金额"},
            {"SE", "税额"},   {"HJ", "价税合计"}, {"JBRMC", "经办人"}, {"BZ", "备注"}};
        for (const auto &[field, title] : columns) {
            ui::DataGridColumn &column = DBGridEh1->addColumn(QLatin1String(field), QString::fromUtf8(title));
            if (QLatin1String(field) == QLatin1String("RQ"))
                column.setDisplayFormat(core::DateFormat());
        }
    }
}

void TFormXS113::Edit_YPBMExit()
{
    lookUp(true);
}

void TFormXS113::btPickClick()
{
    QStringList list{QString(), QStringLiteral("0")};
    if (!core::ChooseDrugs(list) || list.isEmpty())
        return;
    m_filling = true;
    Edit_YPBM->setText(list.first());
    m_filling = false;
    // The old drug is cleared before the new lookup, so if that finds nothing, the labels and
    // prices of the previous drug do not stand beside the new code.
    clearDrug();
    lookUp(false);
}

bool TFormXS113::eventFilter(QObject *watched, QEvent *event)
{
    // Leaving the box starts a lookup only while the list is closed, that is after typing or a
    // miss. Once a drug is shown, passing through the box costs no further query.
    if (watched == Edit_YPBM && event->type() == QEvent::FocusOut && !m_filling && !SQL_List.Active())
        Edit_YPBMExit();
    if (event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        // Enter moves the focus on, and that loss of focus is what starts the lookup above. The
        // return value tells Qt whether the key has been used up.
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)
            return core::EnterToNextControl(this, *key, 0);
    }
    return QDialog::eventFilter(watched, event);
}

// ---- Customer history -------------------------------------------------------------------------

TFormCX_XFJL::TFormCX_XFJL(QWidget *owner, const QString &customer) : QDialog(owner), m_customer(customer)
{
    setObjectName(QStringLiteral("TFormCX_XFJL"));
    setWindowTitle(QStringLiteral("客户消费记录"));
    resize(900, 560);
    Label_XF = new QLabel(this);
    DBGridEh1 = new ui::DataGrid(this);
    DBGridEh1->setObjectName(QStringLiteral("DBGridEh1"));
    DBGridEh1->setReadOnly(true);
    DBGridEh2 = new ui::DataGrid(this);
    DBGridEh2->setObjectName(QStringLiteral("DBGridEh2"));
    DBGridEh2->setReadOnly(true);
    auto *boxes = new QHBoxLayout;
    auto *points = new QVBoxLayout;
    auto *recharge = new QVBoxLayout;
    for (QLabel **label : {&Label_JF1, &Label_JF2, &Label_JF3}) {
        *label = new QLabel(this);
        points->addWidget(*label);
    }
    for (QLabel **label : {&Label_CZ1, &Label_CZ2, &Label_CZ3}) {
        *label = new QLabel(this);
        recharge->addWidget(*label);
    }
    boxes->addLayout(points);
    boxes->addLayout(recharge);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(Label_XF);
    layout->addWidget(DBGridEh1, 2);
    layout->addWidget(DBGridEh2, 1);
    layout->addLayout(boxes);
    Lines.SetConnection(&core::MainDb());
    build();
}

// Builds the history in three stages that depend on each other: collect the documents of the
// period, add up the columns into a total row, then combine those sums with the balances carried
// over for the labels. The grid is connected at the end, when the data is complete.
void TFormCX_XFJL::build()
{
    db::Connection &c = core::MainDb();
    const QDateTime from = dayStart(CurrentYearStart());
    using T = db::FieldType;
    addFields(History, {{"SORT", T::Integer}, {"RQ", T::DateTime}, {"LX", T::String}, {"ID", T::String},
                        {"ZSL", T::Float},    {"YJS", T::Float},     {"EJS", T::Float},   {"WJS", T::Float},
                        {"BCJF", T::Float},   {"DXJF", T::Float},    {"CZJE", T::Float},  {"CZXF", T::Float},
                        {"BMMC", T::String},  {"JBRMC", T::String},  {"BZ", T::String}});
    History.CreateDataSet();
    const QVariantList params{m_customer, from, QStringLiteral("T")};
    // The return does not hold the payment columns yet: what a table does not hold counts as 0.
    auto rows = [&](const char *table) {
        return c.query(QStringLiteral("select * from %1 where DWBM=? and RQ>=? and SH=?").arg(QLatin1String(table)),
                       params);
    };
    // Opens a History row with the fields common to the document kinds and leaves it unposted. The
    // caller must fill in its own amounts and then call Post.
    auto start = [this](int sort, const QString &kind, const QSqlQuery &q) {
        History.Append();
        History.FieldByName(QStringLiteral("SORT")).SetAsInteger(sort);
        History.FieldByName(QStringLiteral("LX")).SetAsString(kind);
        for (const char *column : {"ID", "RQ", "BMMC", "JBRMC", "BZ"})
            History.FieldByName(QLatin1String(column)).SetValue(cell(q, column));
    };
    QSqlQuery recharges = rows("CZD_ZB");
    while (recharges.next()) {
        start(1, QStringLiteral("会员充值单"), recharges);
        History.FieldByName(QStringLiteral("CZJE")).SetAsFloat(number(recharges, "HJ"));
        History.Post();
    }
    // Returns go in with the sign -1, so that plain addition gives net figures: a sale with YJS
    // 100 and a return with YJS 30 show as 100 and -30 and total 70.
    for (const auto &[table, sort, kind, sign] :
         {std::tuple{"XSD_ZB", 2, "销售出库单", 1.0}, std::tuple{"XTD_ZB", 3, "销售退货单", -1.0}}) {
        QSqlQuery q = rows(table);
        while (q.next()) {
            start(sort, QString::fromUtf8(kind), q);
            for (const char *column : {"ZSL", "YJS", "EJS", "WJS", "BCJF", "DXJF"})
                History.FieldByName(QLatin1String(column)).SetAsFloat(sign * number(q, column));
            // The names cross here. CZJE on a sale or return is the amount paid from the stored
            // balance and goes to CZXF, whereas the CZJE field of History holds the money charged
            // by recharge documents.
            History.FieldByName(QStringLiteral("CZXF")).SetAsFloat(sign * number(q, "CZJE"));
            History.Post();
        }
    }
    QSqlQuery redemptions = rows("DFD_ZB");
    while (redemptions.next()) {
        start(4, QStringLiteral("兑现积分单"), redemptions);
        History.FieldByName(QStringLiteral("DXJF")).SetAsFloat(number(redemptions, "DXJF"));
        History.Post();
    }

    const QStringList summed = QStringLiteral("YJS,EJS,WJS,BCJF,DXJF,CZJE,CZXF").split(QLatin1Char(','));
    QHash<QString, double> sums;
    // The sums are taken before the total row is appended, so it does not count itself. ZSL is not
    // among the summed columns and stays empty in that row.
    for (int row = 1; row <= History.RecordCount(); ++row) {
        History.SetRecNo(row);
        for (const QString &column : summed)
            sums[column] += History.FieldByName(column).AsFloat();
    }
    History.Append();
    History.FieldByName(QStringLiteral("LX")).SetAsString(QStringLiteral("合  计"));
    for (const QString &column : summed)
        History.FieldByName(column).SetAsFloat(sums.value(column));
    History.Post();
    History.SetSort(QStringLiteral("RQ;SORT;ID"));
    History.First();

    // Carried-over figures of one kind for this customer, in the order YJS, EJS, WJS. Only the
    // first matching row is read, and three zeros come back when there is none.
    auto carried = [&](const QString &kind) {
        QSqlQuery q = c.query(QStringLiteral("select M.YJS,M.EJS,M.WJS from QCWLD_ZB Z,QCWLD_MX M where Z.ID=M.ID "
                                             "and M.DWBM=? and Z.SH=? and Z.RQ>=? and M.KXLX=?"),
                              {m_customer, QStringLiteral("T"), from, kind});
        std::array<double, 3> figures{0, 0, 0};
        if (q.next())
            figures = {number(q, "YJS"), number(q, "EJS"), number(q, "WJS")};
        return figures;
    };
    // Formats the total followed by its two parts, each to two decimals and padded to ten
    // characters. With 200 carried over and 70 this year the line reads 270.00, then 200.00 and
    // 70.00 in brackets.
    auto line = [](const QString &label, double before, double thisYear) {
        auto f = [](double v) { return QString::asprintf("%10.2f", v); };
        return label + f(before + thisYear) + QStringLiteral("  (上年结转") + f(before) + QStringLiteral(" + 本年发生")
               + f(thisYear) + QLatin1Char(')');
    };
    const auto spent = carried(QStringLiteral("累计消费"));
    // Total spending takes its carried-over part from WJS, the third figure. The points and
    // recharge lines below use the three figures in turn: gained, used and left.
    Label_XF->setText(line(QStringLiteral("累计消费："), spent[2], sums.value(QStringLiteral("YJS"))));
    const auto points = carried(QStringLiteral("会员积分"));
    const double earned = sums.value(QStringLiteral("BCJF")), redeemed = sums.value(QStringLiteral("DXJF"));
    Label_JF1->setText(line(QStringLiteral("累计积分："), points[0], earned));
    Label_JF2->setText(line(QStringLiteral("兑现积分："), points[1], redeemed));
    // What is left is the carried-over rest plus this year's movement: 50 carried over, 30 earned
    // and 10 redeemed give 50 + 20 = 70. The stored balance further down works the same way.
    Label_JF3->setText(line(QStringLiteral("剩余积分："), points[2], earned - redeemed));
    const auto stored = carried(QStringLiteral("会员充值"));
    const double charged = sums.value(QStringLiteral("CZJE")), used = sums.value(QStringLiteral("CZXF"));
    Label_CZ1->setText(line(QStringLiteral("累计充值："), stored[0], charged));
    Label_CZ2->setText(line(QStringLiteral("累计消费："), stored[1], used));
    Label_CZ3->setText(line(QStringLiteral("当前余额："), stored[2], charged - used));

    DBGridEh1->setDataset(&History);
    const QList<QPair<const char *, const char *>> columns{
        {"RQ", "单据日期"},          {"LX", "单据类型"},          {"ID", "单据编号"},
        {"ZSL", "消费情况|总数量"},  {"YJS", "消费情况|应结算"},  {"EJS", "消费情况|已结算"},
        {"WJS", "消费情况|未结算"},  {"BCJF", "积分情况|本次积分"}, {"DXJF", "积分情况|兑现积分"},
        {"CZJE", "充值情况|充值金额"}, {"CZXF", "充值情况|消费金额"}, {"BMMC", "部门"},
        {"JBRMC", "经办人"},         {"BZ", "备注"}};
    for (const auto &[field, title] : columns)
        DBGridEh1->addColumn(QLatin1String(field), QString::fromUtf8(title));
    core::ApplyGridLayout(*DBGridEh1, objectName() + QStringLiteral(".DBGridEh1"));
    // Red marks documents with an unsettled amount, zero being judged to four decimals so rounding
    // remains do not colour a row. The total row is left out, as its WJS is a sum and not a debt
    // of one document.
    DBGridEh1->setRowTextColor([this](int row) {
        const db::Field &unsettled = History.FieldByName(QStringLiteral("WJS"));
        const db::Field &kind = History.FieldByName(QStringLiteral("LX"));
        const bool total = History.ValueAt(row, kind).toString() == QStringLiteral("合  计");
        return !total && !core::isZero(History.ValueAt(row, unsettled).toDouble(), 4) ? QColor(Qt::red) : QColor();
    });
    // Hooked up only now, because the summing loop above moves through the rows and would
    // otherwise run a detail query for each of them. The direct call then loads the lines of the
    // first row.
    History.AfterScroll = [this](db::Dataset &) { showLines(); };
    showLines();
}

// Shows the goods of the selected document in the lower grid. The table is chosen by the LX text
// that build wrote, so the two sets of texts must stay equal. Recharges, redemptions and the total
// row have no goods lines.
void TFormCX_XFJL::showLines()
{
    const QString kind = History.FieldByName(QStringLiteral("LX")).AsString();
    QString table;
    if (kind == QStringLiteral("销售出库单"))
        table = QStringLiteral("XSD_MX");
    else if (kind == QStringLiteral("销售退货单"))
        table = QStringLiteral("XTD_MX");
    // Closed before the early return, so that moving from a sale to a recharge does not leave the
    // sale's goods on display.
    Lines.Close();
    if (table.isEmpty())
        return;
    Lines.SetSQL(QStringLiteral("select * from %1 where ID=? order by NB").arg(table));
    Lines.SetParams({History.FieldByName(QStringLiteral("ID")).AsString()});
    Lines.Open();
    if (DBGridEh2->columnCount() == 0) {
        DBGridEh2->setDataset(&Lines);
        const QList<QPair<const char *, const char *>> columns{
            {"NB", "序号"},   {"YPBM", "药品编码"}, {"YPMC", "药品名称"}, {"YPGG", "规格"},
            {"JXMC", "剂型"}, {"SCCJ", "生产厂家"}, {"SCPH", "生产批号"}, {"YXQZ", "有效期至"},
            {"JLDW", "单位"}, {"SL", "数量"},       {"YJ", "原价"},       {"ZK", "折扣(%)"},
            {"DJ", "单价"},   {"JE", "金额"},       {"SE", "税额"},       {"HJ", "价税合计"}};
        for (const auto &[field, title] : columns) {
            ui::DataGridColumn &column = DBGridEh2->addColumn(QLatin1String(field), QString::fromUtf8(title));
            if (QLatin1String(field) == QLatin1String("YXQZ"))
                column.setDisplayFormat(core::DateFormat());
        }
    }
}

// ---- Buyer identity ---------------------------------------------------------------------------

TFormXS_InputSFZH::TFormXS_InputSFZH(QWidget *owner, const QString &customer, const QString &drugName,
                                     const QString &limitText)
    : QDialog(owner)
{
    setObjectName(QStringLiteral("TFormXS_InputSFZH"));
    setWindowTitle(QStringLiteral("请输入购药人信息"));
    Label_Msg = new QLabel(this);
    Label_Msg->setWordWrap(true);
    Edit_MC = new QLineEdit(this);
    Edit_SFZ = new QLineEdit(this);
    Edit_DH = new QLineEdit(this);
    Edit_DZ = new QLineEdit(this);
    Edit_MC->setMaxLength(50);
    Edit_SFZ->setMaxLength(18);
    Edit_DH->setMaxLength(50);
    Edit_DZ->setMaxLength(50);
    btRead = new QPushButton(QStringLiteral("阅读身份证(&R)"), this);
    btOK = new QPushButton(QStringLiteral("确定(&O)"), this);
    btCancel = new QPushButton(QStringLiteral("取消(&C)"), this);
    for (QPushButton *b : {btRead, btOK, btCancel})
        b->setAutoDefault(false);
    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("姓名"), Edit_MC);
    form->addRow(QStringLiteral("身份证号"), Edit_SFZ);
    form->addRow(QStringLiteral("联系电话"), Edit_DH);
    form->addRow(QStringLiteral("联系地址"), Edit_DZ);
    auto *strip = new QHBoxLayout;
    strip->addWidget(btRead);
    strip->addStretch();
    strip->addWidget(btOK);
    strip->addWidget(btCancel);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(Label_Msg);
    layout->addLayout(form);
    layout->addLayout(strip);
    connect(btRead, &QPushButton::clicked, this, &TFormXS_InputSFZH::btReadClick);
    connect(btOK, &QPushButton::clicked, this, &TFormXS_InputSFZH::btOKClick);
    connect(btCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(Edit_SFZ, &QLineEdit::editingFinished, this, [this] { Edit_SFZExit(); });

    // Fills in what the customer record already holds. Without a matching record the boxes start
    // empty and everything has to be typed or read from a card.
    QSqlQuery q = core::MainDb().query(QStringLiteral("select MC,DZ,DH,SJ,SFZ from BM_WLDW where BM=?"), {customer});
    if (q.next()) {
        Edit_MC->setText(text(q, "MC"));
        Edit_SFZ->setText(text(q, "SFZ"));
        // Joins the two phone columns with a blank. Trimming removes that blank when one of them
        // is empty.
        Edit_DH->setText((text(q, "DH") + QLatin1Char(' ') + text(q, "SJ")).trimmed());
        Edit_DZ->setText(text(q, "DZ"));
    }
    Label_Msg->setText(QLatin1Char('[') + drugName + QStringLiteral("]属于含麻黄碱等特殊复方制剂，限购") + limitText
                       + QStringLiteral("。"));
}

void TFormXS_InputSFZH::btReadClick()
{
    // The prescription window's ID-card reader ([CFD] XH and DK), for this read only.
    const auto setting = [](const char *key) {
        // Falls back to an empty string when the main data module or its ini file is not there, so
        // the pointers are not followed when null.
        return core::FormDM && core::FormDM->DefaultIni
                   ? core::FormDM->DefaultIni->ReadString(QStringLiteral("CFD"), QLatin1String(key))
                   : QString();
    };
    std::optional<core::IdCardRecord> card;
    try {
        card = core::ReadIdCard(this, {setting("XH"), setting("DK")});
    } catch (const std::exception &) {
        // A failed read ends here like a read without a card: the boxes keep what they held and
        // the user can go on typing.
        return;
    }
    if (!card)
        return;
    // The phone box is not touched, since it is not filled from the card and has to be completed
    // by hand.
    Edit_MC->setText(card->name);
    Edit_DZ->setText(card->address);
    Edit_SFZ->setText(card->idNumber);
}

// Checks the number on leaving the box. An empty box passes, so the user can move around the form
// freely; btOKClick is where a missing number is refused. An invalid one gives a warning, gets the
// focus back and returns false.
bool TFormXS_InputSFZH::Edit_SFZExit()
{
    const QString number = Edit_SFZ->text().trimmed();
    if (number.isEmpty())
        return true;
    QString error;
    if (core::ValidateIdCardNumber(number, error))
        return true;
    warn(this, error);
    Edit_SFZ->setFocus();
    return false;
}

// Checks the boxes from top to bottom and stops at the first problem, with the focus put on that
// box. The public Buyer fields are filled only once all checks have passed, so after a cancelled
// dialog they do not hold half an entry.
void TFormXS_InputSFZH::btOKClick()
{
    auto refuse = [this](QLineEdit *edit, const QString &text) {
        warn(this, text);
        edit->setFocus();
    };
    if (Edit_MC->text().trimmed().isEmpty())
        return refuse(Edit_MC, core::NotFilledYet(QStringLiteral("姓名")));
    if (Edit_SFZ->text().trimmed().isEmpty())
        return refuse(Edit_SFZ, core::NotFilledYet(QStringLiteral("身份证号")));
    QString error;
    // Checked again although leaving the box does so too: that check only warns, and numbers set
    // from the customer record or a card may never have passed through it.
    if (!core::ValidateIdCardNumber(Edit_SFZ->text().trimmed(), error))
        return refuse(Edit_SFZ, error);
    if (Edit_DH->text().trimmed().isEmpty())
        return refuse(Edit_DH, core::NotFilledYet(QStringLiteral("联系电话")));
    if (Edit_DZ->text().trimmed().isEmpty())
        return refuse(Edit_DZ, core::NotFilledYet(QStringLiteral("联系地址")));
    BuyerName = Edit_MC->text().trimmed();
    BuyerIdNumber = Edit_SFZ->text().trimmed();
    BuyerPhone = Edit_DH->text().trimmed();
    BuyerAddress = Edit_DZ->text().trimmed();
    accept();
}

void TFormXS_InputSFZH::keyPressEvent(QKeyEvent *event)
{
    // Enter walks through the boxes instead of confirming, so OK takes a click or its shortcut.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        enterMovesOn(this, event);
        return;
    }
    QDialog::keyPressEvent(event);
}

} // namespace lumora::sales
