/*
 * Adds the sales behaviour to a document form: dose-multiplied quantities, discounts, batch
 * choice, customer balances, and controls governed by rights and saved settings. Edits to a line
 * reach lineArithmetic through field handlers, which recalculate the line with line events paused
 * and then refresh the totals. A change in the dose count instead rewrites the lines in one pass.
 * The controls must be built before rights are applied, and rights applied before settings are
 * read, because each step uses what the previous one set.
 */
#include "sales/sales_form.h"

#include "core/dm.h"
#include "core/figures/line_arithmetic.h"
#include "core/figures/numeric.h"
#include "core/forms/form_routines.h"
#include "core/pickers/drug_pickers.h"
#include "core/session/messages.h"
#include "core/session/session.h"
#include "core/session/texts.h"
#include "forms/documents/fields.h"
#include "platform/ui/data_grid.h"
#include "platform/ui/messages.h"

#include "core/forms/form_frame.h"
#include "core/forms/hotkeys.h"
#include "core/lists/grid_layout.h"
#include "core/session/rights.h"
#include "platform/ini/ini_file.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>

namespace lumora::sales {

using namespace lumora::core;
using namespace lumora::documents;

namespace {

// Surrounding spaces and case are ignored, so " t " counts as set, while empty text, "1" or "TRUE"
// does not.
bool isFlag(const QString &value)
{
    return value.trimmed().compare(QLatin1String("T"), Qt::CaseInsensitive) == 0;
}

} // namespace

// Yields at least 1, so callers can multiply by it unchecked: a closed header, or a stored 0 or
// negative count, gives 1.
int SalesDocumentForm::Doses() const
{
    if (!HeaderOpen())
        return 1;
    const int doses = SQL_ZB.FieldByName(QStringLiteral("FS")).AsInteger();
    return doses < 1 ? 1 : doses;
}

// The text check comes first and ends the edit when it returns true. After that, a line whose DZ
// flag is not set gets a warning and its discount stays as it was.
void SalesKindForm::SQL_MXZKSetText(db::Field &field, const QString &typed)
{
    if (CheckDecimalText(field, typed, QStringLiteral("折扣")))
        return;
    if (!isFlag(FieldText(SQL_MX, "DZ"))) {
        WarnUser(this, kNoDiscountAllowed);
        return;
    }
    SetDecimalFieldText(field, typed, QStringLiteral("折扣"));
}

void SalesDocumentForm::SQL_MXCKBMSetText(const QString &typed)
{
    LineWarehouseTyped(typed);
}

// Batch choice needs an open, unaudited document and a current line that has a drug code and CB
// equal to "A". Cancelling the picker leaves the line untouched.
void SalesDocumentForm::DBGridEh1Columns9EditButtonClick()
{
    if (!HeaderOpen() || Audited() || SQL_MX.IsEmpty())
        return;
    if (CheckFilled(this, FieldText(SQL_MX, "YPBM"), QStringLiteral("药品编码")))
        return;
    if (FieldText(SQL_MX, "CB") != QLatin1String("A"))
        return;
    TChoiceSCPH choice;
    if (!ChooseBatch(choice, OwningDepartment(), FieldText(SQL_MX, "YPBM"), Kind().kind, DateTimePicker_RQ->date(), true))
        return;
    {
        // The batch fields belong together, so they are written with events paused; otherwise the
        // handlers would run on a half-filled line.
        LineEventsPaused quiet(Engine());
        SetFieldText(SQL_MX, "SCPH", choice.SCPH);
        SQL_MX.FieldByName(QStringLiteral("SCRQ")).SetAsString(choice.SCRQ);
        SQL_MX.FieldByName(QStringLiteral("YXQZ")).SetAsString(choice.YXQZ);
        SQL_MX.FieldByName(QStringLiteral("CBJJ")).SetAsFloat(choice.CBJJ);
        SetLineWarehouse(choice.CKBM, choice.CKMC);
        // A batch without an HWBH value keeps the one already on the line.
        if (!choice.HWBH.isEmpty())
            SetFieldText(SQL_MX, "HWBH", choice.HWBH);
    }
    // Runs after the pause has ended, since the paused writes did not refresh the totals
    // themselves.
    RecalcTotals();
}

QString SalesDocumentForm::SettlementMethodSql() const
{
    return QStringLiteral("select * from BM_JSFS where QY_FLAG='T' order by BM");
}

void SalesDocumentForm::ShowPartnerBalances()
{
    // The frame's labels are named for a supplier's footer: YUFYE's holds the advance here.
    showCustomerBalances(Label_YUFYE, Label_YINFYE, Label_YINSYE);
}

// Label, column and caption travel together in one row, so callers choose the label by argument
// position. A null label is skipped, and a balance that is zero to two decimals blanks its label
// instead of showing 0.00.
void SalesKindForm::showCustomerBalances(QLabel *advance, QLabel *receivable, QLabel *payable)
{
    const struct
    {
        QLabel *label;
        const char *column;
        const char *caption;
    } balances[] = {{advance, "YUSYE", "预收余额："}, {receivable, "YINSYE", "应收余额："}, {payable, "YINFYE", "应付余额："}};
    const bool shown = SQL_BM_WLDW.Active() && !SQL_BM_WLDW.IsEmpty() && !Settings().CostHidden;
    for (const auto &b : balances) {
        if (!b.label)
            continue;
        // When balances are not to be shown, the customer dataset is not read at all; it may be
        // closed or empty.
        const double value = shown ? FieldNumber(SQL_BM_WLDW, b.column) : 0;
        b.label->setText(shown && !isZero(value, 2)
                             ? QString::fromUtf8(b.caption) + FormatNumber(12, 2, false, value)
                             : QString());
    }
}

QString SalesDocumentForm::ExtraCostColumns() const
{
    return TDocumentForm::ExtraCostColumns() + QStringLiteral("[CBJJ][XSCB][XSML]");
}

// The title carries the dose count only when it differs from 1: 7 doses adds a second line reading
// (7付). A grid without the XS column is left alone.
void SalesDocumentForm::refreshQuantityCaption()
{
    ui::DataGridColumn *column = DBGridEh1->columnByField(QStringLiteral("XS"));
    if (!column)
        return;
    const int doses = Doses();
    column->setTitle(doses == 1 ? QStringLiteral("数量")
                                : QStringLiteral("数量\r(") + QString::number(doses) + QStringLiteral("付)"));
}

// Recalculates the current line after one field changed. The writes made here fire the same
// handlers again; pausing makes those nested calls return at the first check instead of recursing.
void SalesDocumentForm::lineArithmetic(const QString &field)
{
    if (!LineEvents())
        return;
    {
        LineEventsPaused quiet(Engine());
        bool on = true;
        // For XS or ZP the line is recalculated first and the pack quantities follow from it.
        if (field == QLatin1String("XS") || field == QLatin1String("ZP")) {
            RecalcPrescriptionLine(QStringLiteral("XS"), SQL_MX, on, Doses());
            SyncDosePackQuantities(QStringLiteral("XS"), SQL_MX, Doses());
        } else if (field == QLatin1String("JS") || field == QLatin1String("SS")) {
            // The order is reversed for pack quantities: they must update XS before the line is
            // recalculated from XS.
            SyncDosePackQuantities(field, SQL_MX, Doses());
            RecalcPrescriptionLine(QStringLiteral("XS"), SQL_MX, on, Doses());
        } else if (field != QLatin1String("JF")) {
            RecalcPrescriptionLine(field, SQL_MX, on, 0);
        }
    }
    LineTotals();
}

// Reapplies the dose count to each line that has a drug code. With XS 10, DJ 2.5, RT 13 and 7
// doses, SL becomes 70, JE 175, SE 22.75 and HJ 197.75, given two decimals for amounts.
void SalesDocumentForm::dosesChanged()
{
    refreshQuantityCaption();
    if (!HeaderOpen() || Audited() || !SQL_MX.Active() || !LineEvents())
        return;
    const double doses = Doses();
    {
        LineEventsPaused quiet(Engine());
        // The loop moves the dataset's current record, so the user's row is remembered here and
        // restored afterwards. Record numbers start at 1.
        const int current = SQL_MX.RecNo();
        for (int row = 1; row <= SQL_MX.RecordCount(); ++row) {
            SQL_MX.SetRecNo(row);
            if (FieldText(SQL_MX, "YPBM").isEmpty())
                continue;
            const double sl = RoundValue(Settings().QtyDecimals, QStringLiteral("实际数量(数量×付数)"),
                                         FieldNumber(SQL_MX, "XS") * doses);
            // Each figure builds on the already rounded one before it, so the stored values agree
            // with each other.
            const double je = RoundValue(Settings().AmountDecimals, QStringLiteral("金额"), FieldNumber(SQL_MX, "DJ") * sl);
            const double se = RoundMoney(QStringLiteral("税额"), FieldNumber(SQL_MX, "RT") * je / 100);
            SQL_MX.FieldByName(QStringLiteral("SL")).SetAsFloat(sl);
            SQL_MX.FieldByName(QStringLiteral("JE")).SetAsFloat(je);
            SQL_MX.FieldByName(QStringLiteral("SE")).SetAsFloat(se);
            SQL_MX.FieldByName(QStringLiteral("HJ")).SetAsFloat(RoundMoney(QStringLiteral("价税合计"), se + je));
            SQL_MX.Post();
        }
        if (current > 0)
            SQL_MX.SetRecNo(current);
    }
    RecalcTotals();
}

void SalesDocumentForm::showUnavailable(const QString &caption)
{
    ShowMsgBox(this, UnavailableFeatureText(caption), QStringLiteral("提示"), MB_OK | MB_ICONINFORMATION);
}

// The base handlers go in first so that the assignments below replace them for the sales fields.
void SalesDocumentForm::InstallLineFieldHandlers()
{
    TDocumentForm::InstallLineFieldHandlers();
    // The sales arithmetic: XS is a dose's quantity, SL follows it times the doses.
    for (const char *name : {"XS", "ZP", "JS", "SS", "DJ", "DJ_HS", "YJ", "YJ_HS", "ZK", "RT", "JE", "SE", "HJ", "JF"}) {
        // Captured by value, because the handler outlives this loop.
        const QString field = QLatin1String(name);
        SQL_MX.FieldByName(field).OnChange = [this, field](db::Field &) { lineArithmetic(field); };
    }
    // SL is a result of XS and the doses, so writing it must not start another calculation.
    SQL_MX.FieldByName(QStringLiteral("SL")).OnChange = nullptr;
    SQL_MX.FieldByName(QStringLiteral("SCPH")).OnSetText = [this](db::Field &f, const QString &t) {
        SQL_MXSCPHSetText(f, t);
    };
    SQL_MX.FieldByName(QStringLiteral("ZK")).OnSetText = [this](db::Field &f, const QString &t) { SQL_MXZKSetText(f, t); };
    SQL_MX.FieldByName(QStringLiteral("CKBM")).OnSetText = [this](db::Field &, const QString &t) { SQL_MXCKBMSetText(t); };
    SQL_MX.FieldByName(QStringLiteral("CKMC")).OnChange = [this](db::Field &) { warehouseNameChanged(); };
}

void SalesKindForm::buildSalesKindControl()
{
    DBComboBox_LX = new QComboBox(Panel_Header);
    DBComboBox_LX->setObjectName(QStringLiteral("DBComboBox_LX"));
    DBComboBox_LX->addItems({kWholesaleSale, kRetailSale});
    HeaderLayout()->addWidget(new QLabel(QStringLiteral("销售类型："), Panel_Header), 1, 6);
    HeaderLayout()->addWidget(DBComboBox_LX, 1, 7);
    BindHeaderChoice(DBComboBox_LX, QStringLiteral("LX"));
    SetControlTag(DBComboBox_LX, 9);
    RegisterHotKeyControl(HotKey::FocusSalesKind, DBComboBox_LX);
}

// Needs the combo box to exist already. CheckSpecialRight returning true is taken as the right
// being withheld, here and in applySalesRights.
void SalesKindForm::applyWholesaleRight()
{
    m_canUseWholesale = !CheckSpecialRight(nullptr, QStringLiteral("CanUsePFJ"));
    if (!m_canUseWholesale) {
        // Out of the audit locks, which would enable it again.
        SetControlTag(DBComboBox_LX, 0);
        DBComboBox_LX->setEnabled(false);
    }
}

// Without the wholesale right the stored choice is ignored. Otherwise anything but the exact
// wholesale text, including a missing entry, falls back to retail, so the result always matches
// one of the combo box items.
QString SalesKindForm::readSalesKind() const
{
    if (!m_canUseWholesale)
        return kRetailSale;
    const QString kind =
        FormDM->DefaultIni->ReadString(Window().iniSection, QStringLiteral("LX"), kRetailSale).trimmed();
    return kind == kWholesaleSale ? kWholesaleSale : kRetailSale;
}

void SalesKindForm::writeSalesKind(const QString &kind)
{
    try {
        FormDM->DefaultIni->WriteString(Window().iniSection, QStringLiteral("LX"), kind);
    } catch (const ini::IniError &) {
        // A settings file that cannot be written keeps its old choices.
    }
}

void SalesDocumentForm::buildSalesControls()
{
    buildSalesKindControl();
    CheckBox_Price = new QCheckBox(QStringLiteral("使用当前客户最近一次购买价格"), Panel_Header);
    CheckBox_Price->setObjectName(QStringLiteral("CheckBox_Price"));
    HeaderLayout()->addWidget(CheckBox_Price, 2, 6, 1, 2);
    // Listens to clicked, which Qt emits for user action but not for setChecked, so restoring the
    // saved state does not run the click handler.
    connect(CheckBox_Price, &QCheckBox::clicked, this, [this] { CheckBox_PriceClick(); });
    SetControlTag(CheckBox_Price, 9);
}

// Must follow buildSalesControls, as it changes the controls made there, and precede
// readSalesSettings, which depends on both rights stored here.
void SalesDocumentForm::applySalesRights()
{
    if (CheckSpecialRight(nullptr, QStringLiteral("HY_SG"))) {
        SetDBEditEditable(Edit_DWBM, false);
        Edit_DWBM->setFocusPolicy(Qt::NoFocus);
    }
    applyWholesaleRight();
    m_canChangePrice = !CheckSpecialRight(nullptr, QStringLiteral("SJTZ"));
    if (!m_canChangePrice) {
        CheckBox_Price->setVisible(false);
        // Discount, tax and amount columns are locked along with the prices, since editing any of
        // them would alter what the line costs.
        SetGridColumnsReadOnly(*DBGridEh1, QStringLiteral("YJ,YJ_HS,ZK,DJ,DJ_HS,JE,RT,SE,HJ,DZ"), true, Qt::black);
    }
}

void SalesDocumentForm::readSalesSettings()
{
    ini::IniFile &ini = *FormDM->DefaultIni;
    const QString section = Window().iniSection;
    // The saved tick is restored only for users who may change prices; for others the box is
    // hidden and keeps its unticked state.
    if (m_canChangePrice)
        CheckBox_Price->setChecked(ini.ReadBool(section, QStringLiteral("DJ"), false));
    DBComboBox_LX->setCurrentText(readSalesKind());
}

void SalesDocumentForm::writeSalesSettings()
{
    // Saved under its own error handling, so a failure there does not stop the price option from
    // being attempted.
    writeSalesKind(DBComboBox_LX->currentText());
    try {
        ini::IniFile &ini = *FormDM->DefaultIni;
        ini.WriteBool(Window().iniSection, QStringLiteral("DJ"), CheckBox_Price->isChecked());
    } catch (const ini::IniError &) {
        // A settings file that cannot be written keeps its old choices.
    }
}

} // namespace lumora::sales
