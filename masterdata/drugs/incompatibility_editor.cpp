/*
 * Maintains pairs of incompatible drugs, one row holding the code and descriptive columns of both.
 * The constructor sets up the table, required fields, tree, filters and grid and then calls
 * start(); ListCondition narrows the rows to the selected category, and AfterLoad attaches the
 * code lookups once the list is open. A drug reaches a row by a typed code or through the column
 * button; both ways leave the drug found in m_found and end in takeDrug, which copies it into the
 * first or second half of the row. A save first passes through dropEmptyPairs.
 */
#include "masterdata/drugs/incompatibility_editor.h"

#include "core/dm.h"
#include "core/pickers/picker.h"
#include "masterdata/drugs/drug_entry.h"
#include "platform/db/dialect.h"
#include "platform/ui/data_grid.h"

namespace lumora::masterdata {

namespace {

QString u(const char *text) { return QString::fromUtf8(text); }

// Each side of a pair copies the drug's columns under its own prefix.
const DrugColumnCopy kFirstDrug[] = {{"YPBM", "BM"},   {"YPMC", "MC"},   {"YPGG", "GG"},
                                     {"YPJX", "JXMC"}, {"YPCD", "CDMC"}, {"YPCJ", "SCCJ"},
                                     {"YPPW", "PZWH"}, {"YPDW", "JLDW"}, {"YPLB", "LB"}};
// Each entry is the row's column, then the drug's: {"JPMC", "MC"} puts the found drug's MC into
// JPMC. JPLB has no grid column but must stay here, because ListCondition searches it.
const DrugColumnCopy kSecondDrug[] = {{"JPBM", "BM"},   {"JPMC", "MC"},   {"JPGG", "GG"},
                                      {"JPJX", "JXMC"}, {"JPCD", "CDMC"}, {"JPCJ", "SCCJ"},
                                      {"JPPW", "PZWH"}, {"JPDW", "JLDW"}, {"JPLB", "LB"}};

} // namespace

TFormPwjj::TFormPwjj(QWidget *parent) : MasterListForm(QStringLiteral("FormPwjj"), u("配伍禁忌"), false, parent)
{
    setTable(QStringLiteral("GG_PWJJ"), QStringLiteral("YPBM,JPBM"));
    core::ListEditor &e = Editor();
    // When several are missing the drug's own code is named.
    e.addRequired(QStringLiteral("JJJB"), u("禁忌警告级别"));
    e.addRequired(QStringLiteral("JPBM"), u("配伍禁忌药品编码"));
    e.addRequired(QStringLiteral("YPBM"), u("药品编码"));
    // Not a refusal: the empty rows go first, the save goes on.
    e.RefuseSave = [this] {
        // A new row left blank would fail the required fields above and hold up the save. A row
        // with one drug stays and is still checked.
        dropEmptyPairs();
        return false;
    };

    // A pair belongs to the categories of both drugs, so new rows take no category of the tree.
    setTree(TreeMode::Rows, QStringLiteral("BM_YPLB"), u("药品类别"), true);
    e.RequireLeafNode = false;
    // The row's categories are YPLB and JPLB, which takeDrug fills from the chosen drugs.
    e.ParentColumn.clear();

    addRowFilter({
        {u("全部"),
         {{QStringLiteral("YPBM"), false},
          {QStringLiteral("YPMC"), false},
          {QStringLiteral("JPBM"), false},
          {QStringLiteral("JPMC"), false},
          {QStringLiteral("JJJB"), false}}},
        {u("药品编码"), {{QStringLiteral("YPBM"), false}}},
        {u("药品名称"), {{QStringLiteral("YPMC"), false}}},
        {u("配伍禁忌药品编码"), {{QStringLiteral("JPBM"), false}}},
        {u("配伍禁忌药品名称"), {{QStringLiteral("JPMC"), false}}},
        {u("禁忌警告级别"), {{QStringLiteral("JJJB"), false}}},
    });
    addToolButtons(TB_SAVE | TB_EXPORT | TB_PRINT | TB_EXIT);
    setPrintPaper(9, true);

    {
        ui::DataGrid *g = Grid();
        // The enclosing block ends the layout update once the columns are added and configured.
        ui::DataGrid::LayoutUpdate update(*g);
        const struct
        {
            const char *field;
            const char *title;
            int width;
        } columns[] = {
            {"YPBM", "药品编码", 90},   {"YPMC", "药品名称", 130}, {"YPGG", "规格", 80},
            {"YPJX", "剂型", 50},       {"YPCD", "产地", 80},      {"YPCJ", "生产厂家", 120},
            {"YPPW", "批准文号", 110},  {"YPDW", "单位", 40},
            {"JPBM", "配伍禁忌药品|编码", 90},   {"JPMC", "配伍禁忌药品|名称", 130},
            {"JPGG", "配伍禁忌药品|规格", 80},   {"JPJX", "配伍禁忌药品|剂型", 50},
            {"JPCD", "配伍禁忌药品|产地", 80},   {"JPCJ", "配伍禁忌药品|生产厂家", 120},
            {"JPPW", "配伍禁忌药品|批准文号", 110}, {"JPDW", "配伍禁忌药品|单位", 40},
            {"JJJB", "警告级别", 80},
        };
        for (const auto &c : columns)
            g->addColumn(QString::fromLatin1(c.field), u(c.title), c.width);
        // Both names come from takeDrug together with the code; typed by hand they could
        // contradict it.
        g->columnByField(QStringLiteral("YPMC"))->setReadOnly(true);
        g->columnByField(QStringLiteral("JPMC"))->setReadOnly(true);
        g->columnByField(QStringLiteral("YPBM"))->setAlwaysShowEditButton(true);
        g->columnByField(QStringLiteral("JPBM"))->setAlwaysShowEditButton(true);
        g->columnByField(QStringLiteral("JJJB"))->setPickItems({u("提示"), u("严重警告"), u("通常禁止"), u("绝对禁止")});
    }
    connect(Grid(), &ui::DataGrid::editButtonClicked, this, [this](int, int column) {
        // The field name decides the side: JPBM gives second = true, YPBM gives false, and buttons
        // of other columns do nothing.
        const QString field = Grid()->column(column).fieldName();
        if (field == QLatin1String("YPBM") || field == QLatin1String("JPBM"))
            core::RunGuarded(this, [this, field] { btChooseClick(field == QLatin1String("JPBM")); });
    });
    // Comes last, when the setup is complete. Virtual calls made from here reach this class's
    // ListCondition and AfterLoad, which they would not from the base constructor.
    start();
}

// No node, or the node for all rows, sets no condition. Otherwise the same prefix pattern is bound
// twice, once for each side: a pair whose drugs lie in 01 and 02 is found under either category.
core::SqlCondition TFormPwjj::ListCondition() const
{
    const QString node = NodeCode();
    if (node.isEmpty() || node == core::kNodeAllRows)
        return {};
    const db::Dialect &dialect = core::MainDb().dialect();
    const QString pattern = db::LikePrefix(node);
    return core::SqlCondition(dialect.likeTest(QStringLiteral("YPLB")) + QStringLiteral(" or ")
                                  + dialect.likeTest(QStringLiteral("JPLB")),
                              {pattern, pattern});
}

void TFormPwjj::AfterLoad()
{
    // The handlers belong to the fields of an open list and are installed once. The flag is set
    // only after the Active test, so a load that leaves the list closed does not use up the
    // chance.
    if (m_handlersInstalled || !List().Active())
        return;
    m_handlersInstalled = true;
    // Only enabled drugs form new pairs.
    const DrugLookupStatement statement = [](const QString &typed, QVariantList &params) {
        const core::SqlCondition q =
            core::TypedDrugQuery(core::MainDb().dialect(), typed, core::TypedCode | core::TypedInitials, true);
        params = q.params;
        return q.sql;
    };
    // Both lookups share m_found; the flag given to takeDrug alone tells which half of the row is
    // filled.
    SetDrugLookup(this, List().FieldByName(QStringLiteral("YPBM")), m_found, statement, [this] { takeDrug(false); });
    SetDrugLookup(this, List().FieldByName(QStringLiteral("JPBM")), m_found, statement, [this] { takeDrug(true); });
}

void TFormPwjj::takeDrug(bool second)
{
    if (second)
        CopyDrugColumns(List(), m_found, kSecondDrug);
    else
        CopyDrugColumns(List(), m_found, kFirstDrug);
}

bool TFormPwjj::btChooseClick(bool second)
{
    return ChooseDrugIntoRow(List(), m_found, [this, second] { takeDrug(second); });
}

void TFormPwjj::dropEmptyPairs()
{
    db::Dataset &rows = List();
    // Posting first makes codes still being typed count in the test below; if the post fails,
    // nothing is deleted.
    if (!rows.Active() || !rows.Post())
        return;
    // Rows hidden by the filter are saved too.
    const bool filtered = rows.Filtered();
    rows.SetFiltered(false);
    // Runs backwards because a delete moves later rows up: with rows 2 and 3 empty, a forward loop
    // would delete row 2, go on to 3 and miss the row that moved into 2.
    for (int recNo = rows.RecordCount(); recNo >= 1; --recNo) {
        rows.SetRecNo(recNo);
        if (rows.FieldByName(QStringLiteral("YPBM")).AsString().trimmed().isEmpty()
            && rows.FieldByName(QStringLiteral("JPBM")).AsString().trimmed().isEmpty())
            rows.Delete();
    }
    rows.SetFiltered(filtered);
}

} // namespace lumora::masterdata
