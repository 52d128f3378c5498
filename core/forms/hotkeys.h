#pragma once

#include "platform/db/dataset.h"
#include "platform/db/dialect.h"

#include <QDialog>
#include <QKeyCombination>
#include <QList>
#include <QString>
#include <QVariantList>

class QComboBox;
class QKeyEvent;
class QPushButton;
class QTableView;

namespace lumora::db {
class Dialect;
class DatasetModel;
} // namespace lumora::db

namespace lumora::core {

// The command numbers (GG_KEY_HOT.XH) the forms map to actions. FindHotKey answers them as plain
// numbers, so the names compare and switch on int directly.
namespace HotKey {
enum Command : int {
    None = 0,
    FocusNumber = 101,
    FocusDate = 102,
    FocusVoucherWord = 103,  // the voucher's word (PZZ)
    FocusAttachments = 104,  // and its number of attached papers (FJS)
    FocusDepartment = 111,
    FocusPartner = 121,
    FocusSendingDepartment = 131,   // a transfer's sending department (DCBMBM)
    FocusReceivingDepartment = 132, // and its receiving one (DRBMBM)
    FocusExpenseAccount = 141, // the amortisation's expense account (KMBM)
    FocusPayingAccount = 142,       // the fund transfer's paying account (ZC_KMBM)
    FocusReceivingAccount = 143,    // and its receiving account (ZR_KMBM)
    FocusLoanDepartment = 151, // the department box of the borrowing and lending documents
    FocusPerson = 161, // the person in charge (JBRBM)
    FocusSalesperson = 162, // the counter slip's salesperson
    FocusSalesKind = 171, // the sales slip's kind (LX)
    FocusRechargeType = 172, // the recharge's type (LXBM)
    FocusPaymentTerm = 181,
    FocusCollectionTerm = 182, // the returns' and sales' payment term (SKQX)
    FocusPeriod = 184, // the promotion's first day of validity
    FocusInvoiceKind = 191,
    FocusInvoiceNumber = 192,
    FocusSplitDrug = 201,     // the split's whole drug box
    FocusSplitBatch = 202,    // its batch box
    FocusSplitQuantity = 203, // the whole units split
    FocusKit = 211,         // the assembly's kit drug box
    FocusKitBatch = 212,    // its batch box
    FocusKitQuantity = 213, // the kit units made
    FocusKitFee = 214,      // the assembly fee
    FocusBarcode = 301,
    FocusReduction = 311, // the amount taken off what is due (TJE)
    FocusReceived = 312, // the amount received (SK) of the sales slip
    FocusPrepayment = 315, // the purchase order's prepayment (YJS)
    FocusAdvance = 316, // the sales order's advance received (YJS)
    FocusReceivedNow = 321, // the amount received now (XJS) of a purchase return
    FocusPaidNow = 322, // the amount paid now (XJS)
    FocusAmountReceived = 331, // the receipt's amount received (ZJE)
    FocusAmountPaid = 332, // the payment's amount paid (ZJE)
    FocusRechargeAmount = 333, // the recharge's amount paid (JE)
    FocusSettlement = 341,
    FocusRemark = 352,
    FocusDrugColumn = 361,
    PickPartner = 401,
    PickDrug = 402,
    PickBatch = 403, // the batch picker of the current line
    DrugPicture = 404,
    SupervisionCode = 405, // the current line's supervision code
    WholeDiscount = 406,
    Doses = 407, // the sales slip's doses (FS)
    MemberCard = 408,
    FindDrug = 409,
    StockDistribution = 410, // the current line's drug over all departments
    PickSummary = 411, // the voucher line's summary phrase
    PickAccount = 412, // the voucher line's account
    PrintFormatSetup = 421,
    ManagerDiscount = 430, // the manager's sign-off discount of the saved sales slip
    PriceAnalysis = 435, // the sales slip's price analysis
    // The counter slip's own commands.
    LockScreen = 490,
    OpenDrawer = 491,
    InsuranceCard = 495,
    Audit = 501,
    CancelAudit = 502,
    FullCashPayment = 600, // received := due, then the posting
    PostSlip = 601,
    HoldSlip = 602,
    RetrieveSlip = 603,
    PrintReceipt = 604,
    PriorDocument = 701,
    NextDocument = 702,
    DeleteLine = 801,
};

// Every command above but None, in number order: the rows GG_KEY_HOT ships (some without a key,
// for the user to give one).
inline constexpr Command kCommands[] = {
    FocusNumber, FocusDate, FocusVoucherWord, FocusAttachments, FocusDepartment, FocusPartner, FocusSendingDepartment, FocusReceivingDepartment, FocusExpenseAccount, FocusPayingAccount, FocusReceivingAccount, FocusLoanDepartment, FocusPerson, FocusSalesperson, FocusSalesKind, FocusRechargeType, FocusPaymentTerm,
    FocusCollectionTerm, FocusPeriod, FocusInvoiceKind, FocusInvoiceNumber, FocusSplitDrug, FocusSplitBatch,
    FocusSplitQuantity, FocusKit, FocusKitBatch, FocusKitQuantity, FocusKitFee, FocusBarcode, FocusReduction, FocusReceived,
    FocusPrepayment, FocusAdvance, FocusReceivedNow, FocusPaidNow, FocusAmountReceived, FocusAmountPaid, FocusRechargeAmount, FocusSettlement, FocusRemark, FocusDrugColumn, PickPartner,
    PickDrug, PickBatch, DrugPicture, SupervisionCode, WholeDiscount, Doses, MemberCard, FindDrug,
    StockDistribution, PickSummary, PickAccount, PrintFormatSetup, ManagerDiscount, PriceAnalysis, LockScreen, OpenDrawer, InsuranceCard,
    Audit, CancelAudit, FullCashPayment, PostSlip, HoldSlip, RetrieveSlip, PrintReceipt, PriorDocument,
    NextDocument, DeleteLine,
};
} // namespace HotKey

// Hot keys are stored as Windows virtual-key codes (KEY_VALUE of GG_KEY_HOT and GG_KEY_LIST) with
// the modifier bits below (MOD_VALUE); these helpers translate them to Qt keys and back.
enum HotKeyModifier : int { HK_ALT = 1, HK_CTRL = 2, HK_SHIFT = 4 };

struct StoredKey
{
    int modValue = 0; // HK_* bits
    int keyValue = 0; // virtual-key code; 0 = none
    bool operator==(const StoredKey &) const = default;
};

int ModifierValue(Qt::KeyboardModifiers modifiers);
Qt::KeyboardModifiers ModifiersFromValue(int modValue);

// The Qt key of a virtual-key code; number-pad codes carry Qt::KeypadModifier. Qt::Key_unknown
// (no modifiers) when the code has no Qt key.
QKeyCombination QtKeyFromVirtualKey(int virtualKey);
// The virtual-key code of a Qt key, 0 when it has none. Shifted symbols of the main keyboard
// ("!" for Shift+1) give the code of their key; Qt::KeypadModifier selects the number pad.
int VirtualKeyFromQt(int qtKey, Qt::KeyboardModifiers modifiers = {});

// The key Qt reports for the virtual key pressed with Shift: the symbol of the US layout ("!" for
// "1"), else the key itself.
int ShiftedQtKey(int virtualKey);

// A stored key as a Qt key combination (modifiers from MOD_VALUE) and back.
QKeyCombination StoredKeyToQt(const StoredKey &key);
StoredKey StoredKeyFromQt(QKeyCombination combination);
StoredKey StoredKeyFromEvent(const QKeyEvent &event);

// KEY_LIST as shown: "Ctrl+", "Alt+", "Shift+" in this order, then the key's name; empty when
// there is no key name.
QString HotKeyText(bool ctrl, bool alt, bool shift, const QString &keyName);

// Kept here for the callers that had it from this header.
using db::LikeEscaped;

// Condition on GG_KEY_HOT.RANGE selecting the rows of one form: RANGE lists the name as a whole
// token ("KD" is not in "RKD,XSD,") or holds the token "%". Two placeholders, bound with
// HotKeyRangeParams.
QString HotKeyRangeCondition(const db::Dialect &dialect);
QVariantList HotKeyRangeParams(const QString &formName);

// Reopens the form's hot-key query with its keys (XH, MOD_VALUE, KEY_VALUE), on the main
// connection unless the query already has one.
void LoadHotKeys(const QString &formName, db::Dataset &query);
// The command number XH of the pressed key, 0 when none matches exactly (modifiers included).
int FindHotKey(int virtualKey, Qt::KeyboardModifiers shift, const db::Dataset &query);
int FindHotKey(const QKeyEvent &event, const db::Dataset &query);
// A form that previews its keys (an application event filter) sees each key press once: the
// event is a key press sent to the focused control of the visible form (or to the form itself
// when nothing has the focus). Returns that key, else nullptr.
const QKeyEvent *PreviewedKey(const QWidget &form, QObject *watched, QEvent *event);
// Opens TFormHotKeyDef for the form modally; afterwards a given query is reopened so new keys
// apply at once.
void EditHotKeys(const QString &formName, db::Dataset *query);

// "热键(快捷键)定义": edits the keys of the GG_KEY_HOT rows of one scope (a form or document
// kind, or "%" for all). Rows are neither added nor deleted.
class TFormHotKeyDef : public QDialog
{
    Q_OBJECT

public:
    struct Scope
    {
        int id = 0;
        QString shortName;
        QString caption;
    };

    explicit TFormHotKeyDef(const QString &formName, QWidget *parent = nullptr);
    ~TFormHotKeyDef() override;

    const QList<Scope> &Scopes() const { return m_scopes; }
    QString CurrentScope() const { return m_scope; }
    // Shows the rows of a scope (a short name of Scopes(), or any form name).
    void SetScope(const QString &shortName);

    db::Dataset &HotKeys() { return m_rows; }
    db::DatasetModel *Model() const { return m_model; }
    QComboBox *ScopeBox() const { return m_scopeBox; }
    QTableView *Grid() const { return m_grid; }
    QPushButton *SaveButton() const { return m_save; }
    QPushButton *ExportButton() const { return m_export; }
    QPushButton *PrintButton() const { return m_print; }
    QPushButton *ExitButton() const { return m_exit; }

    // GG_KEY_LIST in its order.
    struct KeyName
    {
        int keyValue = 0;
        QString name;
    };
    const QList<KeyName> &KeyNames() const { return m_keyNames; }
    // The name of a key code (GG_KEY_LIST, else Qt's name of the key).
    QString KeyNameOf(int keyValue) const;

public slots:
    void tbSaveClick();
    void tbExitClick();

public:
    // Esc and closing come here; unsaved changes are confirmed first.
    void reject() override;

private:
    void loadKeyNames();
    void loadScopes(const QString &formName);
    void scopeChosen(int index);
    void recomputeKey();

    db::Dataset m_rows;
    db::DatasetModel *m_model = nullptr;
    QList<Scope> m_scopes;
    QList<KeyName> m_keyNames;
    QString m_scope;
    bool m_rightChecked = false;
    bool m_recomputing = false;

    QComboBox *m_scopeBox = nullptr;
    QTableView *m_grid = nullptr;
    QPushButton *m_save = nullptr;
    QPushButton *m_export = nullptr;
    QPushButton *m_print = nullptr;
    QPushButton *m_exit = nullptr;
};

} // namespace lumora::core
