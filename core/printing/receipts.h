#pragma once

#include <QByteArray>
#include <QDialog>
#include <QString>
#include <QStringList>

#include <memory>
#include <utility>
#include <vector>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPlainTextEdit;

namespace lumora::db {
class Dataset;
} // namespace lumora::db

namespace lumora::report {
class RawSink;
} // namespace lumora::report

namespace lumora::core {

// A receipt template (*.qtf and any other extension that is not a report template): an INI file
// of GBK text, or UTF-8 when it begins with a byte-order mark; it is saved back in the encoding
// it was read in (GBK for a new file). Section and key names are case-insensitive; values are
// trimmed, and a value in double quotes keeps its blanks (writing adds the quotes when needed).
// [Public] XPPort, XPPrinter, KH_BT, KH_BW, QZ_Auto; [Title], [Data], [Footer] with Count and
// T0.., D0.., F0.. lines.
class TicketTemplate
{
public:
    TicketTemplate() = default;
    // A missing file reads as empty; an unreadable one throws BusinessError.
    explicit TicketTemplate(const QString &path);
    static TicketTemplate fromBytes(const QByteArray &bytes, const QString &path = {});

    const QString &FileName() const { return m_path; }
    bool IsUtf8() const { return m_utf8; }

    QString ReadString(const QString &section, const QString &key, const QString &defaultValue = {}) const;
    // A value that is not a whole number gives the default.
    int ReadInteger(const QString &section, const QString &key, int defaultValue = 0) const;
    bool ValueExists(const QString &section, const QString &key) const;
    QStringList ReadSection(const QString &section) const;

    // Changes stay in memory until Save().
    void WriteString(const QString &section, const QString &key, const QString &value);
    void EraseSection(const QString &section);

    QByteArray toBytes() const;
    // Replaces the file whole; throws BusinessError when it cannot be written.
    void Save() const;

private:
    struct Entry
    {
        QString key;   // empty: a comment or blank line kept as `value`
        QString value;
    };
    struct Section
    {
        QString name;
        std::vector<Entry> entries;
    };
    const Section *findSection(const QString &name) const;
    Section *findSection(const QString &name);

    QString m_path;
    bool m_utf8 = false;
    std::vector<Entry> m_preamble; // lines before the first section
    std::vector<Section> m_sections;
};

// Expands the variables of one template line (marks PrintVarOpen/PrintVarClose, "[" and "]"
// when empty). "[name,width]" fits the value to exactly `width` GBK bytes: text left-aligned,
// numbers right-aligned. An unknown name prints bare. A width that is not a whole number throws
// BusinessError. An opening mark without a closing mark after it is printed as it is.
void ResolveTicketVariable(const db::Dataset *header, const db::Dataset *line, const QString &templateLine,
                           QString &printed);

// The receipt as text: the blank lines, header, the body once per line row (the line dataset ends
// on its first row), footer and blank lines, each line ending in CR LF. Throws BusinessError for a
// bad width, and for a width, blank lines or an area's Count over 1000.
QString TicketText(const db::Dataset *header, db::Dataset *line, const TicketTemplate &tpl);

// Every byte of one receipt: FS & , TicketText in GBK, ESC i when QZ_Auto is "1", FS . .
QByteArray TicketBytes(const db::Dataset *header, db::Dataset *line, const TicketTemplate &tpl);

// Where [Public] XPPort sends the bytes: "LPT1".."LPT3" the device file of Default.ini [Public]
// LPT1..LPT3 (/dev/usb/lp0, /dev/lp0, /dev/lp1); "驱动" the CUPS queue XPPrinter (the default
// queue when empty) through `lp -o raw` (Default.ini [Public] LpProgram, "lp" when empty); any
// other text a device file of that name. Null with the reason ("未能打开LPT1端口！",
// "没有正确安装打印机驱动程序！") when the port cannot be opened.
std::unique_ptr<report::RawSink> OpenTicketPort(const TicketTemplate &tpl, QString &error);

// The file a receipt is kept in when there is no receipt printer: 小票/<header ID>.txt in the
// program folder.
QString TicketFilePath(const db::Dataset *header);

// Prints `copies` receipts (0 or below: one). Every line is expanded before the port is opened.
// A parallel port this computer has no printer on (its LPTn not set in Default.ini and the usual
// device missing) keeps the receipts as UTF-8 text in TicketFilePath and says where, once. A port
// that cannot be opened, or does not take the bytes within its time-out ("LPT1端口没有响应！"),
// is reported ("打印失败！原因：" + reason, caption "提示") and false returned; a bad width or a
// failed write throws BusinessError to the caller.
bool PrintTicket(const db::Dataset *header, db::Dataset *line, const TicketTemplate &tpl, QWidget *parent = nullptr,
                 int copies = 1);

// "小票打印格式设计": edits a receipt template's port, blank lines, cutting and three areas.
class TFormSetupXPFormat : public QDialog
{
    Q_OBJECT

public:
    TFormSetupXPFormat(QWidget *owner, const QString &templatePath);

    QComboBox *PortBox() const { return m_port; }
    QLineEdit *BlankBeforeEdit() const { return m_blankBefore; }
    QLineEdit *BlankAfterEdit() const { return m_blankAfter; }
    QCheckBox *CutBox() const { return m_cut; }
    QPlainTextEdit *TitleMemo() const { return m_memos[0]; }
    QPlainTextEdit *DataMemo() const { return m_memos[1]; }
    QPlainTextEdit *FooterMemo() const { return m_memos[2]; }

    void tbSaveClick();
    void tbExitClick();

private:
    void load();

    TicketTemplate m_template;
    QComboBox *m_port = nullptr;
    QLineEdit *m_blankBefore = nullptr;
    QLineEdit *m_blankAfter = nullptr;
    QCheckBox *m_cut = nullptr;
    QPlainTextEdit *m_memos[3] = {nullptr, nullptr, nullptr};
};

} // namespace lumora::core
