/*
 * Builds and runs the editing window for stock transfers between departments, both as an ordinary
 * document and as a review of one already sent. Line fills, batch choices and quantity splits
 * first settle a batch and its cost, which is kept in CBJJ; the selling side, DJ, then follows the
 * current price kind. That kind lives in m_priceKind as the shown name and in m_priceColumn as the
 * column to read, where CBJJ stands for cost. Header handlers keep the receiving department's
 * permitted drug categories in m_scope, against which drugs are tested. Bulk fills and copies from
 * other documents share the same checks first: header open, not audited, places filled.
 */
#include "inventory/transfer/transfer_form.h"

#include "core/dm.h"
#include "core/figures/line_arithmetic.h"
#include "core/figures/numeric.h"
#include "core/forms/form_commands.h"
#include "core/forms/form_routines.h"
#include "core/forms/hotkeys.h"
#include "core/pickers/drug_pickers.h"
#include "core/lists/grid_layout.h"
#include "core/session/messages.h"
#include "core/session/rights.h"
#include "core/session/session.h"
#include "forms/documents/fields.h"
#include "forms/lists/drug_history.h"
#include "inventory/transfer/transfer_hooks.h"
#include "inventory/transfer/transfer_kind.h"
#include "platform/db/connection.h"
#include "platform/ui/data_grid.h"
#include "platform/ui/messages.h"

#include <QComboBox>
#include <QDateEdit>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSqlQuery>
#include <QToolBar>

namespace lumora::inventory {

using namespace lumora::core;
using namespace lumora::documents;

namespace {

// Serves as the fallback for an unset stored price kind and as the kind forced on an operator who
// may not choose one.
const QString kCostKind = QStringLiteral("成本价");

// Works on the current record of the dataset. The flag is trimmed and compared without case, so "
// a " counts as well as "A"; a blank flag does not.
bool batchManaged(const db::Dataset &lines)
{
    return FieldText(lines, "CB").trimmed().compare(QLatin1String("A"), Qt::CaseInsensitive) == 0;
}

QString lineDrug(const db::Dataset &lines)
{
    return FieldText(lines, "YPBM");
}

} // namespace

TFormKC_DBD::TFormKC_DBD(QWidget *parent) : TFormKC_DBD(parent, QString()) {}

TFormKC_DBD::TFormKC_DBD(QWidget *parent, const QString &reviewNumber)
    : InventoryDocumentForm(TransferKind(),
                            InventoryLineEntry{.batchLookup = true, .batchPicker = true, .locationMode = 2,
                                               .plusSpreads = true, .keepsNonPositive = true},
                            parent)
{
    // The controls and columns exist before FormCreate is called, and so before anything under it
    // can touch them.
    buildControls();
    addLineColumns();
    if (!reviewNumber.isEmpty())
        BeginReview();
    // Called from this constructor's body, so virtual calls made under it reach this class's
    // overrides. In a base constructor they would not. BeginReview comes before it and
    // PrepareReview, which needs the number, after it.
    FormCreate();
    if (!reviewNumber.isEmpty()) {
        PrepareReview(reviewNumber);
        // The reviewer checks the lines as they were sent: nothing fills them from the stock.
        for (QWidget *w : {static_cast<QWidget *>(m_categoryLabel), static_cast<QWidget *>(ComboBox_LB),
                           static_cast<QWidget *>(btALL)})
            w->hide();
    }
    // The checked count is a column of the review under the scan check only.
    DBGridEh1->columnByField(QStringLiteral("FHSL"))->setVisible(ReviewMode() && Settings().TransferNeedsScanCheck);
}

TFormKC_DBD::~TFormKC_DBD() = default;

std::unique_ptr<TFormKC_DBD> TFormKC_DBD::CreateForReview(QWidget *owner, const QString &number)
{
    // The constructor decides on review mode by the number alone: an empty number here would give
    // an ordinary form.
    return std::unique_ptr<TFormKC_DBD>(new TFormKC_DBD(owner, number));
}

void TFormKC_DBD::buildControls()
{
    DBComboBox_JG = new QComboBox(Panel_Header);
    DBComboBox_JG->setObjectName(QStringLiteral("DBComboBox_JG"));
    DBComboBox_JG->addItems(GetPriceKindNames(true).split(QLatin1Char(','), Qt::SkipEmptyParts));
    HeaderLayout()->addWidget(new QLabel(QStringLiteral("适用价格："), Panel_Header), 1, 6);
    HeaderLayout()->addWidget(DBComboBox_JG, 1, 7);
    // Beside the navigator, so that the header keeps its rows whether the state shows or not; the
    // holder lets the label itself be shown and hidden inside the tool bar.
    auto *stateHolder = new QWidget(ToolBar2);
    auto *stateRow = new QHBoxLayout(stateHolder);
    stateRow->setContentsMargins(12, 0, 0, 0);
    lbMessage = new QLabel(stateHolder);
    lbMessage->setObjectName(QStringLiteral("lbMessage"));
    lbMessage->setStyleSheet(QStringLiteral("color: red; font-weight: bold;"));
    lbMessage->hide();
    stateRow->addWidget(lbMessage);
    ToolBar2->addWidget(stateHolder);
    ComboBox_LB = new QComboBox(Panel_Header);
    ComboBox_LB->setObjectName(QStringLiteral("ComboBox_LB"));
    // The data "%" stands for all categories. btALLClick tests for this very value and then adds
    // no category condition, so the two must change together.
    ComboBox_LB->addItem(QStringLiteral("全部"), QStringLiteral("%"));
    QSqlQuery q = MainDb().query(QStringLiteral("select BM,MC from BM_YPLB where QY_FLAG=? order by BM"),
                                 {QStringLiteral("T")});
    // The name is shown and the code goes in as item data, which is what the stock query filters
    // by.
    while (q.next())
        ComboBox_LB->addItem(db::convert::toText(q.value(1)), db::convert::toText(q.value(0)));
    btALL = new QPushButton(QStringLiteral("全部调拨(&V)"), Panel_Header);
    btALL->setObjectName(QStringLiteral("btALL"));
    m_categoryLabel = new QLabel(QStringLiteral("药品类别："), Panel_Header);
    HeaderLayout()->addWidget(m_categoryLabel, 2, 6);
    HeaderLayout()->addWidget(ComboBox_LB, 2, 7);
    HeaderLayout()->addWidget(btALL, 3, 7);
    connect(btALL, &QPushButton::clicked, this, [this] { RunGuarded(this, [this] { btALLClick(); }); });
    // The activated signal comes from the user's choice and not from setCurrentText, so the places
    // that set the box from code do not set off a repricing of the lines.
    connect(DBComboBox_JG, &QComboBox::activated, this, [this] { RunGuarded(this, [this] { DBComboBox_JGClick(); }); });
    // The panel can be absent, and then btScan is not created here.
    if (Panel_FH) {
        btScan = new QPushButton(QStringLiteral("扫码复核(&F)"), Panel_FH);
        btScan->setObjectName(QStringLiteral("btScan"));
        if (btAllPassed)
            btAllPassed->setText(QStringLiteral("全部合格(&H)"));
        // The label goes to the front and the button just before the last item. With two items in
        // the row, the label makes three, and the button goes in at index 2, ahead of the item
        // that was last.
        if (auto *row = qobject_cast<QHBoxLayout *>(Panel_FH->layout())) {
            row->insertWidget(0, new QLabel(QStringLiteral("当前行药品复核情况："), Panel_FH));
            row->insertWidget(row->count() - 1, btScan);
        }
        connect(btScan, &QPushButton::clicked, this, [this] { RunGuarded(this, [this] { btScanClick(); }); });
    }
    RegisterHotKeyControl(HotKey::FocusSendingDepartment, DBLookupComboboxEh_DCBM);
    RegisterHotKeyControl(HotKey::FocusReceivingDepartment, DBLookupComboboxEh_DRBM);
}

void TFormKC_DBD::addLineColumns()
{
    AddLineColumns({
        {"NB", "序号", 40, false, true},         {"YPBM", "药品编码", 90, true, true},
        {"YPTM", "药品条码", 100, false, true},  {"YPMC", "药品名称", 140, false, true},
        {"YPGG", "规格", 90, false, true},       {"JXMC", "剂型", 60, false, true},
        {"CDMC", "产地", 80, false, true},       {"SCCJ", "生产厂家", 120, false, true},
        {"PZWH", "批准文号", 110, false, false}, {"SCPH", "生产批号", 80, true, true},
        {"SCRQ", "生产日期", 80, false, true},   {"YXQZ", "有效期至", 80, false, true},
        {"JLDW", "单位", 40, false, true},       {"SL", "数量", 70, true, true},
        {"DJ", "单价", 70, true, true},          {"JE", "金额", 80, true, true},
        {"CBJJ", "成本价", 70, false, true},     {"DBCB", "调拨成本", 80, false, false},
        {"DBCE", "调拨差额", 80, false, false},  {"JS", "整件数", 60, true, true},
        {"SS", "散装数", 60, true, true},        {"HWBH", "货位编号", 70, false, true},
        {"FHSL", "复核数量", 70, false, false},
    });
    // The button on this column leads to the batch choice that GridEditButtonClicked handles.
    DBGridEh1->columnByField(QStringLiteral("SCPH"))->setAlwaysShowEditButton(true);
    if (Settings().AllowNegativeStock)
        SetGridColumnsReadOnly(*DBGridEh1, QStringLiteral("SCRQ,YXQZ"), false, Qt::blue);
    // Only who may choose the price kind types a price (a decimal in the barcode box included).
    if (CheckSpecialRight(nullptr, QStringLiteral("YJDB")))
        SetGridColumnsReadOnly(*DBGridEh1, QStringLiteral("DJ"), true, Qt::black);
    // A line checked to another count than it sends stands out in the review.
    DBGridEh1->setRowTextColor([this](int row) {
        // An invalid colour leaves the row its usual look. The dataset is tested too, because the
        // grid may ask for colours while no lines are open.
        if (!ReviewMode() || !Settings().TransferNeedsScanCheck || !SQL_MX.Active())
            return QColor();
        // Both values are read by row number, so painting does not move the current record under
        // the operator.
        const double sl = SQL_MX.ValueAt(row, SQL_MX.FieldByName(QStringLiteral("SL"))).toDouble();
        const double fhsl = SQL_MX.ValueAt(row, SQL_MX.FieldByName(QStringLiteral("FHSL"))).toDouble();
        // The comparison is made to 4 decimals, so that floating-point residue does not colour a
        // row. A line that sends 10 and has 9 checked turns red; one with 10 checked does not.
        return isZero(sl - fhsl, 4) ? QColor() : QColor(Qt::red);
    });
}

// ---- settings and header ------------------------------------------------------------------------

void TFormKC_DBD::ReadSettings()
{
    m_priceKind = FormDM->DefaultIni->ReadString(QStringLiteral("DBD"), QStringLiteral("SYJG"), kCostKind);
    // Without the right the transfer goes at cost.
    if (CheckSpecialRight(nullptr, QStringLiteral("YJDB"))) {
        // This replaces the kind just read, so a later WriteSettings stores cost and not the
        // earlier choice. The disabled box also keeps receivingDepartmentChosen from applying a
        // department's own kind.
        m_priceKind = kCostKind;
        DBComboBox_JG->setEnabled(false);
        DBComboBox_JG->setProperty("tag", 0);
    }
    DBComboBox_JG->setCurrentText(m_priceKind);
    // Kind and column belong together: whoever changes m_priceKind for the lines has to derive the
    // column again, since pricing looks at the column alone.
    m_priceColumn = GetPriceKindColumn(m_priceKind, QStringLiteral("CBJJ"));
}

void TFormKC_DBD::WriteSettings()
{
    // Stores the kind in force at this moment, which may have come from a receiving department and
    // not from the operator's own choice.
    FormDM->DefaultIni->WriteString(QStringLiteral("DBD"), QStringLiteral("SYJG"), m_priceKind);
}

void TFormKC_DBD::InstallHeaderFieldHandlers()
{
    // The base goes first, because the handler it leaves on the receiving department is picked up
    // below and chained. In the other order it could replace the one set here.
    InventoryDocumentForm::InstallHeaderFieldHandlers();
    db::Field &receiving = SQL_ZB.FieldByName(QStringLiteral("DRBMBM"));
    auto frame = receiving.OnChange;
    // The earlier handler is captured by value, as it must outlive this call, and runs first, so
    // that receivingDepartmentChosen sees the header after the frame's own changes.
    receiving.OnChange = [this, frame](db::Field &field) {
        if (frame)
            frame(field);
        receivingDepartmentChosen();
    };
}

QString TFormKC_DBD::receivingOwner() const
{
    // A department without an owning one stands for itself, so the lookup by this code works for
    // both sorts.
    const QString department = HeaderText(QStringLiteral("DRBMBM"));
    const QString owner = GetOwningDepartment(department);
    return owner.isEmpty() ? department : owner;
}

void TFormKC_DBD::receivingDepartmentChosen()
{
    QSqlQuery q = Connection().query(QStringLiteral("select JYFW,DBJ from BM_BM where BM=?"), {receivingOwner()});
    // Cleared before the row is looked at: a department that is not found ends with an empty
    // scope, which DrugRefused takes as no restriction, and not with the scope of the one chosen
    // before.
    m_scope.clear();
    QString defaultKind;
    if (q.next()) {
        m_scope = db::convert::toText(q.value(0)).trimmed();
        defaultKind = db::convert::toText(q.value(1)).trimmed();
    }
    // The receiving department's own transfer price, where the operator may choose one.
    if (DBComboBox_JG->isEnabled() && !defaultKind.isEmpty() && HeaderOpen() && !Audited()) {
        // Lines already entered keep their prices; the new kind counts for lines priced from here
        // on. DBComboBox_JGClick is the path that reprices existing lines.
        m_priceKind = defaultKind;
        DBComboBox_JG->setCurrentText(defaultKind);
        SetTextIfDifferent(SQL_ZB, QStringLiteral("SYJG"), defaultKind);
        m_priceColumn = GetPriceKindColumn(m_priceKind, QStringLiteral("CBJJ"));
    }
}

void TFormKC_DBD::DocumentLoaded()
{
    if (IsNewDocument()) {
        // The department first: choosing it clears the storekeeper.
        SetTextIfDifferent(SQL_ZB, QStringLiteral("DCBMBM"), Session().OperatorDept);
        SetTextIfDifferent(SQL_ZB, QStringLiteral("JBRBM"), Session().OperatorCode);
        // QR and YS are the flags showState reads, so a new transfer starts as neither received
        // nor accepted.
        for (const char *flag : {"SH", "QR", "YS"})
            SetTextIfDifferent(SQL_ZB, QLatin1String(flag), QStringLiteral("F"));
        SetTextIfDifferent(SQL_ZB, QStringLiteral("SYJG"), m_priceKind);
        RefreshHeaderControls();
    } else {
        const QString stored = HeaderText(QStringLiteral("SYJG"));
        if (!stored.isEmpty()) {
            DBComboBox_JG->setCurrentText(stored);
            m_priceColumn = GetPriceKindColumn(stored, QStringLiteral("CBJJ"));
        }
    }
    // m_scope outlives a single document, so it is read again on each load. Otherwise drugs would
    // be tested against the department of the document opened before.
    receivingDepartmentChosen();
    showState();
}

void TFormKC_DBD::DocumentClosed()
{
    InventoryDocumentForm::DocumentClosed();
    lbMessage->hide();
}

bool TFormKC_DBD::event(QEvent *event)
{
    // The base handles the event first and its answer is returned unchanged; the refresh below is
    // an addition and does not consume the event.
    const bool handled = InventoryDocumentForm::event(event);
    // The receiving side can change the flags in the database while this window is in the
    // background, so on activation they are read from the table and not from the loaded header.
    if (event->type() == QEvent::WindowActivate && HeaderOpen())
        RunGuarded(this, [this] { showState(true); });
    return handled;
}

void TFormKC_DBD::showState(bool stored)
{
    // A transfer not stored yet has no receiving state.
    if (!HeaderOpen() || !Settings().TransferNeedsReceipt || IsNewDocument()) {
        lbMessage->hide();
        return;
    }
    // The header's values are the starting point and stay in use if the query below finds no row.
    QString received = HeaderText(QStringLiteral("QR")), accepted = HeaderText(QStringLiteral("YS"));
    if (stored && !IsNewDocument()) {
        QSqlQuery q = Connection().query(QStringLiteral("select QR,YS from DBD_ZB where ID=?"),
                                         {HeaderText(QStringLiteral("ID"))});
        if (q.next()) {
            received = db::convert::toText(q.value(0)).trimmed();
            accepted = db::convert::toText(q.value(1)).trimmed();
        }
    }
    // Acceptance is tested before receipt because it is the later stage: with QR and YS both "T"
    // the label shows accepted, with QR alone received, and with neither waiting.
    const QString state = accepted == QLatin1String("T")   ? QStringLiteral("已验收")
                          : received == QLatin1String("T") ? QStringLiteral("已收货")
                                                           : QStringLiteral("待收货");
    lbMessage->setText(QStringLiteral("【") + state + QStringLiteral("】"));
    lbMessage->show();
}

// Returns true when the caller must stop. Only the first blank place is reported, in the order of
// the table below.
bool TFormKC_DBD::SidesMissing(bool receivingWarehouse)
{
    struct Place
    {
        const char *column, *caption;
        QComboBox *box;
    };
    const Place places[] = {{"DCBMBM", "调出部门", DBLookupComboboxEh_DCBM},
                            {"DCCKBM", "调出仓库", DBLookupComboboxEh_DCCK},
                            {"DRBMBM", "调入部门", DBLookupComboboxEh_DRBM},
                            {"DRCKBM", "调入仓库", DBLookupComboboxEh_DRCK}};
    // The receiving warehouse must stay last in the table, since a count of 3 leaves it out by
    // position.
    for (int i = 0; i < (receivingWarehouse ? 4 : 3); ++i)
        if (CheckFilled(this, HeaderText(QLatin1String(places[i].column)), QString::fromUtf8(places[i].caption))) {
            if (places[i].box)
                places[i].box->setFocus();
            return true;
        }
    return false;
}

// ---- lines --------------------------------------------------------------------------------------

bool TFormKC_DBD::DrugRefused(const db::Dataset &drug)
{
    const QString category = FieldText(drug, "JYFL").trimmed();
    // A drug without a category, or a department without a scope, is let through. The category is
    // looked for as one run of text: with scope "ABD" the category "B" passes, while "AD" is
    // refused.
    if (category.isEmpty() || m_scope.isEmpty() || m_scope.contains(category))
        return false;
    WarnUser(this, QStringLiteral("该药品不属于调入部门的经营范围！"));
    return true;
}

void TFormKC_DBD::priceLine(double cost)
{
    {
        // Works on the current line and neither opens nor posts the edit; the caller sees to that.
        // The pause ends with this block, so the write of DJ below happens with line events
        // running again.
        LineEventsPaused quiet(Engine());
        SQL_MX.FieldByName(QStringLiteral("CBJJ")).SetAsFloat(cost);
    }
    // With a cost of 8 and a drug price of 10 in the chosen column, CBJJ gets 8 and DJ gets 10.
    // When the column is CBJJ both get 8.
    const double price = m_priceColumn == QLatin1String("CBJJ") ? cost : GetDrugColumn(m_priceColumn, lineDrug(SQL_MX));
    WriteLinePrice(QStringLiteral("DJ"), price);
}

void TFormKC_DBD::FillLineFromDrug(const db::Dataset &drug)
{
    // The layer takes the earliest batch and prices the line at its cost; a scanned code names its
    // own batch.
    InventoryDocumentForm::FillLineFromDrug(drug);
    // Calls the base handler directly and not the one installed on the field, which would go
    // through batchTaken and price the line; pricing is done once, at the end.
    if (!ScannedBatch().isEmpty() && batchManaged(SQL_MX) && ScannedBatch() != FieldText(SQL_MX, "SCPH"))
        InventoryDocumentForm::SQL_MXSCPHSetText(SQL_MX.FieldByName(QStringLiteral("SCPH")), ScannedBatch());
    // At this point DJ still holds the batch's cost. It has to be read before priceLine overwrites
    // it with the price of the chosen kind.
    const double cost = FieldNumber(SQL_MX, "DJ");
    {
        LineEventsPaused quiet(Engine());
        // Looked up only now that the batch is settled, because the two fields belong to that
        // exact batch. Without a stock row they are blanked, so values from an earlier drug do not
        // linger.
        QSqlQuery q = Connection().query(
            QStringLiteral("select DWBM,DWMC from KC_KCDTB where BMBM=? and CKBM=? and YPBM=? and SCPH=?"),
            {OwningDepartment(), HeaderWarehouse(), lineDrug(SQL_MX), FieldText(SQL_MX, "SCPH")});
        const bool found = q.next();
        SetFieldText(SQL_MX, "DWBM", found ? db::convert::toText(q.value(0)) : QString());
        SetFieldText(SQL_MX, "DWMC", found ? db::convert::toText(q.value(1)) : QString());
        // A quantity already present is kept. SS is written along with SL because line events are
        // paused here.
        if (FieldNumber(SQL_MX, "SL") == 0) {
            SQL_MX.FieldByName(QStringLiteral("SL")).SetAsFloat(1);
            SQL_MX.FieldByName(QStringLiteral("SS")).SetAsFloat(1);
        }
    }
    priceLine(cost);
}

void TFormKC_DBD::InstallLineFieldHandlers()
{
    // The base installs its handlers first; the two below then take the place of whatever it set
    // on SL and SCPH.
    InventoryDocumentForm::InstallLineFieldHandlers();
    SQL_MX.FieldByName(QStringLiteral("SL")).OnSetText = [this](db::Field &f, const QString &t) { SQL_MXSLSetText(f, t); };
    // The arguments can be captured by reference because batchTaken runs the callback before it
    // returns.
    SQL_MX.FieldByName(QStringLiteral("SCPH")).OnSetText = [this](db::Field &f, const QString &t) {
        batchTaken([&] { InventoryDocumentForm::SQL_MXSCPHSetText(f, t); });
    };
}

// Wraps any action that may change the line's batch. Such an action leaves the new batch's cost in
// DJ, and priceLine then moves it to CBJJ and sets the real price.
void TFormKC_DBD::batchTaken(const std::function<void()> &take)
{
    const QString batch = FieldText(SQL_MX, "SCPH");
    const double price = FieldNumber(SQL_MX, "DJ");
    take();
    // Without a change DJ is still a price and not a cost. If a line with cost 8 and price 10 has
    // its batch choice cancelled, repricing would write 10 into CBJJ.
    if (FieldText(SQL_MX, "SCPH") != batch || !isZero(FieldNumber(SQL_MX, "DJ") - price, 4))
        priceLine(FieldNumber(SQL_MX, "DJ"));
}

void TFormKC_DBD::GridEditButtonClicked(const QString &field)
{
    if (field.compare(QLatin1String("SCPH"), Qt::CaseInsensitive) == 0)
        batchTaken([this] { BatchButtonClick(); });
    else
        InventoryDocumentForm::GridEditButtonClicked(field);
}

bool TFormKC_DBD::HandleHotKey(int command)
{
    // With no open header or an audited document the command is not taken here and falls through
    // to the base.
    if (command == HotKey::PickBatch && HeaderOpen() && !Audited()) {
        batchTaken([this] { BatchButtonClick(); });
        return true;
    }
    if (command == HotKey::StockDistribution && HeaderOpen() && !Audited()) {
        forms::TFormKc006 stock(this, QStringLiteral("%"), lineDrug(SQL_MX));
        ui::runModal(stock);
        return true;
    }
    return InventoryDocumentForm::HandleHotKey(command);
}

void TFormKC_DBD::SQL_MXSLSetText(db::Field &field, const QString &text)
{
    const QString typed = text.trimmed();
    // Decided before the base handler runs, since that may change the current line. Zero, negative
    // or non-numeric input, a line without a drug and a drug not kept by batch take the base's
    // handling alone.
    const bool spreads = batchManaged(SQL_MX) && IsNumber(typed) && typed.toDouble() > 0
                         && !FieldText(SQL_MX, "YPBM").isEmpty();
    // Position and count before the split are the only way to tell afterwards which rows it
    // produced.
    const int first = SQL_MX.RecNo(), before = SQL_MX.RecordCount();
    InventoryDocumentForm::SQL_MXSLSetText(field, text);
    if (!spreads)
        return;
    // The layer priced each split at its batch's cost: that is the line's CBJJ, and DJ follows the
    // price kind.
    const int last = first + SQL_MX.RecordCount() - before;
    for (int row = first; row <= last && row <= SQL_MX.RecordCount(); ++row) {
        SQL_MX.SetRecNo(row);
        SQL_MX.Edit();
        priceLine(FieldNumber(SQL_MX, "DJ"));
        SQL_MX.Post();
    }
    // The loop has moved the current record, so the cursor goes back to the line the operator
    // typed in.
    SQL_MX.SetRecNo(first);
    RecalcTotals();
}

void TFormKC_DBD::DBComboBox_JGClick()
{
    // Kind and column are taken over even with no document open, and so are ready for the next
    // one.
    m_priceKind = DBComboBox_JG->currentText();
    m_priceColumn = GetPriceKindColumn(m_priceKind, QStringLiteral("CBJJ"));
    if (!HeaderOpen() || Audited())
        return;
    // Written before the test for lines, so that a transfer still without lines records the chosen
    // kind too.
    SetTextIfDifferent(SQL_ZB, QStringLiteral("SYJG"), m_priceKind);
    if (SQL_MX.IsEmpty())
        return;
    const int keep = SQL_MX.RecNo();
    {
        // With line events paused, setting DJ does not set off the usual handlers; the amount is
        // therefore worked out by hand below and the totals once at the end.
        LineEventsPaused quiet(Engine());
        for (int row = 1; row <= SQL_MX.RecordCount(); ++row) {
            SQL_MX.SetRecNo(row);
            if (lineDrug(SQL_MX).isEmpty())
                continue;
            double price = 0;
            // The cost is read afresh from the stock row of the line's exact batch, because DJ may
            // hold a price of another kind by now.
            if (m_priceColumn == QLatin1String("CBJJ"))
                price = db::convert::toFloat(Connection().scalar(
                    QStringLiteral("select CBJJ from KC_KCDTB where BMBM=? and CKBM=? and YPBM=? and SCPH=?"),
                    {OwningDepartment(), HeaderWarehouse(), lineDrug(SQL_MX), FieldText(SQL_MX, "SCPH")}));
            else
                price = GetDrugColumn(m_priceColumn, lineDrug(SQL_MX));
            SQL_MX.Edit();
            SQL_MX.FieldByName(QStringLiteral("DJ")).SetAsFloat(price);
            // For example, a quantity of 3 at 2.5 gives 7.5, which is then rounded by the rule for
            // amounts.
            SQL_MX.FieldByName(QStringLiteral("JE")).SetAsFloat(RoundMoney(QStringLiteral("金额"), FieldNumber(SQL_MX, "SL") * price));
            SQL_MX.Post();
        }
    }
    SQL_MX.SetRecNo(keep);
    RecalcTotals();
}

void TFormKC_DBD::btALLClick()
{
    if (!HeaderOpen() || Audited() || ReviewMode())
        return;
    // Posts a header edit still in progress before the places are checked and used in the query.
    if (SQL_ZB.State() != db::DatasetState::Browse)
        SQL_ZB.Post();
    // The receiving warehouse is not demanded here, unlike when copying from another document.
    if (SidesMissing(false))
        return;
    db::Dataset rows(&Connection());
    // The join leaves out stock rows whose drug has no record in BM_YP.
    QString sql = QStringLiteral("select K.*,Y.BM,Y.TM,Y.MC,Y.GG,Y.JXMC,Y.CDMC,Y.SCCJ,Y.PZWH,Y.JLDW,Y.MJSL,Y.JXQX,Y.JJ,"
                                 "Y.CB_FLAG,Y.JG_FLAG,Y.PFJ,Y.LSJ,Y.HYJ,Y.P1,Y.P2,Y.P3,Y.P4,Y.P5 "
                                 "from KC_KCDTB K,BM_YP Y where K.YPBM=Y.BM and K.BMBM=? and K.CKBM=?");
    QVariantList params{OwningDepartment(), HeaderWarehouse()};
    const QString category = ComboBox_LB->currentData().toString();
    if (!category.isEmpty() && category != QLatin1String("%")) {
        sql += QStringLiteral(" and ") + Connection().dialect().likeTest(QStringLiteral("Y.LB"));
        // Parameters are bound by position: the category comes after department and warehouse,
        // just as its condition follows theirs in the text.
        params << db::LikePrefix(category);
    }
    rows.SetSQL(sql + QStringLiteral(" and K.KYSL>0 order by K.YPBM,K.SCPH"));
    rows.SetParams(params);
    rows.Open();
    const bool atCost = m_priceColumn == QLatin1String("CBJJ");
    FillLinesFrom(rows, [&](const db::Dataset &row) {
        auto take = [&](const char *line, const char *column) {
            SQL_MX.FieldByName(QLatin1String(line)).SetValue(row.FieldByName(QLatin1String(column)).Value());
        };
        // Each pair names the line's field first and the query's column second. SL takes KYSL, so
        // every line sends the batch's whole available quantity.
        for (const auto &[line, column] : {std::pair{"YPBM", "BM"}, {"YPTM", "TM"}, {"YPMC", "MC"}, {"YPGG", "GG"},
                                           {"JXMC", "JXMC"}, {"CDMC", "CDMC"}, {"SCCJ", "SCCJ"}, {"PZWH", "PZWH"},
                                           {"JLDW", "JLDW"}, {"MJSL", "MJSL"}, {"JXQX", "JXQX"}, {"YXQX", "YXQX"},
                                           {"DWBM", "DWBM"}, {"DWMC", "DWMC"}, {"HWBH", "HWBH"}, {"SCRQ", "SCRQ"},
                                           {"YXQZ", "YXQZ"}, {"SCPH", "SCPH"}, {"SL", "KYSL"}, {"CB", "CB_FLAG"},
                                           {"JG", "JG_FLAG"}})
            take(line, column);
        double cost = FieldNumber(row, "CBJJ");
        // When negative stock is allowed, a batch with zero cost takes the drug's JJ instead.
        // Otherwise the zero stands.
        if (Settings().AllowNegativeStock && isZero(cost, 4))
            cost = FieldNumber(row, "JJ");
        SQL_MX.FieldByName(QStringLiteral("CBJJ")).SetAsFloat(cost);
        // The price comes from the joined row without a query for each line, so every column a
        // price kind can name has to be in the select above.
        const double price = atCost ? cost : FieldNumber(row, m_priceColumn.toLatin1().constData());
        SQL_MX.FieldByName(QStringLiteral("DJ")).SetAsFloat(price);
        SQL_MX.FieldByName(QStringLiteral("JE")).SetAsFloat(RoundMoney(QStringLiteral("金额"), FieldNumber(SQL_MX, "SL") * price));
        // Comes last, as the pack quantities are derived from the SL just written.
        SyncPackQuantities(QStringLiteral("SL"), SQL_MX);
    });
}

void TFormKC_DBD::btScanClick()
{
    // Outside an open, unaudited review that has lines, the click does nothing and shows no
    // message.
    if (HeaderOpen() && ReviewMode() && !Audited() && SQL_MX.Active() && !SQL_MX.IsEmpty())
        ShowDrugSearch(SQL_MX, 2);
}

void TFormKC_DBD::CopyReceivingNote(const QString &number)
{
    db::Dataset rows(&Connection());
    // The drug's JXQX gets an alias so that it cannot be confused with a column of the same name
    // coming from M.*.
    rows.SetSQL(QStringLiteral("select M.*,Y.JXQX as JX_QX from RKD_MX M,BM_YP Y where M.ID=? and M.YPBM=Y.BM order by M.NB"));
    rows.SetParams({number});
    rows.Open();
    const bool atCost = m_priceColumn == QLatin1String("CBJJ");
    FillLinesFrom(rows, [&](const db::Dataset &row) {
        // JS and SS are copied from the note together with SL, so no pack quantities are worked
        // out afterwards.
        for (const char *column : {"YPBM", "YPTM", "YPMC", "YPGG", "JXMC", "CDMC", "SCCJ", "PZWH", "SCPH", "SCRQ",
                                   "YXQX", "YXQZ", "JLDW", "MJSL", "HWBH", "SL", "JS", "SS", "CB"})
            SQL_MX.FieldByName(QLatin1String(column)).SetValue(row.FieldByName(QLatin1String(column)).Value());
        SQL_MX.FieldByName(QStringLiteral("JXQX")).SetValue(row.FieldByName(QStringLiteral("JX_QX")).Value());
        // The price on the receiving note is the cost of the goods for this transfer.
        SQL_MX.FieldByName(QStringLiteral("CBJJ")).SetAsFloat(FieldNumber(row, "DJ"));
        // The drug's own flag, as every other fill: a supervised drug then asks for its codes.
        SQL_MX.FieldByName(QStringLiteral("JG")).SetAsString(
            db::convert::toText(Connection().scalar(QStringLiteral("select JG_FLAG from BM_YP where BM=?"),
                                                    {FieldText(row, "YPBM")})));
        const double price = atCost ? FieldNumber(row, "DJ") : GetDrugColumn(m_priceColumn, FieldText(row, "YPBM"));
        SQL_MX.FieldByName(QStringLiteral("DJ")).SetAsFloat(price);
        // At cost the note's own amount is carried over, so that it agrees with the note to the
        // last digit. With another price it is computed anew from quantity and price.
        SQL_MX.FieldByName(QStringLiteral("JE")).SetAsFloat(
            atCost ? FieldNumber(row, "JE") : RoundMoney(QStringLiteral("金额"), FieldNumber(row, "SL") * price));
    });
}

// Works in two steps: the source lines are first split over the batches in stock, then the
// resulting list is written into the transfer. The target line count is known only after the
// split.
void TFormKC_DBD::CopyTransferLines(const QString &table, const QString &number)
{
    // The table is one of the two fixed line tables.
    const QString lines = table == QLatin1String("BHD_MX") ? QStringLiteral("BHD_MX") : QStringLiteral("DBD_MX");
    db::Dataset source(&Connection());
    source.SetSQL(QStringLiteral("select M.YPBM,M.YPTM,M.YPMC,M.YPGG,M.JXMC,M.CDMC,M.SCCJ,M.PZWH,M.JLDW,M.MJSL,M.SL,"
                                 "Y.YXQX as YX_QX,Y.JXQX as JX_QX,Y.CB_FLAG,Y.JG_FLAG from ")
                  + lines + QStringLiteral(" M,BM_YP Y where M.ID=? and M.YPBM=Y.BM order by M.NB"));
    source.SetParams({number});
    source.Open();
    const bool atCost = m_priceColumn == QLatin1String("CBJJ");
    // Each source line over the sending warehouse's batches by stock quantity, first expiring first.
    struct Pass
    {
        // The 1-based record number in the source, used to return to that line when filling.
        int line;
        QString batch;
        QVariant made, expires, location;
        double quantity, cost;
    };
    QList<Pass> passes;
    for (int i = 1; i <= source.RecordCount(); ++i) {
        source.SetRecNo(i);
        double remaining = FieldNumber(source, "SL");
        // The case expression puts batches without an expiry date after all dated ones; equal
        // dates go by batch number.
        QSqlQuery q = Connection().query(QStringLiteral("select SCPH,SCRQ,YXQZ,HWBH,KCSL,CBJJ from KC_KCDTB "
                                                        "where BMBM=? and CKBM=? and YPBM=? and KYSL>0 "
                                                        "order by case when YXQZ is null then 1 else 0 end,YXQZ,SCPH"),
                                         {OwningDepartment(), HeaderWarehouse(), FieldText(source, "YPBM")});
        // A source line of 10 against batches of 4 and 3 gives passes of 4, 3 and a last one of 3
        // without a batch. A source quantity of zero or less gives no pass at all.
        while (remaining > 0 && !isZero(remaining, Settings().QtyDecimals)) {
            // The defaults describe the remainder when no stock row is left: the whole rest, no
            // batch and cost 0. A row that is found overwrites them.
            Pass p{i, {}, {}, {}, {}, remaining, 0};
            if (q.next()) {
                p.batch = db::convert::toText(q.value(0));
                p.made = q.value(1);
                p.expires = q.value(2);
                p.location = q.value(3);
                p.quantity = std::min(remaining, db::convert::toFloat(q.value(4)));
                p.cost = db::convert::toFloat(q.value(5));
            }
            passes << p;
            // Rounded to the quantity decimals so that floating-point residue from the subtraction
            // does not open another pass.
            remaining = RoundValue(Settings().QtyDecimals, QString(), remaining - p.quantity);
            if (p.batch.isEmpty())
                break;
        }
    }
    FillLinesFrom(int(passes.size()), [&](int index) {
        const Pass &p = passes[index];
        // Several passes can come from one source line, so the source is placed by the pass's
        // record number and not by the index.
        source.SetRecNo(p.line);
        for (const char *column : {"YPBM", "YPTM", "YPMC", "YPGG", "JXMC", "CDMC", "SCCJ", "PZWH", "JLDW", "MJSL"})
            SQL_MX.FieldByName(QLatin1String(column)).SetValue(source.FieldByName(QLatin1String(column)).Value());
        SQL_MX.FieldByName(QStringLiteral("YXQX")).SetValue(source.FieldByName(QStringLiteral("YX_QX")).Value());
        SQL_MX.FieldByName(QStringLiteral("JXQX")).SetValue(source.FieldByName(QStringLiteral("JX_QX")).Value());
        SQL_MX.FieldByName(QStringLiteral("CB")).SetValue(source.FieldByName(QStringLiteral("CB_FLAG")).Value());
        SQL_MX.FieldByName(QStringLiteral("JG")).SetValue(source.FieldByName(QStringLiteral("JG_FLAG")).Value());
        SetFieldText(SQL_MX, "SCPH", p.batch);
        SQL_MX.FieldByName(QStringLiteral("SCRQ")).SetValue(p.made);
        SQL_MX.FieldByName(QStringLiteral("YXQZ")).SetValue(p.expires);
        // A pass without a location leaves the line's own value as it is.
        if (!db::convert::toText(p.location).isEmpty())
            SQL_MX.FieldByName(QStringLiteral("HWBH")).SetValue(p.location);
        double cost = p.cost;
        // This also covers the remainder without a batch, whose cost is 0: it takes the drug's JJ
        // when negative stock is allowed.
        if (Settings().AllowNegativeStock && isZero(cost, 4))
            cost = GetDrugColumn(QStringLiteral("JJ"), FieldText(source, "YPBM"));
        SQL_MX.FieldByName(QStringLiteral("SL")).SetAsFloat(p.quantity);
        SQL_MX.FieldByName(QStringLiteral("CBJJ")).SetAsFloat(cost);
        const double price = atCost ? cost : GetDrugColumn(m_priceColumn, FieldText(source, "YPBM"));
        SQL_MX.FieldByName(QStringLiteral("DJ")).SetAsFloat(price);
        SQL_MX.FieldByName(QStringLiteral("JE")).SetAsFloat(RoundMoney(QStringLiteral("金额"), p.quantity * price));
        SyncPackQuantities(QStringLiteral("SL"), SQL_MX);
    });
}

QList<ReferenceSource> TFormKC_DBD::ReferenceSources()
{
    auto copy = [this](const QString &header, const QString &caption, std::function<void(const QString &)> fill) {
        // Everything is captured by value because the returned action runs later, when a menu
        // entry is chosen. For the same reason header and audit state are tested inside it and not
        // when the list is built.
        return [this, header, caption, fill] {
            if (!HeaderOpen() || Audited())
                return;
            if (SQL_ZB.State() != db::DatasetState::Browse)
                SQL_ZB.Post();
            // All four places must be filled here, the receiving warehouse included.
            if (SidesMissing(true))
                return;
            // An empty number means that no document was chosen, and the lines stay untouched.
            const QString number = ChooseReferenceDocument(header, caption, 0, true);
            if (!number.isEmpty())
                fill(number);
        };
    };
    return {
        {QStringLiteral("入库单(&R)"), QStringLiteral("PopupMenu1_RKD"),
         copy(QStringLiteral("RKD_ZB"), QStringLiteral("采购入库单"), [this](const QString &n) { CopyReceivingNote(n); }),
         {}},
        {QStringLiteral("调拨单(&D)"), QStringLiteral("PopupMenu1_DBD"),
         copy(QStringLiteral("DBD_ZB"), QStringLiteral("调拨单"),
              [this](const QString &n) { CopyTransferLines(QStringLiteral("DBD_MX"), n); }),
         {}},
        {QStringLiteral("补货单(&B)"), QStringLiteral("PopupMenu1_BHD"),
         copy(QStringLiteral("BHD_ZB"), QStringLiteral("销售补货单"),
              [this](const QString &n) { CopyTransferLines(QStringLiteral("BHD_MX"), n); }),
         {}},
    };
}

// A code that arrives before both departments and the sending warehouse are filled is not entered;
// SidesMissing deals with the first blank place instead.
void TFormKC_DBD::SupervisionCodeEntered(const QString &code)
{
    // The frame records the code for the line the drug went into.
    if (!SidesMissing(false))
        EnterStockCode(code, QStringLiteral("AllocateWareHouseOut"));
}

// ---- audit and print ----------------------------------------------------------------------------

bool TFormKC_DBD::BeforeAudit(AuditDirection direction)
{
    // Other directions pass without any question about expiry.
    if (direction != AuditDirection::Audit)
        return true;
    // Asked before the transaction: No ends the audit with nothing posted and nothing more said.
    for (const QString &question : TransferNearExpiryQuestions(SQL_MX, DateTimePicker_RQ->date()))
        if (ShowMsgBox(this, question, QStringLiteral("提示"), MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) != IDYES)
            return false;
    // Reached when there was nothing to ask or each question was answered with Yes. Any other
    // answer, closing the box included, has already stopped the audit.
    return true;
}

void TFormKC_DBD::AfterAudit(AuditDirection, bool)
{
    // The label is refreshed whatever direction and result are passed in.
    showState();
}

std::optional<QString> TFormKC_DBD::PrintVariable(const QString &name)
{
    // No value, as opposed to an empty text, tells the caller that the name is not handled here.
    if (name != QLatin1String("KCSL"))
        return std::nullopt;
    // Sums over all batches of the current line's drug in the sending warehouse: batches of 4 and
    // 3 print 7. The result depends on which record SQL_MX stands on.
    const QVariant stock = Connection().scalar(
        QStringLiteral("select sum(KCSL) from KC_KCDTB where BMBM=? and CKBM=? and YPBM=?"),
        {OwningDepartment(), HeaderWarehouse(), lineDrug(SQL_MX)});
    return db::convert::floatText(db::convert::toFloat(stock));
}

double TFormKC_DBD::PrintAmount() const
{
    return FieldNumber(SQL_ZB, "ZJE");
}

QString TFormKC_DBD::PrintTitle() const
{
    return QStringLiteral("调拨单");
}

// ---- registration -------------------------------------------------------------------------------

void RegisterTransferForms()
{
    // The initializer of a static local runs once, so repeated calls of this function do not
    // register the kind again.
    static const bool registered = [] {
        const QString kindCode = TransferKind().kind;
        // Starts from the existing entry for this kind, so that whatever else it holds is kept;
        // only the two openers below are replaced.
        documents::DocumentWindowKind kind = documents::WindowKindOf(kindCode);
        kind.openForm = [] { return ShowForm<TFormKC_DBD>(); };
        // The return type is spelled out because CreateForReview gives a pointer to the derived
        // form, which is converted here to the document base.
        kind.review = [](QWidget *owner, const QString &number) -> std::unique_ptr<TDocumentForm> {
            return TFormKC_DBD::CreateForReview(owner, number);
        };
        // The entry was changed as a local copy, so it has to be handed back after both openers
        // are set.
        documents::RegisterDocumentWindowKind(kindCode, kind);
        return true;
    }();
    (void)registered;
}

} // namespace lumora::inventory
