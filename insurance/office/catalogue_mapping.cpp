/*
 * Runs the window that links the shop's drugs (BM_YP) to entries of the insurance catalogue
 * (YB_YPXX) by storing an entry's YbCode in the drug's YBBM. A choice in the category tree or the
 * options sets the list arguments and runs the drug query again, whereas typed filters work on
 * rows already loaded. Reopening the catalogue makes its filter anew, because that filter refers
 * to the fields of the open dataset. An import goes through a second dataset with cached updates,
 * whose rows ImportCatalogueRows checks and writes in one transaction. The connected handlers run
 * inside core::RunGuarded, where errors thrown below them arrive.
 */
#include "insurance/office/catalogue_mapping.h"

#include "core/figures/numbering.h"
#include "core/pickers/picker.h"
#include "core/session/data_module.h"
#include "core/session/messages.h"
#include "core/session/rights.h"
#include "masterdata/lists/import_data.h"
#include "platform/db/connection.h"
#include "platform/db/error.h"
#include "platform/ui/data_grid.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSet>
#include <QSignalBlocker>
#include <QSplitter>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace lumora::insurance {

using db::FieldType;
using core::IDYES;
using core::MB_DEFBUTTON2;
using core::MB_ICONERROR;
using core::MB_ICONINFORMATION;
using core::MB_ICONQUESTION;
using core::MB_OK;
using core::MB_YESNO;
using core::ShowMsgBox;
using core::ShowMsgBoxWithReason;

namespace {

QString u(const char *text)
{
    // Captions hold Chinese text and need UTF-8 decoding; fromLatin1, used for the ASCII field and
    // object names, would turn each byte into a character of its own.
    return QString::fromUtf8(text);
}

const QString kCategoryTable = QStringLiteral("BM_YPLB");
const QString kCaption = QStringLiteral("提示：");

struct CatalogueColumn
{
    const char *field, *caption;
};
// The catalogue grid and the import grid both take their columns from here, and
// ImportCatalogueRows looks up its message captions here. A field added to kImportedFields needs
// an entry here as well, or the captions after it shift against the widths.
const CatalogueColumn kCatalogueColumns[] = {
    {"YbCode", "药品编码"}, {"YbName", "药品名称"}, {"YbPackage", "规格"}, {"YbForm", "剂型"},
    {"YbFactory", "生产厂家"}, {"YbUnit", "单位"}, {"YbPrice", "国标价"}, {"YbContent", "含量"},
    {"YbType", "药品分类"}, {"YbSpell", "助记码"},
};

// What the import takes over; price and content stay empty.
const char *const kImportedFields[] = {"YbCode", "YbName", "YbForm", "YbUnit", "YbPackage", "YbFactory", "YbType", "YbSpell"};

void addCatalogueColumns(ui::DataGrid *grid)
{
    ui::DataGrid::LayoutUpdate update(*grid);
    for (const CatalogueColumn &c : kCatalogueColumns) {
        ui::DataGridColumn &column = grid->addColumn(QString::fromLatin1(c.field), u(c.caption));
        if (QLatin1String(c.field) == QLatin1String("YbPrice"))
            column.setDisplayFormat(QStringLiteral("0.00"));
    }
}

QString text(const db::Dataset &rows, const char *field)
{
    return rows.FieldByName(QString::fromLatin1(field)).AsString();
}

} // namespace

forms::ListWindowDef CatalogueMappingDef(const db::Dialect &dialect)
{
    forms::ListWindowDef w;
    w.formName = QStringLiteral("FormYB_YPXX");
    w.caption = u("医保药品对码");
    w.modal = false;
    w.size = QSize(1100, 600);
    w.query = true;
    w.searchAtOnce = false;
    w.requiredArguments = {kCategoryArgument};
    w.buttons = forms::ButtonExit;
    w.columns = {
        forms::LiteralColumn("BM", "药品编码"), forms::LiteralColumn("MC", "药品名称"),
        forms::LiteralColumn("GG", "规格"),     forms::LiteralColumn("JXMC", "剂型"),
        forms::LiteralColumn("SCCJ", "生产厂家"), forms::LiteralColumn("JLDW", "单位"),
        forms::LiteralColumn("PFJ", "批发价", FieldType::Float), forms::LiteralColumn("LSJ", "零售价", FieldType::Float),
        forms::LiteralColumn("HYJ", "会员价", FieldType::Float), forms::LiteralColumn("YBBM", "医保编码"),
    };
    // Both link filters measure YBBM with this expression. A drug counts as unlinked when YBBM is
    // null or empty, so linked and unlinked together cover the whole list.
    const QString length = dialect.length(QStringLiteral("YBBM"));
    forms::ListQuery q;
    q.select = QStringLiteral("select * from BM_YP");
    // The category filter compares the start of LB, so "01" also brings the drugs of "0102". The
    // null test beside BJ<>? keeps unmarked drugs, since a comparison with null is not true in
    // SQL. Stock is tested with exists, so a drug with several stock rows still appears once. The
    // QY_FLAG filter names no argument and is not tied to a choice.
    q.filters = {
        forms::ListFilter::prefix(QStringLiteral("LB"), kCategoryArgument, false),
        forms::ListFilter::fixed(QStringLiteral("(BJ is null or BJ<>?)"), {QStringLiteral("*")}, kHiddenArgument),
        forms::ListFilter::fixed(length + QStringLiteral(">0"), {}, kLinkedArgument),
        forms::ListFilter::fixed(QStringLiteral("(YBBM is null or ") + length + QStringLiteral("=0)"), {}, kUnlinkedArgument),
        forms::ListFilter::fixed(QStringLiteral("exists(select 1 from KC_KCDTB where YPBM=BM_YP.BM and KCSL>0)"), {},
                                 kInStockArgument),
        forms::ListFilter::fixed(QStringLiteral("QY_FLAG=?"), {QStringLiteral("T")}),
    };
    q.tail = QStringLiteral("order by LB,BM");
    q.withCondition = false;
    w.queries = {q};
    return w;
}

int ImportCatalogueRows(db::Connection &connection, db::Dataset &imported)
{
    if (!imported.Active() || imported.IsEmpty())
        return 0;
    // The last row entered may still be in edit; posting it first makes its values part of the
    // rows read below.
    if (imported.State() != db::DatasetState::Browse)
        imported.Post();
    // ID leads the column list but has no counterpart in from, so columns holds nine names and
    // from eight. Each row must add its values to the batch in this same order.
    QStringList columns{QStringLiteral("ID")};
    QList<const db::Field *> from;
    QList<int> widths;
    QStringList captions;
    const QHash<QString, QString> types = connection.tableInfo(QStringLiteral("YB_YPXX")).columnTypes;
    static const QRegularExpression width(QStringLiteral("\\((\\d+)\\)"));
    for (const char *name : kImportedFields) {
        const QString column = QString::fromLatin1(name);
        columns << column;
        from << &imported.FieldByName(column);
        // The width is read from the declared type: "varchar(50)" gives 50, while a type without a
        // plain number in brackets gives 0, which switches the length check off for that field.
        const QRegularExpressionMatch m = width.match(types.value(column.toLower()));
        widths << (m.hasMatch() ? m.captured(1).toInt() : 0);
        for (const CatalogueColumn &c : kCatalogueColumns)
            if (column == QLatin1String(c.field))
                captions << u(c.caption);
    }

    db::Transaction tx(connection);
    // Codes are trimmed on both sides of the comparison. The set also grows with each row taken
    // over, so one lookup finds duplicates of the table and of the sheet alike.
    QSet<QString> known;
    connection.read(QStringLiteral("select YbCode from YB_YPXX where YbCode is not null"), QVariantList(),
                    [&known](QSqlQuery &q) {
                        while (q.next())
                            known.insert(q.value(0).toString().trimmed());
                    });

    // Many rows to a statement: one round trip per batch instead of per row.
    const int perStatement = std::max(1, std::min(500, connection.parameterLimit() / int(columns.size())));
    // Values wait here, nine to a row. A parameter limit of 999 allows 999 / 9 = 111 rows to a
    // statement; a limit of 32766 would allow 3640 and is capped at 500. The lower bound of 1
    // keeps the batch size from becoming zero.
    QVariantList batch;
    int inBatch = 0;
    const auto flush = [&] {
        if (inBatch == 0)
            return;
        // The statement is built for inBatch rows, so batch must hold exactly nine times that many
        // values at this point.
        connection.execute(connection.dialect().insertRows(QStringLiteral("YB_YPXX"), columns, inBatch), batch);
        batch.clear();
        inBatch = 0;
    };
    int count = 0;
    for (int row = 0; row < imported.RecordCount(); ++row) {
        // A sheet's code often carries blanks; a code of blanks is no code.
        const QString code = imported.ValueAt(row, *from.first()).toString().trimmed();
        // The first of several rows with one code wins; later ones are skipped even if their other
        // fields differ.
        if (code.isEmpty() || known.contains(code))
            continue;
        known.insert(code);
        // The counter serves twice: as the result, and as a running number that differs for each
        // ID made in this import.
        batch << core::MakeTimeId(++count);
        for (int i = 0; i < from.size(); ++i) {
            // Index 0 is YbCode by the order of kImportedFields. The trimmed code is stored, so
            // the table holds the same text that was tested against known.
            QVariant value = i == 0 ? QVariant(code) : imported.ValueAt(row, *from.at(i));
            if (value.isNull()) {
                // A null is bound as a null of text type. Leaving it out would shift the later
                // values into the wrong placeholders.
                batch << QVariant(QMetaType(QMetaType::QString));
                continue;
            }
            // From here the variant holds a QString, which the cast below relies on to read the
            // text in place.
            value = value.toString();
            // SQLite would store a longer text whole; both engines refuse it alike.
            const QString &text = *static_cast<const QString *>(value.constData());
            // size() counts UTF-16 units and is never less than the number of characters, so the
            // costlier toUcs4() runs only for texts that look too long. With a width of 50, 49
            // plain characters and one surrogate pair make 51 units but 50 characters, and pass.
            if (widths.at(i) > 0 && text.size() > widths.at(i) && text.toUcs4().size() > widths.at(i))
                throw db::DbError(QStringLiteral("[%1]不能超过%2个字符！").arg(captions.value(i)).arg(widths.at(i)));
            batch << value;
        }
        if (++inBatch == perStatement)
            flush();
    }
    // Writes the remainder: 250 new rows at 111 to a statement go out as 111, 111 and 28, and the
    // last 28 depend on this call.
    flush();
    // An exception before this line leaves the transaction uncommitted, so batches already sent
    // are dropped with the rest.
    tx.commit();
    return count;
}

// The patterns are built once, since matching runs row by row. An empty half becomes "%%", which
// matches() passes over by asking testsName() and testsMaker() first.
CatalogueFilter::CatalogueFilter(const QString &name, const QString &maker)
    : m_name(name), m_maker(maker), m_nameMatch(QLatin1Char('%') + name + QLatin1Char('%')),
      m_makerMatch(QLatin1Char('%') + maker + QLatin1Char('%'))
{
}

bool CatalogueFilter::matches(const QString &name, const QString &maker) const
{
    return (!testsName() || nameMatches(name)) && (!testsMaker() || makerMatches(maker));
}

TFormYB_YPXX::TFormYB_YPXX(QWidget *owner) : forms::ListWindow(owner, CatalogueMappingDef(core::MainDb().dialect()))
{
    SQL_YBYP.SetConnection(&core::MainDb());
    SQL_Import.SetConnection(&core::MainDb());

    const auto button = [this](const char *name, const char *caption, std::function<void()> action) {
        auto *b = new QPushButton(u(caption), Panel());
        b->setObjectName(QString::fromLatin1(name));
        // Each button goes in directly before Exit, so they stand in the order they are made:
        // link, clear, import.
        PanelRow()->insertWidget(PanelRow()->indexOf(ExitButton()), b);
        connect(b, &QPushButton::clicked, this, [this, action] { core::RunGuarded(this, action); });
        return b;
    };
    tbMatch = button("tbMatch", "对码[&M]", [this] { tbMatchClick(); });
    tbClear = button("tbClear", "清空[&C]", [this] { tbClearClick(); });
    tbImport = button("tbImport", "导入[&I]", [this] { tbImportClick(); });

    // The drug filter and the drug choices above the drug grid.
    auto *drugRow = new QHBoxLayout;
    TopRows()->addLayout(drugRow);
    drugRow->addWidget(new QLabel(u("药店药品过滤(F1)："), this));
    Edit_FilterContent = new QLineEdit(this);
    Edit_FilterContent->setObjectName(QStringLiteral("Edit_FilterContent"));
    drugRow->addWidget(Edit_FilterContent);
    const auto radio = [&](const char *name, const char *caption) {
        auto *r = new QRadioButton(u(caption), this);
        r->setObjectName(QString::fromLatin1(name));
        drugRow->addWidget(r);
        // Switching from one radio button to another emits toggled twice, off for the old and on
        // for the new; reacting to "on" alone reloads the list once.
        connect(r, &QRadioButton::toggled, this, [this](bool on) {
            if (on)
                core::RunGuarded(this, [this] { CheckBox1Click(); });
        });
        return r;
    };
    RadioButton1 = radio("RadioButton1", "全部");
    RadioButton2 = radio("RadioButton2", "已对码");
    RadioButton3 = radio("RadioButton3", "未对码");
    {
        // Without the blocker the first check would run tv_lbChange() while tv_lb is still null.
        const QSignalBlocker quiet(RadioButton1);
        RadioButton1->setChecked(true);
    }
    CheckBox1 = new QCheckBox(u("仅显示有库存药品"), this);
    CheckBox1->setObjectName(QStringLiteral("CheckBox1"));
    drugRow->addWidget(CheckBox1);
    CheckBox2 = new QCheckBox(u("自动添加过滤条件"), this);
    CheckBox2->setObjectName(QStringLiteral("CheckBox2"));
    drugRow->addWidget(CheckBox2);
    drugRow->addStretch(1);
    connect(Edit_FilterContent, &QLineEdit::textChanged, this,
            [this] { core::RunGuarded(this, [this] { Edit_FilterContentChange(); }); });
    connect(CheckBox1, &QCheckBox::clicked, this, [this] { core::RunGuarded(this, [this] { CheckBox1Click(); }); });
    connect(CheckBox2, &QCheckBox::clicked, this, [this] { core::RunGuarded(this, [this] { CheckBox2Click(); }); });
    Grid()->setToolTip(u("双击－取消对码"));

    tv_lb = new QTreeWidget(this);
    tv_lb->setObjectName(QStringLiteral("tv_lb"));
    tv_lb->setHeaderHidden(true);
    SetSideWidget(tv_lb, 180);

    // The catalogue right of the drugs, with its two filters above it.
    auto *catalogue = new QWidget(this);
    auto *catalogueLayout = new QVBoxLayout(catalogue);
    catalogueLayout->setContentsMargins(0, 0, 0, 0);
    auto *filterRow = new QHBoxLayout;
    catalogueLayout->addLayout(filterRow);
    filterRow->addWidget(new QLabel(u("医保药品过滤 =>"), catalogue));
    filterRow->addWidget(new QLabel(u("药品名称(F2)："), catalogue));
    Edit_FilterContent1 = new QLineEdit(catalogue);
    Edit_FilterContent1->setObjectName(QStringLiteral("Edit_FilterContent1"));
    filterRow->addWidget(Edit_FilterContent1);
    filterRow->addWidget(new QLabel(u("生产厂家(F3)："), catalogue));
    Edit_FilterContent2 = new QLineEdit(catalogue);
    Edit_FilterContent2->setObjectName(QStringLiteral("Edit_FilterContent2"));
    filterRow->addWidget(Edit_FilterContent2);
    DBGridEh2 = new ui::DataGrid(catalogue);
    DBGridEh2->setObjectName(QStringLiteral("DBGridEh2"));
    DBGridEh2->setReadOnly(true);
    DBGridEh2->setToolTip(u("双击－对码"));
    DBGridEh2->setDataset(&SQL_YBYP);
    addCatalogueColumns(DBGridEh2);
    catalogueLayout->addWidget(DBGridEh2, 1);
    if (auto *split = qobject_cast<QSplitter *>(Grid()->parentWidget())) {
        split->addWidget(catalogue);
        // 180 for the tree and 460 for each grid add up to the window's width of 1100.
        split->setSizes({180, 460, 460});
    }
    for (QLineEdit *edit : {Edit_FilterContent1, Edit_FilterContent2})
        connect(edit, &QLineEdit::textChanged, this,
                [this] { core::RunGuarded(this, [this] { Edit_FilterContent1Change(); }); });
    connect(DBGridEh2, &QAbstractItemView::doubleClicked, this,
            [this] { core::RunGuarded(this, [this] { tbMatchClick(); }); });

    // Stays hidden: it gives the import dialog its columns and its dataset.
    DBGridEh3 = new ui::DataGrid(this);
    DBGridEh3->setObjectName(QStringLiteral("DBGridEh3"));
    DBGridEh3->setDataset(&SQL_Import);
    addCatalogueColumns(DBGridEh3);
    DBGridEh3->hide();

    Rows().AfterScroll = [this](db::Dataset &) { core::RunGuarded(this, [this] { SQL_YDAfterScroll(); }); };

    // Needs the filter edits and the connection of SQL_YBYP set above, since it ends in
    // Edit_FilterContent1Change().
    openCatalogue();
    core::BuildCodeTree(tv_lb, core::kNodeAllRows, u("药品类别"), core::kNodeTopLevel, true, false, kCategoryTable);
    connect(tv_lb, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem *node) {
        core::RunGuarded(this, [this, node] {
            core::ExpandCodeTreeNode(tv_lb, tv_lb, core::TreeNodeCode(node), true, kCategoryTable);
        });
    });
    // Connected after the tree is built, so that building it starts no drug query. Later changes
    // of the current item while the tree is being rebuilt are skipped for the same reason.
    connect(tv_lb, &QTreeWidget::currentItemChanged, this, [this] {
        if (!core::TreeRebuilding(tv_lb))
            core::RunGuarded(this, [this] { tv_lbChange(); });
    });
}

TFormYB_YPXX::~TFormYB_YPXX()
{
    // The handler captures this and reaches members of this class, which are gone by the time the
    // base window is destroyed; a scroll at that stage must not call it.
    Rows().AfterScroll = nullptr;
}

void TFormYB_YPXX::openCatalogue()
{
    // The filter holds the old fields; it is made again for the new ones below.
    SQL_YBYP.SetFiltered(false);
    SQL_YBYP.SetFilter(nullptr);
    SQL_YBYP.Close();
    SQL_YBYP.SetSQL(QStringLiteral("select * from YB_YPXX order by YbCode"));
    SQL_YBYP.Open();
    // Must follow Open(): the call returns at once on a closed dataset, and the filter has to take
    // its fields from the new result.
    Edit_FilterContent1Change();
}

void TFormYB_YPXX::tv_lbChange()
{
    const QTreeWidgetItem *node = tv_lb->currentItem();
    // Without a node the required category is missing. Options clicked before a choice in the tree
    // therefore load nothing, but they are read here once a node is chosen.
    if (!node)
        return;
    core::BusyCursor busy;
    SetArgument(kCategoryArgument, core::TreeNodeCode(node));
    const QString on = QStringLiteral("T");
    // CheckSpecialRight answers true when the operator is refused.
    SetArgument(kHiddenArgument, core::CheckSpecialRight(nullptr, QStringLiteral("SEE_ALL_YP")) ? on : QString());
    // The radio buttons become two arguments, where an empty string means the choice does not
    // apply. With RadioButton1 checked both are empty, and linked and unlinked drugs come
    // together.
    SetArgument(kLinkedArgument, RadioButton2->isChecked() ? on : QString());
    SetArgument(kUnlinkedArgument, RadioButton3->isChecked() ? on : QString());
    SetArgument(kInStockArgument, CheckBox1->isChecked() ? on : QString());
    // The arguments must be set before the query runs, and the typed filter is laid over the new
    // rows after it.
    tbHZClick();
    applyDrugFilter();
}

void TFormYB_YPXX::CheckBox1Click()
{
    tv_lbChange();
}

void TFormYB_YPXX::CheckBox2Click()
{
    {
        // With the signals on, each clear() could filter the catalogue again; blocked, the two
        // edits lead to the single call below. The clearing happens whether the box was switched
        // on or off.
        const QSignalBlocker quiet1(Edit_FilterContent1), quiet2(Edit_FilterContent2);
        Edit_FilterContent1->clear();
        Edit_FilterContent2->clear();
    }
    Edit_FilterContent1Change();
}

void TFormYB_YPXX::applyDrugFilter()
{
    db::Dataset &rows = Rows();
    if (!rows.Active())
        return;
    const QString typed = Edit_FilterContent->text();
    core::CheckFilterText(typed);
    if (typed.isEmpty()) {
        rows.SetFiltered(false);
    } else {
        // Codes match from their start, names and JP anywhere: "12" finds the code 1203 but not
        // 3012, yet it finds a name with 12 in the middle. The matchers are shared because the
        // filter outlives this call.
        const auto code = std::make_shared<core::SqlLikeMatcher>(typed + QLatin1Char('%'));
        const auto anywhere = std::make_shared<core::SqlLikeMatcher>(QLatin1Char('%') + typed + QLatin1Char('%'));
        rows.SetFilter([code, anywhere](db::Dataset &d) {
            return code->matches(text(d, "BM")) || anywhere->matches(text(d, "MC")) || anywhere->matches(text(d, "JP"));
        });
        rows.SetFiltered(true);
    }
    rows.First();
}

void TFormYB_YPXX::Edit_FilterContentChange()
{
    applyDrugFilter();
}

void TFormYB_YPXX::Edit_FilterContent1Change()
{
    if (!SQL_YBYP.Active())
        return;
    core::CheckFilterText(Edit_FilterContent1->text());
    core::CheckFilterText(Edit_FilterContent2->text());
    const auto filter = std::make_shared<CatalogueFilter>(Edit_FilterContent1->text(), Edit_FilterContent2->text());
    if (filter->empty()) {
        SQL_YBYP.SetFiltered(false);
        return;
    }
    // The fields are looked up once instead of for each row. The references hold while the dataset
    // stays open, which is why openCatalogue() removes the filter before closing it.
    const db::Field &name = SQL_YBYP.FieldByName(QStringLiteral("YbName"));
    const db::Field &maker = SQL_YBYP.FieldByName(QStringLiteral("YbFactory"));
    SQL_YBYP.SetFilter([filter, &name, &maker](db::Dataset &) {
        return (!filter->testsName() || filter->nameMatches(name.AsString()))
               && (!filter->testsMaker() || filter->makerMatches(maker.AsString()));
    });
    SQL_YBYP.SetFiltered(true);
}

void TFormYB_YPXX::SQL_YDAfterScroll()
{
    if (!CheckBox2->isChecked() || !Rows().Active() || Rows().IsEmpty())
        return;
    {
        // Unblocked, the first setText() would filter by the new drug's name together with the
        // previous drug's maker. Both texts are set first, then the catalogue is filtered once.
        const QSignalBlocker quiet1(Edit_FilterContent1), quiet2(Edit_FilterContent2);
        Edit_FilterContent1->setText(text(Rows(), "MC"));
        Edit_FilterContent2->setText(text(Rows(), "SCCJ"));
    }
    Edit_FilterContent1Change();
}

// A DbError ends here with a message, so the callers get no sign of the failure; other exceptions
// pass on to them.
void TFormYB_YPXX::writeLink(const QVariant &code)
{
    db::Dataset &rows = Rows();
    try {
        rows.FieldByName(QStringLiteral("YBBM")).SetValue(code);
        rows.Post();
    } catch (const db::DbError &e) {
        // The row goes back to what was read, so the grid never shows a link that is not stored.
        rows.Cancel();
        ShowMsgBoxWithReason(this, u("对码失败！"), e.driverText(), kCaption, MB_OK | MB_ICONERROR);
    }
}

void TFormYB_YPXX::tbMatchClick()
{
    if (!Rows().Active() || Rows().IsEmpty() || !SQL_YBYP.Active() || SQL_YBYP.IsEmpty())
        return;
    // Replaces a link the drug may already have without asking. No query follows, so a drug linked
    // under 未对码 is sorted out at the next reload of the list.
    writeLink(SQL_YBYP.FieldByName(QStringLiteral("YbCode")).AsString());
}

void TFormYB_YPXX::DBGridEh1DblClick()
{
    if (!Rows().Active() || Rows().IsEmpty())
        return;
    // The link is removed by a null of text type, which the unlinked filter accepts just as it
    // does an empty text.
    writeLink(QVariant(QMetaType(QMetaType::QString)));
}

void TFormYB_YPXX::tbClearClick()
{
    // "No" is the default button, so a hasty Enter keeps the catalogue.
    if (ShowMsgBox(this, u("您确信要清空医保药品信息吗?"), kCaption, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) != IDYES)
        return;
    try {
        // Deletes the entries, not the links: YBBM in BM_YP keeps its codes, and they fit again
        // once a catalogue with the same codes is imported.
        core::MainDb().execute(QStringLiteral("delete from YB_YPXX"));
    } catch (const db::DbError &e) {
        ShowMsgBoxWithReason(this, u("对码失败！"), e.driverText(), kCaption, MB_OK | MB_ICONERROR);
        // Reopened after a failure too, so the grid shows what the table holds.
        openCatalogue();
        return;
    }
    openCatalogue();
    ShowMsgBox(this, u("清空成功！"), kCaption, MB_OK | MB_ICONINFORMATION);
}

void TFormYB_YPXX::tbImportClick()
{
    SQL_Import.Close();
    // Opened for its columns; a row that does match has no code and would be left out by the
    // import anyway.
    SQL_Import.SetSQL(QStringLiteral("select * from YB_YPXX where YbCode is null"));
    // What the dialog enters is held in memory and dropped by CancelUpdates() below, so rows reach
    // the table through ImportCatalogueRows with its checks.
    SQL_Import.SetCachedUpdates(true);
    SQL_Import.Open();
    const auto done = [this] {
        SQL_Import.CancelUpdates();
        SQL_Import.Close();
    };
    try {
        masterdata::TFormImportData::Execute(this, DBGridEh3, objectName());
        ImportCatalogueRows(core::MainDb(), SQL_Import);
    } catch (...) {
        // Covers the dialog as well as the insert: the pending rows are discarded and the dataset
        // closed before the error travels on.
        done();
        throw;
    }
    done();
    openCatalogue();
}

void TFormYB_YPXX::keyPressEvent(QKeyEvent *event)
{
    QLineEdit *target = event->key() == Qt::Key_F1   ? Edit_FilterContent
                        : event->key() == Qt::Key_F2 ? Edit_FilterContent1
                        : event->key() == Qt::Key_F3 ? Edit_FilterContent2
                                                     : nullptr;
    // The three filter keys end here and do not reach the base window, as does Escape below, which
    // leaves through tbExitClick().
    if (target) {
        target->setFocus();
        return;
    }
    if (event->key() == Qt::Key_Escape) {
        tbExitClick();
        return;
    }
    forms::ListWindow::keyPressEvent(event);
}

} // namespace lumora::insurance
