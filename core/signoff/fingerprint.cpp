/*
 * Captures a fingerprint for registration or compares a finger with a stored template, through a
 * reader module driven by a modal dialog or through the separate Fingerprint.exe.
 * RegisterFingerprint and VerifyFingerprint choose the way from the [Public] Fingerprint setting.
 * For the module, a timer calls Step(), which takes the dialog from loading the library to reading
 * the features in small pieces, so the window can handle events in between; the caller reads the
 * result once the dialog has closed. For the program, one exchange file carries the stored
 * template in and the answer out.
 */
#include "core/signoff/fingerprint.h"

#include "core/dm.h"
#include "platform/devices/fingerprint_reader.h"
#include "platform/sys/launcher.h"
#include "platform/sys/program_folder.h"
#include "platform/sys/secrets.h"
#include "platform/ui/messages.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QShowEvent>
#include <QVBoxLayout>

#include <algorithm>
#include <optional>

namespace lumora::core {

namespace {

const char kSection[] = "Fingerprint";
// All 32 bits set: the module answers on any address.
constexpr int kAddress = -1;
// Generating and reading the features must name the same buffer, so both calls use this constant.
constexpr int kFeatureBuffer = 2;
// Counts tries, one per timer step, not time; how long the wait lasts depends on the reader's
// answers.
constexpr int kMaxPolls = 302;
// The score must be higher than this: 50 is refused, 51 accepted.
constexpr int kMatchAbove = 50;

QString caption() { return QStringLiteral("提示："); }

QString noReaderText()
{
    return QStringLiteral("没有可用的指纹仪，请检查[Public] Fingerprint设置及设备连接！");
}

QString setting(const QString &section, const QString &key, const QString &fallback = {})
{
    // Without the data module or its ini file the fallback is the answer, so callers need no check
    // of their own.
    if (!FormDM || !FormDM->DefaultIni)
        return fallback;
    return FormDM->DefaultIni->ReadString(section, key, fallback);
}

QString fingerprintPath(const QString &name)
{
    return sys::programPath(QStringLiteral("Fingerprint/") + name);
}

QString libraryName(const char *key, const char *fallback)
{
    const QString name = setting(QLatin1String(kSection), QLatin1String(key), QLatin1String(fallback)).trimmed();
    // A relative name is taken from the program's folder, not from the current directory; an
    // absolute path stays as it is.
    return QDir::isRelativePath(name) ? sys::programPath(name) : name;
}

devices::FingerprintLibraries libraryNames()
{
    return {libraryName("Library", "Fingerprint/ZAZAPIt"), libraryName("FirstMatcher", "Fingerprint/ARTH_DLL"),
            libraryName("SecondMatcher", "Fingerprint/eAlgDLL")};
}

// Eight hexadecimal digits, sealed or clear; false for anything else.
bool modulePassword(quint32 &password)
{
    QString text = setting(QLatin1String(kSection), QStringLiteral("ModulePassword"), QStringLiteral("00000000")).trimmed();
    // Marked text is decrypted first. If that fails the function ends here, so sealed text is not
    // read as a number.
    if (text.startsWith(QLatin1String("S1:"))) {
        QString clear;
        if (!sys::decryptSecret(text, clear))
            return false;
        text = clear;
    }
    bool ok = false;
    // Base 16, so 1F gives 31. A value beyond 32 bits clears ok, and the length check also refuses
    // nine digits with a leading zero, which would still fit.
    password = text.toUInt(&ok, 16);
    return ok && text.size() <= 8;
}

// The ways the module is tried, in order: type 0, then type 2, then type 1 on ports 1 to 16.
struct OpenWay
{
    int type, port, baud;
};
// One way each for types 0 and 2 plus 16 ports makes 18. It must change together with openWay,
// since the Open stage gives up at this count.
constexpr int kOpenWays = 18;
OpenWay openWay(int attempt)
{
    if (attempt == 0)
        return {0, 0, 1};
    if (attempt == 1)
        return {2, 0, 1};
    // Attempts 2 to 17 become ports 1 to 16.
    return {1, attempt - 1, 6};
}

// The two records as the matchers take them: byte by byte from both texts while both last.
std::pair<QByteArray, QByteArray> matchRecords(const QString &captured, const QString &stored)
{
    // Both records have the full fixed size; whatever the shorter text does not reach stays zero
    // in both.
    QByteArray a(devices::MatchRecordSize, '\0'), b(devices::MatchRecordSize, '\0');
    // Two hexadecimal digits make one byte, so 0A1F gives 2 pairs and an odd last digit is left
    // out. The record size is the upper limit.
    const qsizetype pairs = std::min<qsizetype>({devices::MatchRecordSize, captured.size() / 2, stored.size() / 2});
    for (qsizetype i = 0; i < pairs; ++i) {
        a[i] = char(captured.mid(2 * i, 2).toUInt(nullptr, 16));
        b[i] = char(stored.mid(2 * i, 2).toUInt(nullptr, 16));
    }
    return {a, b};
}

// Files the outside program or the library sees are the owner's alone.
bool writePrivateFile(const QString &path, const QByteArray &content)
{
    // The permissions passed to open() apply only when the file is created, so an existing file
    // has to go first.
    QFile::remove(path);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate, QFile::ReadOwner | QFile::WriteOwner))
        return false;
    const bool written = file.write(content) == content.size();
    file.close();
    return written && file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
}

// True means the program is missing and the user has been told, so the caller just leaves.
bool programMissing(QWidget *owner)
{
    if (QFileInfo::exists(fingerprintPath(QStringLiteral("Fingerprint.exe"))))
        return false;
    ShowMsgBox(owner, QStringLiteral("[Fingerprint.exe]文件不存在！"), caption(), MB_OK | MB_ICONWARNING);
    return true;
}

// One exchange with the outside program: `line` (when given) as the exchange file's only line,
// the program run with its mode and waited for, and the first line it leaves. The file goes
// afterwards, whatever happened. Failures are said; nothing then.
std::optional<QString> exchangeWithProgram(QWidget *owner, const QString &mode, const QString &line)
{
    const QString exchange = fingerprintPath(QStringLiteral("Fingerprint.dat"));
    // The destructor covers every return below, so a template does not stay on disk after a
    // failure. It is declared before the QFile further down and so runs after that file is closed;
    // Windows would not remove an open file.
    struct Remove
    {
        QString path;
        ~Remove() { QFile::remove(path); }
    } removeAfter{exchange};
    if (!line.isEmpty() && !writePrivateFile(exchange, line.toUtf8() + "\r\n")) {
        ShowMsgBox(owner, QStringLiteral("写入文件[") + exchange + QStringLiteral("]失败！"), caption(),
                   MB_OK | MB_ICONWARNING);
        return std::nullopt;
    }
    // With nothing to send, a file left from before must not be read as this run's answer.
    if (line.isEmpty())
        QFile::remove(exchange);
    QString error;
    // A person is using the program: it is waited for without a time-out.
    if (sys::runAndWait(fingerprintPath(QStringLiteral("Fingerprint.exe")), {mode}, -1, nullptr, &error) < 0) {
        // Only a negative result stops here; anything from zero up goes on to reading the file.
        ShowMsgBoxWithReason(owner, QStringLiteral("[Fingerprint.exe]运行失败！"), error, caption(), MB_OK | MB_ICONWARNING);
        return std::nullopt;
    }
    QFile file(exchange);
    if (!file.open(QIODevice::ReadOnly)) {
        ShowMsgBoxWithReason(owner, QStringLiteral("读取文件[") + exchange + QStringLiteral("]失败！"), file.errorString(),
                             caption(), MB_OK | MB_ICONWARNING);
        return std::nullopt;
    }
    QString first = QString::fromUtf8(file.readLine());
    // Handles both kinds of line end. Blanks are kept, because VerifyFingerprint reads the answer
    // by position.
    while (first.endsWith(QLatin1Char('\n')) || first.endsWith(QLatin1Char('\r')))
        first.chop(1);
    return first;
}

} // namespace

// Mode "1" registers and "2" verifies; the stored template is used only in mode "2". Nothing
// touches the reader yet, as the timer starts with the first show.
TFormFingerprint::TFormFingerprint(QWidget *owner, const QString &mode, const QString &stored)
    : QDialog(owner), m_mode(mode), m_stored(stored)
{
    setObjectName(QStringLiteral("FormFingerprint"));
    setWindowTitle(mode == QLatin1String("1") ? QStringLiteral("注册指纹信息") : QStringLiteral("验证指纹信息"));
    auto *root = new QHBoxLayout(this);
    Image1 = new QLabel(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setFixedSize(152, 200);
    Image1->setFrameShape(QFrame::Box);
    Image1->setAlignment(Qt::AlignCenter);
    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setReadOnly(true);
    root->addWidget(Image1);
    root->addWidget(Memo1, 1);
    setFixedSize(440, 240);
    m_steps.setInterval(1);
    connect(&m_steps, &QTimer::timeout, this, [this] {
        if (!Step())
            m_steps.stop();
    });
    m_closing.setSingleShot(true);
    connect(&m_closing, &QTimer::timeout, this, [this] {
        // Worked out when the timer fires: mode "2" accepts only a match, while registering
        // accepts any captured template.
        done((m_mode == QLatin1String("2") ? m_verified : !m_template.isEmpty()) ? QDialog::Accepted : QDialog::Rejected);
    });
}

TFormFingerprint::~TFormFingerprint()
{
    // For a dialog destroyed without passing through done(), which otherwise has closed the reader
    // already.
    if (m_reader && m_reader->isOpen())
        m_reader->close();
}

void TFormFingerprint::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // The capture starts when the dialog first shows; the steps then run between events.
    if (!m_started && !event->spontaneous()) {
        // Set once, so hiding and showing the dialog again does not restart the capture.
        // Spontaneous show events come from the window system, for example when a minimised window
        // is restored.
        m_started = true;
        m_steps.start();
    }
}

void TFormFingerprint::done(int result)
{
    // Both timers stop first, so that no step reaches a closed reader and the delayed close does
    // not call done() again.
    m_steps.stop();
    m_closing.stop();
    // Cancelled half-way: nothing was captured.
    if (!CaptureEnded()) {
        m_template.clear();
        m_verified = false;
        m_stage = Stage::Ended;
    }
    if (m_reader && m_reader->isOpen())
        m_reader->close();
    QDialog::done(result);
}

void TFormFingerprint::say(const QString &line)
{
    Memo1->appendPlainText(line);
    Memo1->appendPlainText(QString());
}

void TFormFingerprint::end(const QString &line)
{
    if (!line.isEmpty())
        say(line);
    // The template and the match result stay as they are, because this ends successful captures as
    // well as failed ones.
    m_stage = Stage::Ended;
    m_steps.stop();
    // A visible dialog closes itself after a delay that leaves time to read the last line; a
    // hidden one driven through Step() has nothing to close.
    if (isVisible())
        m_closing.start(CloseDelayMs);
}

// Does one piece of work and returns whether more is left. Exceptions from the reader end the
// capture here and do not escape into the timer's event handling.
bool TFormFingerprint::Step()
{
    if (CaptureEnded())
        return false;
    try {
        runStep();
    } catch (const std::exception &e) {
        // Has to be cleared here: once the stage is Ended, done() keeps whatever these two hold.
        m_template.clear();
        m_verified = false;
        // Comes before the message box, whose own event loop would otherwise let the timer run
        // further steps behind it.
        end(QString());
        ShowMsgBox(this, QString::fromUtf8(e.what()), QStringLiteral("错误"), MB_OK | MB_ICONERROR);
    }
    return !CaptureEnded();
}

// Handles one stage per call. Open and Poll may stay where they are for several calls; the others
// move on or end at once.
void TFormFingerprint::runStep()
{
    switch (m_stage) {
    case Stage::Load: {
        QString error;
        m_reader = devices::VendorFingerprintReader(libraryNames(), &error);
        if (!m_reader) {
            say(QStringLiteral("打开接口失败!"));
            end(noReaderText());
            return;
        }
        m_stage = Stage::Open;
        return;
    }
    case Stage::Open: {
        // The increment leaves the number of ways tried so far, so after the last one, attempt 17,
        // it equals kOpenWays.
        const OpenWay way = openWay(m_openAttempt++);
        if (m_reader->open(way.type, way.port, way.baud, 2, 0)) {
            say(QStringLiteral("打开设备成功!"));
            m_stage = Stage::Password;
        } else if (m_openAttempt == kOpenWays) {
            say(QStringLiteral("打开设备失败，请检查连接!"));
            end(noReaderText());
        }
        return;
    }
    case Stage::Password: {
        quint32 password = 0;
        // An unreadable setting and a refused password end the same way; the module is not asked
        // when the setting gives no number.
        if (!modulePassword(password) || !m_reader->verifyPassword(kAddress, password)) {
            end(QStringLiteral("较验密码失败!"));
            return;
        }
        m_stage = Stage::Prompt;
        return;
    }
    // A stage of its own, so the request is written once and not with every poll.
    case Stage::Prompt:
        say(QStringLiteral("请将手指压在指纹仪上..."));
        m_stage = Stage::Poll;
        return;
    case Stage::Poll:
        ++m_polls;
        // Asked before the limit is checked, so an image taken on the 302nd try still counts.
        if (m_reader->takeImage(kAddress))
            m_stage = Stage::Image;
        else if (m_polls >= kMaxPolls)
            end(QStringLiteral("生成指纹图出错!"));
        return;
    case Stage::Image:
        captureImage();
        return;
    case Stage::Features:
        captureFeatures();
        return;
    case Stage::Ended:
        return;
    }
}

void TFormFingerprint::captureImage()
{
    QByteArray image;
    if (!m_reader->readImage(kAddress, image)) {
        end(QStringLiteral("下指纹图出错!"));
        return;
    }
    // The library writes the picture to a file; it is shown and goes at once.
    const QString bitmap = fingerprintPath(QStringLiteral("finger.bmp"));
    // writePrivateFile does not create folders, so the folder must exist before it is called.
    QDir().mkpath(QFileInfo(bitmap).path());
    // The file is first created empty with the owner's permissions, so the library writes the
    // picture into a file that is already private.
    bool shown = writePrivateFile(bitmap, QByteArray()) && m_reader->saveBitmap(image, bitmap);
    if (shown) {
        QFile::setPermissions(bitmap, QFile::ReadOwner | QFile::WriteOwner);
        // QPixmap loads the whole picture here, so the file may be removed before the picture is
        // used.
        const QPixmap picture(bitmap);
        shown = !picture.isNull();
        if (shown)
            Image1->setPixmap(picture.scaled(Image1->size(), Qt::KeepAspectRatio));
    }
    // Comes before the failure check, so the picture file goes in both cases.
    QFile::remove(bitmap);
    if (!shown) {
        end(QStringLiteral("载入指纹图片失败!"));
        return;
    }
    m_stage = Stage::Features;
}

void TFormFingerprint::captureFeatures()
{
    m_reader->generateFeatures(kAddress, kFeatureBuffer);
    QByteArray features;
    if (!m_reader->readFeatures(kAddress, kFeatureBuffer, features)) {
        end(QStringLiteral("生成指纹特征码失败!"));
        return;
    }
    // Cut to the record size and written as two capital digits per byte: bytes 0A and FF become
    // 0AFF. matchRecords turns this back into bytes.
    m_template = QString::fromLatin1(features.left(devices::MatchRecordSize).toHex().toUpper());
    if (m_mode == QLatin1String("2") && !m_template.isEmpty()) {
        // The fresh template takes the same way through text as the stored one, so both records
        // are built alike.
        const auto [captured, stored] = matchRecords(m_template, m_stored);
        m_verified = m_reader->matchScore(captured, stored) > kMatchAbove;
    }
    end(QStringLiteral("采集指纹特征码完成!"));
}

QString RegisterFingerprint(QWidget *owner)
{
    const QString how = setting(QStringLiteral("Public"), QStringLiteral("Fingerprint"));
    QString captured;
    if (how == QString::fromUtf8(FingerprintByModule)) {
        TFormFingerprint dialog(owner, QStringLiteral("1"));
        ui::runModal(dialog);
        // The dialog's result code is not needed: done() empties the template of a capture
        // cancelled half-way.
        captured = dialog.Template();
    } else if (how == QString::fromUtf8(FingerprintByProgram)) {
        if (programMissing(owner))
            return {};
        // A failed exchange has already shown its message, so it simply becomes an empty result.
        captured = exchangeWithProgram(owner, QStringLiteral("1"), QString()).value_or(QString());
    } else {
        ShowMsgBox(owner, noReaderText(), caption(), MB_OK | MB_ICONWARNING);
        return {};
    }
    // At least 11 characters count as a template. Anything shorter is returned as empty, which
    // callers have to treat as nothing registered.
    return captured.size() > 10 ? captured : QString();
}

bool VerifyFingerprint(const QString &stored, QWidget *owner)
{
    // Nine characters or fewer count as not registered; what RegisterFingerprint returns after a
    // capture is longer.
    if (stored.size() <= 9) {
        ShowMsgBox(owner, QStringLiteral("请先在[基础资料-员工资料]中注册指纹信息！"), caption(), MB_OK | MB_ICONWARNING);
        return false;
    }
    const QString how = setting(QStringLiteral("Public"), QStringLiteral("Fingerprint"));
    if (how == QString::fromUtf8(FingerprintByModule)) {
        TFormFingerprint dialog(owner, QStringLiteral("2"), stored);
        ui::runModal(dialog);
        return dialog.Verified();
    }
    if (how == QString::fromUtf8(FingerprintByProgram)) {
        if (programMissing(owner))
            return false;
        const std::optional<QString> result = exchangeWithProgram(owner, QStringLiteral("2"), stored);
        // The verdict is the fourth character of the answer, so 0001 is a match and 0000 is not.
        // The length is checked first because at(3) needs four characters.
        return result && result->size() >= 4 && result->at(3) == QLatin1Char('1');
    }
    ShowMsgBox(owner, noReaderText(), caption(), MB_OK | MB_ICONWARNING);
    return false;
}

bool RunFingerprintExe(const QString &file1, const QString &file2)
{
    const QString program = fingerprintPath(QStringLiteral("Fingerprint.exe"));
    // Shows no message, unlike the two functions above; the caller learns of a missing program
    // only from false.
    if (!QFileInfo::exists(program))
        return false;
    // Waits without a time-out. True afterwards says only that the program file was there, not how
    // the run ended.
    sys::runAndWait(program, {file1, file2}, -1);
    return true;
}

} // namespace lumora::core
