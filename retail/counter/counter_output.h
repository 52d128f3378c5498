#pragma once

#include "core/devices/customer_display.h"
#include "core/printing/print_variables.h"
#include "core/printing/receipts.h"
#include "platform/report/layout.h"
#include "platform/report/report_template.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QWidget;

namespace lumora::db {
class Dataset;
} // namespace lumora::db

// What the counter sale puts out besides the database: its receipt and the pole display.
namespace lumora::retail {

// What the receipt's own variables take from the counter form rather than from the datasets.
struct ReceiptValues
{
    double nonDiscountable = 0; // the amount of the lines that may not be discounted ("BDZ")
    QString memberCard;         // the card entered for the slip; empty: the customer's first card
};

// A form's own answer to a template variable, asked before any other; std::nullopt passes the
// name on. `lines` is on the line being printed.
using ReceiptVariables = std::function<std::optional<QString>(const db::Dataset &header, db::Dataset &lines,
                                                              const QString &name)>;

// Which counter document a receipt prints: its format's short name, its title for the shared
// variables, and the kind of its settlement table and insurance rows. A document without them
// (empty slipKind) has no SQL_JS and none of the sales slip's variables.
struct ReceiptKind
{
    QString shortName = QStringLiteral("XSD_POS");
    QString title = QStringLiteral("销售出库单"); // the counter's slip prints as the sales slip
    QString slipKind = QStringLiteral("XSD");
    ReceiptVariables variables;
};

// The counter's receipt format for its kind: a report template or a raw ticket.
class CounterReceipt
{
public:
    explicit CounterReceipt(ReceiptKind kind = {}) : m_kind(std::move(kind)) {}
    // Resolves the format again (form creation and after the print-format setup). A format that
    // cannot be made ready is reported by print(), which then prints nothing.
    void load();
    bool hasFormat() const { return !m_path.isEmpty(); }

    // A raw ticket per copy (kept in a file of the program folder, and said where, when this
    // computer has no receipt printer), or the template (preview when the format says so, and when
    // no printer is installed). Printer and template errors are shown and give false, as does no
    // format; a preview and a kept file count as printed. The datasets are the slip's header and lines; the slip
    // is stored (its settlement and insurance rows are read from the database).
    bool print(QWidget *window, db::Dataset &header, db::Dataset &lines, const ReceiptValues &values);

    // The template's pages over the slip, as print() prints them. Throws report::ReportError and
    // BusinessError when there is no report template.
    report::LaidOutReport layOut(db::Dataset &header, db::Dataset &lines, const ReceiptValues &values);

    QString path() const { return m_path; }
    bool preview() const { return m_preview; }
    int rows() const { return m_rows; }
    int copies() const { return m_copies; }
    bool isTicket() const { return m_ticket != nullptr; }

private:
    // The kind's own variables, the counter's ("AllRows", "CurrentXJ", "BDZ", "KDZ", "HYKH", "SFXM…",
    // "HJ#…", "JSFS#…", "YB#…"), then the shared ones; std::nullopt leaves the variable as written.
    // `lines` must be on the line being printed; `settlement` and `insurance` are the slip's
    // XSD_JS and YB_JSXX rows (none: no rows).
    std::optional<QString> variable(db::Dataset &header, db::Dataset &lines, const ReceiptValues &values,
                                    const db::Dataset *settlement, const db::Dataset *insurance,
                                    const QString &name) const;
    // The sales slip's own variables.
    static std::optional<QString> slipVariable(db::Dataset &header, db::Dataset &lines, const ReceiptValues &values,
                                               const db::Dataset *settlement, const db::Dataset *insurance,
                                               const QString &name);

    ReceiptKind m_kind;
    QString m_path;
    bool m_preview = false;
    int m_rows = 7;
    int m_copies = 1;
    QString m_loadError; // why the format named could not be made ready
    std::unique_ptr<core::TicketTemplate> m_ticket;
    std::optional<report::ReportTemplate> m_report;
    core::PageSubtotal m_pageSubtotal; // of JE, when the lines have it
};

// The pole display of the counter form: opened once per form, reset when closed.
class CounterDisplay
{
public:
    explicit CounterDisplay(QWidget *window);
    ~CounterDisplay(); // resets an open port
    CounterDisplay(const CounterDisplay &) = delete;
    CounterDisplay &operator=(const CounterDisplay &) = delete;

    // The configured model and port (Settings DisplayType, DisplayPort); warns
    // "打开"+port+"端口(顾显)失败！" when the port does not open.
    void open();
    bool isOpen() const { return m_display.isOpen(); }
    // Nothing while not open. Modes as core::DisplayMode: 2 total, 3 received, 4 change, 5 posted.
    // A display that stops answering is let go; why is kept for reportStopped().
    void send(int mode, double amount);
    // Warns, once, that the display stopped answering ("COM3端口(顾显)没有响应！"); the counter
    // calls it after a sale rather than in the middle of one.
    void reportStopped();

private:
    QWidget *m_window;
    core::CustomerDisplay m_display;
    QString m_stopped;
};

} // namespace lumora::retail
