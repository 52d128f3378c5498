/*
 * Turns classic message-box flags into requests for the platform prompts, and the answers back
 * into classic result codes. ShowMsgBox first checks whether the main connection has a transaction
 * open: if not, the box is shown at once; if so, an OK-only notice goes into a process-wide list
 * and a question gets a fixed negative answer. Code that ends a transaction then calls
 * FlushDeferredMessages, which shows the list in the order it was filled. BusyCursor separately
 * ties the busy indicator to a scope.
 */
#include "core/session/messages.h"

#include "core/session/data_module.h"
#include "platform/ui/prompts.h"

#include <cstdio>
#include <vector>

namespace lumora::core {

namespace {

struct Deferred
{
    ui::HeldWindow window;
    ui::MessageRequest request;
};

std::vector<Deferred> &deferred()
{
    static std::vector<Deferred> list;
    return list;
}

// Reads three hex digits of flags separately: buttons, icon and default button. MB_YESNO |
// MB_ICONQUESTION | MB_DEFBUTTON2 is 0x124, which gives Yes/No, the question icon and def 1, so No
// is preselected.
ui::MessageRequest toRequest(const QString &text, const QString &caption, unsigned flags)
{
    ui::MessageRequest r;
    r.text = text;
    r.caption = caption;
    switch (flags & 0xF0) {
    case MB_ICONERROR: r.icon = ui::Icon::Critical; break;
    case MB_ICONQUESTION: r.icon = ui::Icon::Question; break;
    case MB_ICONWARNING: r.icon = ui::Icon::Warning; break;
    case MB_ICONINFORMATION: r.icon = ui::Icon::Information; break;
    default: r.icon = ui::Icon::None; break;
    }
    const unsigned def = (flags & 0xF00) >> 8;
    switch (flags & 0xF) {
    case MB_OKCANCEL:
        r.buttons = ui::Buttons::OkCancel;
        r.defaultButton = def == 1 ? ui::Answer::Cancel : ui::Answer::Ok;
        break;
    case MB_YESNOCANCEL:
        r.buttons = ui::Buttons::YesNoCancel;
        r.defaultButton = def == 1 ? ui::Answer::No : def == 2 ? ui::Answer::Cancel : ui::Answer::Yes;
        break;
    case MB_YESNO:
        r.buttons = ui::Buttons::YesNo;
        r.defaultButton = def == 1 ? ui::Answer::No : ui::Answer::Yes;
        break;
    case MB_RETRYCANCEL:
        r.buttons = ui::Buttons::RetryCancel;
        r.defaultButton = def == 1 ? ui::Answer::Cancel : ui::Answer::Retry;
        break;
    // Also taken for a button code not listed above, such as 2, so such a box counts as a plain
    // notice and can be deferred.
    default:
        r.buttons = ui::Buttons::Ok;
        r.defaultButton = ui::Answer::Ok;
        break;
    }
    return r;
}

int toResult(ui::Answer a)
{
    switch (a) {
    case ui::Answer::Ok: return IDOK;
    case ui::Answer::Yes: return IDYES;
    case ui::Answer::No: return IDNO;
    case ui::Answer::Retry: return IDRETRY;
    case ui::Answer::Cancel: break;
    }
    return IDCANCEL;
}

bool transactionOpen()
{
    return FormDM && FormDM->MainConnection && FormDM->MainConnection->inTransaction();
}

} // namespace

int ShowMsgBox(QWidget *window, const QString &text, const QString &caption, unsigned flags)
{
    const ui::MessageRequest request = toRequest(text, caption, flags);
    if (transactionOpen()) {
        if (request.buttons == ui::Buttons::Ok) {
            deferred().push_back({ui::holdWindow(window), request});
            return IDOK;
        }
        std::fprintf(stderr, "question asked inside a transaction: %s\n", qPrintable(text));
        return request.buttons == ui::Buttons::YesNo ? IDNO : IDCANCEL;
    }
    return toResult(ui::showMessage(request, window));
}

int ShowMsgBoxWithReason(QWidget *window, const QString &text, const QString &reason,
                         const QString &caption, unsigned flags)
{
    return ShowMsgBox(window, text + QStringLiteral("原因：") + reason, caption, flags);
}

void FlushDeferredMessages()
{
    if (transactionOpen())
        return;
    // The shared list is emptied before the first box appears, so a notice deferred while these
    // are showing lands in the fresh list and cannot disturb this loop.
    std::vector<Deferred> list;
    list.swap(deferred());
    for (const Deferred &d : list)
        ui::showMessage(d.request, d.window());
}

void DiscardDeferredMessages()
{
    deferred().clear();
}

int DeferredMessageCount()
{
    return int(deferred().size());
}

QString UnavailableFeatureText(const QString &caption)
{
    return QStringLiteral("[%1]功能尚未提供，请等待后续版本。").arg(caption);
}

BusyCursor::BusyCursor()
{
    if (ui::BusyIndicator *busy = ui::busyIndicator()) {
        busy->begin();
        m_active = true;
    }
}

BusyCursor::~BusyCursor()
{
    // end() is called only if the constructor reached begin(), so an indicator that appears in
    // between gets no unmatched end().
    if (m_active)
        if (ui::BusyIndicator *busy = ui::busyIndicator())
            busy->end();
}

} // namespace lumora::core
