/*
 * Keeps the list of drugs declared for key maintenance in each department, and the dialog for the
 * GSP reminder settings. KeyVarietyRegister describes the list and its entry dialog, with
 * offerKeepers hooked in to fill the name boxes. GenerateKeyVarieties declares drugs in bulk from
 * the drug file; the list's button checks the department, asks, calls it and then refreshes. The
 * settings dialog reads its boxes from the ini section when built and writes them back on OK after
 * the day fields have passed their check.
 */
#include "gsp/quality/key_varieties.h"

#include "core/dm.h"
#include "core/lists/lookups.h"
#include "core/lists/period_panel.h"
#include "core/session/checks.h"
#include "core/session/errors.h"
#include "core/session/gsp_reminders.h"
#include "platform/db/error.h"
#include "platform/ini/ini_file.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace lumora::gsp {

using namespace core;

namespace {

// The keepers of the record's department are offered as its maintainer and reviewer; any name
// may still be typed.
void offerKeepers(RegisterDialog &dialog)
{
    // A local dataset is enough, because the names are copied out before the function returns.
    db::Dataset employees(&MainDb());
    OpenEmployeeList(employees, dialog.Record().FieldByName(QStringLiteral("BMBM")).AsString(), QStringLiteral("库管岗"),
                     QString());
    QStringList names;
    for (employees.First(); !employees.Eof(); employees.Next())
        names << employees.FieldByName(QStringLiteral("MC")).AsString();
    for (const char *name : {"YHR", "SHR"}) {
        // A dialog without one of these boxes, or with another control in its place, is passed
        // over.
        auto *combo = qobject_cast<QComboBox *>(dialog.Control(QLatin1String(name)));
        if (!combo)
            continue;
        // Clearing and refilling change the box's text; with signals blocked, those passing values
        // do not reach whatever listens to the box.
        const QSignalBlocker quiet(combo);
        combo->clear();
        combo->addItems(names);
        // Qt selects the first item added to an empty combo, so without this line the box would
        // show the first keeper instead of the record's own name.
        combo->setCurrentText(dialog.Record().FieldByName(QLatin1String(name)).AsString());
    }
}

} // namespace

RegisterDef KeyVarietyRegister()
{
    RegisterDef r;
    r.formName = QStringLiteral("TFormGSP_ZDYHPZ_List");
    r.caption = QStringLiteral("重点养护品种");
    r.table = QStringLiteral("GSP_ZDYHPZ");
    r.dateColumn = QStringLiteral("QDRQ");
    r.dateLabel = QStringLiteral("确定日期：");
    // PZWH and CCTJ are read from the drug through this join. They are not stored with the
    // declaration, so the list shows the drug's present values.
    r.joined = {.table = QStringLiteral("BM_YP"), .on = QStringLiteral("Z.YPBM=Y.BM"),
                .columns = {QStringLiteral("PZWH"), QStringLiteral("CCTJ")}};
    r.conditionCode = QStringLiteral("GSP_BM_YP");
    r.printName = QStringLiteral("ZDYHPZ");
    r.sort = QStringLiteral("order by Z.ID");
    r.editCaption = QStringLiteral("编辑[&M]");
    const QString day = QStringLiteral("YYYY-MM-DD");
    r.columns = {Column("BMMC", "部门"),     forms::ListColumn{.field = QStringLiteral("YPBM")},
                 Column("YPMC", "药品名称"), Column("TYMC", "通用名称"),
                 Column("YPGG", "规格"),     Column("JXMC", "剂型"),
                 Column("CDMC", "产地"),     Column("SCCJ", "生产企业"),
                 Column("PZWH", "批准文号"), Column("CCTJ", "存储条件"),
                 Column("YXQX", "有效期限"), Column("QDRQ", "确定日期", db::FieldType::DateTime, day),
                 Column("QDLY", "确定理由"), Column("YHZD", "养护重点"),
                 Column("YHR", "养护人"),    Column("SHR", "审核人"),
                 Column("BZ", "备注"),       Column("CZY", "操作员")};

    EntryField drug = Field("YPBM", "药品编码：", EntryControl::Drug);
    drug.drug.columns = TypedCode | TypedBarcode | TypedInitials | TypedName | TypedApproval;
    // Choosing a drug fills the record's description from the shared copy list.
    drug.drug.copies = DrugDescriptionCopies();
    EntryField departmentName = Field("BMMC", "部门名称：");
    // The name is for display beside the department code, which is the field the operator chooses.
    departmentName.readOnly = true;
    EntryField reason = Field("QDLY", "确定理由：", EntryControl::EditableCombo);
    // Suggestions, not a closed list: the box is editable and another reason may be typed.
    reason.items = {QStringLiteral("拆零药品"), QStringLiteral("易变质药品"), QStringLiteral("近效期药品"),
                    QStringLiteral("摆放时间较长的药品"), QStringLiteral("中药饮片")};
    r.entry = {.className = QStringLiteral("TFormGSP_ZDYHPZ_Add"),
               .caption = QStringLiteral("重点养护品种"),
               .dateLabel = QStringLiteral("确定日期："),
               .fields = {drug, Field("TYMC", "通用名称："), Field("YPMC", "药品名称："),
                          DepartmentField(), departmentName,
                          Field("YPGG", "规    格："), Field("CDMC", "产    地："), Field("BZ", "备    注："),
                          Field("YHZD", "养护重点："), Field("JXMC", "剂    型："), Field("YXQX", "有效期限："),
                          reason, Field("YHR", "养 护 人：", EntryControl::EditableCombo),
                          Field("SHR", "审 核 人：", EntryControl::EditableCombo), Field("SCCJ", "生产企业：")},
               .required = {QStringLiteral("BMBM"), QStringLiteral("YPBM"), QStringLiteral("YPMC"), QStringLiteral("QDLY"),
                            QStringLiteral("YHZD")},
               .shown = offerKeepers};
    return r;
}

int GenerateKeyVarieties(const QString &department, const QString &departmentName)
{
    db::Connection &c = MainDb();
    // Declared for the department or any of its sections already: skipped.
    const SqlCondition declared = TypedPrefixCondition(c.dialect(), QStringLiteral("BMBM"), department);
    db::Dataset drugs(&c);
    drugs.SetSQL(QStringLiteral("select * from BM_YP Y where BYFS=? and not exists(select 1 from GSP_ZDYHPZ where "
                                "YPBM=Y.BM and ")
                 + declared.sql + QStringLiteral(") order by Y.BM"));
    // The values follow the order of the placeholders: BYFS stands first in the statement, the
    // department condition inside the subquery comes after it.
    drugs.SetParams(QVariantList{QStringLiteral("重点养护")} + declared.params);
    drugs.Open();
    const QString who = Session().OperatorName;
    // A null QTime makes the moment midnight, so the declaration carries the business date with no
    // time of day.
    const QDateTime today(BusinessDate(), QTime());
    const QString insert = QStringLiteral(
        "insert into GSP_ZDYHPZ(BMBM,BMMC,YPBM,YPMC,TYMC,YPGG,JXMC,CDMC,SCCJ,YXQX,QDRQ,YHR,SHR,CZY) "
        "values(?,?,?,?,?,?,?,?,?,?,?,?,?,?)");
    int written = 0;
    // One transaction spans the whole loop and is committed after the last row, so an insert that
    // throws leaves before the commit and no partial set is committed.
    db::Transaction tx(c);
    for (drugs.First(); !drugs.Eof(); drugs.Next()) {
        // Passes the field's value as it is instead of as text, so an empty column of the drug is
        // not turned into a string on the way.
        const auto text = [&drugs](const char *name) { return drugs.FieldByName(QLatin1String(name)).Value(); };
        // The operator is written three times: as maintainer YHR, as reviewer SHR and as operator
        // CZY.
        c.execute(insert, {department, departmentName, text("BM"), text("MC"), text("TYMC"), text("GG"), text("JXMC"),
                           text("CDMC"), text("SCCJ"), text("YXQX"), today, who, who, who});
        ++written;
    }
    tx.commit();
    // Zero when no drug is left to declare, so a second run straight after the first normally adds
    // nothing.
    return written;
}

// ---- the list --------------------------------------------------------------------------------

TFormGSP_ZDYHPZ_List::TFormGSP_ZDYHPZ_List(QWidget *owner) : RegisterWindow(owner, KeyVarietyRegister())
{
    // The base has already built the panel and the search button, so the new button can be placed
    // beside them.
    m_generate = new QPushButton(QStringLiteral("自动生成重点养护品种"), Panel());
    m_generate->setObjectName(QStringLiteral("btGenerate"));
    m_generate->setAutoDefault(false);
    // Inserting at the search button's own index puts the new one directly before it.
    PanelRow()->insertWidget(PanelRow()->indexOf(SearchButton()), m_generate);
    connect(m_generate, &QPushButton::clicked, this, [this] { RunGuarded(this, [this] { btGenerateClick(); }); });
}

void TFormGSP_ZDYHPZ_List::btGenerateClick()
{
    // Without a department box the code is empty and falls into the same refusal as "%", the entry
    // for all departments. Rows are written for one department, so a single one has to be chosen.
    const QString department = DepartmentBox() ? DepartmentBox()->currentData().toString() : QString();
    if (department.isEmpty() || department == QLatin1String("%")) {
        ShowMsgBox(this, QStringLiteral("请先选择具体的[部门]！"), QStringLiteral("提示："), MB_OK | MB_ICONWARNING);
        return;
    }
    // The No button is the default, so pressing Enter at once generates nothing.
    if (ShowMsgBox(this, QStringLiteral("您确信要根据药品资料中设置的【养护类型】自动生成重点养护品种吗?"),
                   QStringLiteral("提示："), MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2)
        != IDYES)
        return;
    // The name is stored beside the code in each generated row; a code that is not found gives an
    // empty name.
    const QString name = Departments().Lookup(QStringLiteral("BM"), {department}, QStringLiteral("MZ")).toString();
    // A database error is shown here with the driver's own text and skips the refresh and the
    // success message; other exceptions pass on to RunGuarded.
    try {
        GenerateKeyVarieties(department, name);
    } catch (const db::DbError &e) {
        ShowMsgBox(this, e.driverText(), QStringLiteral("提示："), MB_OK | MB_ICONWARNING);
        return;
    }
    // Searches again first, so the new rows are already in the list when the success message
    // appears.
    tbHZClick();
    ShowMsgBox(this, QStringLiteral("生成成功！"), QStringLiteral("提示："), MB_OK | MB_ICONINFORMATION);
}

// ---- the reminder settings -------------------------------------------------------------------

TFormGSP_Conifg::TFormGSP_Conifg(QWidget *owner) : QDialog(owner)
{
    using namespace gsp_reminders;
    setObjectName(QStringLiteral("TFormGSP_Conifg"));
    setWindowTitle(QStringLiteral("GSP提醒设置"));
    setModal(true);
    // Without the data module or its ini the dialog still opens: the flags are unticked and the
    // days show their defaults.
    const ini::IniFile *ini = FormDM ? FormDM->DefaultIni.get() : nullptr;
    const QString section = QLatin1String(kSection);
    // The ini key doubles as object name and as key in m_flags, so Flag() finds the box and
    // btOKClick writes it back without a second table. The box spans all three grid columns.
    const auto flag = [&](QGridLayout *grid, int row, const char *key, const QString &caption) {
        auto *box = new QCheckBox(caption, this);
        box->setObjectName(QLatin1String(key));
        box->setChecked(ini && ini->ReadBool(section, QLatin1String(key), false));
        grid->addWidget(box, row, 0, 1, 3);
        m_flags.insert(QLatin1String(key), box);
        return box;
    };
    // One row of three: the tick box, the day and the text after it. The flag and the day have
    // separate ini keys; `name` is what the check calls the day in its message.
    const auto monthly = [&](QGridLayout *grid, int row, const MonthlyReminder &r, const char *text, const char *name) {
        auto *box = new QCheckBox(QStringLiteral("每月"), this);
        box->setObjectName(QLatin1String(r.flag));
        box->setChecked(ini && ini->ReadBool(section, QLatin1String(r.flag), false));
        auto *day = new QLineEdit(this);
        day->setObjectName(QLatin1String(r.dayKey));
        day->setMaximumWidth(50);
        day->setText(ini ? ini->ReadString(section, QLatin1String(r.dayKey), QLatin1String(r.defaultDay))
                         : QLatin1String(r.defaultDay));
        grid->addWidget(box, row, 0);
        grid->addWidget(day, row, 1);
        grid->addWidget(new QLabel(QString::fromUtf8(text), this), row, 2);
        m_flags.insert(QLatin1String(r.flag), box);
        m_days.insert(QLatin1String(r.dayKey), day);
        // A QHash has no fixed order, so this list keeps the rows' order for the check and for the
        // writing.
        m_dayOrder << QLatin1String(r.dayKey);
        m_dayNames.insert(QLatin1String(r.dayKey), QString::fromUtf8(name));
    };

    auto *layout = new QVBoxLayout(this);
    auto *repair = new QGroupBox(QStringLiteral("养护提醒"), this);
    auto *repairGrid = new QGridLayout(repair);
    monthly(repairGrid, 0, kRepairPlan, "号提醒制作养护计划", "养护计划制作日期");
    monthly(repairGrid, 1, kRepair, "号提醒进行药品养护(执行养护计划)", "养护计划执行日期");
    flag(repairGrid, 2, kRepairCommon, QStringLiteral("每天提醒距上次养护日期>=30天的常规药品"));
    flag(repairGrid, 3, kRepairImportant, QStringLiteral("每天提醒距上次养护日期>=15天的重点养护药品"));
    layout->addWidget(repair);
    auto *check = new QGroupBox(QStringLiteral("陈列药品检查提醒"), this);
    auto *checkGrid = new QGridLayout(check);
    monthly(checkGrid, 0, kCheckPlan, "号提醒制作陈列药品检查计划", "陈列药品检查计划制作日期");
    monthly(checkGrid, 1, kCheck, "号提醒进行陈列药品检查(执行陈列药品检查计划)", "陈列药品检查计划执行日期");
    layout->addWidget(check);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *ok = new QPushButton(QStringLiteral("确定(&O)"), this);
    ok->setObjectName(QStringLiteral("btOK"));
    auto *cancel = new QPushButton(QStringLiteral("取消(&C)"), this);
    cancel->setObjectName(QStringLiteral("btCancel"));
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
    connect(ok, &QPushButton::clicked, this, [this] { RunGuarded(this, [this] { btOKClick(); }); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

// An unknown key gives null, since QHash::value returns a default-constructed pointer; Day() does
// the same.
QCheckBox *TFormGSP_Conifg::Flag(const QString &key) const
{
    return m_flags.value(key);
}

QLineEdit *TFormGSP_Conifg::Day(const QString &key) const
{
    return m_days.value(key);
}

bool TFormGSP_Conifg::btOKClick()
{
    // Checks all days before anything is written and stops at the first bad one in display order,
    // with the focus on it. A day is checked even when its own box is unticked.
    for (const QString &key : m_dayOrder) {
        if (!IsValidInteger(this, m_days.value(key)->text(), m_dayNames.value(key))) {
            m_days.value(key)->setFocus();
            return false;
        }
    }
    if (FormDM && FormDM->DefaultIni) {
        ini::IniFile &ini = *FormDM->DefaultIni;
        const QString section = QLatin1String(gsp_reminders::kSection);
        // m_flags holds the monthly boxes as well as the daily ones, so this one loop writes them
        // all.
        for (auto it = m_flags.cbegin(); it != m_flags.cend(); ++it)
            ini.WriteBool(section, it.key(), it.value()->isChecked());
        for (const QString &key : m_dayOrder)
            ini.WriteString(section, key, m_days.value(key)->text());
    }
    accept();
    return true;
}

} // namespace lumora::gsp
