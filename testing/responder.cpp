/*
 * Adds dialogs to the message script. expectDialog queues into the same deque as expectMessage, so
 * messages and dialogs share one order, and modal() checks each dialog against the entry at
 * m_next. On a match the entry's `act` stands in for the user, and its return value becomes the
 * dialog's result.
 */
#include "testing/responder.h"

#include <QDialog>
#include <QMetaObject>

#include <gtest/gtest.h>

namespace lumora::testing {
namespace {

QString dialogName(const QDialog &dialog)
{
    return dialog.objectName().isEmpty() ? QString::fromLatin1(dialog.metaObject()->className()) : dialog.objectName();
}

std::string describe(const QDialog &dialog)
{
    return "dialog " + dialogName(dialog).toStdString() + " (title \"" + dialog.windowTitle().toStdString() + "\")";
}

bool dialogMatches(const QDialog &dialog, const QString &name)
{
    if (dialog.objectName() == name)
        return true;
    // Climbs from the dialog's own class through its bases, so "QDialog" matches any dialog. The
    // last "::" section is compared too: app::LoginForm matches "LoginForm".
    for (const QMetaObject *meta = dialog.metaObject(); meta; meta = meta->superClass()) {
        const QString className = QString::fromLatin1(meta->className());
        if (className == name || className.section(QStringLiteral("::"), -1) == name)
            return true;
    }
    return false;
}

} // namespace

void ScriptedResponder::expectDialog(const QString &objectNameOrClassName, std::function<int(QDialog &)> act)
{
    m_expected.push_back({std::nullopt, DialogExpectation{objectNameOrClassName, std::move(act)}});
}

int ScriptedResponder::modal(QDialog &dialog)
{
    m_prompts.append({Prompt::Kind::Dialog, dialogName(dialog), dialog.windowTitle(), ui::Icon::None, ui::Buttons::Ok,
                    ui::Answer::Ok});

    if (m_next >= m_expected.size() || !m_expected[m_next].dialog
        || !dialogMatches(dialog, m_expected[m_next].dialog->name)) {
        ADD_FAILURE() << "unexpected " << testing::describe(dialog) << "; " << nextExpected();
        return QDialog::Rejected;
    }
    // Moved on first: prompts the dialog raises while `act` runs match the expectations after it.
    const std::function<int(QDialog &)> act = m_expected[m_next++].dialog->act;
    // Shown as exec() would, so the dialog's show-time set-up runs before `act` fills it in.
    dialog.show();
    const int result = act ? act(dialog) : int(QDialog::Rejected);
    if (dialog.isVisible())
        dialog.hide();
    // Set after `act`, so dialog.result() agrees with the returned code even when `act` returns a
    // number without calling done().
    dialog.setResult(result);
    return result;
}

} // namespace lumora::testing
