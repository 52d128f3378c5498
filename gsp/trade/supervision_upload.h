#pragma once

#include "forms/lists/list_window.h"

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QList>
#include <QLockFile>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class QButtonGroup;
class QComboBox;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;

namespace lumora::db {
class Connection;
class Dialect;
} // namespace lumora::db

// The supervision codes of audited documents reported to the regulator's data-exchange platform:
// posted as JSON bills to its local service, or written as XML bill files into its input folder.
namespace lumora::gsp {

// The platform's name as the program writes it in its messages and captions.
inline const QString kSupervisionPlatform = QStringLiteral("中国药品电子监管网数据交换平台");

// One document kind whose codes are reported.
struct SupervisionKind
{
    QString kind;           // JG_JGDTB.DJLX
    QString listName;       // "单据类型"
    QString header;         // the header table
    QString department;     // the header's department column the choice filters
    QString departmentName; // the header's column listed as the department
    bool partner = false;   // DWMC is listed
    QString lines;          // the export's lines table; empty: no export
    QString jsonBill;       // the bill code of an automatic upload; empty: never posted
    QString xmlBill;        // the bill code of a file; empty: no file
    QString filePrefix;     // file name = prefix + number + ".XML"
    QString encoding;       // the file's declared encoding text (the bytes are UTF-8 in any case)
};

// In the order "全部" lists them: QCKCD, RKD, THD, DCD, DRD, XSD, XTD.
const QList<SupervisionKind> &SupervisionKinds();
const SupervisionKind *FindSupervisionKind(const QString &kind);
// The kind box's items: "全部", then the kinds a person chooses from (no opening stock).
QStringList SupervisionKindChoices();

// The audited documents with unsent codes in the period (both days whole), of a department
// ("%": the operator's data scope) and of the chosen kind text ("全部" takes every kind,
// opening stock included). Rows RQ, DJLX, DJMC, DJID, BMMC, DWMC, ZDR, SHR, BZ, SH and last DJXH,
// the kind's place in SupervisionKinds: by date, then in that kind order, then by number.
forms::BoundStatement UnsentDocumentsStatement(const db::Dialect &dialect, const QDate &from, const QDate &to,
                                               const QString &department, const QString &kindChoice);

// One automatic upload per account set at a time, across computers: on PostgreSQL a session lock
// of the connection, on SQLite a lock file beside the database; inside the program a second
// holder is refused as well. Released when destroyed.
class SupervisionUploadLock
{
public:
    explicit SupervisionUploadLock(db::Connection &connection);
    ~SupervisionUploadLock();
    SupervisionUploadLock(const SupervisionUploadLock &) = delete;
    SupervisionUploadLock &operator=(const SupervisionUploadLock &) = delete;

    // False while another holds it.
    bool tryLock();
    bool locked() const { return m_locked; }
    void unlock();

private:
    db::Connection &m_connection;
    QString m_key;
    std::unique_ptr<QLockFile> m_file;
    bool m_locked = false;
};

inline const QString kUploadBusyText = QStringLiteral("其他电脑正在上传电子监管码，请稍后再试！");

enum class BillResult {
    Unreachable = 0, // nothing accepted: the walk stops
    Accepted = 1,    // or nothing to send
    Refused = 2,     // the reason in the error list; the codes stay unsent
    MarkFailed = 3,  // accepted, but the codes could not be marked: the walk stops
};

struct BillOutcome
{
    BillResult result = BillResult::Accepted;
    QString message; // what stopped the walk
    int marked = 0;  // code rows marked sent
};

// Posts one document's unsent codes (ZT below 9) as a JSON bill, outside any transaction. On
// acceptance exactly the rows read, with the document's unsent rows of ZT 9 or more, are marked
// sent in one statement. A document no longer audited sends and marks nothing. Refusals and a
// missing partner number append their entry and an empty line to `errors`.
BillOutcome UploadSupervisionBill(db::Connection &connection, const QString &baseUrl, const SupervisionKind &kind,
                                  const QString &number, QString &errors);

// The XML bill of a document: its file name and UTF-8 bytes; nullopt when it has no code. The
// name comes from the stored number, which must be a plain file name (else DbError-free refusal
// through `error` and nullopt).
struct BillFile
{
    QString name;
    QByteArray content;
};
std::optional<BillFile> SupervisionBillFile(db::Connection &connection, const SupervisionKind &kind,
                                            const QString &number, QString *error = nullptr);

// Deletes the sent codes scanned before the day 90 days before `today` ends; returns the rows.
int PurgeSentCodes(db::Connection &connection, const QDate &today);

// [DrugCode] InputFolder (default DrugSupervise/INPUT in the program folder) and ToolProgram
// (default DrugSupervise/DrugSupervise there), relative paths taken from the program folder.
QString SupervisionInputFolder();
QString SupervisionToolFolder();
QString SupervisionToolProgram();

// Whether the platform's window of that title is open; tests replace it (nullptr restores the
// system's probe, which cannot see other programs' windows on this platform).
void SetSupervisionWindowProbeForTests(std::function<bool(const QString &title)> probe);

// "电子监管码上传".
class TFormGSP_Export : public forms::ListWindow
{
    Q_OBJECT

public:
    explicit TFormGSP_Export(QWidget *owner = nullptr);
    ~TFormGSP_Export() override;

    QComboBox *KindBox() const { return m_kind; }
    QPushButton *ExportButton2() const { return m_exportFiles; }
    QPushButton *AutoUploadButton() const { return m_auto; }
    QPushButton *HandUploadButton() const { return m_hand; }
    QPushButton *DeleteButton() const { return m_delete; }
    QPushButton *TestButton() const { return m_test; }
    QPushButton *CreateToolButton() const { return m_create; }
    QComboBox *AddressBox() const { return m_address; }
    QRadioButton *RetailInterface() const { return m_retail; }
    QRadioButton *WholesaleInterface() const { return m_wholesale; }
    QPlainTextEdit *Errors() const { return m_errors; }
    QProgressBar *Progress() const { return m_progress; }

    void tbHZClick() override;
    void btExportClick();
    void btAutoUploadClick();
    void btHandUploadClick();
    void btDeleteClick();
    void btCreateToolClick();
    void spTestClick();
    void SelectAll(bool ticked);
    void AddressChange();
    // The two download pages ([DrugCode] RetailClientPage, WholesaleClientPage).
    void OpenDownloadPage(int which);

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    // For a local address the tool must exist and the platform be open (the tool started
    // otherwise); another address must resolve. False after the refusal.
    bool serviceReady();
    void list();
    bool local() const;

    QComboBox *m_kind = nullptr;
    QPushButton *m_exportFiles = nullptr, *m_auto = nullptr, *m_hand = nullptr, *m_delete = nullptr;
    QPushButton *m_test = nullptr, *m_create = nullptr, *m_all = nullptr, *m_none = nullptr;
    QLabel *m_progressLabel = nullptr;
    QProgressBar *m_progress = nullptr;
    QPlainTextEdit *m_errors = nullptr;
    QRadioButton *m_retail = nullptr, *m_wholesale = nullptr;
    QComboBox *m_address = nullptr;
    QLabel *m_retailLink = nullptr, *m_wholesaleLink = nullptr;
};

} // namespace lumora::gsp
