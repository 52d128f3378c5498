/*
 * Runs the shift handover dialog: the constructor sums the outgoing cashier's shift into
 * m_handover, fills the two in-memory grids from it and shows the cash totals. btJBClick gathers
 * the typed values, has them checked, asks, and stores the handover; success sets m_confirmed,
 * which opens printing and decides what closing does. Printing reads the slip back from the
 * database by m_handover.number and not from the grids. The session stays with the outgoing
 * cashier until done(), which switches it to the incoming one with the code and password kept
 * since the confirmation. Money is handled as whole cents and becomes decimal only for text and
 * dataset fields.
 */
#include "retail/shift/shift_handover_form.h"

#include "core/devices/cash_drawer.h"
#include "core/dm.h"
#include "core/forms/form_frame.h"
#include "core/lists/grid_layout.h"
#include "core/printing/print_format.h"
#include "core/session/messages.h"
#include "core/session/rights.h"
#include "core/session/session.h"
#include "core/session/texts.h"
#include "platform/ini/ini_file.h"
#include "platform/ui/data_grid.h"
#include "platform/ui/messages.h"
#include "retail/counter/counter_output.h"
#include "retail/shift/shift_lists_form.h"
#include "shell/main/commands.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleValidator>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlQuery>
#include <QVBoxLayout>

#include <cmath>

namespace lumora::retail {

using namespace lumora::core;

namespace {

// Also the key under which the grid layouts are applied, the lower grid with "_JS" appended.
const QString kFormName = QStringLiteral("TFormXS_JBD");
const QString kHint = QStringLiteral("提示");
// Serves three purposes at once: ini section of the print checkbox, kind of the receipt, and key
// of the print format setup.
const QString kKind = QStringLiteral("JBD");

// 123450 gives "1234.50": QString::number ignores the locale and adds no thousands separators, so
// typedCents can read the text back to the same cents.
QString moneyText(qint64 cents)
{
    return QString::number(CentsToMoney(cents), 'f', 2);
}

// Typed money as cents; empty reads as none.
std::optional<qint64> typedCents(const QLineEdit *box)
{
    bool ok = false;
    const double value = box->text().trimmed().toDouble(&ok);
    if (!ok)
        return std::nullopt;
    // Rounded, not cut off: 19.99 * 100 is 1998.9999999999998 as a double, which a plain cast
    // would turn into 1998 cents instead of 1999.
    return std::llround(value * 100.0);
}

// Zero becomes a null value so that the grid cell stays blank instead of showing 0.00.
QVariant summaryMoney(qint64 cents)
{
    return cents == 0 ? QVariant() : QVariant(CentsToMoney(cents));
}

// Gives null for a closed or empty dataset as well as for an unknown column, so the callers below
// need only one test before they read.
const db::Field *currentField(const db::Dataset &data, const QString &name)
{
    return data.Active() && !data.IsEmpty() ? data.FindField(name) : nullptr;
}

// A column as printed: empty when null (a sum of 0 is stored empty), money with two decimals.
QString columnText(const db::Dataset &data, const QString &name)
{
    const db::Field *f = currentField(data, name);
    if (!f || f->IsNull())
        return {};
    // Only Float columns get the two decimals; a count such as SL1 goes out as its plain string
    // when its column is not a Float.
    if (f->DataType() == db::FieldType::Float)
        return QString::number(f->AsFloat(), 'f', 2);
    return f->AsString();
}

// A missing row or column counts as 0, so the sums built on it need no special case.
double columnNumber(const db::Dataset &data, const QString &name)
{
    const db::Field *f = currentField(data, name);
    return f ? f->AsFloat() : 0.0;
}

} // namespace

// Tries the header keys, the two computed values, the sales sums and the line values in that
// order, and returns at the first hit. An empty string means a known variable without a value;
// nullopt means the name is not one of this slip's. A name containing both KDSL and BBYE would
// give SL1, because KDSL stands earlier in the table.
std::optional<QString> HandoverPrintVariable(const db::Dataset &header, db::Dataset &lines, const QString &name)
{
    // Header columns by the key their name contains, in the order the keys are tried.
    static const std::pair<const char *, const char *> headerKeys[] = {
        {"JBR", "JBR"},   {"GBR", "GBR"},   {"KDSL", "SL1"},  {"TDSL", "SL2"}, {"CZSL", "SL3"},
        {"BBSK", "XJ1"},  {"BBTK", "XJ2"},  {"BBCZ", "XJ3"},  {"CSJE", "CSJE"}, {"QXJE", "QXJE"},
        {"YYJE", "YYJE"}, {"BBYE", "BBYE"}};
    static const std::pair<const char *, const char *> salesKeys[] = {
        {"YJS_JB", "YJS1"}, {"EJS_JB", "EJS1"}, {"WJS_JB", "WJS1"}, {"TJE_JB", "TJE1"}, {"ZZK_JB", "ZZK1"}};
    const QString upper = name.toUpper();
    auto has = [&upper](const char *key) { return upper.contains(QLatin1String(key)); };
    for (const auto &[key, column] : headerKeys)
        if (has(key))
            return columnText(header, QLatin1String(column));
    if (has("SJJE")) {
        // With QXJE 1250.00 and BBYE 200.00 the cash handed in is 1050.00. The difference is
        // rounded to cents because subtracting two doubles can leave a tiny remainder.
        const double handedIn = columnNumber(header, QStringLiteral("QXJE")) - columnNumber(header, QStringLiteral("BBYE"));
        return moneyText(std::llround(handedIn * 100.0));
    }
    if (has("SKHJ")) {
        qint64 cents = 0;
        if (lines.Active() && !lines.IsEmpty()) {
            // The position is kept because JSFS_JB and JSJE_JB read the current line: without
            // going back, a total asked for between lines would leave them at the end. Each YE is
            // rounded to cents before it is added, so no fraction builds up over many lines.
            const int at = lines.RecNo();
            for (lines.First(); !lines.Eof(); lines.Next())
                cents += std::llround(columnNumber(lines, QStringLiteral("YE")) * 100.0);
            lines.SetRecNo(at);
        }
        return moneyText(cents);
    }
    for (const auto &[key, column] : salesKeys)
        if (has(key))
            return columnText(header, QLatin1String(column));
    // These two depend on where `lines` stands; whoever prints must move it from line to line.
    if (has("JSFS_JB"))
        return columnText(lines, QStringLiteral("MC"));
    if (has("JSJE_JB"))
        return columnText(lines, QStringLiteral("YE"));
    return std::nullopt;
}

TFormXS_JBD *TFormXS_JBD::CreateForProgram(QWidget *owner, const QString &programLabel)
{
    return new TFormXS_JBD(owner, programLabel);
}

// SQL_ZB and SQL_MX get the main connection because they query the stored slip. SQL_Summary and
// SQL_Methods get none: their fields are declared here and fillGrids writes their rows.
TFormXS_JBD::TFormXS_JBD(QWidget *owner, const QString &programLabel)
    : QDialog(owner), SQL_ZB(&MainDb()), SQL_MX(&MainDb()), m_label(programLabel)
{
    setObjectName(kFormName);
    setWindowTitle(QStringLiteral("交接班单") + QStringLiteral("-") + Session().OperatorName);
    resize(860, 600);

    DBLookupComboboxEh_GBR = new QComboBox(this);
    DBLookupComboboxEh_GBR->setObjectName(QStringLiteral("DBLookupComboboxEh_GBR"));
    Edit_MM = new QLineEdit(this);
    Edit_MM->setEchoMode(QLineEdit::Password);
    DBEdit_CSJE = new QLineEdit(this);
    DBEdit_BBYE = new QLineEdit(this);
    for (QLineEdit *box : {DBEdit_CSJE, DBEdit_BBYE}) {
        auto *validator = new QDoubleValidator(0, 1e12, 2, box);
        validator->setNotation(QDoubleValidator::StandardNotation);
        box->setValidator(validator);
    }
    DBEdit_BZ = new QLineEdit(this);
    Label_YYJE = new QLabel(this);
    Label_QXJE = new QLabel(this);

    btJB = new QPushButton(QStringLiteral("确认交班(&J)"), this);
    btPrint = new QPushButton(QStringLiteral("打印交(接)班单(&P)"), this);
    btJBJL = new QPushButton(QStringLiteral("交接班记录(&L)"), this);
    btDJMX = new QPushButton(QStringLiteral("单据明细表(&D)"), this);
    btYPMX = new QPushButton(QStringLiteral("药品明细表(&S)"), this);
    btSCGD = new QPushButton(QStringLiteral("删除挂单(&D)"), this);
    btGS = new QPushButton(QStringLiteral("格式(&G)"), this);
    btTC = new QPushButton(QStringLiteral("退出(&E)"), this);
    // Buttons in a QDialog are auto-default unless told otherwise, and Enter in a text box such as
    // the password could then press one of them.
    for (QPushButton *b : {btJB, btPrint, btJBJL, btDJMX, btYPMX, btSCGD, btGS, btTC})
        b->setAutoDefault(false);
    // Stays off until btJBClick succeeds, since there is no stored slip to print before that.
    btPrint->setEnabled(false);
    CheckBox_Print = new QCheckBox(QStringLiteral("点击[确认交班]时直接打印交(接)班单"), this);
    // Off when the ini file has no entry; done() writes the state back each time the dialog ends.
    CheckBox_Print->setChecked(FormDM->DefaultIni->ReadBool(kKind, QStringLiteral("print"), false));
    // The slip prints from its stored rows, with its own variables before the shared ones.
    m_receipt = std::make_unique<CounterReceipt>(
        ReceiptKind{kKind, QStringLiteral("交(接)班单"), QString(), HandoverPrintVariable});
    m_receipt->load();

    SQL_Summary.AddField(QStringLiteral("MC"), db::FieldType::String, 15).SetDisplayLabel(QStringLiteral("单据类型"));
    SQL_Summary.AddField(QStringLiteral("SL"), db::FieldType::Integer).SetDisplayLabel(QStringLiteral("开单数量"));
    const std::pair<const char *, const char *> money[] = {{"SXJ", "收现金"}, {"TXJ", "退现金"}, {"YJS", "应结算"},
                                                           {"EJS", "已结算"}, {"WJS", "未结算"}, {"TJE", "调减额"},
                                                           {"ZZK", "总折扣"}};
    for (const auto &[name, title] : money)
        SQL_Summary.AddField(QLatin1String(name), db::FieldType::Float, 0, 2).SetDisplayLabel(QString::fromUtf8(title));
    SQL_Summary.CreateDataSet();
    SQL_Methods.AddField(QStringLiteral("BM"), db::FieldType::String, 2).SetDisplayLabel(QStringLiteral("编码"));
    SQL_Methods.AddField(QStringLiteral("MC"), db::FieldType::String, 30).SetDisplayLabel(QStringLiteral("结算方式"));
    for (const auto &[name, title] : {std::pair{"SK", "收款"}, std::pair{"TK", "退款"}, std::pair{"YE", "余额"}})
        SQL_Methods.AddField(QLatin1String(name), db::FieldType::Float, 0, 2).SetDisplayLabel(QString::fromUtf8(title));
    SQL_Methods.CreateDataSet();

    DBGridEh_Summary = new ui::DataGrid(this);
    DBGridEh_Summary->setObjectName(QStringLiteral("DBGridEh_Summary"));
    DBGridEh_Summary->setReadOnly(true);
    DBGridEh_Summary->setDataset(&SQL_Summary);
    DBGridEh_Summary->addColumn(QStringLiteral("MC"), QStringLiteral("单据类型"));
    DBGridEh_Summary->addColumn(QStringLiteral("SL"), QStringLiteral("开单数量")).setTitleAlignment(Qt::AlignCenter);
    for (const auto &[name, title] : money)
        DBGridEh_Summary->addColumn(QLatin1String(name), QString::fromUtf8(title)).setCharacters(10);
    DBGridEh_Methods = new ui::DataGrid(this);
    DBGridEh_Methods->setObjectName(QStringLiteral("DBGridEh_Methods"));
    DBGridEh_Methods->setReadOnly(true);
    DBGridEh_Methods->setDataset(&SQL_Methods);
    for (const char *name : {"BM", "MC", "SK", "TK", "YE"})
        DBGridEh_Methods->addColumn(QLatin1String(name), SQL_Methods.FieldByName(QLatin1String(name)).DisplayLabel());

    auto *boxes = new QFormLayout;
    boxes->addRow(QStringLiteral("接班人："), DBLookupComboboxEh_GBR);
    boxes->addRow(QStringLiteral("密码："), Edit_MM);
    boxes->addRow(QStringLiteral("初始现金："), DBEdit_CSJE);
    boxes->addRow(QStringLiteral("营业现金："), Label_YYJE);
    boxes->addRow(QStringLiteral("现金合计："), Label_QXJE);
    boxes->addRow(QStringLiteral("留存现金："), DBEdit_BBYE);
    boxes->addRow(QStringLiteral("备注："), DBEdit_BZ);
    auto *tools = new QHBoxLayout;
    for (QPushButton *b : {btJB, btPrint, btJBJL, btDJMX, btYPMX, btSCGD, btGS, btTC})
        tools->addWidget(b);
    tools->addStretch();
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(tools);
    layout->addWidget(new QLabel(QStringLiteral("开单情况"), this));
    layout->addWidget(DBGridEh_Summary, 1);
    auto *lower = new QHBoxLayout;
    lower->addLayout(boxes);
    lower->addWidget(DBGridEh_Methods, 1);
    layout->addLayout(lower, 1);
    auto *foot = new QHBoxLayout;
    foot->addWidget(CheckBox_Print);
    foot->addStretch();
    foot->addWidget(new QLabel(QStringLiteral("(F8-弹出钱箱)"), this));
    layout->addLayout(foot);

    connect(btJB, &QPushButton::clicked, this, &TFormXS_JBD::btJBClick);
    connect(btSCGD, &QPushButton::clicked, this, &TFormXS_JBD::btSCGDClick);
    connect(btTC, &QPushButton::clicked, this, &QDialog::reject);
    connect(btPrint, &QPushButton::clicked, this, &TFormXS_JBD::btPrintClick);
    connect(btGS, &QPushButton::clicked, this, &TFormXS_JBD::btGSClick);
    connect(btJBJL, &QPushButton::clicked, this, &TFormXS_JBD::btJBJLClick);
    connect(btDJMX, &QPushButton::clicked, this, &TFormXS_JBD::btDJMXClick);
    connect(btYPMX, &QPushButton::clicked, this, &TFormXS_JBD::btYPMXClick);
    connect(DBLookupComboboxEh_GBR, &QComboBox::currentIndexChanged, this,
            &TFormXS_JBD::DBLookupComboboxEh_GBRKeyValueChanged);
    // Every change of the initial cash, typed or set by code, recomputes the total shown.
    connect(DBEdit_CSJE, &QLineEdit::textChanged, this, &TFormXS_JBD::showTotals);

    // Loaded before the boxes are filled: setting the text of DBEdit_CSJE fires showTotals, which
    // reads the business cash from m_handover. The final call to showTotals makes the labels right
    // even if the text did not change.
    m_handover = OpenShiftHandover(MainDb());
    fillIncomingCashiers();
    fillGrids();
    DBEdit_CSJE->setText(moneyText(m_handover.storedInitialCash));
    DBEdit_CSJE->setEnabled(m_handover.initialCashEditable());
    showTotals();
}

// Defined here and not in the header, where CounterReceipt is only declared: unique_ptr needs the
// complete type to delete it.
TFormXS_JBD::~TFormXS_JBD() = default;

// Offers the employees with QY_FLAG "T" except the operator, who cannot hand over to himself. The
// two settings narrow the list further, each adding its condition and its value together so that
// the placeholders stay in step.
void TFormXS_JBD::fillIncomingCashiers()
{
    const SessionVars &s = Session();
    QString sql = QStringLiteral("select BM,MC from BM_YG where BM<>? and QY_FLAG=?");
    QVariantList params{s.OperatorCode, QStringLiteral("T")};
    if (Settings().LimitEmployeesByDept) {
        sql += QStringLiteral(" and BMBM like ?");
        // A prefix match takes in the departments below: "01" also finds "0102".
        params << s.OperatorDept + QLatin1Char('%');
    }
    if (Settings().LimitEmployeesByPost) {
        sql += QStringLiteral(" and GW like ?");
        params << QStringLiteral("%销售岗%");
    }
    sql += QStringLiteral(" order by BMBM,BM");
    // Adding the first item to an empty combo box selects it and would report that employee as
    // chosen. With the signals blocked and the index set to -1 at the end, m_incomingCode stays
    // empty until the user picks someone.
    const QSignalBlocker quiet(DBLookupComboboxEh_GBR);
    DBLookupComboboxEh_GBR->clear();
    QSqlQuery q = MainDb().query(sql, params);
    while (q.next())
        DBLookupComboboxEh_GBR->addItem(q.value(1).toString(), q.value(0).toString());
    DBLookupComboboxEh_GBR->setCurrentIndex(-1);
}

// Appends without clearing, so it is meant for the single call in the constructor; another call
// would add the same rows again.
void TFormXS_JBD::fillGrids()
{
    const char *const titles[3] = {"销售出库单", "销售退货单", "会员充值单"};
    // The kind indexes both `titles` and m_handover.kinds, so the titles must keep the order of
    // ShiftKind.
    for (int kind = ShiftSales; kind <= ShiftRecharges; ++kind) {
        const ShiftKindSums &k = m_handover.kinds[kind];
        SQL_Summary.Append();
        SQL_Summary.FieldByName(QStringLiteral("MC")).SetAsString(QString::fromUtf8(titles[kind]));
        if (!k.ids.isEmpty())
            SQL_Summary.FieldByName(QStringLiteral("SL")).SetAsInteger(k.ids.size());
        // Cash of returns is money paid out and goes to the refund column; sales and recharges
        // share the receipt column.
        SQL_Summary.FieldByName(kind == ShiftReturns ? QStringLiteral("TXJ") : QStringLiteral("SXJ"))
            .SetValue(summaryMoney(k.cash));
        if (kind != ShiftRecharges) {
            const std::pair<const char *, qint64> sums[] = {
                {"YJS", k.yjs}, {"EJS", k.ejs}, {"WJS", k.wjs}, {"TJE", k.tje}, {"ZZK", k.zzk}};
            for (const auto &[name, value] : sums)
                SQL_Summary.FieldByName(QLatin1String(name)).SetValue(summaryMoney(value));
        }
        SQL_Summary.Post();
    }
    SQL_Summary.First();
    for (const ShiftMethodLine &line : m_handover.methods) {
        SQL_Methods.Append();
        SQL_Methods.FieldByName(QStringLiteral("BM")).SetAsString(line.bm);
        SQL_Methods.FieldByName(QStringLiteral("MC")).SetAsString(line.mc);
        SQL_Methods.FieldByName(QStringLiteral("SK")).SetValue(summaryMoney(line.sk));
        SQL_Methods.FieldByName(QStringLiteral("TK")).SetValue(summaryMoney(line.tk));
        // A method with 500.00 taken and 500.00 refunded shows both amounts but a blank balance,
        // because 0 is written as null.
        SQL_Methods.FieldByName(QStringLiteral("YE")).SetValue(summaryMoney(line.ye()));
        SQL_Methods.Post();
    }
    // Back to the first row, as appending left the dataset on the last one.
    SQL_Methods.First();
    ApplyGridLayout(*DBGridEh_Summary, kFormName);
    ApplyGridLayout(*DBGridEh_Methods, kFormName + QStringLiteral("_JS"));
    SetupGridFooter(*DBGridEh_Methods, QStringLiteral("MC"), QStringLiteral("SK,TK,YE"));
}

// An empty or unreadable box counts as 0 here, unlike the cash left, where empty keeps its own
// meaning.
qint64 TFormXS_JBD::InitialCash() const
{
    return typedCents(DBEdit_CSJE).value_or(0);
}

// Sales cash 1000.00, returns 50.00 and recharges 100.00 make 1050.00 of business cash; with
// 200.00 typed as initial cash the total reads 1250.00.
void TFormXS_JBD::showTotals()
{
    const qint64 business = m_handover.businessCash();
    Label_YYJE->setText(moneyText(business));
    Label_QXJE->setText(moneyText(InitialCash() + business));
}

// With nothing selected currentData() is invalid and the code becomes empty, which the check in
// btJBClick then gets to see.
void TFormXS_JBD::DBLookupComboboxEh_GBRKeyValueChanged()
{
    m_incomingCode = DBLookupComboboxEh_GBR->currentData().toString();
}

void TFormXS_JBD::btJBJLClick()
{
    // A true result means the right is refused, so the method leaves; the other right checks in
    // this class read the same way.
    if (CheckSpecialRight(this, QStringLiteral("POS_SEE_JJBJL")))
        return;
    TFormXS201 list(this);
    ui::runModal(list);
}

void TFormXS_JBD::btDJMXClick()
{
    if (shell::CheckCounterMenuRight(this, QStringLiteral("QT_XSMX"), QStringLiteral("销售明细")))
        return;
    TFormXS202 list(this);
    ui::runModal(list);
}

void TFormXS_JBD::btYPMXClick()
{
    if (shell::CheckCounterMenuRight(this, QStringLiteral("QT_XSMX"), QStringLiteral("销售明细")))
        return;
    TFormXS203 list(this);
    ui::runModal(list);
}

// Works in a fixed order: gather, check, ask, store, and only then change the dialog. Each early
// return leaves m_confirmed false and the boxes as typed, so the cashier can correct them and try
// again.
void TFormXS_JBD::btJBClick()
{
    if (m_confirmed)
        return;
    HandoverConfirmation c;
    c.incomingCode = m_incomingCode;
    c.password = Edit_MM->text();
    c.initialCash = InitialCash();
    // An empty box gives no value and a typed 0 gives zero cents; the two mean different things
    // for the incoming cashier's float.
    c.cashLeft = typedCents(DBEdit_BBYE);
    c.remark = DBEdit_BZ->text();
    // The program label also decides which menu right the incoming cashier is asked for, so a
    // changed label text must be changed here too.
    c.counterRight = m_label == QStringLiteral("后台") ? QStringLiteral("FZ_XS") : QStringLiteral("QT_XS");
    const QString refusal = CheckIncomingCashier(MainDb(), m_handover, c);
    if (!refusal.isEmpty()) {
        ShowMsgBox(this, refusal, kHint, MB_OK | MB_ICONWARNING);
        return;
    }
    // No is the default button, so a stray Enter does not hand over the shift.
    if (ShowMsgBox(this, QStringLiteral("您确信要交班吗？"), kHint, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) != IDYES)
        return;
    const HandoverOutcome outcome = ConfirmShiftHandover(MainDb(), m_handover, c);
    if (!outcome.done) {
        // Without a reason the outcome is a refusal and shows as a warning; with one it is a
        // failure and shows as an error together with its cause.
        if (outcome.reason.isEmpty())
            ShowMsgBox(this, outcome.message, kHint, MB_OK | MB_ICONWARNING);
        else
            ShowMsgBoxWithReason(this, outcome.message, outcome.reason, kHint, MB_OK | MB_ICONERROR);
        return;
    }
    m_confirmed = true;
    // The stored number can differ from the one shown on opening. It must be taken over before
    // btPrintClick runs, which finds the slip by it.
    m_handover.number = outcome.number;
    // Kept until the dialog closes, because the switch of operator in done() goes through the
    // login and needs the password again.
    m_incomingPassword = c.password;
    btJB->setEnabled(false);
    // Locked because done() logs in m_incomingCode: a later choice would put someone else in the
    // session than the stored slip names.
    DBLookupComboboxEh_GBR->setEnabled(false);
    btPrint->setEnabled(true);
    if (CheckBox_Print->isChecked())
        btPrintClick();
    ShowMsgBox(this, outcome.message, QStringLiteral("提示："), MB_OK | MB_ICONINFORMATION);
}

bool TFormXS_JBD::btPrintClick()
{
    if (!m_confirmed)
        return false;
    if (!m_receipt->hasFormat()) {
        ShowMsgBox(this, QStringLiteral("没有找到[交接班单]的打印格式文件！"), QStringLiteral("提示："),
                   MB_OK | MB_ICONWARNING);
        return false;
    }
    // Both are closed first so that a repeated print sets its query and reads the rows afresh.
    for (db::Dataset *data : {&SQL_ZB, &SQL_MX})
        data->Close();
    SQL_ZB.SetSQL(QStringLiteral("select * from JBD_ZB where ID=?"));
    SQL_ZB.SetParams({m_handover.number});
    SQL_ZB.Open();
    SQL_MX.SetSQL(QStringLiteral("select * from JBD_MX where ID=? order by XH"));
    SQL_MX.SetParams({m_handover.number});
    SQL_MX.Open();
    return m_receipt->print(this, SQL_ZB, SQL_MX, ReceiptValues{});
}

void TFormXS_JBD::btGSClick()
{
    // The setup may have changed the format, so the receipt loads it again for the next print.
    OpenPrintFormatSetup(QStringLiteral("DJ"), kKind, this);
    m_receipt->load();
}

void TFormXS_JBD::btSCGDClick()
{
    if (CheckDocumentRight(QStringLiteral("XSD"), QStringLiteral("Delete")))
        return;
    if (ShowMsgBox(this, QStringLiteral("您确信要删除所有被挂起的单据？"), kHint,
                   MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2)
        != IDYES)
        return;
    // An exception is shown with its text and ends the method before the success message.
    try {
        DeleteOperatorHeldSlips(MainDb(), Session().OperatorCode);
    } catch (const std::exception &e) {
        ShowMsgBoxWithReason(this, kDeleteFailed, QString::fromUtf8(e.what()), kHint,
                             MB_OK | MB_ICONERROR);
        return;
    }
    ShowMsgBox(this, QStringLiteral("删除成功！"), QStringLiteral("提示："), MB_OK | MB_ICONINFORMATION);
}

void TFormXS_JBD::keyPressEvent(QKeyEvent *event)
{
    // Only the bare key opens the drawer; F8 with Shift, Ctrl or Alt goes on to the handling
    // below.
    if (event->key() == Qt::Key_F8 && event->modifiers() == Qt::NoModifier) {
        OpenCashDrawer(this);
        return;
    }
    if (ListDialogKey(this, *event))
        return;
    QDialog::keyPressEvent(event);
}

// Escape, the exit button and the window's close button all end here through reject(), so after a
// confirmation the operator changes whichever way the dialog is closed.
void TFormXS_JBD::done(int result)
{
    FormDM->DefaultIni->WriteBool(kKind, QStringLiteral("print"), CheckBox_Print->isChecked());
    if (m_confirmed) {
        // Caught here so that a failed login cannot keep the dialog open or throw into Qt's event
        // handling.
        try {
            SwitchToIncomingCashier(MainDb(), m_incomingCode, m_incomingPassword, m_label);
        } catch (const std::exception &e) {
            ShowMsgBoxWithReason(this, QStringLiteral("交(接)班失败！"), QString::fromUtf8(e.what()), kHint,
                                 MB_OK | MB_ICONERROR);
        }
        // Overrides the Rejected that the exit button passes. It also applies when the switch
        // failed, since the handover itself is already stored.
        result = Accepted;
    }
    QDialog::done(result);
}

} // namespace lumora::retail
