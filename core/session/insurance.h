#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class QWidget;

namespace lumora::db {
class Dataset;
}

// Medical-insurance dispatch: one vendor module is active per installation, chosen by
// Settings().YbInterfaceType. The vendor modules register their factories here; the dispatcher
// creates, keeps and routes to them.
namespace lumora::core {

// The insured person of the last card read; each vendor fills the fields it knows and leaves the
// others as they were.
struct InsuredPersonVars
{
    QString YbPersonCode, YbPersonName, YbPersonSex, YbPersonAge, YbPersonNumber;
    QString YbPersonType, YbPersonUnit, YbAreaCode, YbInsuranceType;
    double YbBalance = 0;
    QString YbMedicalKind, YbDiseaseCode, YbDiseaseName;
};
InsuredPersonVars &InsuredPerson();

// What every vendor module offers. Creating a module opens nothing: it loads its front end at its
// first operation. Modules are owned by the application object and live until the program ends.
class InsuranceModule : public QObject
{
    Q_OBJECT

public:
    explicit InsuranceModule(QObject *owner = nullptr) : QObject(owner) {}
    ~InsuranceModule() override = default;

    // Reads the insurance card into InsuredPerson(). On true `partnerCode` and `cardNo` are set as
    // FinishCardRead describes; on false the module has already shown the reason.
    // showInfo 1 (counter) shows the holder's name and balance; 2 (payment dialog) does not.
    virtual bool ReadCard(QWidget *window, QString &partnerCode, QString &cardNo, int showInfo) = 0;

protected:
    // The common end of a successful card read: the member whose member card (HY_CARD.CARD)
    // carries YbPersonNumber becomes the partner and the number the card; no such member gives
    // the default customer and an empty card. With showInfo 1 shows the holder and balance.
    // Throws DbError when the member look-up fails.
    static void FinishCardRead(QWidget *window, QString &partnerCode, QString &cardNo, int showInfo);
};

// The vendors that have a module, in the order the dispatcher tests them.
const QStringList &InsuranceVendors();

// A vendor module registers how it is made (the name must be one of InsuranceVendors()); an empty
// factory removes the registration. Unknown names are ignored.
using InsuranceFactory = std::function<InsuranceModule *(QObject *owner)>;
void RegisterInsuranceVendor(const QString &vendor, InsuranceFactory factory);

// Creates the module of the configured vendor in place of an earlier one of that vendor (the
// earlier one stays owned by the application). Any other value ("无", "东软二维码", empty, a
// vendor whose module is not registered) creates nothing; an error while creating leaves the
// vendor without a module.
void CreateInsuranceModule();
// True when an interface is configured; otherwise shows "请在[系统维护-账套选项-医保]中设置
// [接口类型]！" and returns false.
bool CheckInsuranceReady();
// Routes the card read to the configured vendor's module; false when none matches or the
// vendor's module was not created.
bool ReadInsuranceCard(QWidget *window, QString &partnerCode, QString &cardNo, int showInfo);

// The current module of a vendor (nullptr when not created).
InsuranceModule *InsuranceModuleOf(const QString &vendor);
// Drops a vendor's current module (the end of a session drops "银海"'s); the object itself stays
// with its owner.
void ClearInsuranceModule(const QString &vendor);

// ---- Settling a slip's insurance row ---------------------------------------------------------------

// The vendor's settlement of a counter slip, called outside any transaction: settle, then after the
// posting committed confirm, or after it failed reverse.
class InsuranceSettler
{
public:
    virtual ~InsuranceSettler() = default;
    // The slip's settlement; the vendor's transaction serial number, or nullopt with the reason
    // when the vendor refused.
    virtual std::optional<QString> settle(const QString &kind, const QString &number, QString *reason) = 0;
    // The posting committed ("浙大网新": ConfirmTransaction(serial, "0")).
    virtual void confirm(const QString &serial) = 0;
    // The posting failed after the settlement ("浙大网新": ConfirmTransaction(serial, "-1")); false
    // with the reason when the vendor would not undo it.
    virtual bool reverse(const QString &serial, QString *reason) = 0;
};

// The vendors whose counter posting settles the insurance row through a settling module: "中软",
// "浙大网新", "东软" and "万达" (which uses the "东软" module). Other interfaces make no call.
bool VendorSettlesAtCounter(const QString &vendor);

// A vendor's settling module registers how it is made; an empty factory removes it. A slip with an
// insurance row under a vendor that settles at the counter but has none registered is refused.
using InsuranceSettlerFactory = std::function<std::unique_ptr<InsuranceSettler>()>;
void RegisterInsuranceSettler(const QString &vendor, InsuranceSettlerFactory factory);
// nullptr when the vendor has no settling module.
std::unique_ptr<InsuranceSettler> MakeInsuranceSettler(const QString &vendor);

// ---- Reversing a sale's insurance settlement -------------------------------------------------------

// The vendor's reversal of the settlement of a cited sale when its counter return is audited,
// called outside any transaction with the return's insurance row (kind "XTD", its number).
class InsuranceReverser
{
public:
    virtual ~InsuranceReverser() = default;
    // True when the vendor reversed the settlement; false with the reason when it refused.
    virtual bool reverse(const QString &kind, const QString &number, QString *reason) = 0;
    // The return's audit committed after the reversal ("银海" confirms its cancellation here). Not
    // called when the audit failed; what stays unconfirmed is confirmed at day end.
    virtual void confirm(const QString &kind, const QString &number) = 0;
};

// The vendors whose returns reverse through a module: "银海", "中软", "浙大网新", "东软" and
// "万达". Until a vendor registers its reversing module, a return of an insured sale under it is
// refused before anything is done.
bool VendorReversesReturns(const QString &vendor);
using InsuranceReverserFactory = std::function<std::unique_ptr<InsuranceReverser>()>;
void RegisterInsuranceReverser(const QString &vendor, InsuranceReverserFactory factory);
// nullptr when the vendor has no reversing module.
std::unique_ptr<InsuranceReverser> MakeInsuranceReverser(const QString &vendor);

// ---- The insured part of a sale ------------------------------------------------------------------

// The YB_JSXX amounts that insurance paid of a sale under the vendor: TCZF and GRZF, for "东软" and
// "万达" also DETC, GWYBZ and JGDZ (their large-amount part, subsidy and advance are not the
// customer's either).
QStringList InsurancePartColumns(const QString &vendor);
// Their sum, each read through `amountOf(column)`.
double InsurancePart(const QString &vendor, const std::function<double(const QString &column)> &amountOf);
// The same from the current row of a YB_JSXX dataset; a column the dataset lacks counts 0.
double InsurancePart(const QString &vendor, const db::Dataset &row);

// ---- The WeChat card coupon --------------------------------------------------------------------------

// What became of a coupon the service was asked to consume. Unknown: no readable answer came
// (transport failure, time-out, an answer that does not parse), so the coupon may be used up.
enum class CouponOutcome { Consumed, Refused, Unknown };

// Consumes the WeChat card coupon a slip was paid with, outside any transaction.
class CardCouponService
{
public:
    virtual ~CardCouponService() = default;
    // Refused and Unknown come with the reason.
    virtual CouponOutcome consume(const QString &code, QString *reason) = 0;
    // Gives a consumed code back after the posting failed; false with the reason when it would not
    // (a consumed code then stays recorded on the slip, so a retry does not consume it again).
    virtual bool restore(const QString &code, QString *reason) = 0;
};

// nullptr until the WeChat module registers its service.
using CardCouponFactory = std::function<std::unique_ptr<CardCouponService>()>;
void RegisterCardCouponService(CardCouponFactory factory);
std::unique_ptr<CardCouponService> MakeCardCouponService();

// ---- The settlement dialog's payment steps -----------------------------------------------------------

// What a payment step of the counter's settlement dialog works on: the caller's open datasets,
// edited in place (a step puts its amount into a settlement row's SK, which recalculates the
// dialog), and what the dialog fixed when it opened.
struct PaymentStepContext
{
    QWidget *window = nullptr;
    db::Dataset &header;              // XSD_ZB of the sale
    db::Dataset &lines;               // its XSD_MX rows
    db::Dataset &rows;                // its settlement rows (XSD_JS)
    db::Dataset *insurance = nullptr; // its YB_JSXX rows
    db::Dataset *settings = nullptr;  // the GG_XTBL row
    bool member = false;              // a member card is on the sale
    double voucherAllowance = 0;      // what vouchers may pay, fixed when the dialog opened
    // Set by the step: the focus goes on to "确定(F1或+)" instead of back to the grid.
    bool confirmNext = false;
};
using PaymentStep = std::function<void(PaymentStepContext &)>;

// The steps are keyed by their button's key ("F4", "F5", "F6", "F7"); an empty step removes the
// registration. A key without a step gives the unavailable notice.
void RegisterPaymentStep(const QString &key, PaymentStep step);
PaymentStep FindPaymentStep(const QString &key);

} // namespace lumora::core
