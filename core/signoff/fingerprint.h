#pragma once

#include <QByteArray>
#include <QDialog>
#include <QString>
#include <QTimer>

class QLabel;
class QPlainTextEdit;

namespace lumora::devices {
class FingerprintReader;
}

// Fingerprints: a template is registered once per employee (BM_YG.Fingerprint) and later
// verified against a fresh print, with the module driven through its vendor's libraries
// ([Public] Fingerprint "设备(1)") or through the outside program Fingerprint/Fingerprint.exe of
// the program folder ("设备(2)"), which exchanges through Fingerprint/Fingerprint.dat beside it.
// A template is the module's 256-byte feature record as 512 upper-case hexadecimal digits; it is
// never shown, exported or logged.
namespace lumora::core {

inline constexpr char FingerprintByModule[] = "设备(1)";
inline constexpr char FingerprintByProgram[] = "设备(2)";

// "注册指纹信息" (mode "1") and "验证指纹信息" (mode "2"): the capture from the module, run as
// timed steps once the dialog is shown, each step's status in the memo. It ends with its last
// status line and closes 2 seconds later; Esc cancels it. The libraries are named in Default.ini
// [Fingerprint] Library, FirstMatcher and SecondMatcher (under the program folder's Fingerprint/
// unless configured), the module's password in [Fingerprint] ModulePassword (eight hexadecimal
// digits, sealed or clear; the factory's 00000000 when missing).
class TFormFingerprint : public QDialog
{
    Q_OBJECT

public:
    // `stored`: the template a verification matches the capture against.
    TFormFingerprint(QWidget *owner, const QString &mode, const QString &stored = {});
    ~TFormFingerprint() override;

    // The captured template; empty when none.
    QString Template() const { return m_template; }
    // Verification: the capture's match score is above 50.
    bool Verified() const { return m_verified; }

    // Runs the next step of the capture; false once it has ended. The dialog's timer calls it
    // while the dialog is shown.
    bool Step();
    bool CaptureEnded() const { return m_stage == Stage::Ended; }

    // How long the last status line stays before the dialog closes.
    int CloseDelayMs = 2000;

    QPlainTextEdit *Memo1 = nullptr;
    QLabel *Image1 = nullptr;

    void done(int result) override;

protected:
    void showEvent(QShowEvent *event) override;

private:
    enum class Stage { Load, Open, Password, Prompt, Poll, Image, Features, Ended };

    void say(const QString &line);
    // The capture's last status line; the dialog closes CloseDelayMs later.
    void end(const QString &line);
    void runStep();
    void captureImage();
    void captureFeatures();

    QString m_mode, m_stored, m_template;
    bool m_verified = false;
    Stage m_stage = Stage::Load;
    int m_openAttempt = 0;
    int m_polls = 0;
    bool m_started = false;
    devices::FingerprintReader *m_reader = nullptr;
    QTimer m_steps, m_closing;
};

// A new template for an employee, by [Public] Fingerprint; empty when none was captured (a
// template of 10 characters or fewer counts as none). Without a reader the user is told so.
QString RegisterFingerprint(QWidget *owner = nullptr);
// Whether a fresh print matches the stored template. A stored template of 9 characters or fewer
// is refused with "请先在[基础资料-员工资料]中注册指纹信息！" before any device is touched.
bool VerifyFingerprint(const QString &stored, QWidget *owner = nullptr);
// Runs the outside program with the two files (the picture viewers' stamp) and waits for it:
// false when it is missing.
bool RunFingerprintExe(const QString &file1, const QString &file2);

} // namespace lumora::core
