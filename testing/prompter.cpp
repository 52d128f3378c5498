/*
 * Plays back a script of expected messages in order and fails the test on any departure from it.
 * expectMessage queues an entry; message() records the request, compares it with the entry at
 * m_next and moves on when they match. Mismatches go through ADD_FAILURE, which does not end the
 * test, so the calling code still gets an answer to carry on with. Entries have to be queued
 * before the prompts they describe are raised.
 */
#include "testing/prompter.h"

#include <gtest/gtest.h>

namespace lumora::testing {
namespace {

const char *nameOf(ui::Answer answer)
{
    switch (answer) {
    case ui::Answer::Ok: return "Ok";
    case ui::Answer::Cancel: return "Cancel";
    case ui::Answer::Yes: return "Yes";
    case ui::Answer::No: return "No";
    case ui::Answer::Retry: return "Retry";
    }
    return "?";
}

const char *nameOf(ui::Icon icon)
{
    switch (icon) {
    case ui::Icon::None: return "None";
    case ui::Icon::Information: return "Information";
    case ui::Icon::Warning: return "Warning";
    case ui::Icon::Critical: return "Critical";
    case ui::Icon::Question: return "Question";
    }
    return "?";
}

const char *nameOf(ui::Buttons buttons)
{
    switch (buttons) {
    case ui::Buttons::Ok: return "Ok";
    case ui::Buttons::OkCancel: return "OkCancel";
    case ui::Buttons::YesNo: return "YesNo";
    case ui::Buttons::YesNoCancel: return "YesNoCancel";
    case ui::Buttons::RetryCancel: return "RetryCancel";
    }
    return "?";
}

// The member describe() hides this overload inside ScriptedPrompter, so calls there are written
// testing::describe.
std::string describe(const ui::MessageRequest &request)
{
    return "message \"" + request.text.toStdString() + "\" (caption \"" + request.caption.toStdString()
        + "\", icon " + nameOf(request.icon) + ", buttons " + nameOf(request.buttons) + ")";
}

} // namespace

ScriptedPrompter::MessageExpectation &ScriptedPrompter::MessageExpectation::withCaption(const QString &caption)
{
    m_caption = caption;
    return *this;
}

ScriptedPrompter::MessageExpectation &ScriptedPrompter::MessageExpectation::withIcon(ui::Icon icon)
{
    m_icon = icon;
    return *this;
}

ScriptedPrompter::MessageExpectation &ScriptedPrompter::MessageExpectation::withButtons(ui::Buttons buttons)
{
    m_buttons = buttons;
    return *this;
}

ScriptedPrompter::ScriptedPrompter()
    : m_previous(ui::setPrompter(this))
{
}

ScriptedPrompter::~ScriptedPrompter()
{
    // Nested prompters have to be destroyed in reverse order of creation, or an inner one would
    // later put back a pointer to an outer one already gone.
    ui::setPrompter(m_previous);
    // Entries before m_next were matched. With three queued and one matched, i runs over 1 and 2
    // and reports two failures.
    for (std::size_t i = m_next; i < m_expected.size(); ++i)
        ADD_FAILURE() << "expected prompt was never shown: " << describe(m_expected[i]);
}

ScriptedPrompter::MessageExpectation &ScriptedPrompter::expectMessage(const QString &text, ui::Answer answer,
                                                                        MatchMode mode)
{
    MessageExpectation expectation;
    expectation.m_text = text;
    expectation.m_answer = answer;
    expectation.m_mode = mode;
    // The entry holds a copy, so the reference returned is to the queued one and chained with...()
    // calls still change it. One of message and dialog is set, which describe() relies on.
    m_expected.push_back({expectation, std::nullopt});
    return *m_expected.back().message;
}

std::string ScriptedPrompter::describe(const Expectation &expectation)
{
    if (expectation.dialog)
        return "dialog " + expectation.dialog->name.toStdString();
    const MessageExpectation &m = *expectation.message;
    std::string text = std::string("message ") + (m.m_mode == MatchMode::Contains ? "containing " : "")
        + "\"" + m.m_text.toStdString() + "\"";
    if (m.m_caption)
        text += " with caption \"" + m.m_caption->toStdString() + "\"";
    if (m.m_icon)
        text += std::string(" with icon ") + nameOf(*m.m_icon);
    if (m.m_buttons)
        text += std::string(" with buttons ") + nameOf(*m.m_buttons);
    return text;
}

std::string ScriptedPrompter::nextExpected() const
{
    return m_next < m_expected.size() ? "the next expected prompt is " + describe(m_expected[m_next])
                                      : "no more prompts were expected";
}

ui::Answer ScriptedPrompter::message(const ui::MessageRequest &request, QWidget *)
{
    m_prompts.append({Prompt::Kind::Message, request.text, request.caption, request.icon, request.buttons,
                    request.defaultButton});

    // Null at the end of the script and also when a dialog is due, so a message cannot jump ahead
    // of an expected dialog.
    const MessageExpectation *expected = m_next < m_expected.size() && m_expected[m_next].message
        ? &*m_expected[m_next].message
        : nullptr;
    // Checks left unset pass. Text "saved" accepts "File saved." under Contains but not under
    // Exact.
    const bool matches = expected
        && (expected->m_mode == MatchMode::Exact ? request.text == expected->m_text
                                                 : request.text.contains(expected->m_text))
        && (!expected->m_caption || request.caption == *expected->m_caption)
        && (!expected->m_icon || request.icon == *expected->m_icon)
        && (!expected->m_buttons || request.buttons == *expected->m_buttons);
    if (!matches) {
        ADD_FAILURE() << "unexpected " << testing::describe(request) << "; " << nextExpected();
        // m_next stays put, so one stray prompt costs one failure: with A, B scripted and X, A, B
        // shown, A and B still match.
        return ui::escapeAnswer(request.buttons);
    }
    // Moved on before the answer is checked, so an entry with an impossible answer is not reported
    // again by the destructor.
    ++m_next;
    if (!ui::buttonAnswers(request.buttons).contains(expected->m_answer)) {
        ADD_FAILURE() << "the scripted answer " << nameOf(expected->m_answer) << " is not a button of "
                      << testing::describe(request);
        return ui::escapeAnswer(request.buttons);
    }
    return expected->m_answer;
}

int ScriptedPrompter::modal(QDialog &)
{
    m_prompts.append({Prompt::Kind::Dialog, QString(), QString(), ui::Icon::None, ui::Buttons::Ok, ui::Answer::Ok});
    ADD_FAILURE() << "unexpected dialog; " << nextExpected();
    return 0; // QDialog::Rejected
}

} // namespace lumora::testing
