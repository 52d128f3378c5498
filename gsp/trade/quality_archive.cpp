/*
 * Shows and edits one drug's quality file, and lists the drugs that have one. The dialog turns a
 * typed, picked or given code into one BM_YP row, loads that row, its GSP_ZLDA row and its YSD_MX
 * lines into three datasets with cached updates, and copies the first two to and from the controls
 * through the table kFields. A save takes the control texts back into the datasets, checks the
 * required ones, posts, applies and commits. The list opens the dialog modally, then searches
 * again and reapplies its quick filter, since the rows may have changed meanwhile.
 */
#include "gsp/trade/quality_archive.h"

#include "core/session/data_module.h"
#include "core/lists/grid_layout.h"
#include "core/lists/lookups.h"
#include "core/lists/typed_lookups.h"
#include "core/pickers/drug_pickers.h"
#include "core/pickers/picker.h"
#include "core/session/checks.h"
#include "core/session/messages.h"
#include "core/session/session.h"
#include "core/session/texts.h"
#include "platform/db/dataset_model.h"
#include "platform/db/error.h"
#include "platform/ui/messages.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QSqlQuery>
#include <QTableView>
#include <QVBoxLayout>

#include <utility>

namespace lumora::gsp {

namespace {

const QString kPrompt = QStringLiteral("提示：");

// Drives the whole form: the constructor builds a control per entry, showAll() and takeAll() walk
// the entries, and the flag picks the dataset. A new entry needs a column of that name in the
// flagged table, because FieldByName() is called with it.
struct ArchiveField
{
    const char *column;
    const char *label;
    bool drug; // a BM_YP column, else GSP_ZLDA's
};

// The dialog's fields in their order.
const ArchiveField kFields[] = {
    {"MC", "药品名称", true},          {"TYMC", "通用名称", true},        {"GG", "规    格", true},
    {"JXMC", "剂    型", true},        {"YXQX", "有 效 期", true},        {"PZWH", "批准文号", true},
    {"SCCJ", "生产企业", true},        {"CCTJ", "储存条件", true},        {"GHSMC", "供货企业", true},
    {"JDYYMD", "建档原因及目的", false}, {"PZLB", "品种类别", false},     {"ZLBZ", "质量标准", false},
    {"GMPZH", "GMP证书号", false},     {"GSPZH", "GSP证书号", false},     {"XKZH", "药品生产(经营)许可证号", false},
    {"XKZXQ", "许可期限", false},      {"YYZZH", "营业执照号", false},    {"SYQYSHBH", "首营企业审核表号", false},
    {"SYQYSHRQ", "审核日期", false},   {"SDKCRY", "实地考察人员", false}, {"SYPZSPBH", "首营品种审批表号", false},
    {"SYPZSPRQ", "审批日期", false},   {"SPJHRY", "首批进货人员", false}, {"SCQYDH", "生产企业联系电话", false},
    {"SCQYCZ", "传    真", false},     {"SCQYEMAIL", "E_mail", false},
    {"GFQK", "药品包装、标签和说明书规范情况", false},
};

// Checked at save in this order: column, the name the message gives.
const std::pair<const char *, const char *> kRequired[] = {
    {"MC", "药品名称"}, {"TYMC", "通用名称"}, {"GG", "规格"},           {"JXMC", "剂型"},         {"PZWH", "批准文号"},
    {"CCTJ", "储存条件"}, {"SCCJ", "生产企业"}, {"GMPZH", "GMP证书号"}, {"GSPZH", "GSP证书号"},
};

// The acceptance-line columns the archive edits; the others are shown only.
const QStringList kQualityColumns{QStringLiteral("ZLZK"), QStringLiteral("YYFX"), QStringLiteral("CLCS"),
                                  QStringLiteral("BZ")};

// Exact, case-sensitive search that show() and take() use to choose between m_drug and m_archive:
// "MC" leads to m_drug, "PZLB" to m_archive. A name outside kFields counts as an archive column.
bool isDrugColumn(const QString &column)
{
    for (const ArchiveField &f : kFields)
        if (column == QLatin1String(f.column))
            return f.drug;
    return false;
}

// Covers both kinds of unsaved work: changes posted to the cache but not yet applied, and a row
// still being edited or inserted. Active() comes first, so a closed dataset counts as unchanged
// without being asked further.
bool editing(db::Dataset &rows)
{
    return rows.Active() && (rows.UpdatesPending() || rows.State() != db::DatasetState::Browse);
}

} // namespace

TFormGSP_ZLDA_Add::TFormGSP_ZLDA_Add(QWidget *owner, const QString &drugCode)
    : QDialog(owner), m_drug(&core::MainDb()), m_archive(&core::MainDb()), m_lines(&core::MainDb())
{
    setObjectName(QStringLiteral("FormGSP_ZLDA_Add"));
    setWindowTitle(QStringLiteral("药品质量档案表"));
    for (db::Dataset *rows : {&m_drug, &m_archive, &m_lines}) {
        // Posted changes wait in memory until ApplyUpdates(), which lets btSaveClick() send those
        // of all three tables together.
        rows->SetCachedUpdates(true);
        // Only the columns changed here are written, and only while they hold what was read.
        rows->SetCheckReadValues(true);
    }

    auto *layout = new QVBoxLayout(this);
    auto *grid = new QGridLayout;
    layout->addLayout(grid);
    m_code = new QLineEdit(this);
    m_code->setObjectName(QStringLiteral("Edit_YPBM"));
    m_choice = new QPushButton(QStringLiteral("..."), this);
    // Push buttons inside a QDialog are auto-default unless told otherwise, and Enter in the code
    // box could then click this one instead of just finishing the input.
    m_choice->setAutoDefault(false);
    grid->addWidget(new QLabel(QStringLiteral("药品编码"), this), 0, 0);
    grid->addWidget(m_code, 0, 1);
    grid->addWidget(m_choice, 0, 2);
    // Slot 0, the left half of the first grid row, already holds the drug code, so the fields
    // start at slot 1.
    int at = 1;
    for (const ArchiveField &f : kFields) {
        const QString column = QLatin1String(f.column);
        QWidget *control = nullptr;
        if (column == QLatin1String("CCTJ")) {
            auto *combo = new QComboBox(this);
            // Being editable, the combo can also show and return a stored text that is not among
            // the four choices.
            combo->setEditable(true);
            combo->addItems({QStringLiteral("常温"), QStringLiteral("阴凉"), QStringLiteral("冷藏"), QStringLiteral("冷冻")});
            control = combo;
        } else {
            control = new QLineEdit(this);
        }
        control->setObjectName(QStringLiteral("Edit_") + column);
        // The keys are the upper-case names of kFields; Control() upper-cases its argument to
        // match them.
        m_controls.insert(column, control);
        // Two fields share a grid row, three grid columns to each half. Slot 1 gives row 0, pair
        // 1: label in column 3, control in column 4. Slot 2 gives row 1, pair 0: label in column
        // 0, control across columns 1 and 2, as wide as the code box with its button.
        const int row = at / 2, pair = at % 2;
        grid->addWidget(new QLabel(QString::fromUtf8(f.label), this), row, pair * 3);
        grid->addWidget(control, row, pair * 3 + 1, 1, pair == 0 ? 2 : 1);
        ++at;
    }

    layout->addWidget(new QLabel(QStringLiteral("进货质量评审情况"), this));
    m_grid = new QTableView(this);
    m_grid->setModel(new db::DatasetModel(&m_lines, m_grid));
    layout->addWidget(m_grid, 1);

    auto *buttons = new QHBoxLayout;
    layout->addLayout(buttons);
    buttons->addStretch();
    m_save = new QPushButton(QStringLiteral("保存[&S]"), this);
    m_delete = new QPushButton(QStringLiteral("删除[&D]"), this);
    m_exit = new QPushButton(QStringLiteral("退出[&E]"), this);
    for (QPushButton *b : {m_save, m_delete, m_exit}) {
        b->setAutoDefault(false);
        buttons->addWidget(b);
    }

    // A keystroke closes the datasets and blanks the fields, so a half-typed code does not stand
    // above another drug's data. The flag tells the next handler that there is something to look
    // up.
    connect(m_code, &QLineEdit::textEdited, this, [this] {
        closeAll();
        m_codeChanged = true;
    });
    // Qt emits this on Enter and on loss of focus, so the flag limits the look-up to newly typed
    // text. It is cleared before LookUp() runs, because a message or picker opened there takes the
    // focus and can bring the signal again.
    connect(m_code, &QLineEdit::editingFinished, this, [this] {
        if (!m_codeChanged || m_code->text().trimmed().isEmpty())
            return;
        m_codeChanged = false;
        core::RunGuarded(this, [this] { LookUp(m_code->text().trimmed(), true); });
    });
    connect(m_choice, &QPushButton::clicked, this, [this] { core::RunGuarded(this, [this] { btChoiceClick(); }); });
    connect(m_save, &QPushButton::clicked, this, [this] { core::RunGuarded(this, [this] { btSaveClick(); }); });
    connect(m_delete, &QPushButton::clicked, this, [this] { core::RunGuarded(this, [this] { btDeleteClick(); }); });
    connect(m_exit, &QPushButton::clicked, this, &TFormGSP_ZLDA_Add::reject);

    // Has to stay last: the look-up ends in showAll(), which needs every control of kFields to be
    // in m_controls.
    if (!drugCode.isEmpty())
        LookUp(drugCode, false);
}

// The closes come before showAll(), because show() gives an empty text for an inactive dataset;
// that is what blanks the controls. The code box keeps its text.
void TFormGSP_ZLDA_Add::closeAll()
{
    m_drug.Close();
    m_archive.Close();
    m_lines.Close();
    showAll();
}

// Searches in a dataset of its own, so the three loaded ones stay untouched when nothing is found
// or the picker ends the look-up. Several matches go to PickDrugRow(), and load() then takes the
// row on which found stands; a single match is taken without asking.
void TFormGSP_ZLDA_Add::LookUp(const QString &text, bool typed)
{
    db::Dataset found(&core::MainDb());
    if (typed) {
        const core::SqlCondition query = core::TypedDrugQuery(
            core::MainDb().dialect(), text,
            core::TypedCode | core::TypedBarcode | core::TypedInitials | core::TypedName | core::TypedApproval, false);
        found.SetSQL(query.sql);
        found.SetParams(query.params);
    } else {
        found.SetSQL(QStringLiteral("select * from BM_YP where BM=? order by LB,BM"));
        found.SetParams({text});
    }
    found.Open();
    if (found.IsEmpty()) {
        // An exact code without a match ends silently. The flag is reset here as well, because
        // LookUp() is public and can run without the handler that clears it.
        if (typed) {
            core::ShowMsgBox(this, QStringLiteral("无符合条件的药品！"), kPrompt, core::MB_OK | core::MB_ICONWARNING);
            m_code->clear();
            m_codeChanged = false;
        }
        return;
    }
    if (found.RecordCount() > 1 && core::PickDrugRow(found))
        return;
    // The code comes from the row found, since the typed text may have been a barcode, initials or
    // a name.
    load(found.FieldByName(QStringLiteral("BM")).AsString());
}

// Opens the datasets for one exact code and prepares a GSP_ZLDA row if there is none. The drug
// must be open before that step, which reads its LB, and showAll() must follow it to show the
// defaults. The appended row leaves m_archive outside the browse state, so editing() reports
// unsaved work for a drug that has no file yet.
void TFormGSP_ZLDA_Add::load(const QString &code)
{
    // Filled by program: textEdited stays silent, so nothing is closed.
    m_code->setText(code);
    m_codeChanged = false;
    m_lines.SetSQL(QStringLiteral("select * from YSD_MX where YPBM=? order by DHRQ,ID,XH"));
    m_lines.SetParams({code});
    m_lines.Open();
    // The fields exist only once the dataset is open. Upper-casing the name makes the test
    // independent of the case in which the database reports its columns.
    for (int i = 0; i < m_lines.FieldCount(); ++i) {
        db::Field &f = m_lines.Fields(i);
        f.SetReadOnly(!kQualityColumns.contains(f.Name().toUpper()));
    }
    // The rows ascend by DHRQ, so the cursor starts on the latest of them.
    m_lines.Last();
    m_drug.SetSQL(QStringLiteral("select * from BM_YP where BM=?"));
    m_drug.SetParams({code});
    m_drug.Open();
    m_archive.SetSQL(QStringLiteral("select * from GSP_ZLDA where YPBM=?"));
    m_archive.SetParams({code});
    m_archive.Open();
    if (m_archive.IsEmpty()) {
        // A new file starts from the drug's category and its first-business approval.
        m_archive.Append();
        m_archive.FieldByName(QStringLiteral("YPBM")).SetAsString(code);
        m_archive.FieldByName(QStringLiteral("PZLB"))
            .SetAsString(core::CodeToName(QStringLiteral("BM_YPLB"), m_drug.FieldByName(QStringLiteral("LB")).Value()));
        db::Dataset approval(&core::MainDb());
        approval.SetSQL(QStringLiteral("select ZD1,ZD3,ZD9 from GSP_FirstMedicine where YPBM=?"));
        approval.SetParams({code});
        approval.Open();
        if (!approval.IsEmpty()) {
            // Empty approval values are skipped, so the category name set above survives an empty
            // ZD3, while a filled ZD3 replaces it.
            for (const auto &[from, to] : {std::pair{"ZD3", "PZLB"}, std::pair{"ZD9", "ZLBZ"}, std::pair{"ZD1", "GMPZH"}}) {
                const QString value = approval.FieldByName(QLatin1String(from)).AsString();
                if (!value.isEmpty())
                    m_archive.FieldByName(QLatin1String(to)).SetAsString(value);
            }
        }
    }
    showAll();
}

// The cast relies on the constructor making nothing but combos and line edits. The column must be
// one of kFields: for another name the hash returns a null pointer, which the last line would use.
QString TFormGSP_ZLDA_Add::text(const QString &column) const
{
    QWidget *control = m_controls.value(column);
    if (auto *combo = qobject_cast<QComboBox *>(control))
        return combo->currentText();
    return static_cast<QLineEdit *>(control)->text();
}

// A closed or empty dataset shows as blank text. The name hides QWidget::show() within this class,
// so showing the window itself has to go through a base type.
void TFormGSP_ZLDA_Add::show(const QString &column)
{
    db::Dataset &rows = isDrugColumn(column) ? m_drug : m_archive;
    const QString value = rows.Active() && !rows.IsEmpty() ? rows.FieldByName(column).AsString() : QString();
    QWidget *control = m_controls.value(column);
    if (auto *combo = qobject_cast<QComboBox *>(control))
        combo->setCurrentText(value);
    else
        static_cast<QLineEdit *>(control)->setText(value);
}

void TFormGSP_ZLDA_Add::showAll()
{
    for (const ArchiveField &f : kFields)
        show(QLatin1String(f.column));
}

// The reverse of show(), skipping a dataset that is closed or empty. Comparing before assigning
// leaves an unchanged row alone, and the question in reject() depends on that.
void TFormGSP_ZLDA_Add::take(const QString &column)
{
    db::Dataset &rows = isDrugColumn(column) ? m_drug : m_archive;
    if (!rows.Active() || rows.IsEmpty())
        return;
    db::Field &field = rows.FieldByName(column);
    const QString value = text(column);
    // An untouched empty column stays null, so only edits are written.
    if (value != field.AsString())
        field.SetAsString(value);
}

void TFormGSP_ZLDA_Add::takeAll()
{
    for (const ArchiveField &f : kFields)
        take(QLatin1String(f.column));
}

// More than a query: typed text lives in the controls until takeAll() moves it, so without that
// step the check would miss it. The gsp:: prefix is needed because this method hides the namespace
// function of the same name.
bool TFormGSP_ZLDA_Add::editing()
{
    takeAll();
    return gsp::editing(m_drug) || gsp::editing(m_archive) || gsp::editing(m_lines);
}

void TFormGSP_ZLDA_Add::btChoiceClick()
{
    QStringList codes;
    if (!core::ChooseDrugs(codes) || codes.isEmpty())
        return;
    // The dialog holds one drug, so the first chosen code is used and the others are ignored;
    // typed is false because it is an exact code.
    LookUp(codes.first(), false);
}

// Returns true only after the commit; the earlier exits return false and leave the dialog open
// with its data.
bool TFormGSP_ZLDA_Add::btSaveClick()
{
    if (m_code->text().trimmed().isEmpty() || !m_drug.Active() || m_drug.IsEmpty())
        return false;
    takeAll();
    // Reads the controls and stops at the first one reported as not filled. With 规格 and 剂型 both
    // blank, the message names 规格, its box gets the focus, and 剂型 is reported at the next attempt.
    for (const auto &[column, label] : kRequired) {
        const QString name = QLatin1String(column);
        if (core::CheckFilled(this, text(name), QString::fromUtf8(label))) {
            m_controls.value(name)->setFocus();
            return false;
        }
    }
    m_archive.FieldByName(QStringLiteral("CZY")).SetAsString(core::Session().OperatorName);
    try {
        // A row still in edit or insert state must be posted first, so that its changes are in the
        // cache that ApplyUpdates() writes.
        for (db::Dataset *rows : {&m_drug, &m_archive, &m_lines})
            if (rows->State() != db::DatasetState::Browse)
                rows->Post();
        db::Transaction tx(core::MainDb());
        m_drug.ApplyUpdates(false);
        m_archive.ApplyUpdates(false);
        m_lines.ApplyUpdates(false);
        tx.commit();
    } catch (const db::DbError &e) {
        core::ShowMsgBoxWithReason(this, core::kSaveFailed, e.driverText(), kPrompt, core::MB_OK | core::MB_ICONWARNING);
        return false;
    }
    // Reached only after the database commit. A failed save skips these calls, so the caches are
    // not told that their changes were written.
    m_drug.CommitUpdates();
    m_archive.CommitUpdates();
    m_lines.CommitUpdates();
    core::ShowMsgBox(this, QStringLiteral("保存成功！"), kPrompt, core::MB_OK | core::MB_ICONINFORMATION);
    return true;
}

// Counts in the table instead of trusting m_archive, which holds an appended row even for a drug
// without a file. The direct statement removes the file without writing the pending edits of the
// drug and its lines.
void TFormGSP_ZLDA_Add::btDeleteClick()
{
    if (!m_archive.Active() || m_archive.IsEmpty())
        return;
    const QString code = m_code->text().trimmed();
    if (core::MainDb().scalar(QStringLiteral("select count(*) from GSP_ZLDA where YPBM=?"), {code}).toInt() == 0)
        return;
    // The second button is the default, so pressing Enter at once answers no.
    if (core::ShowMsgBox(this, QStringLiteral("您确信要删除该表吗?"), kPrompt,
                         core::MB_YESNO | core::MB_ICONQUESTION | core::MB_DEFBUTTON2) != core::IDYES)
        return;
    try {
        db::Transaction tx(core::MainDb());
        core::MainDb().execute(QStringLiteral("delete from GSP_ZLDA where YPBM=?"), {code});
        tx.commit();
    } catch (const db::DbError &e) {
        core::ShowMsgBoxWithReason(this, QStringLiteral("删除失败！"), e.driverText(), kPrompt,
                                   core::MB_OK | core::MB_ICONWARNING);
        return;
    }
    core::ShowMsgBox(this, QStringLiteral("删除成功！"), kPrompt, core::MB_OK | core::MB_ICONINFORMATION);
    // The drug and its lines stay as they are edited; the file starts anew.
    m_archive.Close();
    // Repeats the query that load() set, now without a row, so Append() starts an empty file. The
    // approval values that load() copies are not fetched here.
    m_archive.Open();
    m_archive.Append();
    m_archive.FieldByName(QStringLiteral("YPBM")).SetAsString(code);
    m_archive.FieldByName(QStringLiteral("PZLB"))
        .SetAsString(core::CodeToName(QStringLiteral("BM_YPLB"), m_drug.FieldByName(QStringLiteral("LB")).Value()));
    // Refreshing the drug's controls too would overwrite text typed there but not yet taken into
    // m_drug.
    for (const ArchiveField &f : kFields)
        if (!f.drug)
            show(QLatin1String(f.column));
}

// Qt also calls this for Esc and for the window's close box, so the question covers those ways out
// as well as the exit button.
void TFormGSP_ZLDA_Add::reject()
{
    if (editing()
        && core::ShowMsgBox(this, QStringLiteral("数据没有保存，您确信要退出吗"), QStringLiteral("提示"),
                            core::MB_YESNO | core::MB_ICONQUESTION | core::MB_DEFBUTTON2) != core::IDYES)
        return;
    QDialog::reject();
}

// ---- the list --------------------------------------------------------------------------------

namespace {

forms::ListWindowDef ArchiveListDef()
{
    forms::ListWindowDef def;
    def.formName = QStringLiteral("FormGSP_ZLDA_List");
    def.caption = QStringLiteral("药品质量档案表");
    def.modal = false;
    forms::ListQuery q;
    // The aliases must match the column names below and those that applyQuickFilter() reads; JP is
    // fetched without a caption and serves that filter.
    q.select = QStringLiteral("select Y.BM as YPBM,Y.MC as YPMC,Y.TYMC,Y.GG as YPGG,Y.JXMC,Y.CDMC,Y.SCCJ,Y.PZWH,Y.JLDW,Y.JP "
                              "from GSP_ZLDA Z,BM_YP Y");
    q.joins = QStringLiteral("Z.YPBM=Y.BM");
    // Sub-categories share their parent's code as a prefix.
    q.filters << forms::ListFilter::prefix(QStringLiteral("Y.LB"), QStringLiteral("category"), false);
    q.tail = QStringLiteral("order by Y.BM");
    def.queries << q;
    def.columns = {
        forms::LiteralColumn("YPBM", "药品编码"), forms::LiteralColumn("YPMC", "药品名称"),
        forms::LiteralColumn("TYMC", "通用名称"), forms::LiteralColumn("YPGG", "规格"),
        forms::LiteralColumn("JXMC", "剂型"),     forms::LiteralColumn("CDMC", "产地"),
        forms::LiteralColumn("SCCJ", "生产厂家"), forms::LiteralColumn("PZWH", "批准文号"),
        forms::LiteralColumn("JLDW", "单位"),     forms::LiteralColumn("JP", ""),
    };
    def.tree.shown = true;
    // Must be the same name as in the prefix filter, which receives the chosen node's code through
    // it.
    def.tree.argument = QStringLiteral("category");
    def.tree.rootCaption = QStringLiteral("药品类别");
    def.tree.searchOnSelect = true;
    // Top categories are those whose FL is '*', null or empty. A row with code 01 and name 中药
    // becomes the node "01.中药".
    core::MainDb().read(QStringLiteral("select BM,MC from BM_YPLB where FL='*' or FL is null or FL='' order by BM"), QVariantList{},
                        [&def](QSqlQuery &r) {
                            while (r.next()) {
                                const QString code = r.value(0).toString();
                                def.tree.roots << forms::ListTreeNode{code + QLatin1Char('.') + r.value(1).toString(),
                                                                      code, code};
                            }
                        });
    def.tree.children = QStringLiteral("select BM,MC,BM from BM_YPLB where FL=? order by BM");
    def.print.paper = 9;
    def.print.landscape = true;
    def.print.titleAlignment = 1;
    return def;
}

} // namespace

TFormGSP_ZLDA_List::TFormGSP_ZLDA_List(QWidget *owner) : forms::ListWindow(owner, ArchiveListDef(), {})
{
    m_filter = new QLineEdit(Panel());
    m_filter->setObjectName(QStringLiteral("Edit_Filter"));
    // Taken once, so the label goes in at this place and the box directly after it.
    const int at = PanelRow()->indexOf(SearchButton()) - 1;
    PanelRow()->insertWidget(at, new QLabel(QStringLiteral("过滤(F1)："), Panel()));
    PanelRow()->insertWidget(at + 1, m_filter);
    connect(m_filter, &QLineEdit::textChanged, this, [this](const QString &t) { applyQuickFilter(t); });
    m_add = new QPushButton(QStringLiteral("新增[&A]"), Panel());
    m_edit = new QPushButton(QStringLiteral("编辑[&M]"), Panel());
    for (QPushButton *b : {m_add, m_edit}) {
        b->setAutoDefault(false);
        // The index is asked for again in each pass, because an insert moves the export button one
        // place on; m_add therefore ends up before m_edit.
        PanelRow()->insertWidget(PanelRow()->indexOf(ExportButton()), b);
    }
    auto *columns = new QPushButton(QStringLiteral("表栏[&B]"), Panel());
    columns->setAutoDefault(false);
    PanelRow()->insertWidget(PanelRow()->indexOf(ExitButton()), columns);
    connect(columns, &QPushButton::clicked, this,
            [this] { core::RunGuarded(this, [this] { core::EditGridColumns(*Grid(), objectName()); }); });
    connect(new QShortcut(QKeySequence(Qt::Key_F1), this), &QShortcut::activated, m_filter,
            [this] { m_filter->setFocus(); });
    connect(m_add, &QPushButton::clicked, this, [this] { core::RunGuarded(this, [this] { tbAddClick(); }); });
    connect(m_edit, &QPushButton::clicked, this, [this] { core::RunGuarded(this, [this] { tbEditClick(); }); });
}

// Filters the loaded rows without a new query, ignoring case. The code must begin with the text,
// while the other columns may contain it anywhere: "01" finds code 0123, but 2301 only if one of
// those columns contains "01". The lambda holds its own copy of the text because the filter
// outlives this call.
void TFormGSP_ZLDA_List::applyQuickFilter(const QString &text)
{
    db::Dataset &rows = Rows();
    if (!rows.Active())
        return;
    if (text.isEmpty()) {
        rows.SetFiltered(false);
        return;
    }
    rows.SetFilter([text](db::Dataset &row) {
        if (row.FieldByName(QStringLiteral("YPBM")).AsString().startsWith(text, Qt::CaseInsensitive))
            return true;
        for (const char *column : {"YPMC", "TYMC", "YPGG", "JXMC", "SCCJ", "PZWH", "JP"})
            if (row.FieldByName(QLatin1String(column)).AsString().contains(text, Qt::CaseInsensitive))
                return true;
        return false;
    });
    rows.SetFiltered(true);
}

// No result is passed on: saving leaves the dialog open and it closes through reject(), so its
// result would not tell whether anything was written. The callers therefore search again in either
// case.
void TFormGSP_ZLDA_List::runEntry(const QString &drugCode)
{
    TFormGSP_ZLDA_Add dialog(this, drugCode);
    ui::runModal(dialog);
}

void TFormGSP_ZLDA_List::tbAddClick()
{
    runEntry({});
    tbHZClick();
    applyQuickFilter(m_filter->text());
}

// The code is copied before the dialog opens, because the new search replaces the rows. Locate()
// comes last, once the filter has settled which rows are visible.
void TFormGSP_ZLDA_List::tbEditClick()
{
    if (!Rows().Active() || Rows().IsEmpty())
        return;
    const QString code = Rows().FieldByName(QStringLiteral("YPBM")).AsString();
    runEntry(code);
    tbHZClick();
    applyQuickFilter(m_filter->text());
    Rows().Locate(QStringLiteral("YPBM"), {code});
}

} // namespace lumora::gsp
