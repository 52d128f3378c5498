/*
 * Builds maintenance and inspection plans from a department's stock: their document kinds, SQL,
 * list registers and shared dialog. A PlanKind holds what differs between the two, and
 * RegisterPlanKinds turns both into document kinds before the first lookup. Lines come from stock
 * batches on two paths: a drug typed or picked passes DrugRefused and then FillLineFromDrug, while
 * the generate button turns the panel's criteria into one statement and appends its rows. Both
 * paths query through PlanStockStatement and copy through FillStockLine. PlanForm keeps the
 * department its lines belong to in m_department, and a change of department clears the lines or
 * is taken back.
 */
#include "gsp/quality/plans.h"

#include "core/dm.h"
#include "core/forms/form_routines.h"
#include "core/lists/lookups.h"
#include "core/printing/print_format.h"
#include "core/session/checks.h"
#include "core/session/messages.h"
#include "core/session/rights.h"
#include "core/session/session.h"
#include "forms/documents/fields.h"
#include "forms/documents/modal_host.h"
#include "gsp/quality/key_varieties.h"
#include "platform/db/connection.h"
#include "platform/ini/ini_file.h"
#include "platform/ui/data_grid.h"
#include "platform/ui/messages.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QHBoxLayout>
#include <QGridLayout>
#include <QLabel>
#include <QLayoutItem>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

namespace lumora::gsp {

using namespace lumora::core;
using namespace lumora::documents;

namespace {

// The BM_YP.BJ mark of a hidden drug.
const QString kHidden = QStringLiteral("*");

// origin, keyOfDepartment and categoryCodes keep their defaults here; inspection() turns all three
// off.
PlanKind maintenance()
{
    PlanKind p;
    p.kind = QStringLiteral("GSP_YHJH");
    p.numbering = QStringLiteral("YHJH");
    p.caption = QStringLiteral("药品养护计划");
    p.listClass = QStringLiteral("TFormGSP_YHJH_List");
    p.formClass = QStringLiteral("TFormGSP_YHJH_Add");
    p.printName = QStringLiteral("YPYHJH");
    p.printTitle = QStringLiteral("养护计划单");
    p.generateCaption = QStringLiteral("根据条件自动生成养护计划(&T)");
    p.editCaption = QStringLiteral("编辑[&M]");
    p.iniSection = QStringLiteral("YHJH");
    return p;
}

PlanKind inspection()
{
    PlanKind p;
    p.kind = QStringLiteral("GSP_JCJH");
    p.numbering = QStringLiteral("JCJH");
    p.caption = QStringLiteral("陈列药品检查计划");
    p.listClass = QStringLiteral("TFormGSP_JCJH_List");
    p.formClass = QStringLiteral("TFormGSP_JCJH_Add");
    p.printName = QStringLiteral("YPJCJH");
    p.printTitle = QStringLiteral("陈列药品检查计划单");
    p.generateCaption = QStringLiteral("根据条件自动生成检查计划(&T)");
    p.editCaption = QStringLiteral("编辑[&E]");
    p.iniSection = QStringLiteral("JCJH");
    // Without these three flags the dialog has no CDMC column, a key variety declared by any
    // department counts, and the category combo shows names without codes.
    p.origin = false;
    p.keyOfDepartment = false;
    p.categoryCodes = false;
    return p;
}

// A plan stores no quantity, no price and no totals: a line needs only its drug.
class PlanHooks : public DocumentHooks
{
public:
    // The code is trimmed first, so a department of blanks is refused as well; the refusal names
    // BMBM as the field concerned.
    Outcome checkHeader(DocumentEngine &engine, SaveMode) override
    {
        if (FieldText(engine.header(), "BMBM").trimmed().isEmpty())
            return Outcome::refused(QStringLiteral("请先选择[部门]！"), QStringLiteral("BMBM"));
        return {};
    }
    QString checkLine(DocumentEngine &, SaveMode) override { return {}; }
    void applyTotals(DocumentEngine &) override {}
    QList<LineTotal> lineTotals(const DocumentKind &) const override { return {}; }
    QString summarySource(DocumentEngine &) const override { return {}; }
};

// Blanks around the number are dropped: " 30 " gives 30. Empty text or "30天" gives no value, which
// callers must tell apart from 0. A negative number passes.
std::optional<int> dayCount(const QString &typed)
{
    bool ok = false;
    const int days = typed.trimmed().toInt(&ok);
    return ok ? std::optional<int>(days) : std::nullopt;
}

} // namespace

// The object is a function-local static, so its address stays valid for the rest of the program.
// PlanRegister keeps that address in its callbacks.
const PlanKind &MaintenancePlan()
{
    static const PlanKind p = maintenance();
    return p;
}

const PlanKind &InspectionPlan()
{
    static const PlanKind p = inspection();
    return p;
}

// The static initialiser makes the registration run once, however often this is called. Nothing
// inside it may call PlanDocumentKind, which would enter the same initialisation again.
void RegisterPlanKinds()
{
    static const bool registered = [] {
        for (const PlanKind *plan : {&MaintenancePlan(), &InspectionPlan()}) {
            DocumentKind k;
            k.kind = plan->kind;
            k.numberingKind = plan->numbering;
            k.formClass = plan->formClass;
            k.caption = plan->caption;
            k.header = HeaderSection::Department;
            // Two windows on one plan never audit it twice.
            k.stateRecheck = true;
            // Each call makes new hooks, so no state is shared between open plans.
            k.hooks = [] { return std::make_unique<PlanHooks>(); };
            DocumentWindowKind w;
            w.modal = true;
            w.barcodeBox = false;
            w.stockDrugPicker = true;
            w.offerNewDrug = false;
            w.honoursDateLock = false;
            w.reportsAuditAlways = true;
            w.documentRights = false;
            w.gspPrintName = plan->printName;
            w.iniSection = plan->iniSection;
            RegisterDocumentKind(k, w);
        }
        return true;
    }();
    (void)registered;
}

// Registers first, so the lookup finds the kind and can be dereferenced without a test. This holds
// for the two plans registered above, not for a PlanKind made elsewhere.
const DocumentKind &PlanDocumentKind(const PlanKind &plan)
{
    RegisterPlanKinds();
    return *FindDocumentKind(plan.kind);
}

// Selects the batches of one department with stock above zero, one row per KC_KCDTB record.
// Parameters are bound by position, so each must be appended together with its text: department,
// those of `extra`, then the hidden mark.
SqlCondition PlanStockStatement(const db::Dialect &, const QString &department, const SqlCondition &extra,
                                bool restricted)
{
    SqlCondition q(QStringLiteral("select Y.BM,Y.MC,Y.TYMC,Y.GG,Y.JXMC,Y.CDMC,Y.SCCJ,Y.PZWH,Y.JLDW,K.CKBM,K.SCPH,"
                                  "K.SCRQ,K.RKRQ,K.YXQZ,K.DWMC,K.KCSL from BM_YP Y,KC_KCDTB K where Y.BM=K.YPBM and K.BMBM=? "
                                  "and K.KCSL>0"),
                   {department});
    if (!extra.isEmpty()) {
        // The brackets keep an "or" inside `extra` from reaching past the department and stock
        // tests. PlanGenerationStatement passes such a condition.
        q.sql += QStringLiteral(" and (") + extra.sql + QLatin1Char(')');
        q.params << extra.params;
    }
    if (restricted) {
        // The null test is needed because in SQL null<>'*' is not true, and unmarked drugs would
        // drop out.
        q.sql += QStringLiteral(" and (Y.BJ is null or Y.BJ<>?)");
        q.params << kHidden;
    }
    // Within a drug the batch that expires first comes first, and the plan's lines take this
    // order.
    q.sql += QStringLiteral(" order by Y.LB,Y.BM,K.YXQZ,K.SCPH,K.CKBM");
    return q;
}

// Turns the ticked criteria into one condition, joined by "and"; with nothing ticked and all
// categories it is empty. No value means that a ticked day count is not a number, which is
// different from an empty condition: the caller must then generate nothing. The text of an
// unticked criterion is not looked at.
std::optional<SqlCondition> StockCriteria(const db::Dialect &dialect, bool keyOfDepartment, const PlanCriteria &c)
{
    SqlCondition extra;
    if (!c.category.isEmpty() && c.category != QLatin1String("%"))
        extra.andAlso(dialect.likeTest(QStringLiteral("Y.LB")), {db::LikePrefix(c.category)});
    if (c.keyVarieties) {
        // A maintenance plan takes the key varieties of its own department, an inspection plan
        // those declared by any department.
        if (keyOfDepartment)
            extra.andAlso(QStringLiteral("exists(select 1 from GSP_ZDYHPZ Z where Z.BMBM=? and Z.YPBM=Y.BM)"),
                          {c.department});
        else
            extra.andAlso(QStringLiteral("exists(select 1 from GSP_ZDYHPZ Z where Z.YPBM=Y.BM)"));
    }
    if (c.splitDrugs)
        extra.andAlso(QStringLiteral("exists(select 1 from YP_SPLIT S where S.SPLIT_YPBM=Y.BM)"));
    if (c.expiring) {
        // With 30, a batch expiring today or in 30 days is taken, one expiring in 31 days is not.
        // A negative count matches nothing.
        const std::optional<int> days = dayCount(c.expiringDays);
        if (!days)
            return std::nullopt;
        // From today up to that many days ahead; expired batches are not planned.
        extra.andAlso(dialect.dayDiff(dialect.today(), QStringLiteral("K.YXQZ")) + QStringLiteral(" between 0 and ?"),
                      {*days});
    }
    if (c.longInStock) {
        const std::optional<int> days = dayCount(c.inStockDays);
        if (!days)
            return std::nullopt;
        // Strictly more, unlike the expiry test: with 90, a batch received 90 days ago stays out
        // and one of 91 days is taken.
        extra.andAlso(dialect.dayDiff(QStringLiteral("K.RKRQ"), dialect.today()) + QStringLiteral(" > ?"), {*days});
    }
    return extra;
}

// Combines the hidden-drug test with the criteria for the generate button. An unreadable day count
// is passed on as no value, not as a plan without that criterion.
std::optional<SqlCondition> PlanGenerationStatement(const db::Dialect &dialect, const PlanKind &plan,
                                                    const PlanCriteria &c)
{
    std::optional<SqlCondition> criteria = StockCriteria(dialect, plan.keyOfDepartment, c);
    if (!criteria)
        return std::nullopt;
    // Hidden drugs are never generated, whoever generates.
    SqlCondition extra(QStringLiteral("Y.BJ is null or Y.BJ<>?"), {kHidden});
    if (!criteria->isEmpty())
        extra.andAlso(criteria->sql, criteria->params);
    // False, as the hidden-drug test is already part of `extra` and would otherwise be added a
    // second time.
    return PlanStockStatement(dialect, c.department, extra, false);
}

// Copies by name whatever both datasets have and skips the rest, so one table serves both plans.
// An empty source value overwrites the line's old one. Warehouse, supplier name DWMC and quantity
// are selected but not copied.
void FillStockLine(db::Dataset &line, const db::Dataset &stock)
{
    const struct
    {
        const char *line, *source;
    } copied[] = {{"YPBM", "BM"},     {"YPMC", "MC"},     {"TYMC", "TYMC"}, {"YPGG", "GG"},   {"JXMC", "JXMC"},
                  {"CDMC", "CDMC"},   {"SCCJ", "SCCJ"},   {"PZWH", "PZWH"}, {"SCPH", "SCPH"}, {"SCRQ", "SCRQ"},
                  {"RKRQ", "RKRQ"},   {"YXQZ", "YXQZ"},   {"JLDW", "JLDW"}};
    for (const auto &c : copied)
        if (db::Field *f = line.FindField(QLatin1String(c.line)))
            if (const db::Field *from = stock.FindField(QLatin1String(c.source)))
                f->SetValue(from->Value());
}

// Returns an empty text on success and the refusal to show for an audited plan. Lines and header
// go in one transaction, lines first. A number that no longer exists reads as not audited, deletes
// nothing and counts as success.
QString DeletePlan(db::Connection &connection, const PlanKind &plan, const QString &number)
{
    const DocumentKind &kind = PlanDocumentKind(plan);
    db::Transaction t(connection);
    // The header is read under its lock, so an audit cannot slip in between.
    const QVariant state = connection.scalar(QStringLiteral("select SH from ") + kind.headerTable()
                                                 + QStringLiteral(" where ID=?") + connection.dialect().forUpdate(),
                                             {number});
    // Trimmed, so a state padded with blanks still counts as audited.
    if (state.toString().trimmed() == QLatin1String("T")) {
        t.rollback();
        return kAuditedPlanRefusal;
    }
    connection.execute(QStringLiteral("delete from ") + kind.lineTable() + QStringLiteral(" where ID=?"), {number});
    connection.execute(QStringLiteral("delete from ") + kind.headerTable() + QStringLiteral(" where ID=?"), {number});
    t.commit();
    return {};
}

RegisterDef PlanRegister(const PlanKind &plan)
{
    const auto kDate = db::FieldType::DateTime;
    const QString day = QStringLiteral("YYYY-MM-DD");
    RegisterDef r;
    r.formName = plan.listClass;
    r.caption = plan.caption;
    // Asking for the document kind here also registers the plans, before a list can open one.
    r.table = PlanDocumentKind(plan).headerTable();
    r.dateColumn = QStringLiteral("RQ");
    r.dateLabel = QStringLiteral("计划日期：");
    r.sort = QStringLiteral("order by RQ,ID");
    r.editCaption = plan.editCaption;
    r.columns = {Column("RQ", "编制日期", kDate, day), Column("ID", "计划编号"), Column("BMMC", "部门"),
                 Column("JHSM", "计划说明"),            Column("ZDR", "编制人"),  Column("SHR", "审核人")};
    r.keyType = db::FieldType::String;
    r.doubleClickEdits = false;
    // The callbacks outlive this call and keep only the pointer, so `plan` must live as long as
    // the register. The statics behind MaintenancePlan and InspectionPlan do.
    const PlanKind *p = &plan;
    r.openEntry = [p](QWidget *owner, db::Dataset *rows) {
        PlanForm form(*p, owner, rows);
        form.ShowModal();
    };
    r.remove = [p](const QVariant &key) { return DeletePlan(MainDb(), *p, key.toString()); };
    return r;
}

// ---- the dialog ------------------------------------------------------------------------------

PlanForm::PlanForm(const PlanKind &plan, QWidget *owner, db::Dataset *rows)
    : TDocumentForm(PlanDocumentKind(plan), owner), m_plan(plan), m_rows(rows)
{
    // `rows` decides the mode: null starts a new plan, otherwise the list's current row is opened
    // and btUp and btDown walk the others. The rows stay the caller's and are used until the
    // dialog ends.
    setObjectName(plan.formClass);
    setWindowTitle(plan.caption + (rows ? QStringLiteral("－编辑") : QStringLiteral("－新增")));
    m_stock.SetConnection(&Connection());
    m_categories.SetConnection(&Connection());
    Edit_ID->setMaxLength(16);

    Edit_JHSM = new QLineEdit(Panel_Header);
    Edit_JHSM->setObjectName(QStringLiteral("Edit_JHSM"));
    SetControlTag(Edit_JHSM, 9);
    BindHeaderEdit(Edit_JHSM, QStringLiteral("JHSM"));
    auto *description = new QHBoxLayout;
    description->addWidget(new QLabel(QStringLiteral("计划说明："), Panel_Header));
    description->addWidget(Edit_JHSM, 1);
    HeaderLayout()->addLayout(description, 3, 0, 1, 8);

    // The dialog's own buttons; a plan is added and deleted from its list only.
    btUp = new QPushButton(QStringLiteral("上移(&U)"), this);
    btUp->setObjectName(QStringLiteral("btUp"));
    btDown = new QPushButton(QStringLiteral("下移(&D)"), this);
    btDown->setObjectName(QStringLiteral("btDown"));
    btFormat = new QPushButton(QStringLiteral("格式(&F)"), this);
    btFormat->setObjectName(QStringLiteral("btFormat"));
    btRemind = new QPushButton(QStringLiteral("提醒设置(&R)"), this);
    btRemind->setObjectName(QStringLiteral("btRemind"));
    auto *moves = new QHBoxLayout;
    moves->addWidget(btUp);
    moves->addWidget(btDown);
    moves->addWidget(btFormat);
    moves->addWidget(btRemind);
    moves->addStretch();
    HeaderLayout()->addLayout(moves, 4, 0, 1, 8);
    // These frame buttons have no use in a plan and are hidden, not removed.
    ShowToolButton(tbADD, false);
    ShowToolButton(tbDelete, false);
    ShowToolButton(tbDC, false);
    ShowToolButton(tbHotKey, false);
    ShowToolButton(tbImport, false);
    ShowToolButton(tbCK, false);
    connect(btUp, &QPushButton::clicked, this, [this] { RunGuarded(this, [this] { btUpClick(); }); });
    connect(btDown, &QPushButton::clicked, this, [this] { RunGuarded(this, [this] { btDownClick(); }); });
    connect(btFormat, &QPushButton::clicked, this, [this] { RunGuarded(this, [this] { btFormatClick(); }); });
    connect(btRemind, &QPushButton::clicked, this, [this] {
        RunGuarded(this, [this] {
            TFormGSP_Conifg settings(this);
            ui::runModal(settings);
        });
    });

    // No quantities and no totals: the footer keeps the audit row.
    for (int c = 0; c < 6; ++c)
        if (QLayoutItem *item = FooterLayout()->itemAtPosition(0, c); item && item->widget())
            item->widget()->hide();

    Panel_Generate = new QWidget(Panel_Footer);
    Panel_Generate->setObjectName(QStringLiteral("Panel_Generate"));
    auto *g = new QHBoxLayout(Panel_Generate);
    g->setContentsMargins(0, 0, 0, 0);
    ComboBox_LB = new QComboBox(Panel_Generate);
    ComboBox_LB->setObjectName(QStringLiteral("ComboBox_LB"));
    CheckBox_ZDYH = new QCheckBox(QStringLiteral("重点养护药品"), Panel_Generate);
    CheckBox_ZDYH->setObjectName(QStringLiteral("CheckBox_ZDYH"));
    CheckBox_CL = new QCheckBox(QStringLiteral("拆零药品"), Panel_Generate);
    CheckBox_CL->setObjectName(QStringLiteral("CheckBox_CL"));
    CheckBox_GQ = new QCheckBox(QStringLiteral("距离过期天数小于"), Panel_Generate);
    CheckBox_GQ->setObjectName(QStringLiteral("CheckBox_GQ"));
    Edit_GQTS = new QLineEdit(Panel_Generate);
    Edit_GQTS->setObjectName(QStringLiteral("Edit_GQTS"));
    CheckBox_ZK = new QCheckBox(QStringLiteral("在库时间天数大于"), Panel_Generate);
    CheckBox_ZK->setObjectName(QStringLiteral("CheckBox_ZK"));
    Edit_ZKTS = new QLineEdit(Panel_Generate);
    Edit_ZKTS->setObjectName(QStringLiteral("Edit_ZKTS"));
    btGenerate = new QPushButton(plan.generateCaption, Panel_Generate);
    btGenerate->setObjectName(QStringLiteral("btGenerate"));
    g->addWidget(new QLabel(QStringLiteral("药品类别："), Panel_Generate));
    g->addWidget(ComboBox_LB, 1);
    for (QWidget *w : std::initializer_list<QWidget *>{CheckBox_ZDYH, CheckBox_CL, CheckBox_GQ, Edit_GQTS, CheckBox_ZK,
                                                       Edit_ZKTS, btGenerate})
        g->addWidget(w);
    // Below the audit row, which the frame puts in row 2.
    FooterLayout()->addWidget(Panel_Generate, 3, 0, 1, FooterLayout()->columnCount());
    connect(btGenerate, &QPushButton::clicked, this, [this] { RunGuarded(this, [this] { btGenerateClick(); }); });

    m_categories.SetSQL(QStringLiteral("select * from BM_YPLB where QY_FLAG=? order by BM"));
    m_categories.SetParams({QStringLiteral("T")});
    IndentTreeList(m_categories, QStringLiteral("ALL"));
    for (m_categories.First(); !m_categories.Eof(); m_categories.Next()) {
        const QString code = m_categories.FieldByName(QStringLiteral("BM")).AsString();
        const QString name = m_categories.FieldByName(QStringLiteral("MC")).AsString();
        // With codes an entry reads like "01 name" and the name loses its indent; without them the
        // indented name shows the tree. The code is also the item's data, which Criteria reads, so
        // the label can change freely.
        ComboBox_LB->addItem(plan.categoryCodes && code != QLatin1String("%") ? code + QLatin1Char(' ') + name.trimmed()
                                                                              : name,
                             code);
    }
    // findData gives -1 when there is no "%" entry; the first one is chosen then.
    ComboBox_LB->setCurrentIndex(std::max(0, ComboBox_LB->findData(QStringLiteral("%"))));
    // Used by DrugRefused to leave hidden drugs out for a drug entered by hand. Generation leaves
    // them out in any case.
    m_restricted = CheckSpecialRight(nullptr, QStringLiteral("SEE_ALL_YP"));

    QList<LineColumn> columns{{"NB", "序号", 40, false, true},        {"YPBM", "药品编码", 90, true, true},
                              {"YPMC", "药品名称", 140, false, true}, {"YPGG", "规格", 90, false, true},
                              {"JXMC", "剂型", 60, false, true}};
    if (plan.origin)
        columns << LineColumn{"CDMC", "产地", 80, true, true};
    columns << LineColumn{"SCCJ", "生产厂家", 120, false, true} << LineColumn{"PZWH", "批准文号", 110, true, true}
            << LineColumn{"SCPH", "生产批号", 80, false, true} << LineColumn{"SCRQ", "生产日期", 80, false, true}
            << LineColumn{"RKRQ", "入库日期", 80, false, true} << LineColumn{"YXQZ", "有效期至", 80, false, true}
            << LineColumn{"JLDW", "单位", 40, false, true};
    for (const LineColumn &c : columns)
        AddLineColumn(QLatin1String(c.field), QString::fromUtf8(c.title), c.width, c.editable);
    FormCreate();

    NavigateRecord(btUp, btDown, m_rows, QString());
    if (m_rows) {
        // A stored plan is opened through the number box: number, tag, then the exit handler.
        // walk() takes the same steps.
        Edit_ID->setText(m_rows->FieldByName(QStringLiteral("ID")).AsString());
        Edit_ID->setProperty("tag", 1);
        Edit_IDExit();
    } else {
        tbADDClick();
    }
}

PlanForm::~PlanForm() = default;

// The host lives on this stack frame, so m_host is set only while it runs and cleared afterwards;
// a later closeEvent then cannot reach a dead host.
void PlanForm::ShowModal()
{
    ModalFormHost host(parentWidget() ? parentWidget()->window() : nullptr, this, m_plan.formClass, QSize(1000, 560));
    m_host = &host;
    ui::runModal(host);
    m_host = nullptr;
    FormClose();
}

void PlanForm::closeEvent(QCloseEvent *event)
{
    // The base decides first. If it ignores the event the host stays open, otherwise finish() ends
    // the modal run.
    TDocumentForm::closeEvent(event);
    // The cast relies on ShowModal having stored a ModalFormHost.
    if (event->isAccepted() && m_host)
        static_cast<ModalFormHost *>(m_host)->finish();
}

// The section is the plan's own, so the two kinds remember separate day counts. Without an entry
// they start at 30 and 90.
void PlanForm::ReadSettings()
{
    ini::IniFile &ini = *FormDM->DefaultIni;
    Edit_GQTS->setText(ini.ReadString(m_plan.iniSection, QStringLiteral("GQTS"), QStringLiteral("30")));
    Edit_ZKTS->setText(ini.ReadString(m_plan.iniSection, QStringLiteral("ZKTS"), QStringLiteral("90")));
}

void PlanForm::WriteSettings()
{
    // As typed: a count that is not a number is kept, and generates nothing.
    ini::IniFile &ini = *FormDM->DefaultIni;
    ini.WriteString(m_plan.iniSection, QStringLiteral("GQTS"), Edit_GQTS->text());
    ini.WriteString(m_plan.iniSection, QStringLiteral("ZKTS"), Edit_ZKTS->text());
}

// Wraps the change handler that the base call has just installed, so the base must come first. The
// frame's handler runs before departmentChosen, and both stay silent while a refused department is
// being set back.
void PlanForm::InstallHeaderFieldHandlers()
{
    TDocumentForm::InstallHeaderFieldHandlers();
    if (db::Field *f = SQL_ZB.FindField(QStringLiteral("BMBM"))) {
        // Copied before OnChange is replaced, otherwise the new handler would call itself.
        auto frame = f->OnChange;
        f->OnChange = [this, frame](db::Field &field) {
            if (!m_revertingDepartment && frame)
                frame(field);
            if (!m_revertingDepartment)
                departmentChosen();
        };
    }
}

void PlanForm::DocumentLoaded()
{
    // From here on m_department is the department the loaded lines belong to, which
    // departmentChosen compares with.
    m_department = HeaderText(QStringLiteral("BMBM"));
    if (IsNewDocument() && m_department.isEmpty()) {
        // The operator's department starts the plan: no change of department, so the new plan
        // keeps its first line.
        m_department = Session().OperatorDept;
        // m_department is set before the field, so the change handler finds the two equal and
        // leaves the lines alone.
        SetTextIfDifferent(SQL_ZB, QStringLiteral("BMBM"), m_department);
    }
    // Only a new plan is generated; a stored one, audited or not, keeps the lines it has.
    Panel_Generate->setVisible(IsNewDocument());
    showPosition();
}

void PlanForm::AfterSave(documents::SaveMode)
{
    // Checked again, because saving can end the plan's being new, and with it the right to
    // generate.
    Panel_Generate->setVisible(IsNewDocument());
}

// Keeps lines and department together, as the batches belong to one department's stock. The same
// department again, or a closed header, changes nothing. Lines without a drug are dropped without
// asking; one line with a drug is enough to ask, with No as the default button.
void PlanForm::departmentChosen()
{
    const QString chosen = HeaderText(QStringLiteral("BMBM"));
    if (chosen == m_department || !HeaderOpen())
        return;
    bool drugs = false;
    if (SQL_MX.Active())
        for (SQL_MX.First(); !SQL_MX.Eof() && !drugs; SQL_MX.Next())
            drugs = !LineText(QStringLiteral("YPBM")).isEmpty();
    if (drugs
        && ShowMsgBox(this, QStringLiteral("更换部门将删除全部药品明细，您确信要更换部门吗？"), QStringLiteral("提示："),
                      MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2)
               != IDYES) {
        // The flag keeps the handlers out while the old code is written back, otherwise setting it
        // would run them again.
        m_revertingDepartment = true;
        SetTextIfDifferent(SQL_ZB, QStringLiteral("BMBM"), m_department);
        m_revertingDepartment = false;
        // The frame's handler has already run for the refused department and was skipped on the
        // way back, so the frame is told here, with the old one in the header.
        DepartmentChanged(false);
        RefreshHeaderControls();
        return;
    }
    m_department = chosen;
    if (SQL_MX.Active()) {
        // Line events are off while the rows go, so that no handler reacts to each deletion, and
        // on again afterwards.
        SetLineEvents(false);
        while (!SQL_MX.IsEmpty()) {
            SQL_MX.Last();
            SQL_MX.Delete();
        }
        SetLineEvents(true);
    }
}

// True means stop: the message has been shown and the focus moved to the department combo, if
// there is one.
bool PlanForm::departmentRefused()
{
    if (!CheckSelected(this, HeaderText(QStringLiteral("BMBM")), QStringLiteral("部门")))
        return false;
    if (DBLookupComboboxEh_BM)
        DBLookupComboboxEh_BM->setFocus();
    return true;
}

// Replaces the frame's lookup for typed text only. Barcode and drug code must match exactly, JP
// and the approval number may contain the text: "AB" searches for %AB%, with wildcards typed by
// the user escaped. The left join keeps drugs the department has no stock of, with an empty SL;
// DrugRefused turns them away later. The parameters follow the order of the question marks.
SqlCondition PlanForm::DrugLookupStatement(documents::DrugLookup mode, const QString &text) const
{
    if (mode != documents::DrugLookup::Typed)
        return TDocumentForm::DrugLookupStatement(mode, text);
    const db::Dialect &d = Connection().dialect();
    const QString pattern = QLatin1Char('%') + db::LikeEscaped(text) + QLatin1Char('%');
    return SqlCondition(QStringLiteral("select Y.*,K.SL from BM_YP Y left join (select YPBM,sum(KYSL) as SL from "
                                       "KC_KCDTB where BMBM=? group by YPBM) K on Y.BM=K.YPBM where (Y.TM=? or Y.BM=? or ")
                            + d.likeTest(QStringLiteral("Y.JP")) + QStringLiteral(" or ")
                            + d.likeTest(QStringLiteral("Y.PZWH"))
                            + QStringLiteral(") and Y.QY_FLAG=? order by Y.LB,Y.BM"),
                        {HeaderText(QStringLiteral("BMBM")), text, text, pattern, pattern, QStringLiteral("T")});
}

// Besides answering, this leaves the drug's batches open in m_stock, where FillLineFromDrug reads
// them. The two must run in this order for the same drug.
bool PlanForm::DrugRefused(const db::Dataset &drug)
{
    const SqlCondition q =
        PlanStockStatement(Connection().dialect(), HeaderText(QStringLiteral("BMBM")),
                           SqlCondition(QStringLiteral("Y.BM=?"), {drug.FieldByName(QStringLiteral("BM")).AsString()}),
                           m_restricted);
    m_stock.Close();
    m_stock.SetSQL(q.sql);
    m_stock.SetParams(q.params);
    m_stock.Open();
    if (!m_stock.IsEmpty())
        return false;
    ShowMsgBox(this, kNotInStock, QStringLiteral("提示："), MB_OK | MB_ICONWARNING);
    return true;
}

// Ignores its argument and works from m_stock. A drug with three batches fills the current line
// and two inserted after it. If a line cannot be inserted, the remaining batches are left out.
void PlanForm::FillLineFromDrug(const db::Dataset &)
{
    // Every stock batch of the drug is a line: the first fills the line the drug went into.
    SetLineEvents(false);
    bool first = true;
    for (m_stock.First(); !m_stock.Eof(); m_stock.Next()) {
        if (!first && !InsertLineAfterCurrent())
            break;
        first = false;
        fillLine(m_stock);
    }
    SetLineEvents(true);
}

void PlanForm::fillLine(const db::Dataset &row)
{
    // A line just inserted is already open for writing; only one at rest has to be put into edit
    // first.
    if (SQL_MX.State() == db::DatasetState::Browse)
        SQL_MX.Edit();
    FillStockLine(SQL_MX, row);
}

// The day counts are passed on as typed and read as numbers in StockCriteria, so only a ticked one
// can stop the generation.
PlanCriteria PlanForm::Criteria() const
{
    PlanCriteria c;
    c.department = HeaderText(QStringLiteral("BMBM"));
    c.category = ComboBox_LB->currentData().toString();
    c.keyVarieties = CheckBox_ZDYH->isChecked();
    c.splitDrugs = CheckBox_CL->isChecked();
    c.expiring = CheckBox_GQ->isChecked();
    c.expiringDays = Edit_GQTS->text();
    c.longInStock = CheckBox_ZK->isChecked();
    c.inStockDays = Edit_ZKTS->text();
    return c;
}

// Adds the batches that meet the criteria to the plan. The order of the tests matters: a closed or
// audited plan returns without a word, and the department message appears only when generating is
// possible at all.
void PlanForm::btGenerateClick()
{
    if (!HeaderOpen() || Audited() || departmentRefused())
        return;
    // A line still being edited is stored before the cursor moves and rows are added.
    if (SQL_MX.State() != db::DatasetState::Browse)
        SQL_MX.Post();
    const std::optional<SqlCondition> q = PlanGenerationStatement(Connection().dialect(), m_plan, Criteria());
    if (!q)
        return;
    BusyCursor wait;
    // A dataset of its own, so the batches in m_stock are not replaced.
    db::Dataset rows(&Connection());
    rows.SetSQL(q->sql);
    rows.SetParams(q->params);
    rows.Open();
    // The batches go after the plan's lines.
    if (!LineText(QStringLiteral("YPBM")).isEmpty())
        SQL_MX.Last();
    // Each line is posted as soon as it is filled, before the next row is taken.
    FillLinesFrom(rows, [this](const db::Dataset &row) {
        fillLine(row);
        SQL_MX.Post();
    });
}

void PlanForm::btFormatClick()
{
    OpenPrintFormatSetup(QStringLiteral("GSP"), m_plan.printName, this);
}

// Moves to the previous plan for a negative step, otherwise to the next. A new plan has no rows to
// walk. Unsaved changes of an open, unaudited plan are given up only after a Yes; No is the
// default button.
void PlanForm::walk(int step)
{
    if (!m_rows)
        return;
    if (HeaderOpen() && !Audited() && Engine().hasPendingChanges()
        && ShowMsgBox(this, QStringLiteral("数据还没有保存，您确信要放弃修改吗？"), QStringLiteral("提示："),
                      MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2)
               != IDYES)
        return;
    // Pending changes go before the move, so nothing of the old plan is carried into the one
    // loaded next.
    Engine().cancelChanges();
    NavigateRecord(btUp, btDown, m_rows, step < 0 ? QStringLiteral("P") : QStringLiteral("N"));
    Edit_ID->setText(m_rows->FieldByName(QStringLiteral("ID")).AsString());
    Edit_ID->setProperty("tag", 1);
    Edit_IDExit();
}

void PlanForm::showPosition()
{
    // The empty step stays on the row and only brings btUp and btDown in line with it.
    NavigateRecord(btUp, btDown, m_rows, QString());
}

} // namespace lumora::gsp
