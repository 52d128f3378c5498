/*
 * Rebuilds one drug's stock ledger from its movement documents and shows it in a window beside a
 * drug list and a batch list. A run gathers the conditions from the boxes and lists, reads the
 * movements, sorts them, carries a running balance through them and puts the lines of the chosen
 * period into the grid. The conditions and the result are kept in m_last and m_card, and the two
 * correction commands work from these, so they need a finished run. Other windows come in through
 * OpenStockCard, which sets department, warehouse, drug and batch in that order because each
 * choice refills the list after it.
 */
#include "stockreports/stock_card.h"

#include "admin/opener.h"
#include "core/figures/balances.h"
#include "core/figures/rounding.h"
#include "core/forms/form_commands.h"
#include "core/lists/lookups.h"
#include "core/lists/paging.h"
#include "core/session/checks.h"
#include "core/session/errors.h"
#include "core/session/rights.h"
#include "core/pickers/picker.h"
#include "core/printing/print_variables.h"
#include "core/session/data_module.h"
#include "core/session/messages.h"
#include "core/session/session.h"
#include "platform/db/connection.h"
#include "platform/db/dataset.h"
#include "platform/db/field.h"
#include "platform/ui/data_grid.h"
#include "stockreports/movements.h"
#include "stockreports/stock_corrections.h"

#include <QApplication>
#include <QComboBox>
#include <QHash>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSqlQuery>
#include <QStringBuilder>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <limits>
#include <tuple>
#include <vector>

namespace lumora::stockreports {

using namespace lumora::core;
using forms::LiteralColumn;

namespace {

const QString kAll = QStringLiteral("全部");
const QString kTotalCaption = QStringLiteral("合  计");
// Marks the total line, both in the card and in the SORT field of the grid. A movement kind with
// this sort number would pass the period filter whatever its date and could not be opened by
// double-click.
constexpr int kTotalSort = 99;

// Sums of many decimal figures leave binary residues; a balance that small is none.
bool isZero(double value)
{
    // Balances are rounded to six decimals before this test, so the smallest real one, 0.000001,
    // still counts, while a residue of 0.00000003 does not.
    return std::abs(value) < 1e-7;
}

// A null stays null, so its cell is left empty, while a recorded zero remains a figure.
QVariant figure(const QVariant &value, bool negate = false)
{
    if (value.isNull())
        return {};
    const double v = value.toDouble();
    return negate ? -v : v;
}

// The counterpart of figure() for adding up: a null counts as nothing instead of spoiling the sum.
double sumOf(const QVariant &value)
{
    return value.isNull() ? 0.0 : value.toDouble();
}

forms::ListWindowDef CardDef()
{
    forms::ListWindowDef d;
    d.formName = QStringLiteral("FormCX_TZ");
    d.caption = QStringLiteral("药品进销存台帐");
    d.modal = false;
    d.period = forms::ListPeriod::MonthStart;
    d.department.shown = true;
    d.department.label = QStringLiteral("部门：");
    d.searchAtOnce = false;
    d.sortByTitle = false;
    d.buttons = forms::ButtonSearch | forms::ButtonPrint | forms::ButtonExport | forms::ButtonExit;
    using T = db::FieldType;
    // SORT has no caption; it travels with each row so that the double-click can tell the total
    // row from a document.
    d.columns = {forms::ListColumn{.field = QStringLiteral("SORT"), .type = T::Integer},
                 LiteralColumn("RQ", "单据日期", T::DateTime, QStringLiteral("yyyy-MM-dd")),
                 LiteralColumn("LX", "单据类型"),
                 LiteralColumn("ID", "单据编号"),
                 LiteralColumn("ZY", "摘要"),
                 LiteralColumn("SCPH", "生产批号"),
                 LiteralColumn("RKSL", "增加|数量", T::Float),
                 LiteralColumn("RKDJ", "增加|单价", T::Float),
                 LiteralColumn("RKJE", "增加|金额", T::Float),
                 LiteralColumn("CKSL", "减少|数量", T::Float),
                 LiteralColumn("CKDJ", "减少|单价", T::Float),
                 LiteralColumn("CKJE", "减少|金额", T::Float),
                 LiteralColumn("JCSL", "结存|数量", T::Float),
                 LiteralColumn("CBJJ", "结存|均价", T::Float),
                 LiteralColumn("JCJE", "结存|金额", T::Float),
                 LiteralColumn("JBRMC", "经办人")};
    d.costColumns = QStringLiteral("[RKDJ][RKJE][CKDJ][CKJE][CBJJ][JCJE]");
    // The downcast holds because this definition is local to this source and is passed to the
    // constructor of TFormCX_TZ alone.
    d.drillDown = [](forms::ListWindow &w) { static_cast<TFormCX_TZ &>(w).DBGridEh2DblClick(); };
    return d;
}

// Field and caption pairs of the drug list. PZWH and CB_FLAG are added as hidden columns; the cost
// method is read from the dataset's CB_FLAG field when the batches are listed.
const std::pair<const char *, const char *> kDrugColumns[] = {
    {"BM", "药品编码"}, {"TM", "药品条码"}, {"MC", "药品名称"}, {"GG", "规格"},     {"JXMC", "剂型"},
    {"SCCJ", "生产厂家"}, {"PZWH", "批准文号"}, {"JLDW", "单位"}, {"CB_FLAG", ""},
};

} // namespace

// Cuts the earlier lines after the balances have been worked out, so the first line shown already
// carries what came before. With 10 received in January and 4 issued in March, a card from 1 March
// shows the issue with a balance of 6. The total line stays in and still sums the whole reading,
// January included.
QList<StockCardLine> StockCard::visibleLines(const QDate &from) const
{
    QList<StockCardLine> shown;
    const QDateTime first(from, QTime(0, 0));
    for (const StockCardLine &line : lines)
        if (line.sort == kTotalSort || line.date >= first)
            shown << line;
    return shown;
}

StockCard RunStockCard(db::Connection &connection, const StockCardConditions &conditions, int priceDecimals,
                       const std::function<void(int)> &progress)
{
    StockCard card;
    // Without an opening document in the end's year the card starts from the first movement on
    // record, so a period across the new year is then fine.
    const QDate start = OpeningYearStart(connection, QStringLiteral("QCKCD_ZB"), conditions.to.year());
    // With an opening document in the end's year the balance restarts there, so one card cannot
    // span the boundary. If start is 1 January 2024, a period from December 2023 to March 2024 is
    // refused; the card then has neither dates nor lines.
    if (start.year() == conditions.to.year() && conditions.from.year() != conditions.to.year()) {
        card.refused = true;
        return card;
    }
    // Reading begins at the opening year's start and not at the From date, otherwise the running
    // balance would miss the earlier movements. The last second of the To date closes the range,
    // so that whole day counts.
    card.begin = QDateTime(start, QTime(0, 0));
    card.end = QDateTime(conditions.to, QTime(23, 59, 59));
    // Without a drug the card has its dates but no lines, not even a total.
    if (conditions.drug.isEmpty())
        return card;

    MovementScope scope;
    // An empty department or warehouse means no restriction and is passed on as the wildcard.
    scope.department = conditions.department.isEmpty() ? QStringLiteral("%") : conditions.department;
    scope.warehouse = conditions.warehouse.isEmpty() ? QStringLiteral("%") : conditions.warehouse;
    scope.drug = conditions.drug;
    scope.batch = conditions.batch;
    scope.begin = card.begin;
    scope.end = card.end;

    // A drug's lines share their stamps (a document's lines, whole days), and each local date
    // built costs a time-zone look-up: each stamp and each day is built once.
    db::convert::DateTimeCache stamps;
    QHash<qint64, QDateTime> days;
    int step = 0;
    for (const MovementStatement &st : CardStatements(connection.dialect(), scope)) {
        const MovementKind &kind = *st.kind;
        connection.read(st.sql, st.params, [&](QSqlQuery &q) {
            while (q.next()) {
                StockCardLine line;
                line.sort = kind.sort;
                // The columns are read by position, so each card statement must select them alike:
                // number, stamp, batch, quantity, price, amount, the inner part of the summary,
                // handler, and the leading part of the summary.
                line.number = q.value(0).toString();
                line.date = stamps.get(q.value(1));
                // The time is dropped for such kinds, so 3 May 14:20 becomes 3 May 00:00. The line
                // then sorts ahead of that day's later stamps, and among equal stamps the kind's
                // sort number decides.
                if (kind.dateOnly) {
                    const QDate day = line.date.date();
                    auto it = days.constFind(day.toJulianDay());
                    if (it == days.cend())
                        it = days.insert(day.toJulianDay(), QDateTime(day, QTime(0, 0)));
                    line.date = it.value();
                }
                line.batch = q.value(2).toString();
                line.kind = kind.name;
                line.summary = q.value(8).toString() % kind.summaryBefore % q.value(6).toString() % kind.summaryAfter;
                line.handler = q.value(7).toString();
                const QVariant sl = q.value(3), dj = q.value(4), je = q.value(5);
                bool increase = kind.side == MovementSide::Increase;
                bool negate = false;
                // The sign of the quantity picks the side line by line: -3 at an amount of -30
                // becomes a decrease of 3 and 30, the price being left as it is. A zero or null
                // quantity falls on the decrease side with its amount negated, so an amount of 5
                // is entered as -5 there and still raises the balance by 5.
                if (kind.side == MovementSide::Signed) {
                    increase = sumOf(sl) > 0;
                    negate = !increase;
                }
                // Such a movement takes away value but no quantity, so it lowers the average cost
                // of the stock that remains.
                if (kind.side == MovementSide::ValueDecrease) {
                    line.ckje = figure(je);
                } else if (increase) {
                    line.rksl = figure(sl);
                    line.rkdj = figure(dj);
                    line.rkje = figure(je);
                } else {
                    line.cksl = figure(sl, negate);
                    line.ckdj = figure(dj);
                    line.ckje = figure(je, negate);
                }
                card.lines << std::move(line);
            }
        });
        // Reported once per statement, after its rows are read, even if it returned none.
        if (progress)
            progress(++step);
    }

    // Sorted by key, the lines moved once: a line is too large to be moved at every step. The
    // key is the stamp's wall-clock time, which needs no time-zone conversion.
    struct Key
    {
        qint64 stamp;
        int sort;
        qsizetype index;
    };
    std::vector<Key> keys;
    keys.reserve(size_t(card.lines.size()));
    for (qsizetype i = 0; i < card.lines.size(); ++i) {
        const StockCardLine &line = card.lines.at(i);
        // Milliseconds counted from the Julian day number, so keys compare as plain integers. A
        // line without a valid date gets the lowest key: it sorts first and its figures enter the
        // balance from the start.
        const qint64 stamp = line.date.isValid()
                                 ? line.date.date().toJulianDay() * 86400000 + line.date.time().msecsSinceStartOfDay()
                                 : std::numeric_limits<qint64>::min();
        keys.push_back({stamp, line.sort, i});
    }
    // The read order breaks the last ties, as a stable sort would keep them.
    std::sort(keys.begin(), keys.end(), [&card](const Key &a, const Key &b) {
        // The order matters beyond display, since each balance depends on the lines before it.
        // Time comes first, then the kind's sort number, document number and batch.
        if (a.stamp != b.stamp)
            return a.stamp < b.stamp;
        if (a.sort != b.sort)
            return a.sort < b.sort;
        // The comparison looks back into card.lines by index, so that list must stay untouched
        // until the sort has ended.
        const StockCardLine &x = card.lines.at(a.index), &y = card.lines.at(b.index);
        if (const int c = x.number.compare(y.number); c != 0)
            return c < 0;
        if (const int c = x.batch.compare(y.batch); c != 0)
            return c < 0;
        return a.index < b.index;
    });
    QList<StockCardLine> sorted;
    // One place more than the movements, for the total line appended at the end.
    sorted.reserve(card.lines.size() + 1);
    for (const Key &k : keys)
        sorted << std::move(card.lines[k.index]);
    card.lines = std::move(sorted);

    // The sums stay unrounded through the loop; only the balance derived from them is rounded, so
    // rounding errors do not build up from line to line.
    double inQty = 0, inValue = 0, outQty = 0, outValue = 0;
    QVariant lastQty, lastValue, lastCost;
    for (StockCardLine &line : card.lines) {
        inQty += sumOf(line.rksl);
        inValue += sumOf(line.rkje);
        outQty += sumOf(line.cksl);
        outValue += sumOf(line.ckje);
        // Rounding removes binary residue: 0.1 and 0.2 received and 0.3 issued leave about
        // 0.00000000000000006, which becomes zero and is then shown as an empty cell.
        const double quantity = roundHalfAway(inQty - outQty, 6);
        const double value = roundHalfAway(inValue - outValue, 6);
        line.jcje = isZero(value) ? QVariant() : QVariant(value);
        line.jcsl = isZero(quantity) ? QVariant() : QVariant(quantity);
        // An average needs a positive quantity to divide by: 4 pieces worth 50 give 12.5. With
        // stock at zero, below zero or a mere trace the cell stays empty, even if some value is
        // left.
        if (quantity > 0.0001)
            line.cbjj = roundHalfAway(value / quantity, priceDecimals);
        // Remembered for the total line, which repeats the balance of the last movement.
        lastQty = line.jcsl;
        lastValue = line.jcje;
        lastCost = line.cbjj;
        // The same balance as plain numbers, zero instead of empty, for the stock correction to
        // write.
        card.closingQuantity = isZero(quantity) ? 0 : quantity;
        card.closingValue = isZero(value) ? 0 : value;
    }

    // Added after the sort and the balance loop, so it neither moves among the documents nor
    // counts itself.
    StockCardLine total;
    total.sort = kTotalSort;
    total.date = card.end;
    total.kind = kTotalCaption;
    // A column whose sum is zero or negative is left empty in the total line.
    const auto positive = [](double v) { return v > 0 && !isZero(v) ? QVariant(v) : QVariant(); };
    total.rksl = positive(inQty);
    total.rkje = positive(inValue);
    total.cksl = positive(outQty);
    total.ckje = positive(outValue);
    // The total's price is a weighted average: 10 received for 100 and 5 for 65 give 165 / 15 =
    // 11, not the mean of the prices 10 and 13.
    if (inQty > 0 && !isZero(inQty))
        total.rkdj = roundHalfAway(inValue / inQty, priceDecimals);
    if (outQty > 0 && !isZero(outQty))
        total.ckdj = roundHalfAway(outValue / outQty, priceDecimals);
    total.jcsl = lastQty;
    total.jcje = lastValue;
    total.cbjj = lastCost;
    // Appended even when no movement was found, so a completed run for a drug has at least this
    // line. The correction commands rely on that: an empty list tells them there is no card.
    card.lines << total;
    return card;
}

QStringList StockCardBatches(db::Connection &connection, const QString &drug, const QString &costMethod)
{
    QStringList batches;
    // Under cost method "M" no batches are offered, which leaves the caller's all-batches entry as
    // the sole choice.
    if (drug.isEmpty() || costMethod == QLatin1String("M"))
        return batches;
    connection.read(BatchListSql(), BatchListParams(drug), [&](QSqlQuery &q) {
        while (q.next())
            batches << q.value(0).toString();
    });
    return batches;
}

TFormCX_TZ::TFormCX_TZ(QWidget *owner) : forms::ListWindow(owner, CardDef())
{
    Grid()->setObjectName(QStringLiteral("DBGridEh2"));
    Grid()->setToolTip(QStringLiteral("双击－打开单据"));
    SQL_BM_YP.SetConnection(&MainDb());
    SQL_BM_CK.SetConnection(&MainDb());

    // The warehouse box right of the department box.
    DBLookupComboboxEh_CK = new QComboBox(Panel());
    DBLookupComboboxEh_CK->setObjectName(QStringLiteral("DBLookupComboboxEh_CK"));
    // The position advances with each widget inserted, which keeps labels and boxes in reading
    // order right of the department box.
    int at = PanelRow()->indexOf(DepartmentBox()) + 1;
    PanelRow()->insertWidget(at++, new QLabel(QStringLiteral("仓库："), Panel()));
    PanelRow()->insertWidget(at++, DBLookupComboboxEh_CK);
    ComboBox_FilterItems = new QComboBox(Panel());
    ComboBox_FilterItems->setObjectName(QStringLiteral("ComboBox_FilterItems"));
    FillDrugFilterColumns(ComboBox_FilterItems);
    Edit_FilterContent = new QLineEdit(Panel());
    Edit_FilterContent->setObjectName(QStringLiteral("Edit_FilterContent"));
    PanelRow()->insertWidget(at++, new QLabel(QStringLiteral("药品过滤："), Panel()));
    PanelRow()->insertWidget(at++, ComboBox_FilterItems);
    PanelRow()->insertWidget(at++, Edit_FilterContent);
    connect(DepartmentBox(), &QComboBox::currentIndexChanged, this,
            [this] { RunGuarded(this, [this] { DBLookupComboboxEh_BMKeyValueChanged(); }); });
    connect(ComboBox_FilterItems, &QComboBox::currentIndexChanged, this,
            [this] { RunGuarded(this, [this] { ComboBox_FilterItemsChange(); }); });
    connect(Edit_FilterContent, &QLineEdit::textChanged, this,
            [this] { RunGuarded(this, [this] { Edit_FilterContentChange(); }); });
    connect(Edit_FilterContent, &QLineEdit::returnPressed, this,
            [this] { RunGuarded(this, [this] { Edit_FilterContentKeyDown(Qt::Key_Return); }); });
    // The card prints with the drug in its header, not as the frame prints a list.
    disconnect(PrintButton(), &QPushButton::clicked, this, nullptr);
    connect(PrintButton(), &QPushButton::clicked, this, [this] { RunGuarded(this, [this] { tbPrintClick(); }); });

    for (auto [button, caption, name] : {std::tuple{&tbUpdateKC, "更新库存[&U]", "tbUpdateKC"},
                                         std::tuple{&tbUpdateCB, "重摊成本[&C]", "tbUpdateCB"}}) {
        *button = new QPushButton(QString::fromUtf8(caption), Panel());
        (*button)->setObjectName(QLatin1String(name));
        (*button)->setAutoDefault(false);
        // The exit button's place is looked up anew each time, so both buttons land before it in
        // the order given here.
        PanelRow()->insertWidget(PanelRow()->indexOf(ExitButton()), *button);
    }
    connect(tbUpdateKC, &QPushButton::clicked, this, [this] { RunGuarded(this, [this] { tbUpdateKCClick(); }); });
    connect(tbUpdateCB, &QPushButton::clicked, this, [this] { RunGuarded(this, [this] { tbUpdateCBClick(); }); });

    // The drug list above the batch list, left of the card.
    DBGridEh1 = new ui::DataGrid(this);
    DBGridEh1->setObjectName(QStringLiteral("DBGridEh1"));
    DBGridEh1->setReadOnly(true);
    DBGridEh1->setToolTip(QStringLiteral("双击查询"));
    for (const auto &[field, caption] : kDrugColumns) {
        ui::DataGridColumn &c = DBGridEh1->addColumn(QLatin1String(field), QString::fromUtf8(caption));
        // The comparison is by field name, so renaming a field in kDrugColumns must be followed
        // here or its column appears.
        c.setVisible(qstrcmp(field, "PZWH") != 0 && qstrcmp(field, "CB_FLAG") != 0);
    }
    DBGridEh1->setDataset(&SQL_BM_YP);
    // A memory dataset filled by hand, because the batch list ends with an entry that is no batch.
    SQL_SCPH.AddField(QStringLiteral("SCPH"), db::FieldType::String, 20).SetDisplayLabel(QStringLiteral("生产批号"));
    SQL_SCPH.CreateDataSet();
    DBGridEh3 = new ui::DataGrid(this);
    DBGridEh3->setObjectName(QStringLiteral("DBGridEh3"));
    DBGridEh3->setReadOnly(true);
    DBGridEh3->setToolTip(QStringLiteral("双击查询"));
    DBGridEh3->addColumn(QStringLiteral("SCPH"), QStringLiteral("生产批号"));
    DBGridEh3->setDataset(&SQL_SCPH);
    auto *left = new QWidget(this);
    auto *leftLayout = new QVBoxLayout(left);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    leftLayout->addWidget(DBGridEh1, 3);
    leftLayout->addWidget(DBGridEh3, 1);
    SetSideWidget(left, 360);
    connect(DBGridEh1, &QAbstractItemView::doubleClicked, this, [this] { RunGuarded(this, [this] { DrugListDblClick(); }); });
    connect(DBGridEh3, &QAbstractItemView::doubleClicked, this, [this] { RunGuarded(this, [this] { DrugListDblClick(); }); });
    // Moving to another drug refills the batch list. Code that reopens the drug list calls the
    // handler itself as well, so the batches also follow when the result is empty.
    SQL_BM_YP.AfterScroll = [this](db::Dataset &) { SQL_BM_YPAfterScroll(); };

    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    // The bar rests at 1, so the run reports step + 1 and fifteen statements would fill it; a
    // finished run sets it to the maximum in any case.
    ProgressBar1->setRange(1, 16);
    ProgressBar1->setValue(1);
    layout()->addWidget(ProgressBar1);

    DeclareColumnFields(Def().columns, Rows(), false);
    // The first fill is done by direct calls. The batch list depends on the current drug, so it
    // comes after the drug search.
    DBLookupComboboxEh_BMKeyValueChanged();
    SearchDrugs(ComboBox_FilterItems->currentText(), QString(), SQL_BM_YP, 0);
    SQL_BM_YPAfterScroll();
}

TFormCX_TZ::~TFormCX_TZ()
{
    // The callback captures this window, and the dataset is destroyed after this body; clearing it
    // keeps a late scroll from calling into a window half torn down.
    SQL_BM_YP.AfterScroll = nullptr;
}

QString TFormCX_TZ::currentDrug() const
{
    // An empty code stands for "no drug"; a run on it stops before touching the card.
    if (!SQL_BM_YP.Active() || SQL_BM_YP.IsEmpty())
        return {};
    return SQL_BM_YP.FieldByName(QStringLiteral("BM")).AsString();
}

void TFormCX_TZ::DBLookupComboboxEh_BMKeyValueChanged()
{
    const QString department = DepartmentBox()->currentData().toString();
    // A single department is needed to choose a warehouse. With the wildcard or no selection the
    // list is opened without a department and the box is disabled.
    const bool one = !department.isEmpty() && department != QLatin1String("%");
    OpenWarehouseList(SQL_BM_CK, one ? department : QStringLiteral("null"), QStringLiteral("ALL"));
    // Holds back the box's change signals while it is emptied and refilled.
    const QSignalBlocker block(DBLookupComboboxEh_CK);
    DBLookupComboboxEh_CK->clear();
    for (SQL_BM_CK.First(); !SQL_BM_CK.Eof(); SQL_BM_CK.Next())
        DBLookupComboboxEh_CK->addItem(SQL_BM_CK.FieldByName(QStringLiteral("MC")).AsString(),
                                       SQL_BM_CK.FieldByName(QStringLiteral("BM")).AsString());
    // A missing wildcard gives -1, which is raised to 0 so that the first entry is selected
    // instead of none.
    DBLookupComboboxEh_CK->setCurrentIndex(std::max(DBLookupComboboxEh_CK->findData(QStringLiteral("%")), 0));
    DBLookupComboboxEh_CK->setEnabled(one);
}

void TFormCX_TZ::SQL_BM_YPAfterScroll()
{
    const bool drug = SQL_BM_YP.Active() && !SQL_BM_YP.IsEmpty();
    const QString code = currentDrug();
    const QString costMethod = drug ? SQL_BM_YP.FieldByName(QStringLiteral("CB_FLAG")).AsString() : QString();
    // Emptied first, so no batch of the previous drug survives if the new one has none.
    SQL_SCPH.EmptyDataSet();
    for (const QString &batch : StockCardBatches(MainDb(), code, costMethod)) {
        SQL_SCPH.Append();
        SQL_SCPH.FieldByName(QStringLiteral("SCPH")).SetAsString(batch);
        SQL_SCPH.Post();
    }
    // Shown only, never a batch: a run on it covers every batch.
    SQL_SCPH.Append();
    SQL_SCPH.FieldByName(QStringLiteral("SCPH")).SetAsString(kAll);
    SQL_SCPH.Post();
    // The cursor rests on the all-batches entry, so a run straight after choosing a drug covers
    // the whole drug until a batch is picked.
    SQL_SCPH.Last();
}

void TFormCX_TZ::tbHZClick()
{
    StockCardConditions c;
    c.department = DepartmentBox()->currentData().toString();
    if (c.department.isEmpty())
        c.department = QStringLiteral("%");
    // A warehouse counts only together with a department, the same rule that disables the box.
    c.warehouse = c.department == QLatin1String("%") ? QStringLiteral("%") : DBLookupComboboxEh_CK->currentData().toString();
    if (c.warehouse.isEmpty())
        c.warehouse = QStringLiteral("%");
    c.drug = currentDrug();
    if (!SQL_SCPH.IsEmpty()) {
        // The caption of the last entry is turned into an empty batch, which the run takes as no
        // restriction.
        const QString batch = SQL_SCPH.FieldByName(QStringLiteral("SCPH")).AsString();
        c.batch = batch == kAll ? QString() : batch;
    }
    const forms::ListRun run = CurrentRun();
    c.from = run.from;
    c.to = run.to;
    // Leaves before anything is reset, so the card on display and its stored conditions still
    // belong together.
    if (c.drug.isEmpty())
        return;

    BusyCursor busy;
    ProgressBar1->setValue(1);
    // The conditions are stored and the old card dropped before the run. Should the run throw, the
    // correction commands find no lines and do nothing, instead of pairing new conditions with old
    // figures.
    m_last = c;
    m_card = StockCard();
    fillCard({});
    m_card = RunStockCard(MainDb(), c, Settings().PriceDecimals, [this](int step) { ProgressBar1->setValue(step + 1); });
    // A refused card has no lines, so the grid stays as cleared above and the corrections stay
    // blocked.
    if (m_card.refused) {
        ShowMsgBox(this, kCrossYearMessage, QStringLiteral("提示："), MB_OK | MB_ICONWARNING);
        return;
    }
    // The grid gets the period's lines while m_card keeps them all, so the closing figures do not
    // depend on the From date.
    fillCard(m_card.visibleLines(c.from));
    searchFinished();
    ProgressBar1->setValue(ProgressBar1->maximum());
}

void TFormCX_TZ::fillCard(const QList<StockCardLine> &lines)
{
    db::Dataset &rows = Rows();
    DeclareColumnFields(Def().columns, rows, false);
    // A null is skipped, not written, so that empty cells stay distinct from zeros.
    const auto set = [&rows](const char *field, const QVariant &value) {
        if (!value.isNull())
            rows.FieldByName(QLatin1String(field)).SetValue(value);
    };
    for (const StockCardLine &line : lines) {
        rows.Append();
        set("SORT", line.sort);
        set("RQ", line.date);
        set("LX", line.kind);
        set("ID", line.number);
        set("ZY", line.summary);
        set("SCPH", line.batch);
        set("RKSL", line.rksl);
        set("RKDJ", line.rkdj);
        set("RKJE", line.rkje);
        set("CKSL", line.cksl);
        set("CKDJ", line.ckdj);
        set("CKJE", line.ckje);
        set("JCSL", line.jcsl);
        set("CBJJ", line.cbjj);
        set("JCJE", line.jcje);
        set("JBRMC", line.handler);
        rows.Post();
    }
    rows.First();
}

void TFormCX_TZ::DrugListDblClick()
{
    tbHZClick();
}

void TFormCX_TZ::DBGridEh2DblClick()
{
    db::Dataset &rows = Rows();
    // The total row stands for no document, so there is nothing to open.
    if (!rows.Active() || rows.IsEmpty() || rows.FieldByName(QStringLiteral("SORT")).AsInteger() == kTotalSort)
        return;
    admin::OpenDocumentForm(this, rows.FieldByName(QStringLiteral("LX")).AsString(),
                            rows.FieldByName(QStringLiteral("ID")).AsString(), admin::OpenMode::Show);
}

void TFormCX_TZ::ComboBox_FilterItemsChange()
{
    // Clearing a non-empty text fires the text handler, which lists the drugs afresh unless paging
    // is forced; the old text would rarely fit the new column.
    Edit_FilterContent->clear();
}

void TFormCX_TZ::Edit_FilterContentChange()
{
    // This handler and the Enter handler split the work by one setting: without forced paging each
    // keystroke searches, with it the search waits for Enter. Both testing the same setting
    // prevents a double search.
    if (Settings().ForcePaging)
        return;
    SearchDrugs(ComboBox_FilterItems->currentText(), Edit_FilterContent->text(), SQL_BM_YP, 0);
    SQL_BM_YPAfterScroll();
}

void TFormCX_TZ::Edit_FilterContentKeyDown(int key)
{
    if ((key != Qt::Key_Return && key != Qt::Key_Enter) || !Settings().ForcePaging)
        return;
    SearchDrugs(ComboBox_FilterItems->currentText(), Edit_FilterContent->text(), SQL_BM_YP, 0);
    SQL_BM_YPAfterScroll();
}

void TFormCX_TZ::tbPrintClick()
{
    if (!SQL_BM_YP.Active() || !Rows().Active())
        return;
    const QString name = SQL_BM_YP.IsEmpty() ? QString() : SQL_BM_YP.FieldByName(QStringLiteral("MC")).AsString();
    const QString format = QStringLiteral("yyyy-MM-dd hh:mm:ss");
    // The printed dates are those of the reading, so the first is the day the balance starts from,
    // not the window's From date.
    PrintDataSet(windowTitle(), QStringLiteral("药品编码：") + currentDrug() + QStringLiteral("  药品名称：") + name,
                 QStringLiteral("日期:") + m_card.begin.toString(format) + QStringLiteral("至") + m_card.end.toString(format),
                 Rows(), 8, true, 1, 0, this);
}

void TFormCX_TZ::tbUpdateKCClick()
{
    // There are no card lines before the first run or after a refused or failed one, and hence no
    // balance to write.
    if (m_card.lines.isEmpty() || !Rows().Active() || Rows().IsEmpty())
        return;
    if (CheckSpecialRight(this, QStringLiteral("KCTZ")))
        return;
    const QString tip = QStringLiteral("提示：");
    // Checked against the conditions of the last run, not the boxes, which may have changed since.
    // It comes before the question, so nobody confirms an update that would be refused.
    if (const QString refusal = StockRowUpdateRefusal(MainDb(), m_last, Session().CurrentRQ); !refusal.isEmpty()) {
        ShowMsgBox(this, refusal, tip, MB_OK | MB_ICONWARNING);
        return;
    }
    // The second button, No, is the default, so a stray Enter changes nothing.
    if (ShowMsgBox(this, kUpdateStockQuestion, tip, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) != IDYES)
        return;
    StockRowUpdate update;
    update.conditions = m_last;
    // The name is looked up by the code the card was run with, since another warehouse may be
    // selected by now.
    const int shown = DBLookupComboboxEh_CK->findData(m_last.warehouse);
    update.warehouseName = shown >= 0 ? DBLookupComboboxEh_CK->itemText(shown) : DBLookupComboboxEh_CK->currentText();
    update.quantity = m_card.closingQuantity;
    update.value = m_card.closingValue;
    try {
        UpdateStockRowFromCard(MainDb(), update, Session().CurrentRQ, Settings().PriceDecimals);
    } catch (const BusinessError &e) {
        // Deferred messages are let out before the refusal is shown; the successful path below
        // releases them too.
        FlushDeferredMessages();
        ShowMsgBox(this, e.message(), tip, MB_OK | MB_ICONWARNING);
        return;
    }
    FlushDeferredMessages();
}

void TFormCX_TZ::tbUpdateCBClick()
{
    db::Dataset &rows = Rows();
    if (m_card.lines.isEmpty() || !rows.Active() || rows.IsEmpty())
        return;
    if (CheckSpecialRight(this, QStringLiteral("KCTZ")))
        return;
    const QString tip = QStringLiteral("提示：");
    // Document and batch come from the current grid row, but the drug from the last run, because
    // the drug list may have moved on while the card still shows the earlier drug.
    RepricingTarget target;
    target.kindName = rows.FieldByName(QStringLiteral("LX")).AsString();
    target.number = rows.FieldByName(QStringLiteral("ID")).AsString();
    target.drug = m_last.drug;
    target.batch = rows.FieldByName(QStringLiteral("SCPH")).AsString();
    if (const QString refusal = RepricingRefusal(MainDb(), target); !refusal.isEmpty()) {
        ShowMsgBox(this, refusal, tip, MB_OK | MB_ICONWARNING);
        return;
    }
    // The balance's average before the line, as the operator sees it.
    const db::Field &average = rows.FieldByName(QStringLiteral("CBJJ"));
    // RecNo counts from 1 and ValueAt from 0. On the fifth row the index is 5 - 2 = 3, the fourth
    // row; the first row has none before it and offers its own average.
    const int row = rows.RecNo() > 1 ? rows.RecNo() - 2 : rows.RecNo() - 1;
    const QVariant proposed = rows.ValueAt(row, average);
    // An empty average proposes an empty text, so the operator has to enter a cost instead of
    // accepting a zero.
    QString text = proposed.isNull() ? QString() : QString::number(proposed.toDouble(), 'f', Settings().PriceDecimals);
    if (!InputText(QStringLiteral("重新分摊成本"), QStringLiteral("请输入新分摊的成本均价："), 0, text))
        return;
    double cost = 0;
    if (!TryParseDecimal(this, text, QStringLiteral("成本均价"), cost))
        return;
    Repricing done;
    try {
        // A business refusal is caught first and shown in its own words; other exceptions get the
        // general failure text with their reason attached.
        done = RepriceDocument(MainDb(), target, cost);
    } catch (const BusinessError &e) {
        FlushDeferredMessages();
        ShowMsgBox(this, e.message(), tip, MB_OK | MB_ICONWARNING);
        return;
    } catch (const std::exception &e) {
        FlushDeferredMessages();
        ShowMsgBoxWithReason(this, kRepricingFailedMessage, QString::fromUtf8(e.what()), tip, MB_OK | MB_ICONWARNING);
        return;
    }
    FlushDeferredMessages();
    for (const QString &warning : done.warnings)
        ShowMsgBox(this, warning, tip, MB_OK | MB_ICONWARNING);
    ShowMsgBox(this, kRepricedMessage, tip, MB_OK | MB_ICONINFORMATION);
    const QString kind = target.kindName, number = target.number;
    // The card is rebuilt to show the new costs. Filling the grid leaves it on the first row, so
    // the repriced document is then looked up again by kind and number.
    tbHZClick();
    Rows().Locate(QStringLiteral("LX;ID"), {kind, number});
}

void TFormCX_TZ::SetDepartment(const QString &code)
{
    // An unknown code leaves the box as it is. A change of index refills the warehouse box through
    // its handler, so SetWarehouse has to come after this call.
    const int index = DepartmentBox()->findData(code);
    if (index >= 0)
        DepartmentBox()->setCurrentIndex(index);
}

void TFormCX_TZ::SetWarehouse(const QString &code)
{
    const int index = DBLookupComboboxEh_CK->findData(code);
    if (index >= 0)
        DBLookupComboboxEh_CK->setCurrentIndex(index);
}

void TFormCX_TZ::FindDrug(const QString &code)
{
    const int column = ComboBox_FilterItems->findText(QStringLiteral("编码"));
    {
        // Unblocked, a change of column would clear the text and the new text could start a search
        // of its own. With both silent there is exactly one search below, which also runs when
        // paging is forced.
        const QSignalBlocker blockColumn(ComboBox_FilterItems);
        const QSignalBlocker blockText(Edit_FilterContent);
        if (column >= 0)
            ComboBox_FilterItems->setCurrentIndex(column);
        Edit_FilterContent->setText(code);
    }
    SearchDrugs(ComboBox_FilterItems->currentText(), code, SQL_BM_YP, 0);
    // The filter matches codes containing the text; the card is for the code itself.
    if (SQL_BM_YP.Active() && !SQL_BM_YP.IsEmpty())
        SQL_BM_YP.Locate(QStringLiteral("BM"), {code});
    SQL_BM_YPAfterScroll();
}

void TFormCX_TZ::SetBatch(const QString &batch)
{
    // Both values mean all batches, and the cursor already rests on that entry after FindDrug. The
    // call must follow FindDrug, which replaces the batch list.
    if (batch.isEmpty() || batch == QLatin1String("%"))
        return;
    SQL_SCPH.Locate(QStringLiteral("SCPH"), {batch});
}

void OpenStockCard(QWidget *owner, const QString &department, const QString &warehouse, const QString &drug,
                   const QString &drugName, const QString &batch)
{
    Q_UNUSED(owner);
    Q_UNUSED(drugName);
    TFormCX_TZ *card = ShowForm<TFormCX_TZ>();
    // Lets the window's pending events run before the boxes are set from here.
    QApplication::processEvents();
    if (department != QLatin1String("%"))
        card->SetDepartment(department);
    if (warehouse != QLatin1String("%"))
        card->SetWarehouse(warehouse);
    card->FindDrug(drug);
    // A drug the list cannot show (hidden from the operator) gets no card of another drug.
    if (card->SQL_BM_YP.Active() && !card->SQL_BM_YP.IsEmpty()
        && card->SQL_BM_YP.FieldByName(QStringLiteral("BM")).AsString() != drug)
        return;
    card->SetBatch(batch);
    // If the search found no drug at all, control still gets here, and the run itself stops on the
    // empty code.
    card->tbHZClick();
}

} // namespace lumora::stockreports
