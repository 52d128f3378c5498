#pragma once

#include "platform/ui/prompts.h"

#include <QList>
#include <QString>

#include <deque>
#include <functional>
#include <optional>
#include <string>

class QDialog;

namespace lumora::testing {

enum class MatchMode { Exact, Contains };

// Answers the programs' messages from a script, in order, for tests without widgets. Any prompt
// that is not the next one expected fails the test and gets the escape answer; expected prompts
// never shown fail the test when the prompter goes. ScriptedResponder (testing/responder.h) adds
// the dialogs.
class ScriptedPrompter : public ui::Prompter
{
public:
    // One expected message; the checks narrow what counts as a match.
    class MessageExpectation
    {
    public:
        MessageExpectation &withCaption(const QString &caption);
        MessageExpectation &withIcon(ui::Icon icon);
        MessageExpectation &withButtons(ui::Buttons buttons);

    private:
        friend class ScriptedPrompter;
        QString m_text;
        MatchMode m_mode = MatchMode::Exact;
        ui::Answer m_answer = ui::Answer::Ok;
        std::optional<QString> m_caption;
        std::optional<ui::Icon> m_icon;
        std::optional<ui::Buttons> m_buttons;
    };

    struct Prompt
    {
        enum class Kind { Message, Dialog };
        Kind kind = Kind::Message;
        QString text;    // a dialog's object name, or its class name when it has none
        QString caption; // a dialog's window title
        ui::Icon icon = ui::Icon::None;
        ui::Buttons buttons = ui::Buttons::Ok;
        ui::Answer defaultButton = ui::Answer::Ok;
    };

    // Installs itself; the destructor puts back the prompter it replaced.
    ScriptedPrompter();
    ~ScriptedPrompter() override;
    ScriptedPrompter(const ScriptedPrompter &) = delete;
    ScriptedPrompter &operator=(const ScriptedPrompter &) = delete;

    MessageExpectation &expectMessage(const QString &text, ui::Answer answer, MatchMode mode = MatchMode::Exact);
    // Every prompt seen, expected or not, in order.
    const QList<Prompt> &prompts() const { return m_prompts; }

    ui::Answer message(const ui::MessageRequest &request, QWidget *parent) override;
    // No dialog is expected: one fails the test.
    int modal(QDialog &dialog) override;

protected:
    struct DialogExpectation
    {
        QString name;
        std::function<int(QDialog &)> act;
    };
    struct Expectation
    {
        std::optional<MessageExpectation> message;
        std::optional<DialogExpectation> dialog;
    };

    static std::string describe(const Expectation &expectation);
    std::string nextExpected() const;

    // A deque keeps the references expectMessage hands out valid as more are added.
    std::deque<Expectation> m_expected;
    std::size_t m_next = 0;
    QList<Prompt> m_prompts;
    ui::Prompter *m_previous = nullptr;
};

} // namespace lumora::testing
