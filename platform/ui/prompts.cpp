/*
 * Decides who answers a prompt: an installed script, else the screen's prompter, else stderr
 * together with the answer Escape would give. Prompters and the busy indicator are kept as plain
 * pointers and not owned here, so each has to stay alive while it is registered.
 */
#include "platform/ui/prompts.h"

#include <cstdio>

namespace lumora::ui {
namespace {

Prompter *g_installed = nullptr;
Prompter *g_screen = nullptr;
BusyIndicator *g_busy = nullptr;

} // namespace

QList<Answer> buttonAnswers(Buttons buttons)
{
    switch (buttons) {
    case Buttons::Ok: return {Answer::Ok};
    case Buttons::OkCancel: return {Answer::Ok, Answer::Cancel};
    case Buttons::YesNo: return {Answer::Yes, Answer::No};
    case Buttons::YesNoCancel: return {Answer::Yes, Answer::No, Answer::Cancel};
    case Buttons::RetryCancel: return {Answer::Retry, Answer::Cancel};
    }
    return {Answer::Ok};
}

Answer escapeAnswer(Buttons buttons)
{
    const QList<Answer> answers = buttonAnswers(buttons);
    if (answers.contains(Answer::Cancel))
        return Answer::Cancel;
    if (answers.contains(Answer::No))
        return Answer::No;
    return Answer::Ok;
}

Answer showMessage(const MessageRequest &request, QWidget *parent)
{
    if (Prompter *active = activePrompter())
        return active->message(request, parent);
    std::fprintf(stderr, "%s: %s\n", qPrintable(request.caption), qPrintable(request.text));
    return escapeAnswer(request.buttons);
}

Prompter *setPrompter(Prompter *replacement)
{
    // Just the script is returned, never the screen's prompter, so handing the result back to
    // setPrompter restores the earlier state.
    Prompter *previous = g_installed;
    g_installed = replacement;
    return previous;
}

void setScreenPrompter(Prompter *screen)
{
    g_screen = screen;
}

Prompter *activePrompter()
{
    return g_installed ? g_installed : g_screen;
}

void setBusyIndicator(BusyIndicator *indicator)
{
    g_busy = indicator;
}

BusyIndicator *busyIndicator()
{
    return g_busy;
}

namespace {

std::function<HeldWindow(QWidget *)> &windowHolder()
{
    // Built on first use, so it exists whenever a holder is set, even during static
    // initialisation.
    static std::function<HeldWindow(QWidget *)> holder;
    return holder;
}

} // namespace

HeldWindow holdWindow(QWidget *window)
{
    if (window && windowHolder())
        return windowHolder()(window);
    // Still a callable for a null window or no holder, so callers can invoke the result untested.
    return [] { return static_cast<QWidget *>(nullptr); };
}

void setWindowHolder(std::function<HeldWindow(QWidget *)> holder)
{
    windowHolder() = std::move(holder);
}

} // namespace lumora::ui
