/*
 * Builds, fills and shows the modal slip with which a department asks for goods. CreateForDocument
 * puts a number into the frame's edit box and has it opened; an order passed along waits in
 * m_order until DocumentLoaded turns it into header fields and lines. Lines also come from the
 * generator's accepted proposals and from drug look-ups, and on these paths quantityOrPriceChanged
 * works out the amount from price and quantity. That handler pauses the line events while it
 * writes, and it leaves packs and totals alone when the events were already off. The two functions
 * at the end choose which slip is opened.
 */
#include "sales/replenishment/replenishment_form.h"

#include "core/dm.h"
#include "core/figures/line_arithmetic.h"
#include "core/figures/numbering.h"
#include "core/figures/numeric.h"
#include "core/forms/hotkeys.h"
#include "core/lists/typed_lookups.h"
#include "core/pickers/picker.h"
#include "core/session/session.h"
#include "core/session/settings.h"
#include "forms/documents/fields.h"
#include "forms/documents/modal_host.h"
#include "platform/db/connection.h"
#include "platform/ini/ini_file.h"
#include "platform/ui/data_grid.h"
#include "platform/ui/messages.h"
#include "sales/kinds.h"
#include "sales/replenishment/replenishment.h"
#include "sales/replenishment/replenishment_generator_form.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QDialog>
#include <QGridLayout>
#include <QKeyEvent>
#include <QToolBar>
#include <QToolButton>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <utility>

namespace lumora::sales {

using namespace lumora::core;
using namespace lumora::documents;

namespace {

// ReadSettings and WriteSettings must share this section, or the check box would not come back as
// it was left.
const QString kSection = QStringLiteral("BHD");


// The department found here becomes the header's BMBM on a slip made for the order, in place of
// the operator's own.
QString orderDepartment(const QString &order)
{
    return db::convert::toText(
               FormDM->MainConnection->scalar(QStringLiteral("select BMBM from XDD_ZB where ID=?"), {order}))
        .trimmed();
}

} // namespace

// The base gets no parent widget: the form is held by a unique_ptr, and CreateForDocument keeps
// the owner in m_owner for ShowModal.
TFormXS_BHD::TFormXS_BHD(QWidget *) : TDocumentForm(SalesKind(QStringLiteral("BHD")), nullptr)
{
    setObjectName(QStringLiteral("FormXS_BHD"));
    setWindowTitle(Kind().caption);
    buildControls();
    AddLineColumns({
        {"NB", "序号", 40, false, true},         {"YPBM", "药品编码", 90, true, true},
        {"YPTM", "药品条码", 100, false, true},  {"YPMC", "药品名称", 140, false, true},
        {"YPGG", "规格", 90, false, true},       {"JXMC", "剂型", 60, false, true},
        {"CDMC", "产地", 80, false, true},       {"SCCJ", "生产厂家", 120, false, true},
        {"PZWH", "批准文号", 110, false, false}, {"JLDW", "单位", 40, false, true},
        {"SL", "数量", 70, true, true},          {"DJ", "单价", 70, true, true},
        {"JE", "金额", 80, true, true},          {"JS", "整件数", 60, true, true},
        {"SS", "散装数", 60, true, true},        {"BZ", "备注", 120, true, true},
    });
    // Called from this body, so virtual calls made in it reach the overrides of this class.
    // ReadSettings uses CheckBox_KCSL, which buildControls has created by now.
    FormCreate();
}

TFormXS_BHD::~TFormXS_BHD() = default;

// A given number wins: that slip is opened and no new number is drawn, even when an order comes
// with it. An order alone draws a number for a new slip. With neither, Edit_IDExit is not run and
// the form comes back without a header.
std::unique_ptr<TFormXS_BHD> TFormXS_BHD::CreateForDocument(QWidget *owner, const QString &number, const QString &order)
{
    std::unique_ptr<TFormXS_BHD> form(new TFormXS_BHD(owner));
    form->m_owner = owner;
    QString id = number.trimmed();
    if (!order.trimmed().isEmpty()) {
        // Both members must be set before Edit_IDExit below, because DocumentLoaded reads them
        // while the slip is being opened.
        form->m_order = order.trimmed();
        form->m_orderDept = orderDepartment(form->m_order);
        if (id.isEmpty()) {
            try {
                id = NewDocumentNumber(form->Kind().kind);
            } catch (const std::exception &e) {
                // The failure is shown, not passed on: id stays empty, the block below is skipped
                // and the caller still gets a form, without a slip.
                WarnUser(form.get(), ReasonOf(e));
            }
        }
    }
    if (!id.isEmpty()) {
        form->Edit_ID->setText(id);
        form->Edit_IDExit();
    }
    return form;
}

void TFormXS_BHD::buildControls()
{
    btGenerate = new QPushButton(QStringLiteral("根据库存设置生成补货单"), Panel_Footer);
    btGenerate->setObjectName(QStringLiteral("btGenerate"));
    CheckBox_KCSL = new QCheckBox(QStringLiteral("库存数量从总店取值"), Panel_Footer);
    CheckBox_KCSL->setObjectName(QStringLiteral("CheckBox_KCSL"));
    // Locked with the edit controls while the slip is audited.
    SetControlTag(btGenerate, 9);
    FooterLayout()->addWidget(btGenerate, 1, 0, 1, 2);
    FooterLayout()->addWidget(CheckBox_KCSL, 1, 2, 1, 2);
    // Neither import nor references here.
    ShowToolButton(tbImport, false);
    ShowToolButton(tbCK, false);
    connect(btGenerate, &QPushButton::clicked, this, [this] { RunGuarded(this, [this] { btGenerateClick(); }); });
    // Both audit buttons go through one handler that looks at the button pressed.
    disconnect(btOK, &QPushButton::clicked, this, nullptr);
    // A null slot drops any connection from clicked to this form. If one made by the base stayed,
    // a single press would run two handlers.
    disconnect(btNotOK, &QPushButton::clicked, this, nullptr);
    connect(btOK, &QPushButton::clicked, this, [this] { RunGuarded(this, [this] { btOKClick(btOK); }); });
    connect(btNotOK, &QPushButton::clicked, this, [this] { RunGuarded(this, [this] { btOKClick(btNotOK); }); });
}

// Read from the edit box and not from SQL_ZB, so it can be asked with no header open; the answer
// may then be empty.
QString TFormXS_BHD::CurrentNumber() const
{
    return Edit_ID->text().trimmed();
}

// The head office takes over when the box is checked and its department is set; otherwise the
// stock department answers. With operator department 02 and head office 01, checking the box turns
// the answer from 02 to 01 while the header keeps 02. The order's shortfall and the generator do
// not follow the box: they are given StockDepartment.
QString TFormXS_BHD::StockSource() const
{
    if (CheckBox_KCSL->isChecked() && !Settings().HeadOfficeDept.isEmpty())
        return Settings().HeadOfficeDept;
    return StockDepartment();
}

void TFormXS_BHD::ReadSettings()
{
    CheckBox_KCSL->setChecked(FormDM->DefaultIni->ReadBool(kSection, QStringLiteral("KCSL"), false));
}

void TFormXS_BHD::WriteSettings()
{
    FormDM->DefaultIni->WriteBool(kSection, QStringLiteral("KCSL"), CheckBox_KCSL->isChecked());
}

// ---- the slip -----------------------------------------------------------------------------------

void TFormXS_BHD::DocumentLoaded()
{
    // Only the slip the form opens with is made for the order; a later new one is not.
    const QString order = std::exchange(m_order, QString());
    // The order was already taken out of m_order above, so one passed with a stored slip is
    // dropped here and cannot attach itself to a slip added later.
    if (!HeaderOpen() || !IsNewDocument())
        return;
    const bool forOrder = !order.isEmpty();
    // The department first: choosing it empties the handler.
    SetTextIfDifferent(SQL_ZB, QStringLiteral("BMBM"), forOrder ? m_orderDept : Session().OperatorDept);
    SetTextIfDifferent(SQL_ZB, QStringLiteral("JBRBM"), Session().OperatorCode);
    if (forOrder) {
        // OpenReplenishmentForOrder searches by this column, so it is what leads the same order
        // back to this slip once it is saved.
        SetTextIfDifferent(SQL_ZB, QStringLiteral("ID_XDD"), order);
        fillFromOrder(order);
    }
}

// The header's department has to be set before this runs, since the shortfall is asked for
// StockDepartment. For an order of 4 of A with 10 in stock and 8 of B with none, A becomes a line
// without quantity and B a line of 8.
void TFormXS_BHD::fillFromOrder(const QString &order)
{
    const QList<ReplenishmentLine> lines = OrderReplenishmentLines(Connection(), order, StockDepartment());
    FillLinesFrom(int(lines.size()), [&](int i) {
        const ReplenishmentLine &l = lines.at(i);
        const QVariantMap values{{"YPBM", l.YPBM}, {"YPTM", l.YPTM}, {"YPMC", l.YPMC}, {"YPGG", l.YPGG},
                                 {"JXMC", l.JXMC}, {"CDMC", l.CDMC}, {"SCCJ", l.SCCJ}, {"PZWH", l.PZWH},
                                 {"JLDW", l.JLDW}, {"MJSL", l.MJSL}, {"DJ", l.DJ}};
        // The map is walked in key order, not in the order written above: DJ comes before MJSL.
        // The quantity and its split into packs wait until after the loop, when the pack size is
        // on the line.
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            SQL_MX.FieldByName(it.key()).SetValue(it.value());
        // Covered by stock: no quantity, to be given one or deleted before the save.
        if (l.quantity > 0)
            SQL_MX.FieldByName(QStringLiteral("SL")).SetAsFloat(l.quantity);
        // Done by hand because quantityOrPriceChanged leaves the packs alone while line events are
        // off.
        SyncPackQuantities(QStringLiteral("SL"), SQL_MX);
    });
}

// Any sender other than btNotOK, null included, takes the audit branch.
void TFormXS_BHD::btOKClick(QObject *sender)
{
    if (sender == btNotOK)
        TDocumentForm::btNotOKClick();
    else
        TDocumentForm::btOKClick();
}

void TFormXS_BHD::btGenerateClick()
{
    // The method is public and can be called without the button, so the locked button alone would
    // not keep lines out of an audited slip.
    if (!HeaderOpen() || Audited())
        return;
    std::unique_ptr<TFormXS_BHDGenerate> generator = TFormXS_BHDGenerate::CreateForDepartment(this, StockDepartment());
    if (ui::runModal(*generator) != QDialog::Accepted)
        return;
    // The dialog has closed but still exists, and its closing leaves these rows in place. The
    // reference holds until generator goes out of scope.
    db::Dataset &rows = generator->ClientDataSet1;
    FillLinesFrom(rows, [this](const db::Dataset &row) {
        for (const char *column : {"YPBM", "YPTM", "YPMC", "YPGG", "JXMC", "CDMC", "SCCJ", "PZWH", "JLDW", "MJSL"})
            SQL_MX.FieldByName(QLatin1String(column)).SetValue(row.FieldByName(QLatin1String(column)).Value());
        // The proposal's BHSL and BHDJ become the line's SL and DJ; limits and current stock are
        // not copied. A proposal of 21 at 8, ten to a pack, gives 2 packs, 1 loose and an amount
        // of 168.
        SQL_MX.FieldByName(QStringLiteral("SL")).SetAsFloat(row.FieldByName(QStringLiteral("BHSL")).AsFloat());
        SQL_MX.FieldByName(QStringLiteral("DJ")).SetAsFloat(row.FieldByName(QStringLiteral("BHDJ")).AsFloat());
        SyncPackQuantities(QStringLiteral("SL"), SQL_MX);
    });
}

// ---- lines --------------------------------------------------------------------------------------

void TFormXS_BHD::InstallLineFieldHandlers()
{
    // The base goes first, so that the assignments below replace any OnChange it put on SL, DJ or
    // JE, and not the reverse.
    TDocumentForm::InstallLineFieldHandlers();
    for (const char *name : {"SL", "DJ"})
        SQL_MX.FieldByName(QLatin1String(name)).OnChange = [this](db::Field &) { quantityOrPriceChanged(); };
    // An amount entered by hand changes the totals but not the price. When quantityOrPriceChanged
    // writes the amount, events are paused and this handler does nothing, so the totals are not
    // worked out twice.
    SQL_MX.FieldByName(QStringLiteral("JE")).OnChange = [this](db::Field &) {
        if (LineEvents())
            RecalcTotals();
    };
}

void TFormXS_BHD::quantityOrPriceChanged()
{
    // Must be read before the pause below, which turns the events off. With events on, 25 at 1.5
    // and ten to a pack gives 2 packs, 5 loose and 37.5.
    const bool events = LineEvents();
    {
        LineEventsPaused quiet(Engine());
        if (events)
            SyncPackQuantities(QStringLiteral("SL"), SQL_MX);
        // The amount follows also in a bulk fill.
        const double amount = RoundMoney(QStringLiteral("金额"), FieldNumber(SQL_MX, "DJ") * FieldNumber(SQL_MX, "SL"));
        SQL_MX.FieldByName(QStringLiteral("JE")).SetAsFloat(amount);
    }
    if (events)
        RecalcTotals();
}

SqlCondition TFormXS_BHD::DrugLookupStatement(DrugLookup mode, const QString &text) const
{
    // Kept for DrugRefused, which is not told the mode. This method is const, hence the mutable
    // member.
    m_lookupMode = mode;
    // In these three modes the text is matched as a drug code alone; in the others it may also be
    // a barcode, initials or an approval number.
    const bool byCode = mode == DrugLookup::Chosen || mode == DrugLookup::AlternativeBarcode
                        || mode == DrugLookup::SupervisionCodeInStock;
    const SqlCondition found =
        TypedTextCondition(Connection().dialect(), text,
                           byCode ? unsigned(TypedCode) : unsigned(TypedBarcode | TypedCode | TypedInitials | TypedApproval),
                           QStringLiteral("Y."));
    // Parameters follow the order of the question marks: the department in the joined subquery,
    // then those of the typed text, then the enabled flag.
    QVariantList params{StockSource()};
    params << found.params << QStringLiteral("T");
    // The left join keeps drugs that have no stock row in the department; their SL is null.
    return SqlCondition(QStringLiteral("select Y.*,K.SL from BM_YP Y left join (select YPBM,sum(KYSL) as SL from "
                                       "KC_KCDTB where BMBM=? group by YPBM) K on Y.BM=K.YPBM where ")
                            + found.sql + QStringLiteral(" and Y.QY_FLAG=? order by Y.LB,Y.BM"),
                        params);
}

bool TFormXS_BHD::DrugRefused(const db::Dataset &drug)
{
    // A drug chosen in the picker may repeat one already on the slip. The answer depends on
    // DrugLookupStatement having run for the same look-up just before.
    if (m_lookupMode != DrugLookup::Scanned && m_lookupMode != DrugLookup::AlternativeBarcode)
        return false;
    const QString code = drug.FieldByName(QStringLiteral("BM")).AsString();
    const db::Field &drugColumn = SQL_MX.FieldByName(QStringLiteral("YPBM"));
    for (int row = 0; row < SQL_MX.RecordCount(); ++row)
        if (db::convert::toText(SQL_MX.ValueAt(row, drugColumn)).trimmed() == code) {
            WarnUser(this, QStringLiteral("该药品已经存在！"));
            return true;
        }
    return false;
}

void TFormXS_BHD::FillLineFromDrug(const db::Dataset &drug)
{
    if (!SQL_MX.Active())
        return;
    {
        // During the pause the changes of SL and DJ work out the amount only. The call after the
        // block then splits the packs and adds up the totals once, on a complete line.
        LineEventsPaused quiet(Engine());
        CopyDrugColumns(drug);
        SQL_MX.FieldByName(QStringLiteral("SL")).SetAsFloat(1);
        SQL_MX.FieldByName(QStringLiteral("SS")).SetAsFloat(1);
        SQL_MX.FieldByName(QStringLiteral("DJ")).SetAsFloat(drug.FieldByName(QStringLiteral("LSJ")).AsFloat());
    }
    quantityOrPriceChanged();
    Label_YPMC->setText(LineText(QStringLiteral("YPMC")));
}

double TFormXS_BHD::PrintAmount() const
{
    return FieldNumber(SQL_ZB, "ZJE");
}

// ---- modal ----------------------------------------------------------------------------------------

void TFormXS_BHD::ShowModal()
{
    {
        ModalFormHost host(m_owner ? m_owner->window() : nullptr, this, QStringLiteral("TFormXS_BHD"), QSize(980, 620));
        // closeEvent ends the modal run through this pointer. It is cleared before the host, a
        // local of this block, is destroyed.
        m_host = &host;
        ui::runModal(host);
        m_host = nullptr;
    }
    FormClose();
}

void TFormXS_BHD::closeEvent(QCloseEvent *event)
{
    // The base decides first and may refuse the close, for example over unsaved data; the host is
    // finished only after an accepted one. m_host is null when the form was not opened by
    // ShowModal.
    TDocumentForm::closeEvent(event);
    if (event->isAccepted() && m_host)
        static_cast<ModalFormHost *>(m_host)->finish();
}

void OpenReplenishmentForOrder(QWidget *owner, const QString &order)
{
    // If several slips carry the order, the lowest number is asked for first. An empty result
    // makes CreateForDocument draw a new number.
    const QString made = db::convert::toText(FormDM->MainConnection->scalar(
                                                 QStringLiteral("select ID from BHD_ZB where ID_XDD=? order by ID"), {order}))
                             .trimmed();
    std::unique_ptr<TFormXS_BHD> form = TFormXS_BHD::CreateForDocument(owner, made, order);
    form->ShowModal();
}

void OpenRememberedReplenishment(QWidget *owner)
{
    ini::IniFile &ini = *FormDM->DefaultIni;
    const QString remembered = ini.ReadString(QStringLiteral("XSD"), QStringLiteral("ID_BHD")).trimmed();
    std::unique_ptr<TFormXS_BHD> form = TFormXS_BHD::CreateForDocument(owner, remembered, QString());
    form->ShowModal();
    // The form object outlives its window, so the number can still be read. Whatever slip was
    // shown last is remembered; an empty box is written too, and the next call then opens an empty
    // form.
    ini.WriteString(QStringLiteral("XSD"), QStringLiteral("ID_BHD"), form->CurrentNumber());
}

} // namespace lumora::sales
