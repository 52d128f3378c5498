/*
 * Describes the adverse reaction report as register data and regroups the frame's one-column entry
 * dialog into pages. AdverseReactionRegister builds the grid columns and one flat, ordered list of
 * entry fields; the list window and the dialog both start from it. The dialog's constructor lets
 * RegisterDialog create the controls, then walks the grid and moves them to new pages, starting a
 * page where a field name matches kPages. Field names and their order in the register therefore
 * decide the layout, and a field added in the wrong place lands on the wrong page. Reading,
 * checking and saving stay with the frame.
 */
#include "gsp/quality/adverse_reactions.h"

#include "platform/ui/messages.h"

#include <QGridLayout>
#include <QLabel>
#include <QTabWidget>
#include <QVBoxLayout>

namespace lumora::gsp {

namespace {

const QString kDay = QStringLiteral("YYYY-MM-DD");

// The items are suggestions: the control is an editable combo, so other wording can be typed as
// well.
EntryField offering(const char *name, const char *label, QStringList items)
{
    EntryField f = Field(name, label, EntryControl::EditableCombo);
    f.items = std::move(items);
    return f;
}

// The literals are UTF-8 bytes, so each goes through fromUtf8; a Latin-1 conversion would garble
// the Chinese text.
QStringList answers(std::initializer_list<const char *> texts)
{
    QStringList out;
    for (const char *t : texts)
        out << QString::fromUtf8(t);
    return out;
}

// The seven fields of one drug tab: KYYP1_YPMC ... KYYP1_YYYY.
QList<EntryField> drugFields(const char *prefix, int n)
{
    // _YPMC has to stay first: the dialog opens a drug's tab at the field with this ending, and a
    // field placed before it would land on the previous tab or page.
    const std::pair<const char *, const char *> fields[] = {
        {"_YPMC", "药品名称："}, {"_TYMC", "通用名称："}, {"_SCCJ", "生产厂家："}, {"_PH", "批    号："},
        {"_YF", "用    法："},   {"_QZSJ", "起止时间："}, {"_YYYY", "用药原因："}};
    QList<EntryField> out;
    // Prefix "KYYP" with n = 2 and "_SCCJ" gives the column KYYP2_SCCJ.
    for (const auto &[suffix, label] : fields)
        out << Field(QLatin1String(prefix) + QString::number(n) + QLatin1String(suffix), QString::fromUtf8(label));
    return out;
}

// The pages of the dialog: a caption and the first field of each, in the order of the fields.
struct Page
{
    const char *caption;
    // Compared, ignoring case, with what follows the first underscore of a control's object name.
    const char *firstField;
};
// Pages are created when their first field is met, so the tab order follows the register's fields.
// The event page must come out third, because the constructor fetches it by index 2 to add the
// event date.
const Page kPages[] = {{"医院信息", "YY_YY"},           {"患者信息", "HZ_XM"},
                       {"不良反应/事件", "BLFY_SJMC"},    {"可疑药品", "KYYP1_YPMC"},
                       {"并用药品", "BYYP1_YPMC"},        {"不良反应/事件的结果", "BLFYJG_JG"},
                       {"对原患疾病的影响", "YHJBYX_YX"}, {"相关报道及评价", "BD_GNBD"},
                       {"不良反应/事件分析", "FY1"}};

} // namespace

RegisterDef AdverseReactionRegister()
{
    RegisterDef r;
    r.formName = QStringLiteral("TFormGSP_YPBLFYBG_List");
    r.caption = QStringLiteral("药品不良反应/事件报告");
    r.table = QStringLiteral("GSP_YPBLFYBG");
    // Listed by when the event happened, not when it was reported.
    r.dateColumn = QStringLiteral("BLFY_FSRQ");
    r.dateLabel = QStringLiteral("发生日期：");
    r.printName = QStringLiteral("YPBLFYBG");
    r.editCaption = QStringLiteral("编辑[&M]");
    // The grid shows a part of the report; the drugs, the outcome and the evaluations appear in
    // the entry dialog alone.
    r.columns = {Column("BMMC", "部门"),      Column("BM_BM", "报告编码"),
                 Column("BM_CD", "程度"),     Column("YY_YY", "医院"),
                 Column("YY_KS", "科室"),     Column("YY_DH", "电话"),
                 Column("YY_BGRQ", "报告日期", db::FieldType::DateTime, kDay),
                 Column("HZ_XM", "患者姓名"), Column("HZ_XB", "性别"),
                 Column("HZ_LXFS", "联系方式"), Column("HZ_GZDW", "工作单位"),
                 Column("BLFY_SJMC", "不良反应/事件名称"), Column("BLFY_SJMS", "事件描述"),
                 Column("CZY", "操作员")};

    const QStringList knowledge = answers({"有", "无", "不详"});
    const QStringList evaluation = answers({"肯定", "很可能", "可能", "可能无关", "待评价", "无法评价"});
    // Built apart from the other fields because it alone carries a default for a new record.
    EntryField sex = offering("HZ_XB", "性    别：", answers({"男", "女"}));
    sex.defaultValue = QStringLiteral("男");
    // What stands before YY_YY stays above the pages; from there on, a field belongs to the page
    // whose first field precedes it.
    QList<EntryField> fields{DepartmentField(),
                             Field("BM_BM", "报告编码："),
                             offering("BM_CD", "程    度：", answers({"一般", "严重"})),
                             Field("YY_YY", "医    院："),
                             Field("YY_KS", "科    室："),
                             Field("YY_DH", "电    话："),
                             Field("YY_BGRQ", "报告日期：", EntryControl::Date),
                             Field("HZ_XM", "姓    名："),
                             sex,
                             Field("HZ_TZ", "体    重："),
                             Field("HZ_CSRQ", "出生日期："),
                             Field("HZ_MZ", "民    族："),
                             Field("HZ_GZDW", "工作单位："),
                             Field("HZ_YHJB", "原患疾病："),
                             offering("HZ_JZS", "家 族 史：", knowledge),
                             offering("HZ_JWS", "既 往 史：", knowledge),
                             Field("HZ_BLH", "病 历 号："),
                             Field("HZ_LXFS", "联系方式："),
                             Field("BLFY_SJMC", "事件名称："),
                             Field("BLFY_SJMS", "事件描述：", EntryControl::Memo),
                             Field("BLFY_QT", "其    它：", EntryControl::Memo),
                             Field("BLFY_BGR", "报 告 人："),
                             offering("BLFY_BGRZY", "报告人职业：", answers({"医生", "医师", "护士", "其他"}))};
    // Two prefixes, three drugs and seven fields make 42 fields, the three suspected drugs before
    // the three concomitant ones. Each prefix must stay together, since its first drug opens the
    // page and the next two add tabs to it.
    for (const char *prefix : {"KYYP", "BYYP"})
        for (int n = 1; n <= 3; ++n)
            fields << drugFields(prefix, n);
    fields << offering("BLFYJG_JG", "结    果：", answers({"治愈", "好转", "有后遗症", "死亡"}))
           << Field("BLFYJG_HYZBX", "后遗症表现：") << Field("BLFYJG_ZJSY", "直接死因：")
           << Field("BLFYJG_SWSJ", "死亡时间：")
           << offering("YHJBYX_YX", "影    响：", answers({"不明显", "病程延长", "病情加重", "导致后遗症", "导致死亡"}))
           << Field("YHJBYX_HYZBX", "后遗症表现：") << offering("BD_GNBD", "国内报道：", knowledge)
           << offering("BD_GWBD", "国外报道：", knowledge) << offering("BD_SJPJ", "省级评价：", evaluation)
           << Field("BD_SJPJ_PJR", "评 价 人：") << offering("BD_GJPJ", "国家评价：", evaluation)
           << Field("BD_GJPJ_PJR", "评 价 人：")
           << offering("FY1", "用药与不良反应/事件的出现有无合理的时间关系：", answers({"有", "无"}))
           << offering("FY2", "反应是否符合该药已知的不良反应类型：", knowledge)
           << offering("FY3", "停药或减量后,反应事件是否消失或减轻：", answers({"有", "无", "不详", "未停药或未减药"}))
           << offering("FY4", "再次使用可疑药品后是否再次出现同样反应/事件：", answers({"有", "无"}))
           << offering("FY5", "是否可用并用药的作用等影响来解释：", answers({"有", "无"}));
    // The department and the report code are the fields that must be filled; the rest of the form
    // may be saved blank.
    r.entry = {.className = QStringLiteral("TFormGSP_YPBLFYBG_Add"),
               .caption = QStringLiteral("药品不良反应/事件报告"),
               .dateLabel = QStringLiteral("发生日期："),
               .fields = fields,
               .required = {QStringLiteral("BMBM"), QStringLiteral("BM_BM")}};
    return r;
}

TFormGSP_YPBLFYBG_Add::TFormGSP_YPBLFYBG_Add(QWidget *owner, db::Dataset *rows)
    : RegisterDialog(owner, AdverseReactionRegister(), rows)
{
    // The frame lays every field out in one column; the form's groups go on pages of their own
    // and each drug on a tab, leaving the department, report number and severity on top.
    QGridLayout *fields = FieldsGrid();
    // The controls are moved, not created again, so the pointers the frame keeps for Control()
    // stay valid.
    m_groups = new QTabWidget(this);
    m_groups->setObjectName(QStringLiteral("PageControl_Groups"));
    // The cast is unchecked and relies on the frame's outer layout being a QVBoxLayout. Stretch 1
    // lets the pages take the spare height.
    static_cast<QVBoxLayout *>(layout())->insertWidget(1, m_groups, 1);
    const auto page = [](QTabWidget *tabs, const QString &caption) {
        auto *widget = new QWidget(tabs);
        auto *grid = new QGridLayout(widget);
        tabs->addTab(widget, caption);
        return grid;
    };
    // This page gets a box layout around an inner tab widget, not a grid; the stretch loop at the
    // end tells the two apart by that.
    const auto drugTabs = [&](const char *caption) {
        auto *widget = new QWidget(m_groups);
        auto *box = new QVBoxLayout(widget);
        auto *tabs = new QTabWidget(widget);
        box->addWidget(tabs);
        m_groups->addTab(widget, QString::fromUtf8(caption));
        return tabs;
    };
    // Walk the frame's rows in order, moving each label and control from the first grouped field on.
    QGridLayout *target = nullptr;
    // Set while the walk is inside a set of drugs, null on the plain pages.
    QTabWidget *drugs = nullptr;
    int targetRow = 0;
    // Taken once: removing widgets does not shrink a QGridLayout, so row numbers stay valid during
    // the walk.
    const int rowCount = fields->rowCount();
    for (int row = 0; row < rowCount; ++row) {
        QLayoutItem *labelItem = fields->itemAtPosition(row, 0);
        QLayoutItem *controlItem = fields->itemAtPosition(row, 1);
        // A row is moved only if it has a label item in column 0 and a widget in column 1; a
        // nested layout has no widget and is left where it is.
        if (!labelItem || !controlItem || !controlItem->widget())
            continue;
        QWidget *control = controlItem->widget();
        // Drops the part before the first underscore: a name of the form X_KYYP1_YPMC gives
        // KYYP1_YPMC.
        const QString field = control->objectName().section(QLatin1Char('_'), 1, -1);
        for (const Page &p : kPages) {
            if (field.compare(QLatin1String(p.firstField), Qt::CaseInsensitive) != 0)
                continue;
            // A new page ends the drug set before it. For KYYP1_YPMC the set is created here and
            // the block after the loop opens its first tab in the same pass.
            drugs = nullptr;
            if (field.startsWith(QStringLiteral("KYYP"))) {
                drugs = m_suspected = drugTabs(p.caption);
            } else if (field.startsWith(QStringLiteral("BYYP"))) {
                drugs = m_concomitant = drugTabs(p.caption);
            } else {
                target = page(m_groups, QString::fromUtf8(p.caption));
                targetRow = 0;
            }
        }
        // Each drug's first field opens its tab.
        if (drugs && field.endsWith(QStringLiteral("_YPMC"))) {
            // KYYP2_YPMC gives the prefix KYYP2, whose last character numbers the tab 可疑药品2. One
            // character is taken, so the numbering holds up to nine drugs.
            const QString prefix = field.left(field.indexOf(QLatin1Char('_')));
            target = page(drugs, prefix.startsWith(QStringLiteral("KYYP")) ? QStringLiteral("可疑药品") + prefix.right(1)
                                                                           : QStringLiteral("并用药品") + prefix.right(1));
            targetRow = 0;
        }
        // Still null for the fields before the first page, which therefore stay in the frame's
        // grid.
        if (!target)
            continue;
        QWidget *label = labelItem->widget();
        fields->removeWidget(label);
        fields->removeWidget(control);
        // Adding a widget to the page's grid also makes the page its parent, so it shows and hides
        // with the tab.
        target->addWidget(label, targetRow, 0);
        target->addWidget(control, targetRow++, 1);
    }
    // The event date the frame placed beside the department belongs with the event.
    if (QWidget *eventDate = Control(QStringLiteral("BLFY_FSRQ"))) {
        int index = fields->indexOf(eventDate);
        int row = 0, column = 0, rowSpan = 0, columnSpan = 0;
        // indexOf gives -1 when the date is not directly in this grid; it then stays where it is.
        if (index >= 0) {
            fields->getItemPosition(index, &row, &column, &rowSpan, &columnSpan);
            QWidget *label = fields->itemAtPosition(row, 0)->widget();
            fields->removeWidget(label);
            fields->removeWidget(eventDate);
            auto *events = static_cast<QGridLayout *>(m_groups->widget(2)->layout());
            // Adding the label creates a new row, so the count has grown by one when the date is
            // added: with five rows the label goes to row 5, the count becomes 6, and 6 - 1 puts
            // the date in row 5 too.
            events->addWidget(label, events->rowCount(), 0);
            events->addWidget(eventDate, events->rowCount() - 1, 1);
        }
    }
    // The stretch goes to an empty row below the last one and keeps the fields together at the
    // top. The two drug pages have box layouts, so the cast gives null and they are skipped.
    for (int i = 0; i < m_groups->count(); ++i)
        if (auto *grid = qobject_cast<QGridLayout *>(m_groups->widget(i)->layout()))
            grid->setRowStretch(grid->rowCount(), 1);
}

QTabWidget *TFormGSP_YPBLFYBG_Add::DrugTabs(const QString &prefix) const
{
    // The comparison is exact and case-sensitive; whatever is not "KYYP" gets the concomitant
    // tabs.
    return prefix == QLatin1String("KYYP") ? m_suspected : m_concomitant;
}

void TFormGSP_YPBLFYBG_List::runEntry(db::Dataset *rows)
{
    // Without `rows` the dialog enters a new report. It lives on the stack and is gone when the
    // modal run ends.
    TFormGSP_YPBLFYBG_Add dialog(this, rows);
    ui::runModal(dialog);
}

} // namespace lumora::gsp
