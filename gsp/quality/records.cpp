/*
 * Builds two descriptors, one for maintaining stock batches and one for inspecting displayed
 * drugs, and drives the list, the entry dialog and the SQL of both from them. Rows reach the
 * dialog from stock criteria, from a saved plan or from a single drug; all three ways run a query
 * and pass its result through addRows and FillRecordRow into the cached dataset m_rows. Nothing is
 * stored until btSaveClick hands that dataset to SaveRecordRows, which writes the records and the
 * stock's last maintenance date in one transaction. m_filling is the state the dialog's steps
 * share: while it is set, writing a drug code does not start another drug lookup.
 */
#include "gsp/quality/records.h"

#include "gsp/quality/key_varieties.h"

#include "core/dm.h"
#include "core/lists/lookups.h"
#include "core/pickers/drug_pickers.h"
#include "core/pickers/picker.h"
#include "core/session/checks.h"
#include "core/session/errors.h"
#include "core/session/messages.h"
#include "core/session/rights.h"
#include "core/session/session.h"
#include "forms/lists/settlement_history.h"
#include "platform/db/connection.h"
#include "platform/ini/ini_file.h"
#include "platform/ui/data_grid.h"
#include "platform/ui/messages.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace lumora::gsp {

using namespace lumora::core;

namespace {

const QString kDay = QStringLiteral("YYYY-MM-DD");
// This name and kOrdinaryOnly tie the filters built in RecordRegister to the arguments set in
// tbHZClick. Both places also append "All" to get the second argument of the pair, so a name or
// suffix changed in one place leaves the filter without its argument.
const QString kKeyOnly = QStringLiteral("key");
const QString kOrdinaryOnly = QStringLiteral("ordinary");

// Both kinds share the first eleven choices; `sealed` adds a twelfth at the end. The first one, 无,
// is also the default value both descriptors give their measure field, so it has to stay in the
// list.
QStringList measures(bool sealed)
{
    QStringList m{QStringLiteral("无"), QStringLiteral("日晒"), QStringLiteral("烘干"), QStringLiteral("摊凉"),
                  QStringLiteral("吸潮"), QStringLiteral("晾"),   QStringLiteral("晒"),   QStringLiteral("筛"),
                  QStringLiteral("干"),   QStringLiteral("捡"),   QStringLiteral("倒垛")};
    if (sealed)
        m << QStringLiteral("密封防潮");
    return m;
}

// Values here are table columns, ini section and captions that the shared code uses unseen:
// `signer`, for instance, names the column SaveRecordRows fills with the operator's name and
// RecordRegister shows as the last column but one.
RecordKind maintenance()
{
    RecordKind k;
    k.table = QStringLiteral("GSP_YHJL");
    k.caption = QStringLiteral("药品养护记录");
    k.listClass = QStringLiteral("TFormGSP_YHJL_List");
    k.formClass = QStringLiteral("TFormGSP_YHJL_Add");
    k.printName = QStringLiteral("YPYHJL");
    k.dateLabel = QStringLiteral("养护日期：");
    k.dateTitle = QStringLiteral("养护日期");
    k.signer = QStringLiteral("YHR");
    k.iniSection = QStringLiteral("YHJL");
    k.editCaption = QStringLiteral("编辑[&M]");
    k.generateCaption = QStringLiteral("根据条件自动生成养护记录(&T)");
    k.planCaption = QStringLiteral("根据养护计划自动生成养护记录(&T)");
    k.planSuffix = QStringLiteral("药品养护计划单");
    // Keeps the address of the descriptor MaintenancePlan() returns by reference.
    // RecordGenerationStatement, RecordPlanStatement and the plan picker go through this pointer,
    // so the plan has to live as long as the record kind.
    k.plan = &MaintenancePlan();
    k.maintenance = true;
    const QStringList fit{QStringLiteral("合格"), QStringLiteral("不合格")};
    // An entry holds the column, its title, the choices offered and the default. The order is the
    // column order in both the list and the dialog's grid, and FillRecordRow writes the default
    // into new rows, so a default should be spelled exactly as one of its choices.
    k.examination = {
        {QStringLiteral("YH_WG"), QStringLiteral("外观"), fit, QStringLiteral("合格")},
        {QStringLiteral("YH_BZ"), QStringLiteral("包装"), fit, QStringLiteral("合格")},
        {QStringLiteral("YH_ZL"), QStringLiteral("质量"), {QStringLiteral("异常"), QStringLiteral("无异常")}, QStringLiteral("无异常")},
        {QStringLiteral("YH_HJ"), QStringLiteral("环境卫生"), {QStringLiteral("清洁"), QStringLiteral("不清洁")}, QStringLiteral("清洁")},
        {QStringLiteral("YH_CS"), QStringLiteral("养护措施"), measures(true), QStringLiteral("无")},
        {QStringLiteral("YH_CL"), QStringLiteral("处理措施"), {QStringLiteral("继续销售"), QStringLiteral("撤柜")}, QStringLiteral("继续销售")},
    };
    return k;
}

// The same shape as maintenance() with other columns and wordings. Setting `maintenance` to false
// is what leaves out the due-date criteria, the stamping of KC_KCDTB and the extra columns.
RecordKind inspection()
{
    RecordKind k;
    k.table = QStringLiteral("GSP_JCJL");
    k.caption = QStringLiteral("陈列药品检查记录");
    k.listClass = QStringLiteral("TFormGSP_JCJL_List");
    k.formClass = QStringLiteral("TFormGSP_JCJL_Add");
    k.printName = QStringLiteral("YPJCJL");
    k.dateLabel = QStringLiteral("检查日期：");
    k.dateTitle = QStringLiteral("检查日期");
    k.signer = QStringLiteral("JCR");
    k.iniSection = QStringLiteral("JCJL");
    k.editCaption = QStringLiteral("编辑[&E]");
    k.generateCaption = QStringLiteral("根据条件自动生成检查记录(&T)");
    k.planCaption = QStringLiteral("根据检查计划自动生成检查记录(&T)");
    k.planSuffix = QStringLiteral("陈列药品检查计划单");
    k.plan = &InspectionPlan();
    k.maintenance = false;
    const QStringList found{QStringLiteral("无异常"), QStringLiteral("有异常")};
    k.examination = {
        {QStringLiteral("WGBZ"), QStringLiteral("外观包装"), found, QStringLiteral("无异常")},
        {QStringLiteral("QTZK"), QStringLiteral("质量状况"), found, QStringLiteral("无异常")},
        {QStringLiteral("HJWS"), QStringLiteral("环境卫生"), {QStringLiteral("清洁"), QStringLiteral("不清洁")}, QStringLiteral("清洁")},
        {QStringLiteral("CLFF"), QStringLiteral("养护措施"), measures(false), QStringLiteral("无")},
        {QStringLiteral("CLJG"), QStringLiteral("处理措施"),
         {QStringLiteral("合格"), QStringLiteral("不合格"), QStringLiteral("不确定")}, QStringLiteral("合格")},
    };
    return k;
}

// Trims the value, so a code padded with blanks compares equal to the bare one and a field holding
// just blanks counts as empty. Read the field directly where leading blanks matter.
QString text(const db::Dataset &rows, const char *field)
{
    return rows.FieldByName(QLatin1String(field)).AsString().trimmed();
}

// Leaves a field alone when it already holds the value. SaveRecordRows posts a row when its state
// has left Browse, so an unchanged row is not turned into an update merely by being signed again.
void setIfDifferent(db::Dataset &rows, const QString &field, const QVariant &value)
{
    db::Field &f = rows.FieldByName(field);
    if (f.Value() != value)
        f.SetValue(value);
}

// The key-variety test of 养护类型 over the departments the list's department choice covers.
QString keyVarietyTest(bool key, const QString &departments)
{
    // Z is the list's own table and G the key-variety table. `departments` is either empty or a
    // condition beginning with " and ": with key false and no departments the result is "not
    // exists(select 1 from GSP_ZDYHPZ G where G.YPBM=Z.YPBM)".
    return (key ? QStringLiteral("exists") : QStringLiteral("not exists"))
           + QStringLiteral("(select 1 from GSP_ZDYHPZ G where G.YPBM=Z.YPBM") + departments + QLatin1Char(')');
}

} // namespace

// Built on the first call and kept until the program ends. RecordRegister's openEntry stores a
// pointer to the kind and RecordForm goes on using it after construction, so callers should pass
// this object and not a short-lived copy.
const RecordKind &MaintenanceRecord()
{
    static const RecordKind k = maintenance();
    return k;
}

const RecordKind &InspectionRecord()
{
    static const RecordKind k = inspection();
    return k;
}

// Starts from the conditions the plans use too, adds the maintenance due dates, and wraps the
// whole in the plans' stock query. It returns nothing when StockCriteria does, which is when a
// ticked criterion's day count is not an integer; the caller then generates no rows.
std::optional<SqlCondition> RecordGenerationStatement(const db::Dialect &dialect, const RecordKind &kind,
                                                      const RecordCriteria &c, bool restricted)
{
    std::optional<SqlCondition> extra = StockCriteria(dialect, kind.plan->keyOfDepartment, c.stock);
    if (!extra)
        return std::nullopt;
    // The due tests count days from K.YHRQ to today and look the drug up among the department's
    // key varieties. A batch maintained 20 days ago is due if its drug is a key variety, as
    // 20>=15, but not as an ordinary drug, as 20 is below 30. Every added condition brings the
    // department as its own parameter, in the order of the question marks.
    if (kind.maintenance) {
        // An empty YHRQ gives no day count: a batch never maintained is never due by these.
        const QString since = dialect.dayDiff(QStringLiteral("K.YHRQ"), dialect.today());
        if (c.dueOrdinary)
            extra->andAlso(since + QStringLiteral(">=30 and not exists(select 1 from GSP_ZDYHPZ Z where Z.BMBM=? "
                                                  "and Z.YPBM=Y.BM)"),
                           {c.stock.department});
        if (c.dueKey)
            extra->andAlso(since + QStringLiteral(">=15 and exists(select 1 from GSP_ZDYHPZ Z where Z.BMBM=? and "
                                                  "Z.YPBM=Y.BM)"),
                           {c.stock.department});
    }
    return PlanStockStatement(dialect, c.stock.department, *extra, restricted);
}

// Joins the plan's lines to the department's present stock by drug and batch number. A line whose
// batch is no longer there yields no row, and a line matching two stock rows yields two, kept
// together by the order on M.XH. The aliases BM, MC and GG give the columns the names
// FillStockLine reads, so this result can be used like one of PlanStockStatement.
SqlCondition RecordPlanStatement(const RecordKind &kind, const QString &number, const QString &department)
{
    return SqlCondition(QStringLiteral("select M.YPBM as BM,M.YPMC as MC,M.TYMC,M.YPGG as GG,M.JXMC,Y.CDMC,M.SCCJ,"
                                       "M.PZWH,K.DWMC,K.SCPH,K.SCRQ,K.RKRQ,K.YXQZ,M.JLDW,K.KCSL from ")
                            + PlanDocumentKind(*kind.plan).lineTable()
                            + QStringLiteral(" M,KC_KCDTB K,BM_YP Y where M.ID=? and K.BMBM=? and M.YPBM=K.YPBM and "
                                             "M.YPBM=Y.BM and M.SCPH=K.SCPH order by M.XH,K.CKBM"),
                        {number, department});
}

// Needs `record` on a row that can be written; addRows sees to that and posts afterwards. The
// supplier is copied here because it changes its name on the way, from DWMC to GHQY.
void FillRecordRow(db::Dataset &record, const RecordKind &kind, const db::Dataset &source, bool fromPlan)
{
    FillStockLine(record, source);
    record.FieldByName(QStringLiteral("GHQY")).SetValue(source.FieldByName(QStringLiteral("DWMC")).Value());
    record.FieldByName(QStringLiteral("KCSL")).SetValue(source.FieldByName(QStringLiteral("KCSL")).Value());
    for (const RecordExamination &e : kind.examination) {
        // An inspection row taken from a plan gets no default for HJWS: the field keeps what the
        // row held, and the operator enters the finding. Rows generated by criteria or by drug do
        // get the default.
        if (fromPlan && !kind.maintenance && e.field == QLatin1String("HJWS"))
            continue;
        record.FieldByName(e.field).SetAsString(e.defaultValue);
    }
}

// The table has no separate header, so the date, department and signer of the dialog are written
// into every remaining row. The order matters: post the open row, drop the empty ones, then sign,
// stamp and store inside the transaction.
void SaveRecordRows(db::Connection &connection, const RecordKind &kind, db::Dataset &rows, const RecordSigning &s)
{
    // A row still being entered has to be posted before the scan below moves the cursor away from
    // it.
    if (rows.State() != db::DatasetState::Browse)
        rows.Post();
    // Rows left without a drug are dropped, as document lines are.
    for (bool dropped = true; dropped;) {
        dropped = false;
        for (rows.First(); !rows.Eof(); rows.Next())
            if (text(rows, "YPBM").isEmpty()) {
                // Starts over from the first row after a deletion, so nothing depends on where
                // Delete leaves the cursor. With the rows A, empty, empty, B, two passes delete
                // one row each and a third finds none and ends the loop.
                rows.Delete();
                dropped = true;
                break;
            }
    }
    // Touches the department's stock rows of the batch whose date is empty or earlier. With a
    // stored date of the 10th, a record dated the 3rd changes nothing and one dated the 12th sets
    // it to the 12th. The date is therefore passed twice, as the new value and as the limit.
    const QString stamp = QStringLiteral("update KC_KCDTB set YHRQ=? where BMBM=? and YPBM=? and SCPH=? and "
                                         "(YHRQ is null or YHRQ<?)");
    // Covers both the stock stamps and the records, so a batch is not left marked as maintained
    // without the record that proves it.
    db::Transaction t(connection);
    for (rows.First(); !rows.Eof(); rows.Next()) {
        setIfDifferent(rows, QStringLiteral("RQ"), s.date);
        setIfDifferent(rows, QStringLiteral("BMBM"), s.department);
        setIfDifferent(rows, QStringLiteral("BMMC"), s.departmentName);
        setIfDifferent(rows, kind.signer, s.signer);
        if (rows.State() != db::DatasetState::Browse)
            rows.Post();
        // The last maintenance date only moves forward.
        if (kind.maintenance)
            connection.execute(stamp, {s.date, s.department, text(rows, "YPBM"),
                                       rows.FieldByName(QStringLiteral("SCPH")).AsString(), s.date});
    }
    rows.ApplyUpdates(false);
    t.commit();
    // Comes after the commit on purpose: the cached changes are given up once the database holds
    // them. If storing throws earlier, this line is not reached.
    rows.CommitUpdates();
}

// Turns a record kind into the definition the register frame works from. `kind` has to outlive the
// returned definition, because openEntry keeps a pointer to it. For maintenance the main
// connection must be there as well, since its dialect shapes the filters.
RegisterDef RecordRegister(const RecordKind &kind)
{
    const auto kDate = db::FieldType::DateTime;
    const auto kText = db::FieldType::String;
    RegisterDef r;
    r.formName = kind.listClass;
    r.caption = kind.caption;
    r.table = kind.table;
    r.dateColumn = QStringLiteral("RQ");
    r.dateLabel = kind.dateLabel;
    r.departmentColumn = QStringLiteral("BMBM");
    r.conditionCode = QStringLiteral("GSP_BM_YP");
    r.printName = kind.printName;
    r.sort = QStringLiteral("order by Z.ID");
    r.editCaption = kind.editCaption;
    r.doubleClickEdits = false;
    // The drug table is joined as Y to the record rows Z to show drug properties that are read
    // from BM_YP. Maintenance adds SSXK to the joined columns further down, before its list column
    // is made.
    r.joined.table = QStringLiteral("BM_YP");
    r.joined.on = QStringLiteral("Z.YPBM=Y.BM");
    r.joined.columns = {QStringLiteral("CCTJ")};
    const auto column = [](const QString &field, const QString &caption, db::FieldType type = db::FieldType::String,
                           const QString &format = {}) {
        // Field names are plain ASCII and pass as Latin-1, while the Chinese captions need UTF-8.
        // The temporary byte arrays last until the end of this statement, which covers the call.
        forms::ListColumn c = forms::LiteralColumn(field.toLatin1().constData(), caption.toUtf8().constData(), type, format);
        return c;
    };
    r.columns = {column(QStringLiteral("RQ"), kind.dateTitle, kDate, kDay), column(QStringLiteral("BMMC"), QStringLiteral("部门")),
                 column(QStringLiteral("YPBM"), {}), column(QStringLiteral("YPMC"), QStringLiteral("药品名称")),
                 column(QStringLiteral("TYMC"), QStringLiteral("通用名称")), column(QStringLiteral("YPGG"), QStringLiteral("规格")),
                 column(QStringLiteral("JXMC"), QStringLiteral("剂型"))};
    if (kind.maintenance)
        r.columns << column(QStringLiteral("CDMC"), QStringLiteral("产地"));
    r.columns << column(QStringLiteral("SCCJ"), QStringLiteral("生产厂家"))
              << column(QStringLiteral("PZWH"), QStringLiteral("批准文号"));
    if (kind.maintenance) {
        r.joined.columns << QStringLiteral("SSXK");
        r.columns << column(QStringLiteral("SSXK"), {}) << column(QStringLiteral("CCTJ"), QStringLiteral("存储条件"));
    }
    r.columns << column(QStringLiteral("GHQY"), QStringLiteral("供货企业"))
              << column(QStringLiteral("SCPH"), QStringLiteral("产品批号"))
              << column(QStringLiteral("YXQZ"), QStringLiteral("有效期"), kDate, kDay)
              << column(QStringLiteral("JLDW"), QStringLiteral("单位"))
              << column(QStringLiteral("KCSL"), QStringLiteral("数量"), db::FieldType::Float);
    // Storage conditions stand after the quantity for inspections, while maintenance has already
    // placed the same column ahead of the supplier.
    if (!kind.maintenance)
        r.columns << column(QStringLiteral("CCTJ"), QStringLiteral("存储条件"));
    for (const RecordExamination &e : kind.examination)
        r.columns << column(e.field, e.title, kText);
    r.columns << column(kind.signer, kind.maintenance ? QStringLiteral("养护人") : QStringLiteral("检查人"))
              << column(QStringLiteral("BZ"), QStringLiteral("备注"));
    // The lambda copies this pointer and not the reference parameter. The form it creates lives on
    // the stack and is gone once the modal run returns.
    const RecordKind *k = &kind;
    r.openEntry = [k](QWidget *owner, db::Dataset *rows) {
        RecordForm form(*k, owner, rows);
        ui::runModal(form);
    };
    if (kind.maintenance) {
        // 养护类型: the key-variety test over the departments the department choice covers.
        const db::Dialect &dialect = MainDb().dialect();
        // Adds four filters, two for key varieties and two for ordinary drugs. In a pair, one
        // takes the chosen department as its argument and the other has its department scope built
        // in; tbHZClick gives an argument to one of the four at most.
        for (const bool key : {true, false}) {
            const QString argument = key ? kKeyOnly : kOrdinaryOnly;
            r.filters << forms::ListFilter::bound(keyVarietyTest(key, QStringLiteral(" and ") + dialect.likeTest(QStringLiteral("G.BMBM"))),
                                                  argument);
            // "全部": any department of the operator's scope (every one for the administrator).
            const SqlCondition scope = DataScopeCondition(QStringLiteral("G.BMBM"));
            // The scope and its parameters are read when the definition is built, so the filter
            // holds the operator's scope as it was when the window was created. An empty scope
            // adds no department condition at all. The parentheses keep a scope containing "or"
            // from escaping the test.
            r.filters << forms::ListFilter::fixed(
                keyVarietyTest(key, scope.isEmpty() ? QString() : QStringLiteral(" and (") + scope.sql + QLatin1Char(')')),
                scope.params, argument + QStringLiteral("All"));
        }
    }
    return r;
}

// ---- the lists -------------------------------------------------------------------------------

TFormGSP_YHJL_List::TFormGSP_YHJL_List(QWidget *owner) : RegisterWindow(owner, [] {
    // The definition has to be complete before the base class is constructed, hence the lambda
    // called on the spot.
    RegisterDef r = RecordRegister(MaintenanceRecord());
    r.variables = [](forms::ListWindow &w) {
        QVariantMap values;
        // The combo box does not exist yet when this callback is set up, so it is looked up by
        // object name when the variables are asked for. The name must match the one given in the
        // constructor body.
        if (auto *combo = w.findChild<QComboBox *>(QStringLiteral("ComboBox_YHLX")))
            values.insert(QStringLiteral("养护类型"), combo->currentText());
        return values;
    };
    return r;
}())
{
    ComboBox_YHLX = new QComboBox(Panel());
    ComboBox_YHLX->setObjectName(QStringLiteral("ComboBox_YHLX"));
    ComboBox_YHLX->addItems({QStringLiteral("全部"), QStringLiteral("常规养护"), QStringLiteral("重点养护")});
    // With the stretch at position 6 and the search button at 7, `at` is 6: the label goes to 6,
    // the combo box to 7, and the stretch moves on to 8.
    const int at = PanelRow()->indexOf(SearchButton()) - 1; // before the stretch
    PanelRow()->insertWidget(at, new QLabel(QStringLiteral("养护类型："), Panel()));
    PanelRow()->insertWidget(at + 1, ComboBox_YHLX);
}

// Translates the maintenance type into the arguments of the register's filters, then lets the base
// class handle the click. Index 0 (全部) sets none, 1 the ordinary drugs and 2 the key varieties.
void TFormGSP_YHJL_List::tbHZClick()
{
    const int type = ComboBox_YHLX->currentIndex();
    const QString department = DepartmentBox() ? Argument(QStringLiteral("department")) : QString();
    // Clears all four arguments first; otherwise the type or department of the previous search
    // would still filter this one.
    for (const QString &argument : {kKeyOnly, kOrdinaryOnly}) {
        SetArgument(argument, {});
        SetArgument(argument + QStringLiteral("All"), {});
    }
    if (type > 0) {
        const QString argument = type == 2 ? kKeyOnly : kOrdinaryOnly;
        // No department box, no department or "%" all mean that no single department was chosen,
        // so the filter with the built-in scope is used. Its argument "T" merely switches it on.
        if (department.isEmpty() || department == QLatin1String("%"))
            SetArgument(argument + QStringLiteral("All"), QStringLiteral("T"));
        else
            SetArgument(argument, db::LikePrefix(department));
    }
    // Has to come last, when the arguments are in place.
    RegisterWindow::tbHZClick();
}

// ---- the dialog ------------------------------------------------------------------------------

RecordForm::RecordForm(const RecordKind &kind, QWidget *owner, db::Dataset *list)
    : QDialog(owner), m_kind(kind), m_list(list), m_rows(&MainDb()), m_departments(&MainDb()),
      m_categories(&MainDb())
{
    // The form has two modes, told apart by `list`: null starts a new record with the generation
    // panel, otherwise the list's current record is edited and the up and down buttons walk
    // through the list.
    setObjectName(kind.formClass);
    setWindowTitle(kind.caption + (list ? QStringLiteral("－编辑") : QStringLiteral("－新增")));
    resize(1000, 560);
    // Used as it is returned: true means that drugs hidden from restricted operators stay out of
    // the stock queries. It is asked once, so it holds for the life of the dialog.
    m_restricted = CheckSpecialRight(nullptr, QStringLiteral("SEE_ALL_YP"));
    auto *layout = new QVBoxLayout(this);

    auto *top = new QHBoxLayout;
    layout->addLayout(top);
    ComboBox_BM = new QComboBox(this);
    ComboBox_BM->setObjectName(QStringLiteral("ComboBox_BM"));
    // Must be filled before load() runs at the end of the constructor, which selects the
    // department by its code. The visible text is MC, the item's data is BM, and Department()
    // returns the latter.
    OpenDepartmentList(m_departments, true, true, QString());
    for (m_departments.First(); !m_departments.Eof(); m_departments.Next())
        ComboBox_BM->addItem(text(m_departments, "MC"), text(m_departments, "BM"));
    DateEdit_RQ = new QDateEdit(this);
    DateEdit_RQ->setObjectName(QStringLiteral("DateEdit_RQ"));
    DateEdit_RQ->setCalendarPopup(true);
    DateEdit_RQ->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    DateEdit_RQ->setEnabled(!Settings().BillDateLocked);
    top->addWidget(new QLabel(QStringLiteral("部门："), this));
    top->addWidget(ComboBox_BM);
    top->addWidget(new QLabel(kind.dateLabel, this));
    top->addWidget(DateEdit_RQ);
    const auto button = [this, top](const char *name, const QString &caption) {
        auto *b = new QPushButton(caption, this);
        b->setObjectName(QLatin1String(name));
        // Push buttons in a QDialog are auto-default unless told otherwise, and Enter pressed
        // while entering data could then trigger one of them.
        b->setAutoDefault(false);
        top->addWidget(b);
        return b;
    };
    QPushButton *first = button("btFirst", QStringLiteral("|<"));
    QPushButton *prior = button("btPrior", QStringLiteral("<"));
    QPushButton *next = button("btNext", QStringLiteral(">"));
    QPushButton *last = button("btLast", QStringLiteral(">|"));
    btInsert = button("btInsert", QStringLiteral("+"));
    btDelete = button("btDelete", QStringLiteral("-"));
    top->addStretch();
    btUp = button("btUp", QStringLiteral("上移(&U)"));
    btDown = button("btDown", QStringLiteral("下移(&D)"));
    btSave = button("btSave", QStringLiteral("保存(&S)"));
    btExit = button("btExit", QStringLiteral("退出(&E)"));
    connect(first, &QPushButton::clicked, this, [this] { m_rows.First(); });
    connect(prior, &QPushButton::clicked, this, [this] { m_rows.Prior(); });
    connect(next, &QPushButton::clicked, this, [this] { m_rows.Next(); });
    connect(last, &QPushButton::clicked, this, [this] { m_rows.Last(); });
    connect(btInsert, &QPushButton::clicked, this, [this] { RunGuarded(this, [this] { m_rows.Insert(); }); });
    connect(btDelete, &QPushButton::clicked, this, [this] {
        RunGuarded(this, [this] {
            if (!m_rows.IsEmpty())
                m_rows.Delete();
        });
    });
    connect(btUp, &QPushButton::clicked, this, [this] { RunGuarded(this, [this] { btUpClick(); }); });
    connect(btDown, &QPushButton::clicked, this, [this] { RunGuarded(this, [this] { btDownClick(); }); });
    connect(btSave, &QPushButton::clicked, this, [this] { RunGuarded(this, [this] { btSaveClick(); }); });
    connect(btExit, &QPushButton::clicked, this, &QDialog::reject);

    DBGrid1 = new ui::DataGrid(this);
    DBGrid1->setObjectName(QStringLiteral("DBGrid1"));
    layout->addWidget(DBGrid1, 1);
    const QColor blue(Qt::blue);
    // Returns the new column so that a call can go on to set its format, choices or edit button.
    // `marked` gives the title in blue.
    const auto gridColumn = [this, blue](const QString &field, const QString &title, bool readOnly, bool marked) {
        ui::DataGridColumn &c = DBGrid1->addColumn(field, title);
        c.setReadOnly(readOnly);
        if (marked)
            c.setTitleColor(blue);
        return &c;
    };
    gridColumn(QStringLiteral("YPBM"), QStringLiteral("药品编码"), false, true)->setAlwaysShowEditButton(true);
    gridColumn(QStringLiteral("YPMC"), QStringLiteral("药品名称"), true, false);
    gridColumn(QStringLiteral("SCPH"), QStringLiteral("生产批号"), true, false);
    if (kind.maintenance)
        gridColumn(QStringLiteral("SCRQ"), QStringLiteral("生产日期"), false, false)->setDisplayFormat(kDay);
    gridColumn(QStringLiteral("YXQZ"), QStringLiteral("有效期至"), true, false)->setDisplayFormat(kDay);
    gridColumn(QStringLiteral("JLDW"), QStringLiteral("单位"), true, false);
    gridColumn(QStringLiteral("KCSL"), QStringLiteral("数量"), false, true);
    // The grid's examination columns come from the same descriptor as the list's, with the choices
    // offered as a pick list, so a new examination entry needs no change here.
    for (const RecordExamination &e : kind.examination)
        gridColumn(e.field, e.title, false, true)->setPickItems(e.choices, true);
    gridColumn(QStringLiteral("YPGG"), QStringLiteral("规格"), true, false);
    gridColumn(QStringLiteral("JXMC"), QStringLiteral("剂型"), true, false);
    if (kind.maintenance)
        gridColumn(QStringLiteral("CDMC"), QStringLiteral("产地"), false, false);
    gridColumn(QStringLiteral("SCCJ"), QStringLiteral("生产厂家"), true, false);
    gridColumn(QStringLiteral("PZWH"), QStringLiteral("批准文号"), false, false);
    gridColumn(QStringLiteral("GHQY"), QStringLiteral("供货企业"), true, false);
    gridColumn(QStringLiteral("BZ"), QStringLiteral("备注"), false, true);
    DBGrid1->setDataset(&m_rows);
    // The edit button belongs to the drug code column, which makes this the way to choose drugs
    // from stock instead of typing a code.
    connect(DBGrid1, &ui::DataGrid::editButtonClicked, this, [this] { RunGuarded(this, [this] { PickDrugs(); }); });

    Panel_Generate = new QWidget(this);
    Panel_Generate->setObjectName(QStringLiteral("Panel_Generate"));
    // The criteria on one line, the buttons on the next: on one line the dialog outgrows the screen.
    auto *rows = new QVBoxLayout(Panel_Generate);
    rows->setContentsMargins(0, 0, 0, 0);
    auto *g = new QHBoxLayout;
    auto *actions = new QHBoxLayout;
    rows->addLayout(g);
    rows->addLayout(actions);
    const auto check = [this](const char *name, const char *caption) {
        auto *c = new QCheckBox(QString::fromUtf8(caption), Panel_Generate);
        c->setObjectName(QLatin1String(name));
        return c;
    };
    ComboBox_LB = new QComboBox(Panel_Generate);
    ComboBox_LB->setObjectName(QStringLiteral("ComboBox_LB"));
    CheckBox_ZDYH = check("CheckBox_ZDYH", "重点养护药品");
    CheckBox_CL = check("CheckBox_CL", "拆零药品");
    CheckBox_GQ = check("CheckBox_GQ", "距离过期天数小于");
    Edit_GQTS = new QLineEdit(Panel_Generate);
    Edit_GQTS->setObjectName(QStringLiteral("Edit_GQTS"));
    CheckBox_ZK = check("CheckBox_ZK", "在库时间天数大于");
    Edit_ZKTS = new QLineEdit(Panel_Generate);
    Edit_ZKTS->setObjectName(QStringLiteral("Edit_ZKTS"));
    g->addWidget(new QLabel(QStringLiteral("药品类别："), Panel_Generate));
    g->addWidget(ComboBox_LB, 1);
    for (QWidget *w : std::initializer_list<QWidget *>{CheckBox_ZDYH, CheckBox_CL, CheckBox_GQ, Edit_GQTS, CheckBox_ZK, Edit_ZKTS})
        g->addWidget(w);
    // These two boxes are created for maintenance alone, which is why Criteria() tests the
    // pointers before using them.
    if (kind.maintenance) {
        CheckBox_YH30 = check("CheckBox_YH30", "距上次养护日期>=30天的常规药品");
        CheckBox_YH15 = check("CheckBox_YH15", "距上次养护日期>=15天的重点养护药品");
        g->addWidget(CheckBox_YH30);
        g->addWidget(CheckBox_YH15);
    }
    btGenerate = new QPushButton(kind.generateCaption, Panel_Generate);
    btGenerate->setObjectName(QStringLiteral("btGenerate"));
    btFromPlan = new QPushButton(kind.planCaption, Panel_Generate);
    btFromPlan->setObjectName(QStringLiteral("btFromPlan"));
    btRemind = new QPushButton(QStringLiteral("提醒设置(&R)"), Panel_Generate);
    btRemind->setObjectName(QStringLiteral("btRemind"));
    actions->addStretch();
    actions->addWidget(btGenerate);
    actions->addWidget(btFromPlan);
    actions->addWidget(btRemind);
    layout->addWidget(Panel_Generate);
    connect(btGenerate, &QPushButton::clicked, this, [this] { RunGuarded(this, [this] { btGenerateClick(); }); });
    connect(btFromPlan, &QPushButton::clicked, this, [this] { RunGuarded(this, [this] { btFromPlanClick(); }); });
    connect(btRemind, &QPushButton::clicked, this, [this] {
        RunGuarded(this, [this] {
            TFormGSP_Conifg settings(this);
            ui::runModal(settings);
        });
    });

    m_categories.SetSQL(QStringLiteral("select * from BM_YPLB where QY_FLAG=? order by BM"));
    m_categories.SetParams({QStringLiteral("T")});
    IndentTreeList(m_categories, QStringLiteral("ALL"));
    // MC is read without text(), whose trimming would remove any leading blanks that indent the
    // category tree. The code kept as the item's data is trimmed.
    for (m_categories.First(); !m_categories.Eof(); m_categories.Next())
        ComboBox_LB->addItem(m_categories.FieldByName(QStringLiteral("MC")).AsString(), text(m_categories, "BM"));
    // findData gives -1 when there is no "%" entry; the first category is selected then, so the
    // combo box is not left without a choice.
    ComboBox_LB->setCurrentIndex(std::max(0, ComboBox_LB->findData(QStringLiteral("%"))));

    ini::IniFile &ini = *FormDM->DefaultIni;
    // The day counts are kept per record kind in its own ini section, with 30 and 90 as the first
    // values. writeSettings stores them under the same keys.
    Edit_GQTS->setText(ini.ReadString(kind.iniSection, QStringLiteral("GQTS"), QStringLiteral("30")));
    Edit_ZKTS->setText(ini.ReadString(kind.iniSection, QStringLiteral("ZKTS"), QStringLiteral("90")));

    Panel_Generate->setVisible(!list);
    btUp->setVisible(list);
    btDown->setVisible(list);
    // For a new record the query is run with ID 0; load() takes an empty result as the sign to
    // append a row and fill in the defaults.
    load(list ? list->FieldByName(QStringLiteral("ID")).AsLargeInt() : 0);
}

RecordForm::~RecordForm() = default;

QString RecordForm::Department() const
{
    return ComboBox_BM->currentIndex() < 0 ? QString() : ComboBox_BM->currentData().toString();
}

// Opens one record by its ID, or an empty set for a new one, and sets the header controls and
// walking buttons to match. Changes are cached, so nothing reaches the database before the save.
// Callers deal with pending changes first, because closing the dataset discards the rows it held.
void RecordForm::load(qint64 id)
{
    m_rows.Close();
    m_rows.SetSQL(QStringLiteral("select * from ") + m_kind.table + QStringLiteral(" where ID=?"));
    m_rows.SetParams({id});
    m_rows.SetCachedUpdates(true);
    // What another user saved meanwhile is never overwritten.
    m_rows.SetCheckReadValues(true);
    m_rows.Open();
    // Typing a drug code looks it up once the cell is left.
    m_rows.FieldByName(QStringLiteral("YPBM")).OnChange = [this](db::Field &field) {
        // Rows filled by the program write this field too; without the test every batch added
        // would look its own drug up again and add more rows.
        if (m_filling)
            return;
        const QString code = field.AsString().trimmed();
        // The lookup is queued because AddDrug changes and appends rows in this very dataset,
        // which must not happen inside the field's own change event. The code is copied, as the
        // row may have moved on by the time it runs.
        if (!code.isEmpty())
            QMetaObject::invokeMethod(this, [this, code] { RunGuarded(this, [this, code] { AddDrug(code); }); },
                                      Qt::QueuedConnection);
    };
    if (m_rows.IsEmpty()) {
        m_rows.Append();
        DateEdit_RQ->setDate(Session().CurrentRQ);
        ComboBox_BM->setCurrentIndex(ComboBox_BM->findData(Session().OperatorDept));
    } else {
        DateEdit_RQ->setDate(m_rows.FieldByName(QStringLiteral("RQ")).AsDateTime().date());
        ComboBox_BM->setCurrentIndex(ComboBox_BM->findData(text(m_rows, "BMBM")));
    }
    if (m_list) {
        // RecNo counts from 1, so in a list of five the up button is off at record 1 and the down
        // button at record 5.
        btUp->setEnabled(m_list->RecNo() > 1);
        btDown->setEnabled(m_list->RecNo() < m_list->RecordCount());
    }
}

// Tells whether there is anything to lose, and changes the dataset on the way: a row opened but
// never modified is cancelled first, so the blank row of a new record brings up no question.
bool RecordForm::pending()
{
    if (!m_rows.Active())
        return false;
    if (m_rows.State() != db::DatasetState::Browse && !m_rows.Modified())
        m_rows.Cancel(); // the empty row a new record starts with
    return m_rows.UpdatesPending();
}

// Moves the register's own dataset, so the list's current row moves along with the dialog.
// Declining the question leaves record and position as they are.
void RecordForm::walk(int step)
{
    if (!m_list)
        return;
    if (pending() && !ConfirmDiscard(this, false))
        return;
    // Drops the changes the operator has agreed to lose before the list moves and load() reopens
    // the dataset.
    m_rows.CancelUpdates();
    // MoveBy returns the number of rows actually moved; 0 means the end of the list was reached,
    // and there is no other record to load.
    if (m_list->MoveBy(step) == 0)
        return;
    load(m_list->FieldByName(QStringLiteral("ID")).AsLargeInt());
}

// True means stop: no department is chosen, the operator has been told and the focus is on the
// box. CheckSelected likewise returns true when its check fails. The queries and the save depend
// on a department, so they ask here first.
bool RecordForm::departmentRefused()
{
    if (!CheckSelected(this, ComboBox_BM->currentText().trimmed(), QStringLiteral("部门")))
        return false;
    ComboBox_BM->setFocus();
    return true;
}

// Collects the panel's state without judging it. The day counts stay text and are checked in
// StockCriteria, and just for ticked criteria.
RecordCriteria RecordForm::Criteria() const
{
    RecordCriteria c;
    c.stock.department = Department();
    c.stock.category = ComboBox_LB->currentData().toString();
    c.stock.keyVarieties = CheckBox_ZDYH->isChecked();
    c.stock.splitDrugs = CheckBox_CL->isChecked();
    c.stock.expiring = CheckBox_GQ->isChecked();
    c.stock.expiringDays = Edit_GQTS->text();
    c.stock.longInStock = CheckBox_ZK->isChecked();
    c.stock.inStockDays = Edit_ZKTS->text();
    c.dueOrdinary = CheckBox_YH30 && CheckBox_YH30->isChecked();
    c.dueKey = CheckBox_YH15 && CheckBox_YH15->isChecked();
    return c;
}

// The common end of generation, plan and drug entry: one record row per source row. A new form
// with one blank row and a source of three batches ends with three rows, as the first batch goes
// into the blank one. The cursor finishes on the first row.
void RecordForm::addRows(db::Dataset &source, bool fromPlan)
{
    m_filling = true;
    const ui::DataGrid::LayoutUpdate frozen(*DBGrid1);
    try {
        for (source.First(); !source.Eof(); source.Next()) {
            // The current empty row is filled first, then rows are appended.
            if (m_rows.IsEmpty() || !text(m_rows, "YPBM").isEmpty())
                m_rows.Append();
            else if (m_rows.State() == db::DatasetState::Browse)
                m_rows.Edit();
            FillRecordRow(m_rows, m_kind, source, fromPlan);
            m_rows.Post();
        }
    } catch (...) {
        // The flag has to be cleared on failure too; left set, it would make the dialog ignore
        // every drug code typed afterwards.
        m_filling = false;
        throw;
    }
    m_filling = false;
    m_rows.First();
}

// Runs the criteria and adds the batches found to the rows already there; it does not replace
// them.
void RecordForm::btGenerateClick()
{
    if (!m_rows.Active())
        return;
    // Keeps what has been typed in the open row. An untouched blank row is not posted, so addRows
    // can still fill it.
    if (m_rows.State() != db::DatasetState::Browse && m_rows.Modified())
        m_rows.Post();
    if (departmentRefused())
        return;
    const std::optional<SqlCondition> q =
        RecordGenerationStatement(MainDb().dialect(), m_kind, Criteria(), m_restricted);
    // No query means a ticked day count is not an integer; the click ends without adding a row.
    if (!q)
        return;
    BusyCursor wait;
    db::Dataset source(&MainDb());
    source.SetSQL(q->sql);
    source.SetParams(q->params);
    source.Open();
    addRows(source, false);
}

// Lets the operator pick one of the department's saved plans and takes it over. An empty number
// means the picker was closed without a choice.
void RecordForm::btFromPlanClick()
{
    if (departmentRefused())
        return;
    db::Dataset plans(&MainDb());
    forms::TFormCX_CKDJ picker(this, Department(), QString(), PlanDocumentKind(*m_kind.plan).headerTable(),
                               m_kind.planSuffix, plans, 3);
    ui::runModal(picker);
    const QString number = picker.ChosenNumber();
    if (!number.isEmpty())
        TakePlan(number);
}

// Repeats the department check and the posting of the open row, so it also works when called with
// a number directly. The batches come from present stock, not from the quantities at the time of
// the plan.
void RecordForm::TakePlan(const QString &number)
{
    if (departmentRefused())
        return;
    if (m_rows.State() != db::DatasetState::Browse && m_rows.Modified())
        m_rows.Post();
    const SqlCondition q = RecordPlanStatement(m_kind, number, Department());
    db::Dataset source(&MainDb());
    source.SetSQL(q.sql);
    source.SetParams(q.params);
    source.Open();
    addRows(source, true);
}

// Every chosen code goes through AddDrug, just like a typed one, and so brings all batches of the
// drug the department has in stock.
void RecordForm::PickDrugs()
{
    if (departmentRefused())
        return;
    TChoiceYP_KC choice;
    choice.Department = Department();
    choice.DocumentKind = m_kind.table;
    QStringList codes;
    if (!ChooseStockDrugs(choice, codes))
        return;
    for (const QString &code : codes)
        AddDrug(code);
}

// Accepts a drug's code or its TM value and adds a row for each batch in the department's stock. A
// drug with three batches in stock thus turns one typed code into three rows.
void RecordForm::AddDrug(const QString &typed)
{
    if (departmentRefused())
        return;
    const QVariant code = MainDb().scalar(QStringLiteral("select BM from BM_YP where (BM=? or TM=?) and QY_FLAG=?"),
                                          {typed, typed, QStringLiteral("T")});
    // Besides showing the message, this empties the code of a row that has a code but no name,
    // which is a row typed but never filled. Left there, it would count as a drug when saving,
    // since SaveRecordRows drops rows by their empty code.
    const auto refuse = [this](const QString &message) {
        ShowMsgBox(this, message, QStringLiteral("提示："), MB_OK | MB_ICONWARNING);
        if (m_rows.Active() && !m_rows.IsEmpty() && !text(m_rows, "YPBM").isEmpty() && text(m_rows, "YPMC").isEmpty()) {
            m_filling = true;
            m_rows.FieldByName(QStringLiteral("YPBM")).Clear();
            m_filling = false;
        }
    };
    // Invalid or null both mean that no enabled drug has this code. From here on the BM found is
    // used, not the text typed.
    if (!code.isValid() || code.isNull()) {
        refuse(QStringLiteral("无符合条件的药品！"));
        return;
    }
    const SqlCondition q = PlanStockStatement(MainDb().dialect(), Department(),
                                              SqlCondition(QStringLiteral("Y.BM=?"), {code.toString()}), m_restricted);
    db::Dataset stock(&MainDb());
    stock.SetSQL(q.sql);
    stock.SetParams(q.params);
    stock.Open();
    if (stock.IsEmpty()) {
        refuse(kNotInStock);
        return;
    }
    // The typed row takes the first batch: clear its code so the batches fill it.
    if (!m_rows.IsEmpty() && text(m_rows, "YPMC").isEmpty()) {
        // Clearing under the flag keeps the change from being taken as typing. addRows recognises
        // the row to fill by its empty code; with the code left in, it would append and leave the
        // half-filled row behind.
        m_filling = true;
        m_rows.FieldByName(QStringLiteral("YPBM")).Clear();
        m_filling = false;
    }
    addRows(stock, false);
    // addRows ends on the first row; moving to the last one brings the operator to the batch just
    // added, ready for the next entry.
    m_rows.Last();
}

// Returns false when no department is chosen, otherwise what SaveWithPrompts reports. The dialog
// stays open after saving.
bool RecordForm::btSaveClick()
{
    if (departmentRefused())
        return false;
    const QString department = Department();
    RecordSigning s;
    // Midnight makes the date a whole day, so stamps compare by day: a batch already stamped with
    // this day is not earlier and stays unchanged.
    s.date = QDateTime(DateEdit_RQ->date(), QTime(0, 0));
    s.department = department;
    // The name stored is the MZ column, while the combo box shows MC, so it is looked up by code
    // and not taken from the visible text.
    s.departmentName =
        m_departments.Lookup(QStringLiteral("BM"), {department}, QStringLiteral("MZ")).toString().trimmed();
    s.signer = Session().OperatorName;
    return SaveWithPrompts(this, [&] { SaveRecordRows(MainDb(), m_kind, m_rows, s); });
}

// The exit button, Esc and closing the window all arrive here, as QDialog turns them into a
// reject. The settings are written once it is certain that the dialog closes.
void RecordForm::reject()
{
    if (pending() && !ConfirmDiscard(this, true))
        return;
    writeSettings();
    QDialog::reject();
}

void RecordForm::writeSettings()
{
    // As typed: a count that is not a number is kept, and generates nothing.
    ini::IniFile &ini = *FormDM->DefaultIni;
    ini.WriteString(m_kind.iniSection, QStringLiteral("GQTS"), Edit_GQTS->text());
    ini.WriteString(m_kind.iniSection, QStringLiteral("ZKTS"), Edit_ZKTS->text());
}

} // namespace lumora::gsp
