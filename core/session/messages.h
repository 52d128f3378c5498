#pragma once

#include <QString>

class QWidget;

namespace lumora::core {

// Message-box flags and results keep the classic values, so calls read as the forms describe
// them ("Yes/No, No preselected" = MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2).
enum MsgFlag : unsigned {
    MB_OK = 0x0,
    MB_OKCANCEL = 0x1,
    MB_RETRYCANCEL = 0x5,
    MB_YESNOCANCEL = 0x3,
    MB_YESNO = 0x4,
    MB_ICONERROR = 0x10,
    MB_ICONQUESTION = 0x20,
    MB_ICONWARNING = 0x30,
    MB_ICONINFORMATION = 0x40,
    MB_DEFBUTTON1 = 0x000,
    MB_DEFBUTTON2 = 0x100,
    MB_DEFBUTTON3 = 0x200,
};

enum MsgResult : int { IDOK = 1, IDCANCEL = 2, IDRETRY = 4, IDYES = 6, IDNO = 7 };

// Shows a message box owned by `window` (nullptr: the application). While a transaction is
// open on the main connection nothing may wait for a person, so a plain notice (OK only) is
// kept and shown once the transaction has ended (FlushDeferredMessages); a question asked then
// is a programming fault and answers Cancel/No after reporting it on stderr.
int ShowMsgBox(QWidget *window, const QString &text, const QString &caption, unsigned flags);
// text + "原因：" + reason.
int ShowMsgBoxWithReason(QWidget *window, const QString &text, const QString &reason,
                         const QString &caption, unsigned flags);

// Shows the notices kept while a transaction was open. Action handlers call it after their
// transaction ends; it is harmless when nothing is kept.
void FlushDeferredMessages();
// Drops kept notices (tests, and a session that ends).
void DiscardDeferredMessages();
int DeferredMessageCount();

// "[<caption>]功能尚未提供，请等待后续版本。": what a command or button says whose window is not
// built yet. The caption is used as given.
QString UnavailableFeatureText(const QString &caption);

// The hourglass for the length of a scope (nothing without the screen's, platform/ui/prompts.h).
class BusyCursor
{
public:
    BusyCursor();
    ~BusyCursor();
    BusyCursor(const BusyCursor &) = delete;
    BusyCursor &operator=(const BusyCursor &) = delete;

private:
    bool m_active = false;
};

} // namespace lumora::core
