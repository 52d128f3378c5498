/*
 * Runs purchase and sales documents in one window class whose differences come from a DocumentKind
 * row: tables, labels, buttons and optional features. A changed number closes the current
 * document, and leaving the number field loads the stored one or starts a new one. Edits stay in
 * cached datasets, where field handlers recompute lines and totals, until Save writes them in one
 * transaction; auditing saves first, then changes the state and posts the lines in a second
 * transaction. Two flags keep this from feeding back on itself: m_lineEvents is held off during
 * bulk changes, m_refreshing while controls are filled from the header. FormCreate has to run once
 * after construction, before a number is loaded.
 */
#include "purchasing/document_frame.h"

#include "core/dm.h"
#include "forms/lists/settlement_history.h"
#include "platform/report/layout.h"
#include "platform/report/render.h"
#include "platform/ui/data_grid.h"
#include "platform/ui/messages.h"
#include "purchasing/supervision_code_dialogs.h"
#include "purchasing/supervision_codes.h"
#include "schema/catalog.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QPushButton>
#include <QScopeGuard>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace lumora::purchasing {

using namespace lumora::core;

namespace {

const QString kCaption = QStringLiteral("提示：");

// Fills the texts the kinds have in common and derives the partner label: GHS gives 供货商, KH gives
// 客户, anything else an empty label. The empty label matters later, because
// PartnerOrDepartmentMissing then does not ask for a partner. The feature flags are left to
// buildKinds.
DocumentKind kindRow(const char *kind, const char *formClass, const char *caption, const char *partnerKind,
                     const char *post, const char *reviewWord)
{
    DocumentKind k;
    k.kind = QString::fromLatin1(kind);
    k.formClass = QString::fromLatin1(formClass);
    k.caption = QString::fromUtf8(caption);
    k.partnerKind = QString::fromLatin1(partnerKind);
    k.partnerLabel = k.partnerKind == QLatin1String("GHS") ? QStringLiteral("供货商")
                     : k.partnerKind == QLatin1String("KH") ? QStringLiteral("客户")
                                                            : QString();
    k.personPost = QString::fromUtf8(post);
    k.personLabel = QStringLiteral("经办人");
    k.reviewWord = QString::fromUtf8(reviewWord);
    return k;
}

QList<DocumentKind> buildKinds()
{
    QList<DocumentKind> kinds;

    DocumentKind dhd = kindRow("DHD", "TFormCG_DHD", "采购订货单", "GHS", "采购岗", "审核");
    dhd.settlementRows = dhd.settlementHistory = true;
    dhd.iniSection = QStringLiteral("DHD");
    kinds << dhd;

    DocumentKind shd = kindRow("SHD", "TFormCG_SHD", "采购收货单", "GHS", "收货岗", "");
    shd.importLines = true;
    kinds << shd;

    DocumentKind ysd = kindRow("YSD", "TFormCG_YSD", "采购验收单", "GHS", "验收岗", "");
    ysd.importLines = true;
    kinds << ysd;

    DocumentKind rkd = kindRow("RKD", "TFormCG_RKD", "采购入库单", "GHS", "库管岗", "");
    rkd.settlementRows = rkd.settlementSplit = rkd.settlementHistory = true;
    rkd.stateRecheck = rkd.wholeDiscount = rkd.importLines = rkd.logEntryExit = rkd.warehouses = true;
    // A non-empty direction turns supervision codes on for the kind. EditLineCodes opens
    // TFormInputJGBM1 for "1" and TFormInputJGBM2 otherwise; only the first is given codeDataType.
    rkd.codeDirection = QStringLiteral("1");
    rkd.codeDataType = QStringLiteral("PurchaseWareHouseIn");
    rkd.iniSection = QStringLiteral("RKD");
    // Replaces the label kindRow has just set, so it has to follow that call.
    rkd.personLabel = QStringLiteral("入库人");
    kinds << rkd;

    DocumentKind thd = kindRow("THD", "TFormCG_THD", "采购退货单", "GHS", "库管岗", "复核");
    thd.settlementRows = thd.settlementSplit = thd.settlementHistory = true;
    thd.stateRecheck = thd.wholeDiscount = thd.warehouses = true;
    thd.codeDirection = QStringLiteral("2");
    thd.iniSection = QStringLiteral("THD");
    kinds << thd;

    DocumentKind xdd = kindRow("XDD", "TFormXS_DHD", "销售订货单", "KH", "销售岗", "审核");
    xdd.settlementRows = xdd.settlementHistory = xdd.wholeDiscount = xdd.importLines = true;
    xdd.iniSection = QStringLiteral("XDD");
    kinds << xdd;

    // The one kind without a partner: its partner controls are hidden and none is demanded. As a
    // modal window it gets no form tab, and an audit cannot be cancelled.
    DocumentKind bhd = kindRow("BHD", "TFormXS_BHD", "销售补货单", "", "销售岗", "");
    bhd.modal = true;
    bhd.cancelAudit = false;
    bhd.iniSection = QStringLiteral("BHD");
    kinds << bhd;

    DocumentKind xsd = kindRow("XSD", "TFormXS_XSD", "销售出库单", "KH", "销售岗", "复核");
    xsd.settlementRows = xsd.settlementSplit = xsd.settlementHistory = true;
    xsd.stateRecheck = xsd.wholeDiscount = xsd.importLines = xsd.warehouses = true;
    xsd.codeDirection = QStringLiteral("2");
    xsd.iniSection = QStringLiteral("XSD");
    kinds << xsd;

    DocumentKind xtd = kindRow("XTD", "TFormXS_THD", "销售退货单", "KH", "销售岗", "验收");
    xtd.settlementRows = xtd.settlementSplit = xtd.settlementHistory = true;
    xtd.stateRecheck = xtd.wholeDiscount = xtd.warehouses = true;
    xtd.codeDirection = QStringLiteral("1");
    xtd.codeDataType = QStringLiteral("ReturnWareHouseIn");
    xtd.iniSection = QStringLiteral("XTD");
    kinds << xtd;

    return kinds;
}

// Table names are put into SQL as text, since they cannot be bound as parameters. Going through
// the catalog means that an undeclared name ends in an error here instead of in a statement.
const schema::Table &declared(const QString &table)
{
    const schema::Table *t = schema::catalog().find(table);
    if (!t)
        throw db::DbError(QStringLiteral("表[%1]不存在").arg(table));
    return *t;
}

// Quotes the catalog's own spelling of the name rather than the caller's.
QString quoted(const QString &table)
{
    return db::Dialect::quote(declared(table).name);
}

// Null for a closed dataset as well as for a missing column. Callers rely on this to treat a
// column as optional, as the kinds' tables need not have the same ones.
db::Field *fieldOf(const db::Dataset &dataset, const char *name)
{
    return dataset.Active() ? dataset.FindField(QLatin1String(name)) : nullptr;
}

// A closed dataset or a missing column counts as 0, so sums and comparisons need no test of their
// own.
double floatOf(const db::Dataset &dataset, const char *name)
{
    const db::Field *f = fieldOf(dataset, name);
    return f ? f->AsFloat() : 0.0;
}

// Sets a field only when the value differs, so that recomputing an unchanged document leaves
// nothing to save.
void setIfDifferent(db::Dataset &dataset, const char *name, double value)
{
    db::Field *f = fieldOf(dataset, name);
    // A null field is written even when the new value is 0, so a total that was never set becomes
    // a real number.
    if (f && (f->IsNull() || !sameValue(f->AsFloat(), value, 4)))
        f->SetAsFloat(value);
}

// The text counterpart of setIfDifferent: assigning an equal text could mark the row as changed
// and make the close question appear for nothing.
void setTextIfDifferent(db::Dataset &dataset, const QString &name, const QString &value)
{
    db::Field *f = dataset.Active() ? dataset.FindField(name) : nullptr;
    if (f && f->AsString() != value)
        f->SetAsString(value);
}

// A BusinessError carries its own message as a QString; for other exceptions the text of what() is
// read as UTF-8.
QString reasonOf(const std::exception &e)
{
    if (const auto *business = dynamic_cast<const BusinessError *>(&e))
        return business->message();
    return QString::fromUtf8(e.what());
}

void warn(QWidget *window, const QString &text)
{
    ShowMsgBox(window, text, kCaption, MB_OK | MB_ICONWARNING);
}

// Holds the line-events flag off for a bulk change and puts it back.
class LineEventsOff
{
public:
    // Restores the value it found, not true, so guards can nest. ApplyWholeDiscount holds one
    // while lineZkje creates another; the inner one puts back false, and events return only when
    // the outer one ends.
    explicit LineEventsOff(bool &flag) : m_flag(flag), m_saved(flag) { m_flag = false; }
    ~LineEventsOff() { m_flag = m_saved; }
    LineEventsOff(const LineEventsOff &) = delete;
    LineEventsOff &operator=(const LineEventsOff &) = delete;

private:
    // A reference to the form's flag, so the flag has to outlive the guard. The uses here are
    // locals inside member functions.
    bool &m_flag;
    bool m_saved;
};

QToolButton *toolButton(QToolBar *bar, const QString &text, const QString &name)
{
    auto *b = new QToolButton(bar);
    b->setText(text);
    b->setObjectName(name);
    b->setToolButtonStyle(Qt::ToolButtonTextOnly);
    bar->addWidget(b);
    return b;
}

// Line fields whose change runs the line arithmetic.
const QStringList &arithmeticFields()
{
    // Built once. InstallLineFieldHandlers gives each of these fields that the line table has a
    // handler leading to lineChanged.
    static const QStringList fields = QStringLiteral("SL,JS,SS,YJ,YJ_HS,ZK,DJ,DJ_HS,RT,JE,SE,HJ,SCRQ,YXQZ")
                                          .split(QLatin1Char(','));
    return fields;
}

// The decimals of GG_TB_XS are read on the shared scratch query, which may still hold another
// routine's parameters that the decimals' own statement does not take.
void clearScratchQuery()
{
    FormDM->SQL_DM_1.Close();
    FormDM->SQL_DM_1.ClearParams();
}

void applyDecimals(db::Dataset &dataset)
{
    clearScratchQuery();
    ApplyFieldDecimals(dataset);
}

constexpr int kHeaderTag = 9;
constexpr int kBarcodeTag = 8;

} // namespace

// ---- kinds and state changes ----------------------------------------------------------------

const QList<DocumentKind> &DocumentKinds()
{
    // Built at the first call and kept until the program ends, so pointers returned by
    // FindDocumentKind stay valid.
    static const QList<DocumentKind> kinds = buildKinds();
    return kinds;
}

// Ignores case, so "rkd" finds RKD. An unknown kind gives null, which the caller has to test.
const DocumentKind *FindDocumentKind(const QString &kind)
{
    for (const DocumentKind &k : DocumentKinds())
        if (k.kind.compare(kind, Qt::CaseInsensitive) == 0)
            return &k;
    return nullptr;
}

// Has to run inside the transaction that writes the document: a row lock taken by the select lasts
// only until that transaction ends. It compares the stored audit flag and voucher number with the
// loaded ones and throws when either differs.
void LockAndRecheckState(db::Connection &connection, const db::Dataset &header, const QString &kind)
{
    const schema::Table &table = declared(kind + QStringLiteral("_ZB"));
    // The voucher is compared only when both the declared table and the opened header have the
    // column. The same flag decides whether the select returns a second value, so q.value(1) is
    // read only when it is there.
    const bool voucher = table.column(QStringLiteral("PZH")) && header.FindField(QStringLiteral("PZH"));
    const QString sql = QStringLiteral("select SH%1 from %2 where ID=?")
                            .arg(voucher ? QStringLiteral(",PZH") : QString(), db::Dialect::quote(table.name))
                        + connection.dialect().forUpdate();
    QSqlQuery q = connection.query(sql, {header.FieldByName(QStringLiteral("ID")).AsString()});
    // Without a stored row there is nothing to compare, and no state change is reported.
    if (!q.next())
        return;
    if (db::convert::toText(q.value(0)) != header.FieldByName(QStringLiteral("SH")).AsString()
        || (voucher && db::convert::toText(q.value(1)) != header.FieldByName(QStringLiteral("PZH")).AsString()))
        throw DocumentStateChanged();
}

// Check and change are one conditional update. If two users audit the same document, the second
// update finds SH already T, matches no row and throws, so a document cannot be posted twice.
void ChangeAuditState(db::Connection &connection, const QString &kind, const QString &number,
                      AuditDirection direction, const QString &operatorName)
{
    const schema::Table &table = declared(kind + QStringLiteral("_ZB"));
    const bool audit = direction == AuditDirection::Audit;
    // An audit accepts a flag that is null or F; a cancellation demands exactly T.
    QString condition = audit ? QStringLiteral("(SH is null or SH=?)") : QStringLiteral("SH=?");
    // The values follow the placeholders: new flag, operator, number, then the flag expected
    // before. For an audit that is T, operator, number, F. A further condition has to append its
    // value at the end, as the voucher test below does.
    QVariantList params{audit ? QStringLiteral("T") : QStringLiteral("F"), operatorName, number,
                        audit ? QStringLiteral("F") : QStringLiteral("T")};
    // A posted document keeps its audit. "No voucher" is stored as null or as the empty text; a
    // null QString would bind null, which equals nothing.
    if (!audit && table.column(QStringLiteral("PZH"))) {
        condition += QStringLiteral(" and (PZH is null or PZH=?)");
        params << QString::fromLatin1("");
    }
    const int changed = connection.execute(
        QStringLiteral("update %1 set SH=?, SHR=? where ID=? and %2").arg(db::Dialect::quote(table.name), condition),
        params);
    // The number is the key, so one changed row is success, and zero means that the stored state
    // was not the expected one.
    if (changed != 1)
        throw DocumentStateChanged();
}

// ---- lines and totals --------------------------------------------------------------------------

bool PrepareDocumentLines(db::Dataset &lines, const std::function<QString()> &checkLine, QString *refusal)
{
    // Cleared first so the caller can tell two failures apart: false with a text is a refused
    // line, false without one is a dataset that would not post.
    refusal->clear();
    // A row still being edited has to be posted before the loops below move the cursor.
    if (lines.State() != db::DatasetState::Browse && !lines.Post())
        return false;
    for (int row = lines.RecordCount(); row >= 1; --row) {
        lines.SetRecNo(row);
        if (lines.FieldByName(QStringLiteral("YPBM")).AsString().trimmed().isEmpty())
            lines.Delete();
    }
    if (lines.IsEmpty()) {
        *refusal = QStringLiteral("还没有填写药品明细呢！");
        return false;
    }
    // checkLine takes no argument and judges the current row, hence SetRecNo before it. A refusal
    // returns at once and leaves the cursor on the line at fault, where the user can correct it.
    for (int row = 1; row <= lines.RecordCount(); ++row) {
        lines.SetRecNo(row);
        *refusal = checkLine();
        if (!refusal->isEmpty())
            return false;
        if (lines.FieldByName(QStringLiteral("NB")).AsInteger() != row)
            lines.FieldByName(QStringLiteral("NB")).SetAsInteger(row);
    }
    // Renumbering may have left the last row in edit state.
    return lines.State() == db::DatasetState::Browse || lines.Post();
}

// Reads the values by row index, from 0, without moving the cursor. No scroll handler runs, the
// grid's current line stays, and the dataset can be const.
DocumentLineSums SumDocumentLines(const db::Dataset &lines)
{
    auto at = [&lines](int row, const char *name) {
        // A column that this kind's lines lack counts as 0.
        const db::Field *f = lines.FindField(QLatin1String(name));
        return f ? db::convert::toFloat(lines.ValueAt(row, *f)) : 0.0;
    };
    const char *salePrices[] = {"PFJ", "LSJ", "HYJ"};
    const int priceDecimals = Settings().PriceDecimals;
    DocumentLineSums sums;
    for (int row = 0; row < lines.RecordCount(); ++row) {
        sums.sl += at(row, "SL");
        sums.js += at(row, "JS");
        sums.ss += at(row, "SS");
        sums.je += at(row, "JE");
        sums.se += at(row, "SE");
        sums.hj += at(row, "HJ");
        // What the original price would have cost less what is charged. With SL 10, YJ 5.00 and JE
        // 45.00 the discount is 50.00 - 45.00 = 5.00. It counts only when ZK is not 100 and the
        // difference is positive, so rounding differences on undiscounted lines and raised prices
        // do not enter the total.
        const double lineDiscount = RoundMoney(QString(), at(row, "SL") * at(row, "YJ")) - at(row, "JE");
        if (!sameValue(at(row, "ZK"), 100, 4) && lineDiscount > 0)
            sums.discount += lineDiscount;
        // Each line is rounded before it is added, so the sums agree with line values rounded one
        // by one. Rounding only the final sum could differ by the last decimal.
        for (int i = 0; i < 3; ++i)
            sums.sales[i] += roundHalfAway(at(row, "SL") * at(row, salePrices[i]), priceDecimals);
    }
    return sums;
}

// Writes through setIfDifferent, so header columns that the kind does not have are skipped and
// unchanged totals do not make the document look edited.
void WriteDocumentTotals(db::Dataset &header, const DocumentLineSums &sums)
{
    const struct
    {
        const char *column;
        const char *label;
        double sum;
    } totals[] = {
        {"ZSL", "总数量", sums.sl}, {"ZJS", "总件数", sums.js}, {"ZSS", "总散数", sums.ss},
        {"ZJE", "总金额", sums.je}, {"ZSE", "总税额", sums.se}, {"ZHJ", "总合计", sums.hj},
        {"ZZK", "总折扣", sums.discount},
    };
    for (const auto &t : totals)
        setIfDifferent(header, t.column, RoundMoney(QString::fromUtf8(t.label), t.sum));
}

// ---- construction ---------------------------------------------------------------------------

TDocumentForm::TDocumentForm(const DocumentKind &kind, QWidget *parent)
    : QWidget(parent), m_kind(kind)
{
    // The shared connection is taken once here, so the data module has to be connected before a
    // document form is built.
    db::Connection *c = FormDM->MainConnection.get();
    for (db::Dataset *d : {&SQL_ZB, &SQL_MX, &SQL_JS, &SQL_JG_JGDTB, &SQL_BM_BM, &SQL_BM_YG, &SQL_BM_JSFS,
                           &SQL_BM_WLDW, &SQL_KEY_HOT})
        d->SetConnection(c);
    // Drops the leading T of the class name: TFormCG_RKD becomes the object name FormCG_RKD.
    setObjectName(m_kind.formClass.mid(1));
    setWindowTitle(m_kind.caption);

    // Needs both the kind's flag and a declared table. Otherwise SQL_JS keeps no statement and
    // stays out of loading, saving and deleting.
    m_hasSettlementRows = m_kind.settlementRows && schema::catalog().find(m_kind.settlementTable());
    m_hasCodes = !m_kind.codeDirection.isEmpty();

    // Edits to these four stay in memory until writeDocument applies them inside a transaction.
    // The lookup lists hold nothing the user edits here and need no cache.
    for (db::Dataset *d : {&SQL_ZB, &SQL_MX, &SQL_JS, &SQL_JG_JGDTB})
        d->SetCachedUpdates(true);
    SQL_ZB.SetSQL(QStringLiteral("select * from %1 where ID=?").arg(quoted(m_kind.headerTable())));
    // Sorted by NB so that row positions follow the line numbers PrepareDocumentLines gives at
    // saving.
    SQL_MX.SetSQL(QStringLiteral("select * from %1 where ID=? order by NB").arg(quoted(m_kind.lineTable())));
    if (m_hasSettlementRows)
        SQL_JS.SetSQL(QStringLiteral("select * from %1 where ID=? order by XH").arg(quoted(m_kind.settlementTable())));
    if (m_hasCodes)
        SQL_JG_JGDTB.SetSQL(QStringLiteral("select * from JG_JGDTB where DJLX=? and DJID=?"));

    // Hooked to the opening, because openDocument closes and reopens the datasets for each number
    // and the handlers have to be in place before the first edit.
    SQL_ZB.AfterOpen = [this](db::Dataset &) { InstallHeaderFieldHandlers(); };
    SQL_MX.AfterOpen = [this](db::Dataset &) { InstallLineFieldHandlers(); };
    // Lines of an audited document can be neither added nor removed.
    SQL_MX.BeforeInsert = [this](db::Dataset &) {
        if (Audited())
            throw db::Abort();
    };
    SQL_MX.BeforeDelete = [this](db::Dataset &) {
        if (Audited())
            throw db::Abort();
        // Done before the deletion, while the line is still the current row and tells which codes
        // belong to it.
        if (m_hasCodes && SQL_JG_JGDTB.Active())
            DeleteLineSupervisionCodes(SQL_MX, SQL_JG_JGDTB);
    };
    SQL_MX.AfterInsert = [this](db::Dataset &) { lineAfterInsert(); };
    // While a bulk change holds the flag off, the totals wait; the routine that runs it recomputes
    // them once if needed.
    SQL_MX.AfterDelete = [this](db::Dataset &) {
        if (m_lineEvents)
            RecalcTotals();
    };
    SQL_MX.AfterScroll = [this](db::Dataset &) { refreshLineName(); };

    buildLayout();
}

// A form can be destroyed without having been closed, so the filter is taken off here too. At
// program end the application object may already be gone, hence the test.
TDocumentForm::~TDocumentForm()
{
    if (qApp)
        qApp->removeEventFilter(this);
}

// Creates the controls, connects them and binds the header fields. It runs from the constructor
// while the datasets are still closed, so a handler reached this early has to cope with no open
// document.
void TDocumentForm::buildLayout()
{
    ToolBar1 = new QToolBar(this);
    tbSave = toolButton(ToolBar1, QStringLiteral("保存[&S]"), QStringLiteral("tbSave"));
    tbADD = toolButton(ToolBar1, QStringLiteral("新增[&A]"), QStringLiteral("tbADD"));
    tbDelete = toolButton(ToolBar1, QStringLiteral("删除[&D]"), QStringLiteral("tbDelete"));
    tbDC = toolButton(ToolBar1, QStringLiteral("导出[&O]"), QStringLiteral("tbDC"));
    tbPrint = toolButton(ToolBar1, QStringLiteral("打印[&P]"), QStringLiteral("tbPrint"));
    tbExit = toolButton(ToolBar1, QStringLiteral("退出[&E]"), QStringLiteral("tbExit"));
    ToolBar1->addSeparator();
    ToolBar1->addWidget(new QLabel(QStringLiteral("单号："), ToolBar1));
    Edit_ID = new QLineEdit(ToolBar1);
    Edit_ID->setObjectName(QStringLiteral("Edit_ID"));
    Edit_ID->setMaxLength(16);
    ToolBar1->addWidget(Edit_ID);
    ToolBar1->addWidget(new QLabel(QStringLiteral("日期："), ToolBar1));
    DateTimePicker_RQ = new QDateEdit(ToolBar1);
    DateTimePicker_RQ->setObjectName(QStringLiteral("DateTimePicker_RQ"));
    DateTimePicker_RQ->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    DateTimePicker_RQ->setCalendarPopup(true);
    ToolBar1->addWidget(DateTimePicker_RQ);

    Panel_Header = new QWidget(this);
    Panel_Header->setObjectName(QStringLiteral("Panel_Header"));
    m_headerLayout = new QGridLayout(Panel_Header);
    Label_DW = new QLabel((m_kind.partnerLabel.isEmpty() ? QStringLiteral("往来单位") : m_kind.partnerLabel)
                              + QStringLiteral("："),
                          Panel_Header);
    Edit_DWBM = new QLineEdit(Panel_Header);
    Edit_DWBM->setObjectName(QStringLiteral("Edit_DWBM"));
    btTS = new QToolButton(Panel_Header);
    btTS->setText(QStringLiteral("…"));
    btTS->setObjectName(QStringLiteral("btTS"));
    Edit_DWMC = new QLineEdit(Panel_Header);
    Edit_DWMC->setObjectName(QStringLiteral("Edit_DWMC"));
    Edit_DWMC->setReadOnly(true);
    Edit_DWMC->setFocusPolicy(Qt::NoFocus);
    DBLookupComboboxEh_BM = new QComboBox(Panel_Header);
    DBLookupComboboxEh_BM->setObjectName(QStringLiteral("DBLookupComboboxEh_BM"));
    DBLookupComboboxEh_JBR = new QComboBox(Panel_Header);
    DBLookupComboboxEh_JBR->setObjectName(QStringLiteral("DBLookupComboboxEh_JBR"));
    Edit_BZ = new QLineEdit(Panel_Header);
    Edit_BZ->setObjectName(QStringLiteral("Edit_BZ"));
    Edit_BZ->setMaxLength(250);
    m_headerLayout->addWidget(Label_DW, 0, 0);
    m_headerLayout->addWidget(Edit_DWBM, 0, 1);
    m_headerLayout->addWidget(btTS, 0, 2);
    m_headerLayout->addWidget(Edit_DWMC, 0, 3);
    m_headerLayout->addWidget(new QLabel(QStringLiteral("部    门："), Panel_Header), 0, 4);
    m_headerLayout->addWidget(DBLookupComboboxEh_BM, 0, 5);
    m_headerLayout->addWidget(new QLabel(m_kind.personLabel + QStringLiteral("："), Panel_Header), 0, 6);
    m_headerLayout->addWidget(DBLookupComboboxEh_JBR, 0, 7);
    // The remark sits in row 9, leaving rows 1 to 8 free for further header controls. Unused rows
    // of a grid layout take up no room for widgets.
    m_headerLayout->addWidget(new QLabel(QStringLiteral("备    注："), Panel_Header), 9, 0);
    m_headerLayout->addWidget(Edit_BZ, 9, 1, 1, 7);
    // The partner controls are created for each kind and only hidden where there is no partner, so
    // other code can use the pointers without a test.
    Label_DW->setVisible(!m_kind.partnerKind.isEmpty());
    Edit_DWBM->setVisible(!m_kind.partnerKind.isEmpty());
    btTS->setVisible(!m_kind.partnerKind.isEmpty());
    Edit_DWMC->setVisible(!m_kind.partnerKind.isEmpty());
    // The casts give the braces one element type; a list of mixed pointer types could not be
    // deduced for the loop.
    for (QWidget *w : {static_cast<QWidget *>(Edit_DWBM), static_cast<QWidget *>(btTS),
                       static_cast<QWidget *>(DBLookupComboboxEh_BM), static_cast<QWidget *>(DBLookupComboboxEh_JBR),
                       static_cast<QWidget *>(Edit_BZ)})
        SetControlTag(w, kHeaderTag);

    ToolBar2 = new QToolBar(this);
    tbSZBL = toolButton(ToolBar2, QStringLiteral("表栏[&B]"), QStringLiteral("tbSZBL"));
    tbHotKey = toolButton(ToolBar2, QStringLiteral("热键[&H]"), QStringLiteral("tbHotKey"));
    tbImport = toolButton(ToolBar2, QStringLiteral("导入[&I]"), QStringLiteral("tbImport"));
    tbCK = toolButton(ToolBar2, QStringLiteral("参考[&K]"), QStringLiteral("tbCK"));
    // The references are not built yet.
    tbCK->setEnabled(false);
    tbImport->setVisible(m_kind.importLines);
    ToolBar2->addSeparator();
    btFirst = toolButton(ToolBar2, QStringLiteral("|<"), QStringLiteral("btFirst"));
    btPrior = toolButton(ToolBar2, QStringLiteral("<"), QStringLiteral("btPrior"));
    btNext = toolButton(ToolBar2, QStringLiteral(">"), QStringLiteral("btNext"));
    btLast = toolButton(ToolBar2, QStringLiteral(">|"), QStringLiteral("btLast"));
    btInsert = toolButton(ToolBar2, QStringLiteral("+"), QStringLiteral("btInsert"));
    btDeleteLine = toolButton(ToolBar2, QStringLiteral("-"), QStringLiteral("btDeleteLine"));
    btFirst->setToolTip(QStringLiteral("首行"));
    btPrior->setToolTip(QStringLiteral("上行"));
    btNext->setToolTip(QStringLiteral("下行"));
    btLast->setToolTip(QStringLiteral("尾行"));
    btInsert->setToolTip(QStringLiteral("增加"));
    btDeleteLine->setToolTip(QStringLiteral("删除"));

    DBGridEh1 = new ui::DataGrid(this);
    DBGridEh1->setObjectName(QStringLiteral("DBGridEh1"));
    DBGridEh1->setDataset(&SQL_MX);
    DBGridEh1->setToolTip(QStringLiteral("双击－显示药品图例（片） 、库存数量"));

    Edit_Codebar = new QLineEdit(this);
    Edit_Codebar->setObjectName(QStringLiteral("Edit_Codebar"));
    SetControlTag(Edit_Codebar, kBarcodeTag);
    Label_YPMC = new QLabel(this);
    Label_YPMC->setObjectName(QStringLiteral("Label_YPMC"));

    Panel_Footer = new QWidget(this);
    Panel_Footer->setObjectName(QStringLiteral("Panel_Footer"));
    m_footerLayout = new QGridLayout(Panel_Footer);
    Label_ZSL = new QLabel(Panel_Footer);
    Label_ZJE = new QLabel(Panel_Footer);
    Label_ZHJ = new QLabel(Panel_Footer);
    m_footerLayout->addWidget(new QLabel(QStringLiteral("总数量："), Panel_Footer), 0, 0);
    m_footerLayout->addWidget(Label_ZSL, 0, 1);
    m_footerLayout->addWidget(new QLabel(QStringLiteral("总金额："), Panel_Footer), 0, 2);
    m_footerLayout->addWidget(Label_ZJE, 0, 3);
    m_footerLayout->addWidget(new QLabel(QStringLiteral("总合计："), Panel_Footer), 0, 4);
    m_footerLayout->addWidget(Label_ZHJ, 0, 5);
    // The settlement combo exists only for these kinds. Later uses test the pointer first.
    if (m_kind.settlementRows) {
        DBLookupComboboxEh_JSFS = new QComboBox(Panel_Footer);
        DBLookupComboboxEh_JSFS->setObjectName(QStringLiteral("DBLookupComboboxEh_JSFS"));
        SetControlTag(DBLookupComboboxEh_JSFS, kHeaderTag);
        m_footerLayout->addWidget(new QLabel(QStringLiteral("结算方式："), Panel_Footer), 1, 0);
        m_footerLayout->addWidget(DBLookupComboboxEh_JSFS, 1, 1);
    }
    btOK = new QPushButton(QStringLiteral("审核通过(&T)"), Panel_Footer);
    btNotOK = new QPushButton(QStringLiteral("取消审核(&Q)"), Panel_Footer);
    btJSLC = new QPushButton(QStringLiteral("结算历程(&H)"), Panel_Footer);
    btDYPZ = new QPushButton(QStringLiteral("调阅凭证(&L)"), Panel_Footer);
    btOK->setObjectName(QStringLiteral("btOK"));
    btNotOK->setObjectName(QStringLiteral("btNotOK"));
    btJSLC->setObjectName(QStringLiteral("btJSLC"));
    btDYPZ->setObjectName(QStringLiteral("btDYPZ"));
    // The voucher viewer is not built yet.
    btDYPZ->setEnabled(false);
    btDYPZ->setToolTip(QStringLiteral("功能尚未提供"));
    btJSLC->setVisible(m_kind.settlementHistory);
    btDYPZ->setVisible(m_kind.settlementHistory);
    btNotOK->setVisible(m_kind.cancelAudit);
    Label_ZDR = new QLabel(Panel_Footer);
    Label_SHR = new QLabel(Panel_Footer);
    auto *buttons = new QHBoxLayout;
    for (QWidget *w : {static_cast<QWidget *>(btOK), static_cast<QWidget *>(btNotOK), static_cast<QWidget *>(btJSLC),
                       static_cast<QWidget *>(btDYPZ)})
        buttons->addWidget(w);
    buttons->addStretch();
    buttons->addWidget(new QLabel(QStringLiteral("制单人："), Panel_Footer));
    buttons->addWidget(Label_ZDR);
    buttons->addWidget(new QLabel(QStringLiteral("审核人："), Panel_Footer));
    buttons->addWidget(Label_SHR);
    m_footerLayout->addLayout(buttons, 2, 0, 1, 8);

    auto *barcode = new QHBoxLayout;
    barcode->addWidget(new QLabel(QStringLiteral("条码："), this));
    barcode->addWidget(Edit_Codebar);
    barcode->addWidget(Label_YPMC, 1);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(ToolBar1);
    layout->addWidget(Panel_Header);
    layout->addWidget(ToolBar2);
    layout->addWidget(DBGridEh1, 1);
    layout->addLayout(barcode);
    layout->addWidget(Panel_Footer);

    connect(tbSave, &QToolButton::clicked, this, &TDocumentForm::tbSaveClick);
    connect(tbADD, &QToolButton::clicked, this, &TDocumentForm::tbADDClick);
    connect(tbDelete, &QToolButton::clicked, this, &TDocumentForm::tbDeleteClick);
    connect(tbDC, &QToolButton::clicked, this, &TDocumentForm::tbDCClick);
    connect(tbPrint, &QToolButton::clicked, this, &TDocumentForm::tbPrintClick);
    connect(tbExit, &QToolButton::clicked, this, &TDocumentForm::tbExitClick);
    connect(tbSZBL, &QToolButton::clicked, this, &TDocumentForm::tbSZBLClick);
    connect(tbHotKey, &QToolButton::clicked, this, &TDocumentForm::tbHotKeyClick);
    connect(tbImport, &QToolButton::clicked, this, &TDocumentForm::tbImportClick);
    connect(btOK, &QPushButton::clicked, this, &TDocumentForm::btOKClick);
    connect(btNotOK, &QPushButton::clicked, this, &TDocumentForm::btNotOKClick);
    connect(btJSLC, &QPushButton::clicked, this, &TDocumentForm::btJSLCClick);
    connect(btDYPZ, &QPushButton::clicked, this, &TDocumentForm::btDYPZClick);
    connect(btTS, &QToolButton::clicked, this, &TDocumentForm::btTSClick);
    // textChanged also fires for setText from code. New number, next document and review all rely
    // on that to close the current document. editingFinished does not fire for setText, so those
    // callers call Edit_IDExit themselves.
    connect(Edit_ID, &QLineEdit::textChanged, this, [this] { Edit_IDChange(); });
    // The date belongs to the header as soon as it is chosen, so the close question sees it.
    connect(DateTimePicker_RQ, &QDateEdit::dateChanged, this, [this](const QDate &date) {
        if (!HeaderOpen() || Audited() || m_refreshing)
            return;
        db::Field &rq = SQL_ZB.FieldByName(QStringLiteral("RQ"));
        // Loading a document sets the picker to the header's own date and so comes through here as
        // well. The comparison keeps that from marking the header as changed.
        if (rq.AsDateTime().date() != date)
            rq.SetAsDateTime(QDateTime(date, QTime(0, 0)));
    });
    connect(Edit_ID, &QLineEdit::editingFinished, this, &TDocumentForm::Edit_IDExit);
    connect(Edit_Codebar, &QLineEdit::returnPressed, this, &TDocumentForm::Edit_CodebarKeyPress);
    connect(DBGridEh1, &QAbstractItemView::doubleClicked, this, [this] { DBGridEh1DblClick(); });
    connect(DBGridEh1, &ui::DataGrid::editButtonClicked, this, [this](int, int column) {
        const QString field = DBGridEh1->column(column).fieldName();
        // The drug code button opens the drug choice; the buttons of other columns go to
        // GridEditButtonClicked with the field name in capitals.
        if (field.compare(QLatin1String("YPBM"), Qt::CaseInsensitive) == 0)
            DBGridEh1Columns1EditButtonClick();
        else
            GridEditButtonClicked(field.toUpper());
    });
    // Enter past the last line opens a new one when the last line has a drug.
    connect(DBGridEh1, &ui::DataGrid::enterPastLastRow, this, [this] {
        if (HeaderOpen() && !Audited() && !LineText(QStringLiteral("YPBM")).isEmpty())
            SQL_MX.Append();
    });
    connect(btFirst, &QToolButton::clicked, this, [this] { if (SQL_MX.Active()) SQL_MX.First(); });
    connect(btPrior, &QToolButton::clicked, this, [this] { if (SQL_MX.Active()) SQL_MX.Prior(); });
    connect(btNext, &QToolButton::clicked, this, [this] { if (SQL_MX.Active()) SQL_MX.Next(); });
    connect(btLast, &QToolButton::clicked, this, [this] { if (SQL_MX.Active()) SQL_MX.Last(); });
    connect(btInsert, &QToolButton::clicked, this, [this] {
        if (HeaderOpen())
            SQL_MX.Insert();
    });
    connect(btDeleteLine, &QToolButton::clicked, this, &TDocumentForm::DeleteLine);

    // Header changes made by code reach the controls through these signals, so a routine that sets
    // a field need not update the control itself.
    connect(&SQL_ZB, &db::Dataset::rowsReset, this, &TDocumentForm::RefreshHeaderControls);
    connect(&SQL_ZB, &db::Dataset::rowChanged, this, [this](int) { RefreshHeaderControls(); });

    if (!m_kind.partnerKind.isEmpty())
        BindHeaderEdit(Edit_DWBM, QStringLiteral("DWBM"));
    // The name is bound for display only: the edit is read-only, and the write handler skips
    // read-only edits.
    BindHeaderEdit(Edit_DWMC, QStringLiteral("DWMC"));
    BindHeaderCombo(DBLookupComboboxEh_BM, QStringLiteral("BMBM"), &SQL_BM_BM, QStringLiteral("BM"),
                    QStringLiteral("MC"));
    BindHeaderCombo(DBLookupComboboxEh_JBR, QStringLiteral("JBRBM"), &SQL_BM_YG, QStringLiteral("BM"),
                    QStringLiteral("MC"));
    BindHeaderEdit(Edit_BZ, QStringLiteral("BZ"));
    if (DBLookupComboboxEh_JSFS)
        BindHeaderCombo(DBLookupComboboxEh_JSFS, QStringLiteral("JSFSBM"), &SQL_BM_JSFS, QStringLiteral("BM"),
                        QStringLiteral("MC"));

    // HotKey falls back on this map for commands without a case of their own, and then just
    // focuses the control.
    RegisterHotKeyControl(101, Edit_ID);
    RegisterHotKeyControl(102, DateTimePicker_RQ);
    RegisterHotKeyControl(111, DBLookupComboboxEh_BM);
    RegisterHotKeyControl(121, Edit_DWBM);
    RegisterHotKeyControl(161, DBLookupComboboxEh_JBR);
    RegisterHotKeyControl(301, Edit_Codebar);
    if (DBLookupComboboxEh_JSFS)
        RegisterHotKeyControl(341, DBLookupComboboxEh_JSFS);
    RegisterHotKeyControl(352, Edit_BZ);
}

void TDocumentForm::FormCreate()
{
    // A second call would write another log entry and install the application filter again.
    if (m_created)
        return;
    m_created = true;
    if (m_kind.logEntryExit)
        WriteSystemLog(QStringLiteral("进入[") + windowTitle() + QLatin1Char(']'));
    // Modal kinds are run as dialogs and get no place in the main window and no tab.
    if (!m_kind.modal) {
        PlaceForm(this, QStringLiteral("F"), QStringLiteral("H"));
        if (FindFormTab(this) < 0)
            AddFormTab(this);
    }
    {
        ui::DataGridColumn *drug = DBGridEh1->columnByField(QStringLiteral("YPBM"));
        if (drug)
            drug->setAlwaysShowEditButton(true);
        // The scratch query may still hold parameters of another routine, which the layout's own
        // reading must not inherit.
        clearScratchQuery();
        ApplyGridLayout(*DBGridEh1, m_kind.kind, ExtraCostColumns());
        DBGridEh1->setFooterVisible(true);
    }
    // From here on user edits run the line arithmetic and the totals.
    m_lineEvents = true;
    DateTimePicker_RQ->setDate(Session().CurrentRQ);
    ReadSettings();
    loadPrintTemplate();
    LoadHotKeys(m_kind.kind, SQL_KEY_HOT);
    OpenDepartmentList(SQL_BM_BM, false, true, QString());
    RefreshHeaderControls();
    if (m_kind.settlementRows) {
        SQL_BM_JSFS.Close();
        SQL_BM_JSFS.SetSQL(SettlementMethodSql());
        SQL_BM_JSFS.Open();
    }
    // Installed on the application, so keys are seen before the focused child handles them;
    // eventFilter narrows this to the form's own controls. FormClose and the destructor take it
    // off again.
    qApp->installEventFilter(this);
    // With no document open yet this leaves the audit, cancel and history buttons disabled.
    ApplyAuditLocks();
}

QString TDocumentForm::SettlementMethodSql() const
{
    return QStringLiteral("select * from BM_JSFS where QY_FLAG='T' order by BM");
}

// Field names in brackets, given to both ApplyGridLayout and EditGridColumns, so the grid and its
// column editor treat the same columns as costs.
QString TDocumentForm::ExtraCostColumns() const
{
    return QStringLiteral("[YJ][YJ_HS][ZK][DJ][DJ_HS][JE][HJ]");
}

// setText comes first because its change signal closes the old document and marks the number as
// changed; without that mark Edit_IDExit would return without loading.
void TDocumentForm::PrepareReview(const QString &number)
{
    m_review = true;
    setWindowTitle(m_kind.caption + m_kind.reviewWord + QStringLiteral(" ( 单号: ") + number + QStringLiteral(" )"));
    Edit_ID->setText(number);
    Edit_IDExit();
}

db::Connection &TDocumentForm::Connection() const
{
    return *FormDM->MainConnection;
}

// The one list behind writing, committing, cancelling and the unsaved-changes question, so these
// cannot disagree about what belongs to the document. The header comes first and is therefore
// written before its lines.
QList<db::Dataset *> TDocumentForm::documentDatasets()
{
    QList<db::Dataset *> list{&SQL_ZB, &SQL_MX};
    if (m_hasSettlementRows)
        list << &SQL_JS;
    if (m_hasCodes)
        list << &SQL_JG_JGDTB;
    return list;
}

// ---- field handlers -------------------------------------------------------------------------

void TDocumentForm::InstallHeaderFieldHandlers()
{
    applyDecimals(SQL_ZB);
    // The typed text is not stored directly. PartnerEntered looks the code up and writes code and
    // name only when it finds the partner, so an unknown code leaves the header as it was.
    if (db::Field *f = SQL_ZB.FindField(QStringLiteral("DWBM")))
        f->OnSetText = [this](db::Field &, const QString &text) { PartnerEntered(text.trimmed(), true); };
    if (db::Field *f = SQL_ZB.FindField(QStringLiteral("BMBM")))
        f->OnChange = [this](db::Field &) { DepartmentChanged(true); };
    if (db::Field *f = SQL_ZB.FindField(QStringLiteral("JBRBM")))
        f->OnChange = [this](db::Field &) { PersonChanged(); };
    // The audit test is made here because SettlementMethodChanged has none, unlike the partner and
    // person handlers.
    if (db::Field *f = SQL_ZB.FindField(QStringLiteral("JSFSBM")))
        f->OnChange = [this](db::Field &) {
            if (!Audited())
                SettlementMethodChanged();
        };
}

void TDocumentForm::InstallLineFieldHandlers()
{
    applyDecimals(SQL_MX);
    // Goes before the assignments below, so that the special handlers for JS, YXQZ and YPBM are
    // the ones that remain.
    AttachBcdSetText(SQL_MX);
    for (int i = 0; i < DBGridEh1->columnCount(); ++i) {
        ui::DataGridColumn &column = DBGridEh1->column(i);
        const db::Field *f = column.field();
        // Only date columns without a format get the default; a format set by the grid layout is
        // kept.
        if (f && f->DataType() == db::FieldType::DateTime && column.displayFormat().isEmpty())
            column.setDisplayFormat(QStringLiteral("YYYY/MM/DD"));
    }
    for (const QString &name : arithmeticFields())
        if (db::Field *f = SQL_MX.FindField(name))
            f->OnChange = [this, name](db::Field &) { lineChanged(name); };
    // Whole packs only for a drug with a pack size, checked as decimal text first.
    if (db::Field *f = SQL_MX.FindField(QStringLiteral("JS")))
        f->OnSetText = [this](db::Field &field, const QString &text) {
            // Returning without a write leaves the old value in the cell. CheckDecimalText gives
            // true when the text has to be refused.
            if (floatOf(SQL_MX, "MJSL") <= 0 || CheckDecimalText(field, text))
                return;
            SetDecimalFieldText(field, text);
        };
    // An expiry only for a drug with a shelf life.
    if (db::Field *f = SQL_MX.FindField(QStringLiteral("YXQZ")))
        f->OnSetText = [this](db::Field &field, const QString &text) {
            if (floatOf(SQL_MX, "YXQX") <= 0)
                return;
            field.SetAsString(text);
        };
    // A typed code is never stored as it stands. It is ignored when empty or when supervision
    // codes already lock the line's drug, handled as a supervision code when it looks like one,
    // and otherwise looked up as a drug.
    if (db::Field *f = SQL_MX.FindField(QStringLiteral("YPBM")))
        f->OnSetText = [this](db::Field &, const QString &text) {
            const QString code = text.trimmed();
            if (code.isEmpty())
                return;
            if (m_hasCodes && SQL_JG_JGDTB.Active() && CheckLineDrugLocked(this, SQL_MX, SQL_JG_JGDTB))
                return;
            if (m_hasCodes && IsSupervisionCode(code)) {
                // True means the code is already in this document; then it is not entered a second
                // time.
                if (!CheckDocumentCodeRepeated(this, SQL_JG_JGDTB, code))
                    SupervisionCodeEntered(code);
                return;
            }
            DrugCodeTyped(code);
        };
}

// Sends a changed field to the arithmetic it needs. Dates complete each other and touch no amount;
// SL recomputes the money and then the pack quantities; JS and SS go through the pack conversion
// alone; prices, rates and amounts only through the money side. Discount and totals follow when
// events are on.
void TDocumentForm::lineChanged(const QString &field)
{
    if (field == QLatin1String("SCRQ") || field == QLatin1String("YXQZ")) {
        if (m_lineEvents)
            CompleteShelfLifeDates(SQL_MX, field);
        // Dates do not enter the sums, so the discount and totals below are skipped.
        return;
    }
    if (field == QLatin1String("SL")) {
        RecalcEditedLine(field, SQL_MX, m_lineEvents);
        SyncPackQuantities(field, SQL_MX);
    } else if (field == QLatin1String("JS") || field == QLatin1String("SS")) {
        SyncPackQuantities(field, SQL_MX);
    } else {
        RecalcEditedLine(field, SQL_MX, m_lineEvents);
    }
    if (m_lineEvents) {
        lineZkje();
        RecalcTotals();
    }
}

// Keeps ZKJE as the line's discount amount, or null when there is none. With SL 10, YJ 5.00, ZK 90
// and JE 45.00 it holds 5.00; with ZK 100 it is cleared.
void TDocumentForm::lineZkje()
{
    db::Field *zkje = fieldOf(SQL_MX, "ZKJE");
    if (!zkje || SQL_MX.IsEmpty())
        return;
    LineEventsOff off(m_lineEvents);
    const double discount =
        RoundMoney(QString(), floatOf(SQL_MX, "SL") * floatOf(SQL_MX, "YJ")) - floatOf(SQL_MX, "JE");
    // The same condition as in SumDocumentLines, so the ZKJE footer matches the sum of the lines
    // shown above it. Change both together.
    const bool kept = !sameValue(floatOf(SQL_MX, "ZK"), 100, 4) && discount > 0;
    if (!kept) {
        // Clearing or rewriting only on a real difference keeps an unchanged line from counting as
        // edited.
        if (!zkje->IsNull())
            zkje->Clear();
    } else if (zkje->IsNull() || !sameValue(zkje->AsFloat(), discount, 4)) {
        zkje->SetAsFloat(discount);
    }
}

void TDocumentForm::lineAfterInsert()
{
    // The defaults below are field changes too; with events off they do not set off the totals one
    // by one.
    LineEventsOff off(m_lineEvents);
    // The count already includes the new row. For a line inserted in the middle the number is
    // provisional: between two lines it gets 3, and PrepareDocumentLines renumbers by position at
    // saving.
    const int nb = SQL_MX.RecordCount();
    SQL_MX.FieldByName(QStringLiteral("ID")).SetAsString(Edit_ID->text().trimmed());
    SQL_MX.FieldByName(QStringLiteral("NB")).SetAsInteger(nb);
    // The key must stay unique within the document, also when a line of the same number was
    // added in the same second before.
    int xh = MakeShortTimeId(nb);
    const db::Field &key = SQL_MX.FieldByName(QStringLiteral("XH"));
    // Starts over after each increase, because a row already passed may hold the new value. With
    // keys 8 and 7 in the list and a proposed 7, the second row raises it to 8, the next pass
    // finds the first row and raises it to 9, and the third pass finds no clash.
    for (bool taken = true; taken;) {
        taken = false;
        for (int row = 0; row < SQL_MX.RecordCount(); ++row)
            if (row != SQL_MX.RecNo() - 1 && SQL_MX.ValueAt(row, key).toLongLong() == xh) {
                taken = true;
                ++xh;
                break;
            }
    }
    SQL_MX.FieldByName(QStringLiteral("XH")).SetAsInteger(xh);
    // A whole-document discount also applies to lines added after it was entered.
    if (db::Field *zk = fieldOf(SQL_MX, "ZK"); zk && m_kind.wholeDiscount)
        zk->SetAsFloat(m_wholeDiscount);
}

void TDocumentForm::refreshLineName()
{
    Label_YPMC->setText(LineText(QStringLiteral("YPMC")));
}

// ---- bound header controls --------------------------------------------------------------------

void TDocumentForm::BindHeaderEdit(QLineEdit *edit, const QString &field)
{
    m_bindings << Binding{edit, field, nullptr, {}, {}};
    // The handler keeps its own copy, since later additions to the list may move its elements.
    const Binding binding = m_bindings.last();
    connect(edit, &QLineEdit::editingFinished, this, [this, edit, binding] {
        // editingFinished also fires when the focus merely leaves. isModified is true only after
        // typing, because setText resets it, so passing through a field writes nothing.
        if (!edit->isModified() || edit->isReadOnly())
            return;
        // Reset before the write: RefreshHeaderControls leaves modified edits alone, and after a
        // refused code it has to be able to show the stored one again.
        edit->setModified(false);
        writeBinding(binding, edit->text());
    });
}

void TDocumentForm::BindHeaderCombo(QComboBox *combo, const QString &field, db::Dataset *list, const QString &keyField,
                                    const QString &displayField)
{
    m_bindings << Binding{combo, field, list, keyField, displayField};
    const Binding binding = m_bindings.last();
    // activated comes only from the user, not from setCurrentIndex, so showing a value never
    // writes it back. The item data holds the key that is stored.
    connect(combo, &QComboBox::activated, this, [this, combo, binding](int index) {
        writeBinding(binding, combo->itemData(index));
    });
    // The list is shown again at the next refresh; a reopened list refreshes at once.
    connect(list, &db::Dataset::rowsReset, this, [this, combo] {
        m_dirtyCombos.insert(combo);
        RefreshHeaderControls();
    });
    connect(list, &db::Dataset::rowInserted, this, [this, combo](int) { m_dirtyCombos.insert(combo); });
    connect(list, &db::Dataset::rowChanged, this, [this, combo](int) { m_dirtyCombos.insert(combo); });
}

void TDocumentForm::fillCombo(const Binding &binding)
{
    auto *combo = qobject_cast<QComboBox *>(binding.widget.data());
    if (!combo)
        return;
    // Clearing and refilling moves the current index; the blocker keeps that from reaching
    // listeners. A closed list leaves the combo empty.
    const QSignalBlocker blocker(combo);
    combo->clear();
    db::Dataset *list = binding.list;
    if (!list->Active())
        return;
    const db::Field *key = list->FindField(binding.keyField);
    const db::Field *display = list->FindField(binding.displayField);
    if (!key || !display)
        return;
    // Reads by index so the list keeps its current row.
    for (int row = 0; row < list->RecordCount(); ++row)
        combo->addItem(db::convert::toText(list->ValueAt(row, *display)),
                       db::convert::toText(list->ValueAt(row, *key)));
}

// The way from a header control to its field. SetText is used rather than a direct assignment so
// that the entry handler of DWBM runs as it would for typed text.
void TDocumentForm::writeBinding(const Binding &binding, const QVariant &value)
{
    if (m_refreshing || !HeaderOpen())
        return;
    try {
        db::Field &f = SQL_ZB.FieldByName(binding.field);
        // Choosing the stored value again must not run the change handlers, which for a department
        // would clear the person.
        if (f.AsString() != value.toString())
            f.SetText(value.toString());
    } catch (const db::Abort &) {
    } catch (const std::exception &e) {
        warn(this, reasonOf(e));
    }
    // Runs after success and refusal alike. After a refusal it puts the control back to what the
    // header holds.
    RefreshHeaderControls();
}

void TDocumentForm::RefreshHeaderControls()
{
    // Showing a value can raise signals that lead back here; the flag ends such a round at once.
    // writeBinding and the date handler test it too.
    if (m_refreshing)
        return;
    m_refreshing = true;
    // The guard resets the flag even when a field read throws; otherwise the header controls would
    // stop following the document for good.
    const auto done = qScopeGuard([this] { m_refreshing = false; });
    for (const Binding &b : std::as_const(m_bindings)) {
        if (!b.widget)
            continue;
        const QString value = HeaderText(b.field);
        if (auto *edit = qobject_cast<QLineEdit *>(b.widget.data())) {
            const db::Field *f = HeaderOpen() ? SQL_ZB.FindField(b.field) : nullptr;
            // Numbers appear in the field's display format, other values as stored text.
            const QString shown = f && f->DataType() == db::FieldType::Float && !f->IsNull() ? f->DisplayText() : value;
            // Text the user has typed but not yet left is not overwritten by a refresh from
            // elsewhere.
            if (edit->text() != shown && !edit->isModified())
                edit->setText(shown);
        } else if (auto *combo = qobject_cast<QComboBox *>(b.widget.data())) {
            // Combos are refilled only when their list was marked as changed, so ordinary
            // refreshes stay cheap.
            if (m_dirtyCombos.remove(combo))
                fillCombo(b);
            const QSignalBlocker blocker(combo);
            // A stored code that is not in the list gives index -1 and a blank combo; the header
            // value itself is not changed.
            combo->setCurrentIndex(value.isEmpty() ? -1 : combo->findData(value));
        }
    }
    Label_ZDR->setText(HeaderText(QStringLiteral("ZDR")));
    Label_SHR->setText(HeaderText(QStringLiteral("SHR")));
    // Hidden costs blank the two amounts, while the quantity stays visible.
    const bool costs = !Settings().CostHidden;
    Label_ZSL->setText(HeaderOpen() ? FormatNumber(12, Settings().QtyDecimals, false, floatOf(SQL_ZB, "ZSL"))
                                    : QString());
    Label_ZJE->setText(HeaderOpen() && costs ? FormatNumber(12, 2, false, floatOf(SQL_ZB, "ZJE")) : QString());
    Label_ZHJ->setText(HeaderOpen() && costs ? FormatNumber(12, 2, false, floatOf(SQL_ZB, "ZHJ")) : QString());
}

QString TDocumentForm::HeaderText(const QString &field) const
{
    // Closed dataset, no row and missing column all give empty text, so callers can test for
    // emptiness without asking first.
    const db::Field *f = SQL_ZB.Active() && !SQL_ZB.IsEmpty() ? SQL_ZB.FindField(field) : nullptr;
    return f ? f->AsString() : QString();
}

QString TDocumentForm::LineText(const QString &field) const
{
    const db::Field *f = SQL_MX.Active() && !SQL_MX.IsEmpty() ? SQL_MX.FindField(field) : nullptr;
    return f ? f->AsString() : QString();
}

// Also true for a new document that was never saved, because newDocument appends its header row at
// once.
bool TDocumentForm::HeaderOpen() const
{
    return SQL_ZB.Active() && !SQL_ZB.IsEmpty();
}

// False when no document is open, so false alone does not allow editing; callers that change
// something test HeaderOpen as well.
bool TDocumentForm::Audited() const
{
    const db::Field *f = HeaderOpen() ? SQL_ZB.FindField(QStringLiteral("SH")) : nullptr;
    return f && f->AsBoolean();
}

// Remembered as the last resort for the warehouse of a new line, see FillLineFromDrug. A change of
// department clears it.
void TDocumentForm::SetLastWarehouse(const QString &code, const QString &name)
{
    m_lastWhCode = code;
    m_lastWhName = name;
}

void TDocumentForm::RegisterHotKeyControl(int command, QWidget *control)
{
    m_hotKeyControls.insert(command, control);
}

ui::DataGridColumn &TDocumentForm::AddLineColumn(const QString &field, const QString &title, int width, bool editable)
{
    ui::DataGridColumn &column = DBGridEh1->addColumn(field, title, width);
    // Blue is more than decoration: ApplyAuditLocks passes the blue columns through
    // SetBlueColumnsReadOnly, so the colour marks what may be edited.
    if (editable)
        column.setTitleColor(Qt::blue);
    else
        column.setReadOnly(true);
    return column;
}

// ---- load or new ----------------------------------------------------------------------------

void TDocumentForm::Edit_IDChange()
{
    // Once the number changes, the rows on screen no longer belong to it, so they are closed at
    // the first keystroke.
    closeDocument();
    // Tells Edit_IDExit that the number differs from the loaded document.
    Edit_ID->setProperty("tag", 1);
}

void TDocumentForm::closeDocument()
{
    // The department, employee and settlement lists stay open because the next document uses them
    // too.
    for (db::Dataset *d : {&SQL_ZB, &SQL_MX, &SQL_JS, &SQL_JG_JGDTB, &SQL_BM_WLDW})
        d->Close();
    // Footers hold fixed text, not live sums, and would go on showing the closed document's
    // totals.
    for (int i = 0; i < DBGridEh1->columnCount(); ++i)
        if (DBGridEh1->column(i).footerKind() != ui::FooterKind::None)
            DBGridEh1->column(i).setFooter(ui::FooterKind::None);
    m_new = false;
    Label_YPMC->clear();
    DocumentClosed();
    RefreshHeaderControls();
    ApplyAuditLocks();
}

void TDocumentForm::Edit_IDExit()
{
    // Leaving an unchanged number does nothing. Without this test each pass through the field
    // would reload the document and drop unsaved edits.
    if (Edit_ID->property("tag").toInt() != 1)
        return;
    // Reset before loading, because Enter followed by the loss of focus reports the end of editing
    // twice.
    Edit_ID->setProperty("tag", 0);
    const QString number = Edit_ID->text().trimmed();
    // The right checks return true when the right is missing.
    if (number.isEmpty() || CheckDocumentRight(m_kind.kind, QStringLiteral("See")))
        return;
    try {
        openDocument(number);
    } catch (const std::exception &e) {
        warn(this, reasonOf(e));
        // Clearing the number fires its change signal, and that closes whatever had been opened
        // before the error.
        Edit_ID->clear();
    }
}

// Opens the header first and checks the rights on it before the lines are read. An existing
// document is shown, an unknown number becomes a new document, and both ways end in the same
// refresh and locks.
void TDocumentForm::openDocument(const QString &number)
{
    SQL_ZB.Close();
    SQL_ZB.SetParams({number});
    SQL_ZB.Open();
    if (!SQL_ZB.IsEmpty()) {
        // A document made by someone else needs the extra right; the user's own does not.
        if (HeaderText(QStringLiteral("ZDR")) != Session().OperatorName
            && CheckSpecialRight(this, QStringLiteral("SEE_ALL_DJ"))) {
            Edit_ID->clear();
            return;
        }
    } else if (CheckDocumentRight(m_kind.kind, QStringLiteral("Add"))) {
        // No stored header means that a new document is about to start, which needs the Add right.
        // Clearing the number closes the empty header again.
        Edit_ID->clear();
        return;
    }

    {
        // Opening moves cursors and sets fields; the totals are computed once at the end instead.
        // The scope ends before newDocument or RecalcTotals is reached.
        LineEventsOff off(m_lineEvents);
        SQL_MX.Close();
        SQL_MX.SetParams({number});
        SQL_MX.Open();
        if (m_hasSettlementRows) {
            SQL_JS.Close();
            SQL_JS.SetParams({number});
            SQL_JS.Open();
        }
        if (m_hasCodes) {
            SQL_JG_JGDTB.Close();
            // JG_JGDTB holds codes of several kinds, so the kind is needed beside the number.
            SQL_JG_JGDTB.SetParams({m_kind.kind, number});
            SQL_JG_JGDTB.Open();
        }
    }

    if (SQL_ZB.IsEmpty()) {
        newDocument(number);
    } else {
        m_new = false;
        DateTimePicker_RQ->setDate(SQL_ZB.FieldByName(QStringLiteral("RQ")).AsDateTime().date());
        const db::Field *discount = fieldOf(SQL_ZB, "ZDZK");
        // A missing or null ZDZK means no discount, and 100 is the neutral value.
        m_wholeDiscount = discount && !discount->IsNull() ? discount->AsFloat() : 100;
        SQL_BM_WLDW.Close();
        // No test of QY_FLAG here, unlike PartnerEntered: a stored document still has to show its
        // partner after that partner was disabled.
        SQL_BM_WLDW.SetSQL(QStringLiteral("select * from BM_WLDW where BM=?"));
        SQL_BM_WLDW.SetParams({HeaderText(QStringLiteral("DWBM"))});
        SQL_BM_WLDW.Open();
        ShowPartnerBalances();
        // False means loaded, not chosen: the lists and warehouse defaults are prepared, but
        // person, names and warehouses stay as stored.
        DepartmentChanged(false);
        if (!SQL_MX.IsEmpty())
            RecalcTotals();
        SQL_MX.First();
    }
    DocumentLoaded();
    RefreshHeaderControls();
    refreshLineName();
    ApplyAuditLocks();
}

// Builds the document in the cached datasets only; nothing reaches the database before the first
// Save. The header row has to exist before the partner and the first line, since both need an open
// document.
void TDocumentForm::newDocument(const QString &number)
{
    m_new = true;
    m_wholeDiscount = 100;
    SQL_ZB.Append();
    SQL_ZB.FieldByName(QStringLiteral("ID")).SetAsString(number);
    SQL_ZB.FieldByName(QStringLiteral("RQ")).SetAsDateTime(QDateTime(Session().CurrentRQ, QTime(0, 0)));
    SQL_ZB.FieldByName(QStringLiteral("ZDR")).SetAsString(Session().OperatorName);
    if (db::Field *f = fieldOf(SQL_ZB, "ZDZK"))
        f->SetAsFloat(100);
    if (db::Field *f = fieldOf(SQL_ZB, "JSFSBM"))
        f->SetAsString(Settings().DefaultSettlement);
    setTextIfDifferent(SQL_ZB, QStringLiteral("ZY"), QString());
    setTextIfDifferent(SQL_ZB, QStringLiteral("BZ"), QString());
    // Stored as unaudited before the default partner is entered, because PartnerEntered refuses an
    // audited header.
    SQL_ZB.FieldByName(QStringLiteral("SH")).SetAsString(QStringLiteral("F"));
    EnterDefaultPartner();
    // lineAfterInsert gives this row its document number, line number, key and discount.
    SQL_MX.Append();
    DateTimePicker_RQ->setDate(Session().CurrentRQ);
    // Typing goes straight into the first line's drug code.
    focusLineColumn(QStringLiteral("YPBM"));
    DBGridEh1->setFocus(Qt::OtherFocusReason);
}

void TDocumentForm::focusLineColumn(const QString &field)
{
    if (!SQL_MX.Active() || SQL_MX.IsEmpty())
        return;
    for (int i = 0; i < DBGridEh1->columnCount(); ++i) {
        if (DBGridEh1->column(i).fieldName().compare(field, Qt::CaseInsensitive) != 0)
            continue;
        // The grid's model counts rows from 0, the dataset from 1.
        const QModelIndex index = DBGridEh1->model()->index(SQL_MX.RecNo() - 1, i);
        if (index.isValid()) {
            DBGridEh1->setCurrentIndex(index);
            DBGridEh1->scrollTo(index);
        }
        return;
    }
}

// An empty default in the settings is harmless: PartnerEntered returns at once for an empty code.
void TDocumentForm::EnterDefaultPartner()
{
    if (m_kind.partnerKind == QLatin1String("GHS"))
        PartnerEntered(Settings().DefaultSupplier, false);
    else if (m_kind.partnerKind == QLatin1String("KH"))
        PartnerEntered(Settings().DefaultCustomer, false);
}

void TDocumentForm::PartnerEntered(const QString &code, bool)
{
    // An audited document keeps its partner, whichever control or default the code came from.
    if (code.isEmpty() || !HeaderOpen() || Audited())
        return;
    SQL_BM_WLDW.Close();
    // Only an enabled partner may be entered. Without a match the method returns before it touches
    // the header.
    SQL_BM_WLDW.SetSQL(QStringLiteral("select * from BM_WLDW where BM=? and QY_FLAG=?"));
    SQL_BM_WLDW.SetParams({code, QStringLiteral("T")});
    SQL_BM_WLDW.Open();
    if (SQL_BM_WLDW.IsEmpty())
        return;
    // Takes the code as the partner table spells it, not as it was typed.
    SQL_ZB.FieldByName(QStringLiteral("DWBM")).SetAsString(SQL_BM_WLDW.FieldByName(QStringLiteral("BM")).AsString());
    SQL_ZB.FieldByName(QStringLiteral("DWMC")).SetAsString(SQL_BM_WLDW.FieldByName(QStringLiteral("MC")).AsString());
    ShowPartnerBalances();
}

void TDocumentForm::tbADDClick()
{
    try {
        // The change signal of setText closes the old document and marks the number, so the call
        // below starts a new one. The number is only a proposal: the counter moves with the first
        // save.
        Edit_ID->setText(NewDocumentNumber(m_kind.kind));
    } catch (const std::exception &e) {
        warn(this, reasonOf(e));
        return;
    }
    Edit_IDExit();
}

// ---- department and person --------------------------------------------------------------------

void TDocumentForm::DepartmentChanged(bool valueChanged)
{
    if (!HeaderOpen())
        return;
    const QString code = HeaderText(QStringLiteral("BMBM"));
    if (code.isEmpty())
        return;
    // Remembered before the fields change; an audited document still gets its lists, but none of
    // its fields are written.
    const bool audited = Audited();
    // Locate also moves the list to the department, and the name and the owning department are
    // then read from that row.
    const bool located = SQL_BM_BM.Active() && SQL_BM_BM.Locate(QStringLiteral("BM"), {code});
    // Only a department chosen now renames it: loading a document leaves it as it was stored.
    if (valueChanged && !audited && located)
        setTextIfDifferent(SQL_ZB, QStringLiteral("BMMC"), SQL_BM_BM.FieldByName(QStringLiteral("MZ")).AsString());
    m_owningDept = GetOwningDepartment(code, located ? &SQL_BM_BM : nullptr);
    m_owningDeptName = CodeToName(QStringLiteral("BM_BM"), m_owningDept);
    m_deptScope = db::convert::toText(
        LookupValue(QStringLiteral("BM_BM"), QStringLiteral("JYFW"), QStringLiteral("BM"), m_owningDept));
    // Emptied first so a department without a default does not inherit the previous one's
    // warehouse.
    m_defaultWhCode.clear();
    m_defaultWhName.clear();
    if (m_kind.warehouses)
        GetDefaultWarehouse(m_defaultWhCode, m_defaultWhName, m_owningDept);
    // The list depends on both the department and the post of the document kind. Reopening it
    // refills the person combo through its rowsReset signal.
    OpenEmployeeList(SQL_BM_YG, code, m_kind.personPost, QString());
    RefreshHeaderControls();
    if (m_kind.warehouses)
        ShowWarehouseColumns(*DBGridEh1, true);
    if (!valueChanged || audited)
        return;
    // From here on the department really was changed by the user: the last warehouse and the
    // person belong to the old one and are dropped, and the lines get the new department's
    // warehouses.
    m_lastWhCode.clear();
    m_lastWhName.clear();
    setTextIfDifferent(SQL_ZB, QStringLiteral("JBRBM"), QString());
    setTextIfDifferent(SQL_ZB, QStringLiteral("JBRMC"), QString());
    if (m_kind.warehouses && SQL_MX.Active()) {
        LineEventsOff off(m_lineEvents);
        FillLineWarehouses(SQL_MX, m_owningDept, m_defaultWhCode, m_defaultWhName);
    }
}

void TDocumentForm::PersonChanged()
{
    if (!HeaderOpen() || Audited())
        return;
    const QString code = HeaderText(QStringLiteral("JBRBM"));
    QString name;
    if (!code.isEmpty()) {
        const QVariant listed =
            SQL_BM_YG.Active() ? SQL_BM_YG.Lookup(QStringLiteral("BM"), {code}, QStringLiteral("MC")) : QVariant();
        // The open employee list is asked first. A person outside it, such as one with another
        // post, is still named through the table.
        name = listed.isNull() ? CodeToName(QStringLiteral("BM_YG"), code) : listed.toString().trimmed();
    }
    setTextIfDifferent(SQL_ZB, QStringLiteral("JBRMC"), name);
}

void TDocumentForm::SettlementMethodChanged()
{
    const QString code = HeaderText(QStringLiteral("JSFSBM"));
    // A closed list or an unknown code gives a null variant and so clears the name.
    const QVariant name = SQL_BM_JSFS.Active() ? SQL_BM_JSFS.Lookup(QStringLiteral("BM"), {code}, QStringLiteral("MC"))
                                               : QVariant();
    setTextIfDifferent(SQL_ZB, QStringLiteral("JSFSMC"), name.toString());
}

// ---- line entry -------------------------------------------------------------------------------

void TDocumentForm::DBGridEh1Columns1EditButtonClick()
{
    if (!HeaderOpen() || Audited() || PartnerOrDepartmentMissing())
        return;
    // The list works both ways. It goes in with a supplier code, given only for GHS kinds, and the
    // mark "1"; it comes back holding the chosen drug codes.
    QStringList list{m_kind.partnerKind == QLatin1String("GHS") ? HeaderText(QStringLiteral("DWBM")) : QString(),
                     QStringLiteral("1")};
    if (!ChooseDrugs(list))
        return;
    bool first = true;
    for (const QString &code : std::as_const(list)) {
        if (code.isEmpty())
            continue;
        if (!first && !InsertLineAfterCurrent())
            break;
        first = false;
        SetLineDrug(code);
    }
    // SetLineDrug works with events off, so the totals are computed once here for all added lines.
    RecalcTotals();
    // Back to the line being entered, in view.
    focusLineColumn(QStringLiteral("YPBM"));
    DBGridEh1->setFocus(Qt::OtherFocusReason);
}

bool TDocumentForm::InsertLineAfterCurrent()
{
    if (!SQL_MX.Active())
        return false;
    if (SQL_MX.IsEmpty() || SQL_MX.RecNo() == SQL_MX.RecordCount())
        return SQL_MX.Append();
    // Insert places the row before the current one, so stepping forward first puts it directly
    // behind the old line. On the last line there is nothing to step to, hence Append above.
    SQL_MX.Next();
    return SQL_MX.Insert();
}

void TDocumentForm::DrugCodeTyped(const QString &text)
{
    // By default typed text is a search for a drug.
    LookupDrug(text);
}

// Finds enabled drugs by text and fills the line when one is settled on. Without a match it offers
// to add a drug; PickDrugRow settles which row is taken. False means that the line was left as it
// was.
bool TDocumentForm::LookupDrug(const QString &text)
{
    db::Dataset drugs(&Connection());
    // LikeEscaped has to escape with the same character that the statement names after escape, or
    // a typed % would match anything.
    const QString pattern = QLatin1Char('%') + LikeEscaped(text) + QLatin1Char('%');
    // Barcode and code have to match exactly, while JP and PZWH may contain the text anywhere. The
    // parameters follow that order.
    drugs.SetSQL(QStringLiteral("select * from BM_YP where (TM=? or BM=? or JP like ? escape '!' "
                                "or PZWH like ? escape '!') and QY_FLAG=? order by LB,BM"));
    drugs.SetParams({text, text, pattern, pattern, QStringLiteral("T")});
    drugs.Open();
    if (drugs.IsEmpty()) {
        if (ShowMsgBox(this, QStringLiteral("无符合条件的药品,您打算现在添加吗?"), QStringLiteral("提示"),
                       MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2)
            == IDYES) {
            QStringList list{kAddNewDrugMarker, QStringLiteral("0")};
            // The marker asks the chooser to start with a new drug; what comes back in the first
            // place is that drug's code.
            if (ChooseDrugs(list) && !list.value(0).isEmpty())
                return SetLineDrug(list.value(0));
        } else {
            SendKeyChord(0x10, 0x09); // Shift+Tab: back to the code cell
        }
        return false;
    }
    // True means that no row was picked; the key chord then sends the user back to the code cell.
    if (PickDrugRow(drugs)) {
        SendKeyChord(0x10, 0x09);
        return false;
    }
    FillLineFromDrug(drugs);
    return true;
}

// Takes an exact code and asks nothing. A disabled or unknown drug gives false and changes
// nothing.
bool TDocumentForm::SetLineDrug(const QString &code)
{
    db::Dataset drug(&Connection());
    drug.SetSQL(QStringLiteral("select * from BM_YP where BM=? and QY_FLAG=?"));
    drug.SetParams({code, QStringLiteral("T")});
    drug.Open();
    if (drug.IsEmpty())
        return false;
    FillLineFromDrug(drug);
    return true;
}

// Copies the drug into the current line and sets what a fresh line needs: no batch data, a tax
// rate, quantity 1 and a warehouse. Events are off, so callers recompute the totals afterwards.
void TDocumentForm::FillLineFromDrug(const db::Dataset &drug)
{
    if (!SQL_MX.Active())
        return;
    LineEventsOff off(m_lineEvents);
    // Columns missing on either side are skipped, so one list serves line tables with different
    // columns.
    auto copy = [&](const char *line, const char *column) {
        db::Field *target = fieldOf(SQL_MX, line);
        const db::Field *source = drug.FindField(QLatin1String(column));
        if (target && source)
            target->SetValue(source->Value());
    };
    copy("YPBM", "BM");
    copy("YPTM", "TM");
    copy("YPMC", "MC");
    copy("YPGG", "GG");
    for (const char *same : {"JXMC", "CDMC", "SCCJ", "PZWH", "YXFL", "YXQX", "JLDW", "MJSL"})
        copy(same, same);
    copy("CB", "CB_FLAG");
    copy("JG", "JG_FLAG");
    // Batch number and dates describe a particular batch of the former drug and would be wrong for
    // the new one.
    for (const char *cleared : {"SCPH", "SCRQ", "YXQZ"})
        if (db::Field *f = fieldOf(SQL_MX, cleared))
            f->Clear();
    double rate = drug.FindField(QStringLiteral("RT")) ? drug.FieldByName(QStringLiteral("RT")).AsFloat() : 0;
    // A rate of 0 or a missing column means not set. With RT 0 and a default of 13 the line gets
    // 13; with RT 9 it keeps 9.
    if (sameValue(rate, 0) && Settings().DefaultTaxRate > 0)
        rate = Settings().DefaultTaxRate;
    if (db::Field *f = fieldOf(SQL_MX, "RT"))
        f->SetAsFloat(rate);
    if (db::Field *f = fieldOf(SQL_MX, "SL"))
        f->SetAsFloat(1);
    SyncPackQuantities(QStringLiteral("SL"), SQL_MX);
    if (m_kind.warehouses && fieldOf(SQL_MX, "CKBM")) {
        // Tried in order: the department's default, a default for the drug's storage condition,
        // the warehouse used last. If each is empty the line gets an empty code and has to be
        // filled in by hand.
        QString code = m_defaultWhCode, name = m_defaultWhName;
        if (code.isEmpty()) {
            const db::Field *condition = drug.FindField(QStringLiteral("CCTJ"));
            GetDefaultWarehouse(code, name, m_owningDept, condition ? condition->AsString() : QString());
        }
        if (code.isEmpty()) {
            code = m_lastWhCode;
            name = m_lastWhName;
        }
        SQL_MX.FieldByName(QStringLiteral("CKBM")).SetAsString(code);
        if (db::Field *f = fieldOf(SQL_MX, "CKMC"))
            f->SetAsString(name);
    }
    refreshLineName();
}

// One box for several kinds of entry, told apart by their form. The order decides: quantity with a
// plus sign, a number as price, a settlement short code, a supervision code, and only then a drug.
void TDocumentForm::Edit_CodebarKeyPress()
{
    if (!HeaderOpen())
        return;
    const QString text = Edit_Codebar->text().trimmed();
    if (text.isEmpty()) {
        focusNextChild();
        return;
    }
    // Emptied before the work starts, so the box is ready for the next scan even if this entry
    // fails.
    Edit_Codebar->clear();
    try {
        if (IsPlusNumber(text)) {
            // "+5" sets the quantity of the current line to 5; mid(1) removes the sign. On an
            // empty document there is no line to set it on.
            if (!SQL_MX.IsEmpty())
                SQL_MX.FieldByName(QStringLiteral("SL")).SetText(text.mid(1));
        } else if (IsDecimalText(text)) {
            if (!SQL_MX.IsEmpty())
                SQL_MX.FieldByName(QStringLiteral("DJ")).SetText(text);
        } else if (m_kind.settlementRows && SQL_BM_JSFS.Active() && LocateShortCode(text, SQL_BM_JSFS)) {
            SQL_ZB.FieldByName(QStringLiteral("JSFSBM"))
                .SetAsString(SQL_BM_JSFS.FieldByName(QStringLiteral("BM")).AsString());
        } else if (m_hasCodes && IsSupervisionCode(text)) {
            if (!CheckDocumentCodeRepeated(this, SQL_JG_JGDTB, text))
                SupervisionCodeEntered(text);
        } else {
            // YP_YPDM maps further barcodes to a drug code. Without an entry there, the text is
            // searched for as it is.
            const QVariant alternative =
                Connection().scalar(QStringLiteral("select YPBM from YP_YPDM where YPTM=?"), {text});
            // A line that already has a drug is kept and a new one opened; a blank line is used up
            // first.
            if (!LineText(QStringLiteral("YPBM")).isEmpty() && !InsertLineAfterCurrent())
                return;
            if (!alternative.isNull() && !alternative.toString().isEmpty())
                SetLineDrug(alternative.toString());
            else
                LookupDrug(text);
            RecalcTotals();
        }
    } catch (const db::Abort &) {
    } catch (const std::exception &e) {
        warn(this, reasonOf(e));
    }
}

void TDocumentForm::DeleteLine()
{
    if (!SQL_MX.Active() || SQL_MX.IsEmpty())
        return;
    try {
        // The handlers set in the constructor do the rest: they refuse on an audited document,
        // remove the line's codes and recompute the totals.
        SQL_MX.Delete();
    } catch (const std::exception &e) {
        warn(this, reasonOf(e));
    }
}

void TDocumentForm::DBGridEh1DblClick()
{
    if (HeaderOpen())
        ShowDrugPicture(LineText(QStringLiteral("YPBM")), m_owningDept);
}

void TDocumentForm::EditLineCodes()
{
    // Codes belong to a drug, so a line without one has nothing to edit.
    if (!m_hasCodes || !SQL_JG_JGDTB.Active() || SQL_MX.IsEmpty() || LineText(QStringLiteral("YPBM")).isEmpty())
        return;
    if (m_kind.codeDirection == QLatin1String("1")) {
        TFormInputJGBM1 dialog(this, SQL_ZB, SQL_MX, SQL_JG_JGDTB, m_kind.kind, m_kind.codeDataType);
        ui::runModal(dialog);
    } else {
        TFormInputJGBM2 dialog(this, SQL_ZB, SQL_MX, SQL_JG_JGDTB, m_kind.kind);
        ui::runModal(dialog);
    }
    // The dialogs are given the header, line and code datasets and may change quantities.
    RecalcTotals();
}

// Sets one discount on the lines that have a drug and recomputes their prices and discount
// amounts. The cursor is put back so the user stays on the same line.
void TDocumentForm::ApplyWholeDiscount(double discount)
{
    if (!SQL_MX.Active())
        return;
    {
        // The inner scope ends before the totals are computed, so events are on again by then.
        LineEventsOff off(m_lineEvents);
        const int current = SQL_MX.RecNo();
        for (int row = 1; row <= SQL_MX.RecordCount(); ++row) {
            SQL_MX.SetRecNo(row);
            if (LineText(QStringLiteral("YPBM")).isEmpty())
                continue;
            SQL_MX.FieldByName(QStringLiteral("ZK")).SetAsFloat(discount);
            RecalcLinePrices(QStringLiteral("ZK"), SQL_MX, false, 0, 0);
            lineZkje();
        }
        // The record number is not positive when there are no lines, and then there is no row to
        // return to.
        if (current > 0)
            SQL_MX.SetRecNo(current);
    }
    RecalcTotals();
}

// ---- totals and locks ---------------------------------------------------------------------------

void TDocumentForm::RecalcTotals()
{
    // The totals need both datasets; while a document is being opened or closed one of them may be
    // missing.
    if (!HeaderOpen() || !SQL_MX.Active())
        return;
    const DocumentLineSums lineSums = SumDocumentLines(SQL_MX);
    // Kept in the form as well, because WriteDocumentTotals does not store the three sale values
    // in the header.
    for (int i = 0; i < 3; ++i)
        m_saleValues[i] = lineSums.sales[i];
    WriteDocumentTotals(SQL_ZB, lineSums);

    const char *summed[] = {"SL", "JS", "SS", "JE", "SE", "HJ"};
    const double sums[] = {lineSums.sl, lineSums.js, lineSums.ss, lineSums.je, lineSums.se, lineSums.hj};
    const double discount = lineSums.discount;
    // Keeps the grid in one layout update while the footers of many columns are set.
    ui::DataGrid::LayoutUpdate update(*DBGridEh1);
    for (int c = 0; c < DBGridEh1->columnCount(); ++c) {
        ui::DataGridColumn &column = DBGridEh1->column(c);
        const QString name = column.fieldName().toUpper();
        if (name == QLatin1String("YPBM")) {
            column.setFooter(ui::FooterKind::Text, QStringLiteral("合  计"));
            continue;
        }
        double value = 0;
        bool shown = false;
        // The two arrays run in parallel, so a new summed column needs an entry at the same place
        // in both and a larger bound here.
        for (int i = 0; i < 6; ++i)
            if (name == QLatin1String(summed[i]))
                value = sums[i], shown = true;
        if (name == QLatin1String("ZKJE"))
            value = discount, shown = true;
        if (!shown)
            continue;
        // Only SL follows the quantity setting; the other sums are shown with two decimals.
        const int decimals = name == QLatin1String("SL") ? Settings().QtyDecimals : 2;
        column.setFooter(ui::FooterKind::Text, FormatNumber(12, decimals, false, value));
    }
    RefreshHeaderControls();
}

// Derives the buttons and locks from the current state, so it has to be called after each load,
// save, audit and close. With nothing open, the three audit buttons are off.
void TDocumentForm::ApplyAuditLocks()
{
    const bool open = HeaderOpen();
    const bool audited = Audited();
    btOK->setEnabled(open && !audited);
    btNotOK->setEnabled(open && audited && m_kind.cancelAudit);
    btJSLC->setEnabled(open && audited && m_kind.settlementHistory);
    EnableEditControls(this, !audited, 5);
    SetBlueColumnsReadOnly(*DBGridEh1, audited);
    // Two separate reasons lock the date: the audit and the setting that fixes the document date.
    DateTimePicker_RQ->setEnabled(!audited && !Settings().BillDateLocked);
}

// ---- save -------------------------------------------------------------------------------------

bool TDocumentForm::PartnerOrDepartmentMissing()
{
    // CheckFilled gives true when the value is missing. Kinds without a partner have an empty
    // label and skip this test.
    if (!m_kind.partnerLabel.isEmpty() && CheckFilled(this, HeaderText(QStringLiteral("DWBM")), m_kind.partnerLabel)) {
        Edit_DWBM->setFocus();
        return true;
    }
    if (CheckFilled(this, HeaderText(QStringLiteral("BMBM")), QStringLiteral("部门"))) {
        DBLookupComboboxEh_BM->setFocus();
        return true;
    }
    return false;
}

// True means refused, the opposite sense of checkLines. Save tests the two accordingly.
bool TDocumentForm::CheckHeader(SaveMode)
{
    return PartnerOrDepartmentMissing();
}

// An empty text accepts the line. Quantity 0 is allowed only where CB is N.
QString TDocumentForm::CheckLine(SaveMode)
{
    if (LineText(QStringLiteral("CB")) != QLatin1String("N") && sameValue(floatOf(SQL_MX, "SL"), 0))
        return QStringLiteral("当前行的[数量]还没有填写呢！");
    return {};
}

bool TDocumentForm::checkLines(SaveMode mode)
{
    // Deleting blank lines and moving through the rows must not recompute the totals each time.
    LineEventsOff off(m_lineEvents);
    QString refusal;
    const bool accepted = PrepareDocumentLines(SQL_MX, [&] {
        const QString text = CheckLine(mode);
        // An accepted line gets its discount amount brought up to date; a refused one shows its
        // drug name, since the cursor stays there.
        if (text.isEmpty())
            lineZkje();
        else
            refreshLineName();
        return text;
    }, &refusal);
    if (!accepted) {
        if (!refusal.isEmpty())
            warn(this, refusal);
        return false;
    }
    // The summary is made from the first line's drug name, so the cursor has to stand there.
    SQL_MX.First();
    FillDocumentSummary(m_kind.kind, SQL_ZB, LineText(QStringLiteral("YPMC")));
    return true;
}

// Moves the unsaved document to another number when Save's writer is handed one that differs from
// the header's. Header, lines, settlement rows and codes have to change together, since the number
// is what links them.
void TDocumentForm::renumberDocument(const QString &number)
{
    LineEventsOff off(m_lineEvents);
    SQL_ZB.FieldByName(QStringLiteral("ID")).SetAsString(number);
    SQL_ZB.Post();
    for (db::Dataset *d : {&SQL_MX, &SQL_JS}) {
        if (!d->Active())
            continue;
        for (int row = 1; row <= d->RecordCount(); ++row) {
            d->SetRecNo(row);
            d->FieldByName(QStringLiteral("ID")).SetAsString(number);
        }
        d->Post();
    }
    if (m_hasCodes && SQL_JG_JGDTB.Active()) {
        for (int row = 1; row <= SQL_JG_JGDTB.RecordCount(); ++row) {
            SQL_JG_JGDTB.SetRecNo(row);
            SQL_JG_JGDTB.FieldByName(QStringLiteral("DJID")).SetAsString(number);
        }
        SQL_JG_JGDTB.Post();
    }
    // Without the blocker the new text would fire Edit_IDChange and close the document in the
    // middle of being saved.
    const QSignalBlocker blocker(Edit_ID);
    Edit_ID->setText(number);
}

void TDocumentForm::writeDocument(db::Connection &)
{
    // Applies the cached rows but does not mark them as saved; that is left to commitDocument. A
    // dataset that refuses ends the transaction through Abort.
    for (db::Dataset *d : documentDatasets())
        if (d->Active() && !d->ApplyUpdates(false))
            throw db::Abort();
}

// Call only after the transaction has committed. Earlier, a rollback would leave rows that look
// saved but are not in the database.
void TDocumentForm::commitDocument()
{
    for (db::Dataset *d : documentDatasets())
        if (d->Active())
            d->CommitUpdates();
}

// Puts the datasets back to the last committed state. AuditWorker uses it after a failure.
void TDocumentForm::cancelDocumentChanges()
{
    LineEventsOff off(m_lineEvents);
    for (db::Dataset *d : documentDatasets())
        if (d->Active())
            d->CancelUpdates();
}

// Checks, posts and writes the document in one transaction; true only when it was committed. On
// failure the cached edits are kept, so the user can correct them and save again.
bool TDocumentForm::Save(SaveMode mode)
{
    if (!HeaderOpen())
        return false;
    try {
        // An early check that can tell the user before the lines are examined. It does not replace
        // the locked check inside the transaction, since the state can still change in between.
        if (!m_new && m_kind.stateRecheck && CheckDocumentState(SQL_ZB, m_kind.kind))
            return false;
        const QDate date = DateTimePicker_RQ->date();
        if (SQL_ZB.FieldByName(QStringLiteral("RQ")).AsDateTime().date() != date)
            SQL_ZB.FieldByName(QStringLiteral("RQ")).SetAsDateTime(QDateTime(date, QTime(0, 0)));
        if (CheckHeader(mode) || !checkLines(mode))
            return false;
        if (SQL_ZB.State() != db::DatasetState::Browse && !SQL_ZB.Post())
            return false;

        QString number = HeaderText(QStringLiteral("ID"));
        const bool isNew = m_new;
        db::Connection &c = Connection();
        // SaveNewDocument is handed this function together with the number and may call it with a
        // different one; the document is then renumbered before the transaction opens. A stored
        // document calls it directly with its own number.
        auto write = [&](const QString &n) {
            if (n != HeaderText(QStringLiteral("ID")))
                renumberDocument(n);
            db::Transaction tx(c);
            // Only a stored document has a row to lock and compare.
            if (!isNew)
                LockAndRecheckState(c, SQL_ZB, m_kind.kind);
            writeDocument(c);
            // Further writes of a particular form join the same transaction and fail or succeed
            // with it.
            SaveInTransaction(c);
            // The counter moves with the first save of the document, in the same transaction.
            if (isNew)
                SaveDocumentNumber(m_kind.kind, n);
            tx.commit();
        };
        if (isNew)
            SaveNewDocument(m_kind.kind, number, write);
        else
            write(number);
        // Reached only after write returned without an exception, so the rows really are in the
        // database.
        commitDocument();
        m_new = false;
    } catch (const DocumentStateChanged &e) {
        // The transaction has ended by the time a handler runs, so a waiting message box does not
        // hold locks.
        FlushDeferredMessages();
        warn(this, e.message());
        return false;
    } catch (const db::Abort &) {
        FlushDeferredMessages();
        return false;
    } catch (const std::exception &e) {
        FlushDeferredMessages();
        ShowMsgBoxWithReason(this, QStringLiteral("保存失败！"), reasonOf(e), kCaption, MB_OK | MB_ICONWARNING);
        return false;
    }
    FlushDeferredMessages();
    // Saving before an audit or a printout stays quiet; only the save button confirms.
    if (mode == SaveMode::Button)
        ShowMsgBox(this, QStringLiteral("保存成功！"), kCaption, MB_OK | MB_ICONINFORMATION);
    RefreshHeaderControls();
    ApplyAuditLocks();
    return true;
}

void TDocumentForm::tbSaveClick()
{
    Save(SaveMode::Button);
}

// ---- delete -----------------------------------------------------------------------------------

void TDocumentForm::tbDeleteClick()
{
    // As with the other rights, true means that the user may not delete.
    if (!HeaderOpen() || CheckDocumentRight(m_kind.kind, QStringLiteral("Delete")))
        return;
    if (!m_new && m_kind.stateRecheck && CheckDocumentState(SQL_ZB, m_kind.kind))
        return;
    if (Audited()) {
        warn(this, QStringLiteral("该单已审核通过，不能删除！"));
        return;
    }
    if (ShowMsgBox(this, QStringLiteral("您确信要删除该单吗?"), QStringLiteral("提示"),
                   MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2)
        != IDYES)
        return;
    // A new document exists only in memory, and clearing the number below is enough to discard it.
    if (!m_new) {
        const QString number = HeaderText(QStringLiteral("ID"));
        db::Connection &c = Connection();
        try {
            db::Transaction tx(c);
            // The header goes first and only while unaudited: that locks it, and an audit by
            // someone else in the meantime stops the delete.
            const QString header = quoted(m_kind.headerTable());
            if (c.execute(QStringLiteral("delete from %1 where ID=? and (SH is null or SH=?)").arg(header),
                          {number, QStringLiteral("F")})
                != 1)
                throw DocumentStateChanged();
            // Codes, settlement rows and lines follow under the same transaction, so an error at
            // any of them brings the header back too.
            if (m_hasCodes)
                DeleteDocumentCodes(c, m_kind.kind, number);
            if (m_hasSettlementRows)
                c.execute(QStringLiteral("delete from %1 where ID=?").arg(quoted(m_kind.settlementTable())), {number});
            c.execute(QStringLiteral("delete from %1 where ID=?").arg(quoted(m_kind.lineTable())), {number});
            tx.commit();
        } catch (const DocumentStateChanged &e) {
            FlushDeferredMessages();
            warn(this, e.message());
            return;
        } catch (const std::exception &e) {
            FlushDeferredMessages();
            ShowMsgBoxWithReason(this, QStringLiteral("删除失败！"), reasonOf(e), kCaption, MB_OK | MB_ICONWARNING);
            return;
        }
    }
    // The change signal closes the datasets and with them the cached rows of the deleted document.
    Edit_ID->clear();
    ShowMsgBox(this, QStringLiteral("删除成功！"), kCaption, MB_OK | MB_ICONINFORMATION);
}

// ---- audit and cancel ---------------------------------------------------------------------------

void TDocumentForm::btOKClick()
{
    if (!HeaderOpen() || CheckDocumentRight(m_kind.kind, QStringLiteral("OK")))
        return;
    AuditWorker(AuditDirection::Audit);
}

void TDocumentForm::btNotOKClick()
{
    if (!HeaderOpen() || !m_kind.cancelAudit || CheckDocumentRight(m_kind.kind, QStringLiteral("Not OK")))
        return;
    // A voucher number means that the document is posted in the books, and that has to be undone
    // first.
    if (!HeaderText(QStringLiteral("PZH")).trimmed().isEmpty()) {
        warn(this, QStringLiteral("该单已记帐，取消审核前，请先反记帐(编制)！"));
        return;
    }
    if (CancelRefused())
        return;
    AuditWorker(AuditDirection::Cancel);
}

bool TDocumentForm::CancelRefused()
{
    // Kinds or tables without these columns cannot be judged this way and are not refused.
    if (!m_kind.settlementRows || !fieldOf(SQL_ZB, "EJS") || !fieldOf(SQL_ZB, "XJS"))
        return false;
    // Equal amounts, to two decimals, mean that nothing else was settled against the document.
    // With EJS 100.00 and XJS 60.00 the cancellation is refused.
    if (sameValue(floatOf(SQL_ZB, "EJS"), floatOf(SQL_ZB, "XJS"), 2))
        return false;
    warn(this, QStringLiteral("该单已有其它相关结算记录，不能取消审核！"));
    return true;
}

// Audits or cancels in one transaction: state change, line postings, document posting, cached rows
// and extras. An audit saves first, so what gets posted is what is stored. Whatever fails, the
// database rolls back and the caches are reset; the user is told after the transaction has ended.
bool TDocumentForm::AuditWorker(AuditDirection direction)
{
    if (!HeaderOpen())
        return false;
    const bool audit = direction == AuditDirection::Audit;
    const QString action = audit ? QStringLiteral("审核通过") : QStringLiteral("取消审核");
    if (audit) {
        if (!Save(SaveMode::BeforeAudit))
            return false;
    } else if (CheckDocumentState(SQL_ZB, m_kind.kind)) {
        return false;
    }
    // The last point to stop without a trace: the cursor, the grid and the transaction are still
    // untouched.
    if (!BeforeAudit(direction))
        return false;

    bool ok = false;
    bool stateChanged = false;
    QString failure;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    DBGridEh1->setEnabled(false);
    {
        LineEventsOff off(m_lineEvents);
        const QString flag = audit ? QStringLiteral("T") : QStringLiteral("F");
        db::Connection &c = Connection();
        try {
            db::Transaction tx(c);
            // Goes first, so that the header row is changed and held before any line is posted. If
            // someone else was faster, this throws and no posting has happened.
            ChangeAuditState(c, m_kind.kind, HeaderText(QStringLiteral("ID")), direction, Session().OperatorName);
            for (int row = SQL_MX.RecordCount(); row >= 1; --row) {
                // PostLine is told only the direction and works on the current line.
                SQL_MX.SetRecNo(row);
                PostLine(direction);
            }
            PostDocument(direction);
            // The header's flag is set after the postings because Audited() reads it, and several
            // handlers refuse changes once it is true.
            SQL_ZB.FieldByName(QStringLiteral("SHR")).SetAsString(Session().OperatorName);
            SQL_ZB.FieldByName(QStringLiteral("SH")).SetAsString(flag);
            if (m_hasCodes && SQL_JG_JGDTB.Active())
                for (int row = 1; row <= SQL_JG_JGDTB.RecordCount(); ++row) {
                    // The codes carry the audit flag too and have to follow the header's.
                    SQL_JG_JGDTB.SetRecNo(row);
                    setTextIfDifferent(SQL_JG_JGDTB, QStringLiteral("SH"), flag);
                }
            writeDocument(c);
            WriteAuditExtras(c);
            tx.commit();
            commitDocument();
            ok = true;
        } catch (const DocumentStateChanged &) {
            stateChanged = true;
        } catch (const db::Abort &) {
            failure = QStringLiteral("操作被取消");
        } catch (const std::exception &e) {
            failure = reasonOf(e);
        }
        // Takes the flag back as well, so the form shows the state the database has. For an audit
        // the user's own edits are not lost, since Save committed them before.
        if (!ok)
            cancelDocumentChanges();
        if (SQL_MX.Active() && !SQL_MX.IsEmpty())
            SQL_MX.First();
    }
    DBGridEh1->setEnabled(true);
    QApplication::restoreOverrideCursor();
    // Called after a failure too; ok tells which it was.
    AfterAudit(direction, ok);
    FlushDeferredMessages();

    // Posting may have changed the partner's balances, so the row is read again before they are
    // shown.
    if (SQL_BM_WLDW.Active())
        SQL_BM_WLDW.Requery();
    ShowPartnerBalances();
    RefreshHeaderControls();
    ApplyAuditLocks();
    // A change by someone else has its own message and no reason text; the success prompt depends
    // on a setting.
    if (stateChanged)
        warn(this, kStateChangedMessage);
    else if (!ok)
        ShowMsgBoxWithReason(this, action + QStringLiteral("失败！"), failure, kCaption, MB_OK | MB_ICONWARNING);
    else if (Settings().ShowSuccessPrompt)
        ShowMsgBox(this, action + QStringLiteral("成功！"), kCaption, MB_OK | MB_ICONINFORMATION);
    return ok;
}

void TDocumentForm::btJSLCClick()
{
    if (!HeaderOpen() || !m_kind.settlementHistory)
        return;
    try {
        forms::TFormCX_JSLC dialog(this, m_kind.kind, SQL_ZB);
        ui::runModal(dialog);
    } catch (const std::exception &e) {
        warn(this, reasonOf(e));
    }
}

void TDocumentForm::btDYPZClick()
{
    ShowMsgBox(this, QStringLiteral("[调阅凭证]功能尚未提供！"), QStringLiteral("提示"), MB_OK | MB_ICONINFORMATION);
}

void TDocumentForm::btTSClick()
{
    // An audited document keeps its partner, so the chooser is not even opened.
    if (!HeaderOpen() || Audited() || m_kind.partnerKind.isEmpty())
        return;
    QString code, name;
    if (ChoosePartner(code, name, m_kind.partnerKind))
        PartnerEntered(code, false);
}

// ---- print and export ---------------------------------------------------------------------------

void TDocumentForm::loadPrintTemplate()
{
    try {
        ResolveDocPrintFormat(m_printFile, m_printPreview, m_kind.kind);
        m_printRows = DocPrintRows();
        m_printCopies = DocPrintCopies();
    } catch (const std::exception &) {
        // A template that cannot be made ready is reported when the user prints.
        m_printFile.clear();
    }
    // Rows per page divides the line number in LayOutPrint, so it has to be positive.
    if (m_printRows <= 0)
        m_printRows = 7;
}

double TDocumentForm::PrintAmount() const
{
    return floatOf(SQL_ZB, "YJS");
}

QString TDocumentForm::PrintTitle() const
{
    return m_kind.caption;
}

// Builds the report from the open datasets, with page subtotals kept by a callback. It moves
// through the lines and returns to the first one at the end.
report::LaidOutReport TDocumentForm::LayOutPrint()
{
    if (m_printFile.isEmpty())
        loadPrintTemplate();
    if (m_printFile.isEmpty())
        throw BusinessError(QStringLiteral("没有找到[") + m_kind.caption + QStringLiteral("]的打印格式文件！"));
    report::ReportEngine engine(report::ReportTemplate::fromFile(m_printFile));
    engine.registerDataset(QStringLiteral("SQL_ZB"), &SQL_ZB);
    engine.registerDataset(QStringLiteral("SQL_MX"), &SQL_MX);
    if (m_hasSettlementRows && SQL_JS.Active())
        engine.registerDataset(QStringLiteral("SQL_JS"), &SQL_JS);
    const int rows = m_printRows > 0 ? m_printRows : 7;
    engine.setRowsPerPage(rows);
    // A copy count of 0 or less would print nothing, so at least one is asked for.
    engine.setCopies(std::max(1, m_printCopies));
    m_pageRunning = m_pageSubtotal = 0;
    const int lineCount = SQL_MX.RecordCount();
    // The page subtotal of HJ, published at each page's last row.
    engine.setBeforeMasterRow([this, rows, lineCount](int lineNo, bool first) {
        const double amount = floatOf(SQL_MX, "HJ");
        m_pageRunning = first ? amount : m_pageRunning + amount;
        const bool last = lineNo >= lineCount;
        if (lineNo % rows == 0 || last) {
            m_pageSubtotal = m_pageRunning;
            if (!last)
                m_pageRunning = 0;
        }
    });
    // Asked before the shared resolver, so these two names are answered here; nullopt passes other
    // names on.
    report::VariableResolver own = [this, rows](const QString &name) -> std::optional<QString> {
        if (name.compare(QLatin1String("AllRows"), Qt::CaseInsensitive) == 0)
            return QString::number(rows);
        if (name.compare(QLatin1String("CurrentXJ"), Qt::CaseInsensitive) == 0)
            return QString::number(roundHalfAway(m_pageSubtotal, 2), 'f', 2);
        return std::nullopt;
    };
    engine.setVariableResolver(
        report::chainResolvers({own, PrintVariableResolver(&SQL_ZB, &SQL_MX, PrintTitle(), PrintAmount())}));
    report::LaidOutReport laidOut = engine.layout();
    SQL_MX.First();
    return laidOut;
}

void TDocumentForm::showPrinted(const report::LaidOutReport &report)
{
    QPrinter printer;
    // Without any printer installed the preview stands in: it prints to a file or to a printer
    // added later.
    if (m_printPreview || QPrinterInfo::availablePrinters().isEmpty()) {
        std::unique_ptr<QPrintPreviewDialog> dialog = report::createPreview(report, printer, this);
        dialog->setObjectName(QStringLiteral("PrintPreview"));
        ui::runModal(*dialog);
        return;
    }
    QString error;
    if (!report::printReport(report, printer, &error)) {
        warn(this, error);
        return;
    }
    ShowMsgBox(this, QStringLiteral("打印完成！"), kCaption, MB_OK | MB_ICONINFORMATION);
}

void TDocumentForm::tbPrintClick()
{
    // Printed only after a successful save, so the paper never shows a state that is not stored.
    if (!HeaderOpen() || CheckDocumentRight(m_kind.kind, QStringLiteral("Print")) || !Save(SaveMode::Silent))
        return;
    try {
        showPrinted(LayOutPrint());
    } catch (const std::exception &e) {
        warn(this, reasonOf(e));
    }
}

void TDocumentForm::tbDCClick()
{
    if (!HeaderOpen() || CheckDocumentRight(m_kind.kind, QStringLiteral("Export")) || !Save(SaveMode::Silent))
        return;
    ExportToExcel(*DBGridEh1, Settings().CompanyName + windowTitle(), QStringLiteral("黑体"), 18, this);
}

// ---- tool bar of the grid -----------------------------------------------------------------------

void TDocumentForm::tbHotKeyClick()
{
    EditHotKeys(m_kind.kind, &SQL_KEY_HOT);
}

void TDocumentForm::tbSZBLClick()
{
    // For the same reason as in FormCreate: leftover parameters would disturb the editor's own
    // query.
    clearScratchQuery();
    EditGridColumns(*DBGridEh1, m_kind.kind, ExtraCostColumns());
}

void TDocumentForm::tbImportClick()
{
    if (m_kind.importLines)
        ImportLines();
}

// ---- hot keys -----------------------------------------------------------------------------------

bool TDocumentForm::HotKey(int command)
{
    // Two groups: the commands here work in more states and test what they need themselves, those
    // in the second switch need an open, unaudited document. True means that the command was
    // handled.
    switch (command) {
    case 101:
        Edit_ID->setFocus();
        Edit_ID->selectAll();
        return true;
    case 421:
        OpenPrintFormatSetup(QStringLiteral("DJ"), m_kind.kind, this);
        // The setup may have changed file, rows or copies, so they are read again.
        loadPrintTemplate();
        return true;
    case 701:
    case 702: {
        const QString current = Edit_ID->text().trimmed();
        const QString next = AdjacentDocumentId(m_kind.kind, current,
                                                command == 701 ? QStringLiteral("prior") : QStringLiteral("next"));
        // At either end there is no other document, and an empty or equal number must not close
        // the current one.
        if (!next.isEmpty() && next != current) {
            Edit_ID->setText(next);
            Edit_IDExit();
        }
        return true;
    }
    case 404:
        if (!HeaderOpen())
            return false;
        DBGridEh1DblClick();
        return true;
    case 409:
        if (!HeaderOpen())
            return false;
        ShowDrugSearch(SQL_MX, 0);
        return true;
    case 502:
        // Follows the button, so the key cannot do what the button does not allow.
        if (!Audited() || !btNotOK->isEnabled())
            return false;
        btNotOKClick();
        return true;
    default:
        break;
    }
    // Everything else changes the document: only while it is open and unaudited.
    if (!HeaderOpen() || Audited())
        return false;
    switch (command) {
    case 361:
        DBGridEh1->setFocus();
        focusLineColumn(QStringLiteral("YPBM"));
        return true;
    case 401:
        btTSClick();
        return true;
    case 402:
        DBGridEh1Columns1EditButtonClick();
        return true;
    case 405:
        EditLineCodes();
        return true;
    case 406: {
        if (!m_kind.wholeDiscount)
            return false;
        QString value = QString::number(m_wholeDiscount);
        // A cancelled question still counts as handled; the discount stays as it was.
        if (!InputText(QStringLiteral("整单折扣"), QStringLiteral("请输入整单折扣："), 0, value))
            return true;
        // "95.5" gives 95.5, while text that is no number gives 100 and so removes the discount.
        const double discount = IsNumber(value.trimmed()) ? RoundMoney(QString(), value.trimmed().toDouble()) : 100;
        // Kept in three places: here for lines added later, in the header for storing, and on the
        // existing lines.
        m_wholeDiscount = discount;
        if (db::Field *f = fieldOf(SQL_ZB, "ZDZK"))
            f->SetAsFloat(discount);
        ApplyWholeDiscount(discount);
        return true;
    }
    case 501:
        if (!btOK->isEnabled())
            return false;
        btOKClick();
        return true;
    case 801:
        DeleteLine();
        return true;
    default:
        break;
    }
    // Commands without a case only move the focus to their registered control.
    if (QWidget *control = m_hotKeyControls.value(command)) {
        control->setFocus();
        return true;
    }
    // What is still unknown goes to HandleHotKey, whose answer becomes the result.
    return HandleHotKey(command);
}

bool TDocumentForm::eventFilter(QObject *watched, QEvent *event)
{
    // The filter sits on the application and sees events of other windows too, so most are passed
    // on here.
    if (event->type() != QEvent::KeyPress || !isVisible())
        return QWidget::eventFilter(watched, event);
    auto *widget = qobject_cast<QWidget *>(watched);
    QWidget *focus = QApplication::focusWidget();
    // Each key once, at the focused control of this form (the form previews its keys).
    QWidget *receiver = focus ? focus : static_cast<QWidget *>(this);
    // An unaccepted key travels on to the parent widgets and passes the filter again each time.
    // Only the delivery to the focused widget counts, or one press could run a command several
    // times.
    if (!widget || widget != receiver || !(widget == this || isAncestorOf(widget)))
        return QWidget::eventFilter(watched, event);
    const auto &key = *static_cast<QKeyEvent *>(event);
    const int command = SQL_KEY_HOT.Active() ? FindHotKey(key, SQL_KEY_HOT) : 0;
    LastHotKey = command;
    // The key is used up even when HotKey returns false, so a command refused on an audited
    // document does not type into the field.
    if (command > 0) {
        HotKey(command);
        return true;
    }
    // Ctrl+Enter is left alone; plain Enter moves on to the next control.
    if ((key.key() == Qt::Key_Return || key.key() == Qt::Key_Enter) && !(key.modifiers() & Qt::ControlModifier)
        && EnterToNextControl(this, key, 0))
        return true;
    return QWidget::eventFilter(watched, event);
}

bool TDocumentForm::event(QEvent *event)
{
    if (event->type() == QEvent::WindowActivate)
        FormActivate();
    return QWidget::event(event);
}

// ---- close ------------------------------------------------------------------------------------

void TDocumentForm::FormActivate()
{
    ActivateFormTab(this);
}

bool TDocumentForm::FormCloseQuery()
{
    // An audited document cannot be edited here, so there is nothing to ask about.
    if (!HeaderOpen() || Audited())
        return true;
    bool pending = false;
    try {
        // The call stands before the or, so each open dataset is examined even after one was found
        // changed.
        for (db::Dataset *d : documentDatasets())
            pending = (d->Active() && HasPendingChanges(*d)) || pending;
    } catch (const std::exception &) {
        // A row that cannot be posted is an unsaved change too.
        pending = true;
    }
    if (!pending)
        return true;
    return ShowMsgBox(this, QStringLiteral("数据还没有保存，您确信要退出吗？"), QStringLiteral("提示"),
                      MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2)
           == IDYES;
}

void TDocumentForm::FormClose()
{
    // Closing can be reached more than once; the log entry, settings and tab must be dealt with
    // only the first time.
    if (m_closed)
        return;
    m_closed = true;
    if (m_kind.logEntryExit)
        WriteSystemLog(QStringLiteral("退出[") + windowTitle() + QLatin1Char(']'));
    WriteSettings();
    // Taken off before the hot key table is closed, so no key press reaches a form that is being
    // shut down.
    qApp->removeEventFilter(this);
    for (db::Dataset *d : {&SQL_ZB, &SQL_MX, &SQL_JS, &SQL_JG_JGDTB, &SQL_BM_BM, &SQL_BM_YG, &SQL_BM_JSFS,
                           &SQL_BM_WLDW, &SQL_KEY_HOT})
        d->Close();
    RemoveFormTab(this);
}

void TDocumentForm::closeEvent(QCloseEvent *event)
{
    // Ignoring the event keeps the window open with its document as it is.
    if (!FormCloseQuery()) {
        event->ignore();
        return;
    }
    FormClose();
    event->accept();
}

void TDocumentForm::tbExitClick()
{
    // Inside an MDI area the frame around the form has to be closed; closing only the form would
    // leave an empty frame behind.
    if (auto *sub = qobject_cast<QMdiSubWindow *>(parentWidget()))
        sub->close();
    else
        close();
}

} // namespace lumora::purchasing
