/*
 * Runs the promotion window: a price document form with a period, a text for specific dates and
 * one handler for both audit buttons. The text is bound to its header column, but the two date
 * boxes are not: loading a document copies the header's dates into them, and PrepareHeader copies
 * them back. Registration adds the window's factories to the description the price kind already
 * has.
 */
#include "inventory/prices/promotion_form.h"

#include "core/forms/form_commands.h"
#include "core/forms/form_frame.h"
#include "core/forms/form_routines.h"
#include "core/forms/hotkeys.h"
#include "core/lists/lookups.h"
#include "core/session/rights.h"
#include "core/session/session.h"
#include "inventory/prices/price_hooks.h"
#include "inventory/prices/price_kinds.h"

#include <QDateEdit>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace lumora::inventory {

using namespace lumora::core;
using namespace lumora::documents;

namespace {

QDateEdit *dateBox(QWidget *parent, const char *name)
{
    auto *box = new QDateEdit(parent);
    box->setObjectName(QLatin1String(name));
    box->setCalendarPopup(true);
    box->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    SetControlTag(box, 9);
    return box;
}

} // namespace

TFormKC_CXD::TFormKC_CXD(QWidget *parent) : PriceDocumentForm(PriceKind(kPromotionKind), parent)
{
    setObjectName(QStringLiteral("FormKC_CXD"));
    setWindowTitle(QStringLiteral("促销单"));
    DateTimePicker1 = dateBox(Panel_Header, "DateTimePicker1");
    DateTimePicker2 = dateBox(Panel_Header, "DateTimePicker2");
    DBEdit_TS = new QLineEdit(Panel_Header);
    DBEdit_TS->setObjectName(QStringLiteral("DBEdit_TS"));
    DBEdit_TS->setMaxLength(100);
    DBEdit_TS->setPlaceholderText(QStringLiteral("特定日期(具体哪一天)"));
    SetControlTag(DBEdit_TS, 9);
    auto *period = new QHBoxLayout;
    period->addWidget(new QLabel(QStringLiteral("生效日期："), Panel_Header));
    period->addWidget(DateTimePicker1);
    period->addWidget(new QLabel(QStringLiteral("至"), Panel_Header));
    period->addWidget(DateTimePicker2);
    period->addWidget(new QLabel(QStringLiteral("特定日期："), Panel_Header));
    period->addWidget(DBEdit_TS, 1);
    HeaderLayout()->addLayout(period, 1, 0, 1, 8);
    BindHeaderEdit(DBEdit_TS, QStringLiteral("TS"));
    RegisterHotKeyControl(HotKey::FocusPeriod, DateTimePicker1);

    // One handler for both buttons, told apart by the sender.
    disconnect(btOK, nullptr, this, nullptr);
    disconnect(btNotOK, nullptr, this, nullptr);
    // These connections must follow the disconnects, which drop everything the buttons had
    // connected to this form; otherwise an earlier handler would run beside the new one or the new
    // one would be lost.
    connect(btOK, &QPushButton::clicked, this, [this] { btOKClick(btOK); });
    connect(btNotOK, &QPushButton::clicked, this, [this] { btOKClick(btNotOK); });

    // Comes after the controls are built, because DocumentLoaded and PrepareHeader use both date
    // boxes without a null test.
    FormCreate();
    // The last row "全部" is a promotion of every department.
    OpenDepartmentList(SQL_BM_BM, false, true, QStringLiteral("ALL"));
    RefreshHeaderControls();
    const QDate today = Session().CurrentRQ;
    // The starting period runs from the session's date to 30 days later. DocumentLoaded leaves the
    // boxes alone for a new document, so they need a value from here.
    DateTimePicker1->setDate(today);
    DateTimePicker2->setDate(today.addDays(30));
}

TFormKC_CXD::~TFormKC_CXD() = default;

QString TFormKC_CXD::LinePriceDepartment() const
{
    // "%" becomes an empty department, for which the drug look-ups read the master's prices.
    const QString department = PriceDepartment();
    return department == QLatin1String("%") ? QString() : department;
}

// Callers of the inherited handler carry no sender and get the audit path.
void TFormKC_CXD::btOKClick()
{
    btOKClick(btOK);
}

void TFormKC_CXD::btOKClick(QObject *sender)
{
    if (!HeaderOpen())
        return;
    // The cancel path leaves before the save below, so cancelling does not store pending input.
    if (sender == btNotOK) {
        btNotOKClick();
        return;
    }
    // Saved before the right is asked for, so a refused operator keeps what was entered.
    if (!Save(SaveMode::Silent) || CheckDocumentRight(Kind().kind, QStringLiteral("OK")))
        return;
    AuditWorker(AuditDirection::Audit);
}

void TFormKC_CXD::DocumentLoaded()
{
    PriceDocumentForm::DocumentLoaded();
    // A new document keeps the period last shown.
    if (IsNewDocument())
        return;
    for (const auto &[box, column] : {std::pair{DateTimePicker1, "SSSJ1"}, std::pair{DateTimePicker2, "SSSJ2"}}) {
        const db::Field &f = SQL_ZB.FieldByName(QLatin1String(column));
        // A null date leaves its box showing the previous value.
        if (!f.IsNull())
            box->setDate(f.AsDateTime().date());
    }
}

void TFormKC_CXD::PrepareHeader(SaveMode)
{
    // An audited document keeps the period it was audited with, whatever the boxes show.
    if (Audited())
        return;
    for (const auto &[box, column] : {std::pair{DateTimePicker1, "SSSJ1"}, std::pair{DateTimePicker2, "SSSJ2"}}) {
        db::Field &f = SQL_ZB.FieldByName(QLatin1String(column));
        const QDateTime day(box->date(), QTime(0, 0));
        // Days are stored at midnight and written only when they differ, so an unchanged period
        // leaves the header untouched. A stored time of 08:00 on the same day counts as different
        // and becomes midnight.
        if (f.IsNull() || f.AsDateTime() != day)
            f.SetAsDateTime(day);
    }
}

void RegisterPromotionForm()
{
    static const bool registered = [] {
        const QString kindCode = PriceKind(kPromotionKind).kind;
        // Starts from the registered description, so the captions and settings made with the price
        // kind survive when the factories are added.
        DocumentWindowKind kind = WindowKindOf(kindCode);
        kind.openForm = [] { return ShowForm<TFormKC_CXD>(); };
        kind.makeForm = [](QWidget *owner) -> std::unique_ptr<TDocumentForm> {
            return std::make_unique<TFormKC_CXD>(owner);
        };
        RegisterDocumentWindowKind(kindCode, kind);
        return true;
    }();
    (void)registered;
}

} // namespace lumora::inventory
