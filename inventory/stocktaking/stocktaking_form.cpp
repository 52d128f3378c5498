/*
 * Puts the stocktaking document on screen: it builds the controls, turns edits of header and lines
 * into calls on the stocktaking routines, and shows the resulting totals. Lines come from the
 * count sheet, from book stock, or one at a time from a drug lookup, and then live in SQL_MX, the
 * dataset that grid, field handlers and buttons share. Field handlers react while line events are
 * on; code that fills several fields pauses them, so it must work out the amount itself and
 * refresh the totals afterwards. Place() supplies department, warehouse and price column to
 * whatever reads stock.
 */
#include "inventory/stocktaking/stocktaking_form.h"

#include "core/dm.h"
#include "core/figures/numeric.h"
#include "core/forms/form_routines.h"
#include "core/forms/hotkeys.h"
#include "core/lists/lookups.h"
#include "core/lists/typed_lookups.h"
#include "core/pickers/drug_pickers.h"
#include "core/pickers/picker.h"
#include "core/session/date_format.h"
#include "core/session/messages.h"
#include "core/session/session.h"
#include "forms/documents/fields.h"
#include "inventory/stocktaking/count_sheet_form.h"
#include "inventory/frame/kinds.h"
#include "platform/db/connection.h"
#include "platform/db/dataset.h"
#include "platform/db/field.h"
#include "platform/ini/ini_file.h"
#include "platform/ui/data_grid.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlQuery>
#include <QToolBar>
#include <QToolButton>

namespace lumora::inventory {

using namespace lumora::core;
using namespace lumora::documents;

namespace {

// The hourglass while lines are made.
struct WaitCursor
{
    // Qt stacks override cursors, so each push needs exactly one pop. Tying the pop to the
    // destructor restores the pointer on an early return or an exception too.
    WaitCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QGuiApplication::restoreOverrideCursor(); }
};

// Tells whether the current line is kept by batch. Case and surrounding blanks are ignored, so "a
// " counts as "A", while "M", "N" or an empty CB do not. It reads CB from the line, so CB has to
// be filled before anything that asks.
bool batchKept(const db::Dataset &lines)
{
    return FieldText(lines, "CB").trimmed().compare(QLatin1String("A"), Qt::CaseInsensitive) == 0;
}

QToolButton *toolButton(QToolBar *bar, const char *name, const char *text)
{
    auto *b = new QToolButton(bar);
    b->setObjectName(QLatin1String(name));
    b->setText(QString::fromUtf8(text));
    b->setToolButtonStyle(Qt::ToolButtonTextOnly);
    bar->addWidget(b);
    return b;
}

} // namespace

// Builds the controls and their wiring first and calls FormCreate last. Grid columns must be added
// before columnByField can fetch them for their edit button, check values and date mask, because
// those results are used without a null test.
TFormKC_PDD::TFormKC_PDD(QWidget *parent)
    : InventoryDocumentForm(InventoryKind(kStocktakingKind),
                            InventoryLineEntry{.batchLookup = true, .batchPicker = true, .locationMode = 2,
                                               .plusSpreads = false, .keepsNonPositive = true},
                            parent)
{
    setObjectName(QStringLiteral("FormKC_PDD"));
    setWindowTitle(QStringLiteral("盘点单"));

    auto *one = new QGroupBox(QStringLiteral("盘点方式一"), Panel_Header);
    auto *oneLayout = new QHBoxLayout(one);
    btPdzbb = new QPushButton(QStringLiteral("<1> 登记盘点准备表"), one);
    btPdzbb->setObjectName(QStringLiteral("btPdzbb"));
    btGenerate1 = new QPushButton(QStringLiteral("<2> 根据盘点准备表生成盘点单明细"), one);
    btGenerate1->setObjectName(QStringLiteral("btGenerate1"));
    oneLayout->addWidget(btPdzbb);
    oneLayout->addWidget(btGenerate1);

    auto *two = new QGroupBox(QStringLiteral("盘点方式二"), Panel_Header);
    auto *twoLayout = new QHBoxLayout(two);
    ComboBox_LB = new QComboBox(two);
    ComboBox_LB->setObjectName(QStringLiteral("ComboBox_LB"));
    db::Dataset categories(&Connection());
    categories.SetSQL(QStringLiteral("select * from BM_YPLB where QY_FLAG=? order by BM"));
    categories.SetParams({QStringLiteral("T")});
    IndentTreeList(categories, QStringLiteral("ALL"));
    for (categories.First(); !categories.Eof(); categories.Next())
        ComboBox_LB->addItem(FieldText(categories, "MC"), FieldText(categories, "BM"));
    // The "%" entry stands for no narrowing by category. It is added when the table did not supply
    // it, so the findData below finds an entry to select.
    if (ComboBox_LB->findData(QStringLiteral("%")) < 0)
        ComboBox_LB->insertItem(0, QStringLiteral("全部"), QStringLiteral("%"));
    ComboBox_LB->setCurrentIndex(ComboBox_LB->findData(QStringLiteral("%")));
    Edit_HWBH = new QLineEdit(two);
    Edit_HWBH->setObjectName(QStringLiteral("Edit_HWBH"));
    CheckBox_FKC = new QCheckBox(QStringLiteral("含负库存药品"), two);
    CheckBox_FKC->setObjectName(QStringLiteral("CheckBox_FKC"));
    btGenerate2 = new QPushButton(QStringLiteral("<2> 根据库存帐面数据生成盘点单明细"), two);
    btGenerate2->setObjectName(QStringLiteral("btGenerate2"));
    twoLayout->addWidget(new QLabel(QStringLiteral("<1> 药品类别："), two));
    twoLayout->addWidget(ComboBox_LB);
    twoLayout->addWidget(new QLabel(QStringLiteral("货位编号："), two));
    twoLayout->addWidget(Edit_HWBH);
    twoLayout->addWidget(CheckBox_FKC);
    twoLayout->addWidget(btGenerate2);

    // The row number is taken once, before either box is added; asking again after the first would
    // put the second box a row lower. The first box covers columns 0 to 2 and the second the rest,
    // so the header layout needs more than three columns.
    const int row = HeaderLayout()->rowCount();
    HeaderLayout()->addWidget(one, row, 0, 1, 3);
    HeaderLayout()->addWidget(two, row, 3, 1, HeaderLayout()->columnCount() - 3);

    BitBtn1 = toolButton(ToolBar2, "BitBtn1", "全选");
    BitBtn2 = toolButton(ToolBar2, "BitBtn2", "全撤");
    BitBtn3 = toolButton(ToolBar2, "BitBtn3", "实盘数量置为零");
    sbLPYP = toolButton(ToolBar2, "sbLPYP", "漏盘药品[&L]");
    CheckBox_Veryfy = new QCheckBox(QStringLiteral("[审核通过]时先验证[帐面数量]是否变化"), this);
    CheckBox_Veryfy->setObjectName(QStringLiteral("CheckBox_Veryfy"));
    CheckBox_Veryfy->setChecked(true);
    ToolBar2->addWidget(CheckBox_Veryfy);

    // Works for both push and tool buttons by deducing the button's class for its clicked signal.
    // The handler is a member pointer captured by value, since this lambda's parameters are gone
    // by the time of a click.
    const auto guardedClick = [this](auto *button, auto handler) {
        connect(button, &std::remove_pointer_t<decltype(button)>::clicked, this,
                [this, handler] { RunGuarded(this, [this, handler] { (this->*handler)(); }); });
    };
    guardedClick(btPdzbb, &TFormKC_PDD::btPdzbbClick);
    guardedClick(btGenerate1, &TFormKC_PDD::btGenerate1Click);
    guardedClick(btGenerate2, &TFormKC_PDD::btGenerate2Click);
    guardedClick(BitBtn3, &TFormKC_PDD::BitBtn3Click);
    guardedClick(sbLPYP, &TFormKC_PDD::sbLPYPClick);
    // Choice takes an argument, which guardedClick cannot pass on, so these two buttons are
    // connected by hand.
    connect(BitBtn1, &QToolButton::clicked, this, [this] { RunGuarded(this, [this] { Choice(true); }); });
    connect(BitBtn2, &QToolButton::clicked, this, [this] { RunGuarded(this, [this] { Choice(false); }); });

    AddLineColumns({
        {"NB", "序号", 40, false, true},        {"YPBM", "药品编码", 90, true, true},
        {"YPTM", "药品条码", 100, false, true}, {"YPMC", "药品名称", 140, false, true},
        {"YPGG", "规格", 90, false, true},      {"JXMC", "剂型", 60, false, true},
        {"CDMC", "产地", 80, false, true},      {"SCCJ", "生产厂家", 120, false, true},
        {"SCPH", "生产批号", 80, true, true},   {"SCRQ", "生产日期", 80, true, true},
        {"YXQZ", "有效期至", 80, true, true},   {"JLDW", "单位", 40, false, true},
        {"ZMSL", "帐面数量", 70, false, true},  {"SPSL", "实盘数量", 70, true, true},
        {"SL", "盈亏数量", 70, false, true},    {"DJ", "单价", 70, true, true},
        {"JE", "盈亏金额", 80, true, true},     {"KCJE", "库存金额", 80, false, true},
        {"HWBH", "货位编号", 70, true, true},   {"FLAG", "选择", 40, true, true},
    });
    DBGridEh1->columnByField(QStringLiteral("SCPH"))->setAlwaysShowEditButton(true);
    // The checked value must stay "T": the totals take in a line by that very FLAG value.
    DBGridEh1->columnByField(QStringLiteral("FLAG"))->setCheckValues(QStringLiteral("T"), QStringLiteral("F"));
    for (const char *date : {"SCRQ", "YXQZ"})
        DBGridEh1->columnByField(QLatin1String(date))->setEditMask(core::DateEditMask());
    // Read once per form and reused by Place(), so a changed price setting is picked up when the
    // form is next opened.
    m_priceColumn = StocktakingPriceColumn(Connection());
    FormCreate();
}

TFormKC_PDD::~TFormKC_PDD() = default;

// Assembled afresh on each call, so department and warehouse follow the header as it stands now.
// Do not keep a result across a warehouse change.
CountPlace TFormKC_PDD::Place() const
{
    return CountPlace{OwningDepartment(), HeaderWarehouse(), m_priceColumn};
}

void TFormKC_PDD::ReadSettings()
{
    // Without the settings file the box keeps the state it already has; with the file but no entry
    // it is unticked.
    if (FormDM && FormDM->DefaultIni)
        CheckBox_FKC->setChecked(FormDM->DefaultIni->ReadBool(QStringLiteral("PDD"), QStringLiteral("Show_FKC"), false));
}

void TFormKC_PDD::WriteSettings()
{
    if (FormDM && FormDM->DefaultIni)
        FormDM->DefaultIni->WriteBool(QStringLiteral("PDD"), QStringLiteral("Show_FKC"), CheckBox_FKC->isChecked());
}

// ---- header -----------------------------------------------------------------------------------

void TFormKC_PDD::InstallHeaderFieldHandlers()
{
    InventoryDocumentForm::InstallHeaderFieldHandlers();
    if (db::Field *f = SQL_ZB.FindField(QStringLiteral("CKBM"))) {
        // The frame's handler is copied before being replaced and is run first by the new one. The
        // base call above must therefore come earlier, or there would be nothing to wrap.
        auto frame = f->OnChange;
        f->OnChange = [this, frame](db::Field &field) {
            if (frame)
                frame(field);
            // Another warehouse is another count.
            if (HeaderOpen() && !Audited() && SQL_MX.Active())
                clearLines();
        };
    }
}

// Empties the line dataset with events paused, so that deleting many lines does not recompute
// totals each time. The inner block ends the pause before the single countTotals.
void TFormKC_PDD::clearLines()
{
    {
        LineEventsPaused quiet(Engine());
        // A line still being edited or inserted is posted first, so that the loop starts from a
        // dataset in browse state.
        if (SQL_MX.State() != db::DatasetState::Browse)
            SQL_MX.Post();
        while (!SQL_MX.IsEmpty()) {
            SQL_MX.Last();
            SQL_MX.Delete();
        }
    }
    countTotals();
}

// The result reads the other way round from the name: true means stop, and the callers return on
// it. That is the answer for a closed header, an audited document, or a missing department or
// warehouse.
bool TFormKC_PDD::CheckCanGenerate()
{
    if (!HeaderOpen() || Audited())
        return true;
    // Posts a header edit in progress, so the check below and the generation after it work on a
    // settled record.
    if (SQL_ZB.State() != db::DatasetState::Browse)
        SQL_ZB.Post();
    return DepartmentOrWarehouseMissing();
}

// ---- lines ------------------------------------------------------------------------------------

void TFormKC_PDD::InstallLineFieldHandlers()
{
    InventoryDocumentForm::InstallLineFieldHandlers();
    // SL is the difference here: it follows the count and is never typed.
    db::Field &sl = SQL_MX.FieldByName(QStringLiteral("SL"));
    // The frame's own handlers on SL are removed, which is why the base call has to run first.
    // CountEntered supplies the value instead: with a book of 10 and a count of 7, SL becomes -3,
    // and at a DJ of 2.50 JE becomes -7.50.
    sl.OnChange = nullptr;
    sl.OnSetText = nullptr;
    db::Field &counted = SQL_MX.FieldByName(QStringLiteral("SPSL"));
    counted.OnSetText = [](db::Field &f, const QString &t) { SetDecimalFieldText(f, t, QStringLiteral("实盘数量")); };
    // The guard skips counts written by code under a pause, such as the starting count set from
    // the book. Those writers compute the dependent fields themselves.
    counted.OnChange = [this](db::Field &) {
        if (!LineEvents())
            return;
        CountEntered(Engine(), Place());
        countTotals();
    };
    // A new price changes the amount but does not re-read the stock row, so the book quantity and
    // the difference stay as they were.
    SQL_MX.FieldByName(QStringLiteral("DJ")).OnChange = [this](db::Field &) {
        if (!LineEvents())
            return;
        CountPriceChanged(Engine());
        countTotals();
    };
    // A typed amount is kept as it is: DJ and SL are not recomputed from it, only the totals are
    // refreshed. A later change of price or count overwrites it.
    SQL_MX.FieldByName(QStringLiteral("JE")).OnChange = [this](db::Field &) {
        if (LineEvents())
            countTotals();
    };
    SQL_MX.FieldByName(QStringLiteral("FLAG")).OnChange = [this](db::Field &) {
        if (LineEvents())
            countTotals();
    };
    // Typed text goes to batchTyped rather than straight into the field, so a batch and the stock
    // figures belonging to it change together.
    SQL_MX.FieldByName(QStringLiteral("SCPH")).OnSetText = [this](db::Field &, const QString &t) { batchTyped(t); };
}

// Refreshes the document's totals and then the two grid footers. The footers cover the selected
// lines alone, so they can differ from the sum of the visible rows. Code that changes lines while
// events are paused has to call this afterwards.
void TFormKC_PDD::countTotals()
{
    RecalcTotals();
    const CountTotals t = SumSelectedCounts(SQL_MX);
    const auto footer = [](double value, int decimals) { return FormatNumber(12, decimals, false, value); };
    if (ui::DataGridColumn *c = DBGridEh1->columnByField(QStringLiteral("SL")))
        c->setFooter(ui::FooterKind::Text, footer(t.quantity, Settings().QtyDecimals));
    if (ui::DataGridColumn *c = DBGridEh1->columnByField(QStringLiteral("JE")))
        c->setFooter(ui::FooterKind::Text, footer(t.amount, 2));
}

// Takes the condition out of the base statement and wraps it in a query that adds each drug's
// summed stock. The left join keeps drugs without a stock row, with an empty SL. It relies on the
// base text containing lower-case " where " and " order by "; if either is absent, the base
// statement is returned unchanged.
SqlCondition TFormKC_PDD::DrugLookupStatement(DrugLookup mode, const QString &text) const
{
    // Drugs kept in stock at a cost, with their book in the warehouse.
    const SqlCondition found = TDocumentForm::DrugLookupStatement(mode, text);
    const int where = found.sql.indexOf(QStringLiteral(" where "));
    const int order = found.sql.lastIndexOf(QStringLiteral(" order by "));
    if (where < 0 || order < 0)
        return found;
    // The 7 is the length of " where ". For "select * from BM_YP where A order by B" the markers
    // are at 19 and 27, so the cut starts at 26 and is 27 - 19 - 7 = 1 character long, giving "A".
    const QString condition = found.sql.mid(where + 7, order - where - 7);
    SqlCondition q(QStringLiteral("select Y.*,K.SL from (select * from BM_YP where ") + condition
                       + QStringLiteral(") Y left join (select YPBM,sum(KCSL) as SL from KC_KCDTB where BMBM=? and"
                                        " CKBM=? group by YPBM) K on Y.BM=K.YPBM where Y.CB_FLAG in (?,?)"
                                        " order by Y.LB,Y.BM"),
                   found.params);
    // Placeholders are positional: the base condition's values come first because it sits in the
    // innermost select, then the join's department and warehouse, then the two CB_FLAG values.
    // Keep this order if the SQL changes.
    q.params << OwningDepartment() << HeaderWarehouse() << QStringLiteral("M") << QStringLiteral("A");
    return q;
}

// Fills the current line from a chosen drug and its nonzero stock rows in the warehouse. One row
// fills batch, dates, location and book; no row gives a line with book and count 0; two or more
// leave the choice to chooseBatch. Rows below zero count as rows here too.
void TFormKC_PDD::FillLineFromDrug(const db::Dataset &drug)
{
    LineEventsPaused quiet(Engine());
    CopyDrugColumns(drug);
    SetFieldText(SQL_MX, "FLAG", QStringLiteral("T"));
    // Has to be set before chooseBatch runs, since batchKept reads CB from the line.
    SetFieldText(SQL_MX, "CB", FieldText(drug, "CB_FLAG"));
    QList<QVariantList> rows;
    Connection().read(QStringLiteral("select SCPH,SCRQ,YXQZ,HWBH,KCSL,KCJE,CBJJ from KC_KCDTB where BMBM=? and"
                                     " CKBM=? and YPBM=? and KCSL<>0"),
                      {OwningDepartment(), HeaderWarehouse(), FieldText(drug, "BM")}, [&](QSqlQuery &q) {
                          while (q.next())
                              rows << QVariantList{q.value(0), q.value(1), q.value(2), q.value(3),
                                                   q.value(4), q.value(5), q.value(6)};
                      });
    if (rows.size() >= 2) {
        // Several batches: the batch-kept line chooses one; any other takes neither batch nor book.
        chooseBatch();
        return;
    }
    // With no stock row, seven empty values stand in, so the code below needs no separate case:
    // the dates stay empty and the quantities and cost become 0.
    const QVariantList r = rows.isEmpty() ? QVariantList(7) : rows.first();
    SQL_MX.FieldByName(QStringLiteral("SCPH")).SetValue(r[0].isNull() ? QVariant(QString::fromLatin1("")) : r[0]);
    SQL_MX.FieldByName(QStringLiteral("SCRQ")).SetValue(r[1]);
    SQL_MX.FieldByName(QStringLiteral("YXQZ")).SetValue(r[2]);
    QString location = db::convert::toText(r[3]).trimmed();
    // The stock row's location wins; the drug's own HWBH is the fallback when that is blank.
    if (location.isEmpty())
        location = LookupShelfLocation(FieldText(drug, "HWBH"));
    SetFieldText(SQL_MX, "HWBH", location);
    const double book = db::convert::toFloat(r[4]);
    SQL_MX.FieldByName(QStringLiteral("ZMSL")).SetAsFloat(book);
    // The count starts out equal to the book, and SL is left empty rather than 0 until a count is
    // entered.
    SQL_MX.FieldByName(QStringLiteral("SPSL")).SetAsFloat(book);
    SQL_MX.FieldByName(QStringLiteral("SL")).Clear();
    SQL_MX.FieldByName(QStringLiteral("KCJE")).SetValue(r[5]);
    SQL_MX.FieldByName(QStringLiteral("DJ"))
        .SetAsFloat(CountLinePrice(Connection(), Place(), FieldText(drug, "BM"), FieldText(SQL_MX, "SCPH"),
                                   db::convert::toFloat(r[6])));
    // Comes last because it multiplies DJ by SL, and DJ's own handler is silent during the pause.
    CountPriceChanged(Engine());
}

// Stores a batch on the current line together with the dates, book, value and price of its stock
// row. Both typing and the batch picker end here. On a line that is not batch-kept it returns
// without storing the text.
void TFormKC_PDD::batchTyped(const QString &typed)
{
    if (CheckFilled(this, FieldText(SQL_MX, "YPBM"), QStringLiteral("药品编码")))
        return;
    // Only a batch-kept line keeps a batch.
    if (!batchKept(SQL_MX))
        return;
    const QString batch = typed.trimmed();
    double kcsl = 0, cbjj = 0;
    QVariant made, expires, location, value;
    // Unlike the query in FillLineFromDrug, this one accepts a row at zero quantity, so a used-up
    // batch still brings its dates, location and cost. If there is no row, the dates and value are
    // emptied and the line's location stays.
    Connection().read(QStringLiteral("select SCRQ,YXQZ,HWBH,KCSL,KCJE,CBJJ from KC_KCDTB where BMBM=? and CKBM=?"
                                     " and YPBM=? and SCPH=?"),
                      {OwningDepartment(), HeaderWarehouse(), FieldText(SQL_MX, "YPBM"), batch}, [&](QSqlQuery &q) {
                          if (!q.next())
                              return;
                          made = q.value(0);
                          expires = q.value(1);
                          location = q.value(2);
                          kcsl = db::convert::toFloat(q.value(3));
                          value = q.value(4);
                          cbjj = db::convert::toFloat(q.value(5));
                      });
    {
        LineEventsPaused quiet(Engine());
        SetFieldText(SQL_MX, "SCPH", batch);
        SQL_MX.FieldByName(QStringLiteral("SCRQ")).SetValue(made);
        SQL_MX.FieldByName(QStringLiteral("YXQZ")).SetValue(expires);
        if (!db::convert::toText(location).trimmed().isEmpty())
            SQL_MX.FieldByName(QStringLiteral("HWBH")).SetValue(location);
        SQL_MX.FieldByName(QStringLiteral("ZMSL")).SetAsFloat(kcsl);
        // With stock on the book, the count is reset to it, replacing a count entered earlier.
        // Without stock (zero to four decimals), the count is kept and is all surplus: a count of
        // 5 gives SL 5, and at a DJ of 2 a JE of 10.
        if (!isZero(kcsl, 4)) {
            SQL_MX.FieldByName(QStringLiteral("SPSL")).SetAsFloat(kcsl);
            SQL_MX.FieldByName(QStringLiteral("SL")).Clear();
        } else {
            SQL_MX.FieldByName(QStringLiteral("SL")).SetAsFloat(FieldNumber(SQL_MX, "SPSL"));
        }
        SQL_MX.FieldByName(QStringLiteral("KCJE")).SetValue(value);
        SQL_MX.FieldByName(QStringLiteral("DJ"))
            .SetAsFloat(CountLinePrice(Connection(), Place(), FieldText(SQL_MX, "YPBM"), batch, cbjj));
        CountPriceChanged(Engine());
    }
    countTotals();
}

// Lets the user pick a batch and passes it to batchTyped as if it had been typed; cancelling
// leaves the line alone. It repeats the state checks because the grid's edit button calls it
// without any.
void TFormKC_PDD::chooseBatch()
{
    if (!HeaderOpen() || Audited() || !SQL_MX.Active() || SQL_MX.IsEmpty())
        return;
    if (CheckFilled(this, FieldText(SQL_MX, "YPBM"), QStringLiteral("药品编码")))
        return;
    if (!batchKept(SQL_MX))
        return;
    TChoiceSCPH choice;
    choice.CKBM = HeaderWarehouse();
    if (ChooseBatch(choice, OwningDepartment(), FieldText(SQL_MX, "YPBM"), Kind().kind, DateTimePicker_RQ->date(), true))
        batchTyped(choice.SCPH);
}

void TFormKC_PDD::GridEditButtonClicked(const QString &field)
{
    if (field.compare(QLatin1String("SCPH"), Qt::CaseInsensitive) == 0)
        chooseBatch();
}

bool TFormKC_PDD::HandleHotKey(int command)
{
    // False reports the key as not handled here. Once past this test the key counts as handled,
    // even if no batch was chosen.
    if (command != HotKey::PickBatch || !HeaderOpen() || Audited())
        return false;
    chooseBatch();
    FocusLineColumn(QStringLiteral("SCPH"));
    return true;
}

void TFormKC_PDD::FindDrugInLines()
{
    // An audited document must not take new counts, so it gets the frame's search instead of the
    // one that records them.
    if (Audited()) {
        InventoryDocumentForm::FindDrugInLines();
        return;
    }
    // Counted quantities are entered there, each against the book as it is then.
    ShowDrugSearch(SQL_MX, 1);
    DBGridEh1->setFocus();
    FocusLineColumn(QStringLiteral("SPSL"));
}

// ---- buttons ----------------------------------------------------------------------------------

void TFormKC_PDD::Choice(bool on)
{
    if (!HeaderOpen() || Audited() || !SQL_MX.Active())
        return;
    SelectAllCounts(Engine(), on);
    countTotals();
}

void TFormKC_PDD::BitBtn3Click()
{
    if (!HeaderOpen() || Audited() || !SQL_MX.Active())
        return;
    // The second button, No, is the default, so pressing Enter by reflex does not wipe the counts.
    if (ShowMsgBox(this, QStringLiteral("您确信要将实盘数量全部置为零吗?"), QStringLiteral("提示"),
                   MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2)
        != IDYES)
        return;
    // Each line then shows its whole book as a shortage: a book of 12 gives a difference of -12.
    ZeroAllCounts(Engine(), Place());
    if (!SQL_MX.IsEmpty())
        SQL_MX.First();
    countTotals();
}

// Replaces the lines with the warehouse's book stock, narrowed by category, location and sign. The
// question appears only when there are lines to lose, and refusing it leaves them untouched.
void TFormKC_PDD::btGenerate2Click()
{
    if (CheckCanGenerate())
        return;
    if (SQL_MX.Active() && !SQL_MX.IsEmpty()
        && ShowMsgBox(this, QStringLiteral("您确信要重新生成该盘点单明细吗?"), QStringLiteral("提示"),
                      MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2)
               != IDYES)
        return;
    WaitCursor wait;
    BookStockFilter filter;
    filter.category = ComboBox_LB->currentData().toString();
    // An entry without a category code is treated as no narrowing rather than as a search for a
    // blank code.
    if (filter.category.isEmpty())
        filter.category = QStringLiteral("%");
    filter.locationPrefix = Edit_HWBH->text().trimmed();
    filter.withNonPositive = CheckBox_FKC->isChecked();
    GenerateFromBookStock(Engine(), Place(), filter);
    countTotals();
}

void TFormKC_PDD::btPdzbbClick()
{
    if (CheckCanGenerate())
        return;
    ShowCountSheet(this, OwningDepartment(), HeaderText(QStringLiteral("BMMC")), HeaderWarehouse(),
                   HeaderText(QStringLiteral("CKMC")));
}

void TFormKC_PDD::btGenerate1Click()
{
    if (CheckCanGenerate())
        return;
    if (SQL_MX.Active() && !SQL_MX.IsEmpty()
        && ShowMsgBox(this, QStringLiteral("您确信要重新生成该盘点单明细吗?"), QStringLiteral("提示"),
                      MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2)
               != IDYES)
        return;
    bool differed = false;
    {
        // The inner block ends the hourglass before the message below is shown.
        WaitCursor wait;
        differed = GenerateFromCountSheet(Engine(), Place());
        countTotals();
    }
    // No difference means no drug produced a line, so the document is now empty and the user is
    // told why.
    if (!differed)
        ShowMsgBox(this, kCountComplete, QStringLiteral("提示"), MB_OK | MB_ICONINFORMATION);
}

void TFormKC_PDD::sbLPYPClick()
{
    if (!HeaderOpen())
        return;
    // The missed batches are looked up by document number, so the document has to be saved first.
    // An audited document is allowed, as nothing here tests for it.
    if (IsNewDocument()) {
        WarnUser(this, QStringLiteral("该先保存盘点单！"));
        return;
    }
    ShowMissedBatches(this, Engine().number(), OwningDepartment(), HeaderWarehouse());
}

// Hands the box's state at the moment of posting to the approval. The direction is ignored, so the
// value is set for a cancel as well.
void TFormKC_PDD::FillPostingInput(PostingInput &input, AuditDirection)
{
    input.part<StocktakingPostingInput>().verify = CheckBox_Veryfy->isChecked();
}

} // namespace lumora::inventory
