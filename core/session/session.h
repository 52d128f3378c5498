#pragma once

#include <QDate>
#include <QString>

namespace lumora::core {

// The session's identity: program-wide, one process = one session. Texts empty and numbers 0
// until the login sets them.
struct SessionVars
{
    QString AccountSetName;  // MC of GG_ZT
    QString DatabaseName;    // SQLite: full path of the file; PostgreSQL: database name
    int DatabaseKind = 0;    // DBType of GG_ZT: 0 embedded file, other = server
    int AccountSetKind = 0;  // ZTType of GG_ZT: 0 head office, other = store
    int ServiceLineNo = 0;   // LineNo of GG_ZT: service site 1..5
    QString DocNoSuffix;     // account-set part of document numbers
    QString OperatorCode;    // BM of BM_YG ("0000" for the administrator)
    QString OperatorID;      // ID of BM_YG; operator part of document numbers
    QString OperatorName;    // MC of BM_YG ("管理员" for the administrator)
    QString OperatorDept;    // BMBM of BM_YG
    QString LoginName;       // exactly "admin" for the built-in administrator
    QString LoginPassword;   // kept in memory only, for the screen lock
    QString MenuRights, DocRights, DeptRights, OtherRights;
    QDate CurrentRQ;         // business date: the server's date
    QString ComputerName, ComputerIP;
    int AfterSaveAction = 0;
    int BrandVariant = 0;    // Default.ini [Public] SoftType, read at program start
    QString ProgramTitle;
    // The supplier's company, address, telephone and web address, as the login sets them.
    QString SupplierName, SupplierAddress, SupplierPhone, SupplierWeb;
};

// Installation and account-set settings loaded by LoadSystemSettings.
struct SettingsVars
{
    // Default.ini [Public]
    QString ServiceAppId, ServiceAppKey, DefaultSettlement;
    int PictureStorage = 0;
    QString DrawerPort, DrawerBaud = QStringLiteral("9600"), DrawerCode;
    QString DisplayType, DisplayPort, CardReaderType, CardReaderPort;
    int AmountDecimals = 2;
    QString PrintVarOpen = QStringLiteral("["), PrintVarClose = QStringLiteral("]");
    bool AllowBeep = false, AutoBatchPicker = false;
    // Prescriptions are for animals: every prescription opener takes the veterinary window.
    bool VeterinaryMode = false;
    // [DrugCode]
    QString DrugCodeServerAddr, DrugCodeInterface = QStringLiteral("1");
    // The platform's input folder and client program; empty: their places in the program folder.
    QString DrugCodeInputFolder, DrugCodeToolProgram;
    // [SK]: the distributor's web service; empty turns the link off
    QString DistributorServerAddr;
    // [YB]
    QString YbInterfaceType = QStringLiteral("无"), YbTradeType, YbUserId, YbDistrict;
    // [SMS]
    QString WxAccountId, WxMsgFirst = QStringLiteral("您在本店消费情况如下："),
                         WxMsgRemark = QStringLiteral("欢迎您的再次光临！");
    bool WxNotifyRecharge = false, WxNotifySale = false;

    // GG_XTBL
    QString CompanyName, CompanyShortName, CompanyAddress, CompanyPhone;
    QString DefaultSupplier, DefaultCustomer;
    bool PrescriptionRequired = false, SupervisionCodeRequired = false, TransferNeedsScanCheck = false;
    bool WarnBelowCost = false, AutoSalePrice = false, StrictGspFlow = false, TransferNeedsReceipt = false;
    bool AllowNegativeStock = false, LimitDrugsBySupplier = false, LimitEmployeesByDept = false;
    bool LimitEmployeesByPost = false, ReturnNeedsSaleSlip = false;
    int TransferExpiryMonths = 0;
    QString PurchasePriceTrack = QStringLiteral("DJ"), SalePriceTrack = QStringLiteral("DJ");
    double DefaultTaxRate = 0, YuanPerPoint = 1, PointsPerYuan = 0;
    bool ForcePaging = false;
    int ListPageSize[8] = {0, 0, 0, 0, 0, 0, 0, 0}; // [1]..[7] are PageSize1..PageSize7
    bool AccountSetEnabled = false;
    int StartYear = 0, StartMonth = 0, CurrentPeriod = 0;
    bool VoucherEarnsPoints = false;

    // Derived
    QString HeadOfficeDept;
    int QtyDecimals = 0, PriceDecimals = 0, DiscountDecimals = 0, PointsDecimals = 0;
    bool ShowSuccessPrompt = false;
    bool CostHidden = false, MembersRestricted = false, BillDateLocked = false;

    // Set by the version check: the caller ends the program.
    bool EndRequested = false;
};

SessionVars &Session();
SettingsVars &Settings();
// Back to the state of a program that has just started (tests, and the end of a session).
void ResetSession();

} // namespace lumora::core
