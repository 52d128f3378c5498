#include "core/signoff/fingerprint.h"

#include "platform/sys/secrets.h"
#include "testing/core_fixture.h"
#include "testing/responder.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLibrary>
#include <QPlainTextEdit>

namespace lumora::core {
namespace {

using lumora::testing::ScriptedResponder;
using ui::Answer;

const char kNoReader[] = "没有可用的指纹仪，请检查[Public] Fingerprint设置及设备连接！";
const char kNotRegistered[] = "请先在[基础资料-员工资料]中注册指纹信息！";

// The fake libraries' controls, found in the very libraries the reader loads.
struct FakeModule
{
    QLibrary module{QStringLiteral(LUMORA_FAKE_ZAZAPI)};
    QLibrary first{QStringLiteral(LUMORA_FAKE_ARTH)};
    QLibrary second{QStringLiteral(LUMORA_FAKE_EALG)};

    // Resolving loads the library on first use. F must match the exported function's real
    // signature, since the cast checks nothing.
    template <class F>
    F fn(QLibrary &library, const char *name)
    {
        auto f = reinterpret_cast<F>(library.resolve(name));
        EXPECT_NE(f, nullptr) << name;
        return f;
    }
    // Also clears the simulated failures and both scores, so it has to come before failures() and
    // setScores(), whose settings it would otherwise undo. openType and openPort name the one
    // combination that answers; -1 for both means no device does. An imageAfter of 0 means no
    // finger ever arrives.
    void reset(int openType, int openPort, unsigned password, int imageAfter)
    {
        fn<void (*)(int, int, unsigned, int)>(module, "fakeFingerprintReset")(openType, openPort, password, imageAfter);
        fn<void (*)(bool, bool, bool)>(module, "fakeFingerprintFailures")(false, false, false);
        setScores(0, 0);
    }
    void failures(bool upImage, bool bitmap, bool upChar)
    {
        fn<void (*)(bool, bool, bool)>(module, "fakeFingerprintFailures")(upImage, bitmap, upChar);
    }
    void features(const QByteArray &bytes)
    {
        fn<void (*)(const unsigned char *, int)>(module, "fakeFingerprintFeatures")(
            reinterpret_cast<const unsigned char *>(bytes.constData()), int(bytes.size()));
    }
    // Goes through each matcher's own reset, so both scores are always given together.
    void setScores(int firstScore, int secondScore)
    {
        fn<void (*)(int)>(first, "fakeMatcherReset")(firstScore);
        fn<void (*)(int)>(second, "fakeMatcherReset")(secondScore);
    }
    QString attempts() { return QString::fromLatin1(fn<const char *(*)()>(module, "fakeFingerprintAttempts")()); }
    QString passwordSeen() { return QString::fromLatin1(fn<const char *(*)()>(module, "fakeFingerprintPasswordSeen")()); }
    int polls() { return fn<int (*)()>(module, "fakeFingerprintPolls")(); }
    int closes() { return fn<int (*)()>(module, "fakeFingerprintCloses")(); }
    int buffers() { return fn<int (*)()>(module, "fakeFingerprintBuffers")(); }
    int calls(QLibrary &matcher) { return fn<int (*)()>(matcher, "fakeMatcherCalls")(); }
    // Reads back one byte of the stored template as the matcher received it, which shows how the
    // text was converted.
    int storedByte(QLibrary &matcher, int index) { return fn<int (*)(int)>(matcher, "fakeMatcherStoredByte")(index); }
};

// The template of the fake's default record: the bytes 03 04 ... 102.
QString defaultTemplate()
{
    QByteArray bytes;
    for (int i = 0; i < 256; ++i)
        bytes.append(char(i + 3));
    return QString::fromLatin1(bytes.toHex().toUpper());
}

// Drives the dialogs mostly by calling Step() directly, so the tests wait for no timer; one test
// shows the dialog to cover the timer itself.
class FingerprintTest : public testing::CoreTest
{
protected:
    // A skip or fatal failure in the base SetUp only returns from that function, so it is checked
    // here before the settings are touched. The defaults are a module answering as type 1 on port
    // 5 with password 0 and a finger present.
    void SetUp() override
    {
        CoreTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ini().WriteString("Public", "Fingerprint", "设备(1)");
        ini().WriteString("Fingerprint", "Library", LUMORA_FAKE_ZAZAPI);
        ini().WriteString("Fingerprint", "FirstMatcher", LUMORA_FAKE_ARTH);
        ini().WriteString("Fingerprint", "SecondMatcher", LUMORA_FAKE_EALG);
        fake.reset(1, 5, 0, 1);
        ASSERT_TRUE(QDir().mkpath(programFolder() + "/Fingerprint"));
    }

    ini::IniFile &ini() { return *FormDM->DefaultIni; }

    // The limit of 1000 steps turns a capture that never ends into a failed test instead of a
    // hang. The longest case here polls 302 times, well within it.
    static void capture(TFormFingerprint &dialog)
    {
        for (int i = 0; i < 1000 && dialog.Step(); ++i) {
        }
        ASSERT_TRUE(dialog.CaptureEnded());
    }
    static QStringList lines(const TFormFingerprint &dialog)
    {
        return dialog.Memo1->toPlainText().split('\n', Qt::SkipEmptyParts);
    }

    // The outside program in its place, with the template it hands out.
    void installProgram()
    {
        const QString program = programFolder() + "/Fingerprint/Fingerprint.exe";
        // QFile::copy does not overwrite, so an earlier copy has to go first.
        QFile::remove(program);
        ASSERT_TRUE(QFile::copy(LUMORA_FAKES_DIR "/fake_fingerprint_program.sh", program));
        // The copy must be executable for its owner, or it could not be started.
        QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        ini().WriteString("Public", "Fingerprint", "设备(2)");
    }
    QString fingerprintFile(const char *name) const { return programFolder() + "/Fingerprint/" + name; }
    QString readFile(const char *name) const
    {
        // A missing file reads as <missing>, which keeps it distinct from an empty one in a failed
        // comparison.
        QFile f(fingerprintFile(name));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()).trimmed() : QString("<missing>");
    }

    FakeModule fake;
};

TEST_P(FingerprintTest, OpensTheFirstWayThatWorksAndCapturesTheFeatureRecord)
{
    {
        // The inner scope destroys the dialog before the last check, so the close count can be
        // seen going from 0 to 1.
        TFormFingerprint dialog(nullptr, "1");
        EXPECT_EQ(dialog.windowTitle(), "注册指纹信息");
        capture(dialog);
        // Types 0 and 2 on port 0, then type 1 on the ports in turn until port 5 answers.
        EXPECT_EQ(fake.attempts(), "0/0/1/2/0;2/0/1/2/0;1/1/6/2/0;1/2/6/2/0;1/3/6/2/0;1/4/6/2/0;1/5/6/2/0;");
        EXPECT_EQ(fake.passwordSeen(), "-1:0");
        EXPECT_EQ(fake.buffers(), 22); // features into buffer 2 and read from it
        EXPECT_EQ(dialog.Template(), defaultTemplate());
        EXPECT_EQ(dialog.Template().size(), 512);
        EXPECT_EQ(lines(dialog), QStringList({"打开设备成功!", "请将手指压在指纹仪上...", "采集指纹特征码完成!"}));
        // The picture was shown and is gone; the template is not in the memo.
        EXPECT_FALSE(dialog.Memo1->toPlainText().contains(dialog.Template().left(16)));
        EXPECT_FALSE(QFileInfo::exists(fingerprintFile("finger.bmp")));
        EXPECT_EQ(fake.closes(), 0);
    }
    EXPECT_EQ(fake.closes(), 1); // the module closes with the dialog
}

// Each row breaks one stage of the capture, in the order the stages run, and leaves the earlier
// ones working, so the last memo line tells which stage ended it.
TEST_P(FingerprintTest, EachFailingStepEndsTheCaptureWithItsLineAndNoTemplate)
{
    struct Case
    {
        const char *what;
        int openType, openPort;
        unsigned password;
        int imageAfter;
        bool upImage, bitmap, upChar;
        const char *lastLine;
    } cases[] = {
        {"no device", -1, -1, 0, 1, false, false, false, kNoReader},
        {"module password", 1, 5, 0x1234, 1, false, false, false, "较验密码失败!"},
        {"no finger", 1, 5, 0, 0, false, false, false, "生成指纹图出错!"},
        {"image", 1, 5, 0, 1, true, false, false, "下指纹图出错!"},
        {"bitmap", 1, 5, 0, 1, false, true, false, "载入指纹图片失败!"},
        {"features", 1, 5, 0, 1, false, false, true, "生成指纹特征码失败!"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The order matters: reset() switches the failures off again.
        fake.reset(c.openType, c.openPort, c.password, c.imageAfter);
        fake.failures(c.upImage, c.bitmap, c.upChar);
        TFormFingerprint dialog(nullptr, "2", defaultTemplate());
        capture(dialog);
        EXPECT_EQ(lines(dialog).last(), QString::fromUtf8(c.lastLine));
        EXPECT_TRUE(dialog.Template().isEmpty());
        EXPECT_FALSE(dialog.Verified());
        EXPECT_FALSE(QFileInfo::exists(fingerprintFile("finger.bmp")));
    }
    // Every way was tried; the sensor was polled 302 times.
    fake.reset(-1, -1, 0, 1);
    TFormFingerprint none(nullptr, "1");
    capture(none);
    // Each try ends with one semicolon in the log, so this counts 18 tries.
    EXPECT_EQ(fake.attempts().count(';'), 18);
    EXPECT_EQ(lines(none), QStringList({"打开设备失败，请检查连接!", kNoReader}));
    fake.reset(1, 5, 0, 0);
    TFormFingerprint waiting(nullptr, "1");
    capture(waiting);
    EXPECT_EQ(fake.polls(), 302);
}

// The same password is given once in clear upper case and once sealed in lower case, and both must
// open the module.
TEST_P(FingerprintTest, ModulePasswordIsASettingSealedOrClear)
{
    fake.reset(1, 5, 0x00A1B2C3, 1);
    for (const QString &value : {QString("00A1B2C3"), sys::encryptSecret("00a1b2c3")}) {
        ini().WriteString("Fingerprint", "ModulePassword", value);
        TFormFingerprint dialog(nullptr, "1");
        capture(dialog);
        EXPECT_EQ(dialog.Template().size(), 512);
    }
    ini().WriteString("Fingerprint", "ModulePassword", "not hex");
    TFormFingerprint dialog(nullptr, "1");
    capture(dialog);
    // Text that is not hexadecimal does not stop the capture early; it gets as far as the password
    // step and fails there, as the module expects 00A1B2C3.
    EXPECT_EQ(lines(dialog).last(), "较验密码失败!");
}

// The first byte of the captured record picks the matcher: 3 the first, 4 the second. The rows sit
// on both sides of the limit, 51 passing and 50 failing, and where the chosen matcher scores 50
// the other one has 99, so asking the wrong matcher would show as a false match.
TEST_P(FingerprintTest, VerificationNeedsAScoreAbove50FromTheMatcherOfTheFirstByte)
{
    struct Case
    {
        char firstByte;
        int firstScore, secondScore;
        bool verified;
        int firstCalls, secondCalls;
    } cases[] = {
        {3, 51, 0, true, 1, 0},
        {3, 50, 99, false, 1, 0},
        {4, 99, 51, true, 0, 1},
        {4, 99, 50, false, 0, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(int(c.firstByte) * 100 + c.firstScore);
        fake.reset(1, 5, 0, 1);
        // Only the first byte varies; the rest is filler, because the fake matchers return the
        // score they were given.
        QByteArray record(512, char(0x11));
        record[0] = c.firstByte;
        fake.features(record);
        fake.setScores(c.firstScore, c.secondScore);
        // A stored text shorter than a record: what is beyond it reaches the matcher as zeros.
        TFormFingerprint dialog(nullptr, "2", "ABCD0E");
        EXPECT_EQ(dialog.windowTitle(), "验证指纹信息");
        capture(dialog);
        EXPECT_EQ(dialog.Verified(), c.verified);
        EXPECT_EQ(fake.calls(fake.first), c.firstCalls);
        EXPECT_EQ(fake.calls(fake.second), c.secondCalls);
        // Exactly one matcher was called, and only that one has received the stored template.
        QLibrary &used = c.firstCalls ? fake.first : fake.second;
        // ABCD0E is three bytes, AB, CD and 0E, so index 2 is the last one given and index 3 the
        // first zero.
        EXPECT_EQ(fake.storedByte(used, 0), 0xAB);
        EXPECT_EQ(fake.storedByte(used, 2), 0x0E);
        EXPECT_EQ(fake.storedByte(used, 3), 0);
    }
}

TEST_P(FingerprintTest, TheDialogRunsItsStepsOnItsOwnTimerAndCancels)
{
    TFormFingerprint dialog(nullptr, "1");
    // Set before the capture can end, so the dialog closes without the usual 2 seconds.
    dialog.CloseDelayMs = 0;
    dialog.show();
    QElapsedTimer waited;
    waited.start();
    // The timers fire only while events are processed. The 5 second limit ends the wait if the
    // dialog stays open, and the next check then fails.
    while (dialog.isVisible() && waited.elapsed() < 5000)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), int(QDialog::Accepted));
    EXPECT_EQ(dialog.Template(), defaultTemplate());
    // The dialog object still exists here, so the module was closed when the dialog finished and
    // not by its destructor.
    EXPECT_EQ(fake.closes(), 1);

    // Esc half-way: nothing captured, the module closed.
    fake.reset(1, 5, 0, 0);
    TFormFingerprint cancelled(nullptr, "1");
    // No finger ever arrives after this reset, and 30 steps are far fewer than the 302 polls it
    // takes to give up, so the capture is still under way when it is rejected.
    for (int i = 0; i < 30; ++i)
        cancelled.Step();
    cancelled.reject();
    EXPECT_TRUE(cancelled.Template().isEmpty());
    // After a cancel the capture cannot be resumed.
    EXPECT_FALSE(cancelled.Step());
    EXPECT_EQ(fake.closes(), 1);
}

TEST_P(FingerprintTest, RegisterAndVerifyThroughTheModuleDialog)
{
    ScriptedResponder responder;
    // Stands in for the user: runs the capture to its end without the timer, then returns the
    // dialog's result. In a registration Verified() is false, so this returns Rejected, yet the
    // template is still expected; registration goes by the template and not by the result.
    auto run = [](QDialog &d) {
        auto &f = static_cast<TFormFingerprint &>(d);
        while (f.Step()) {
        }
        return f.Verified() ? int(QDialog::Accepted) : int(QDialog::Rejected);
    };
    responder.expectDialog("FormFingerprint", run);
    EXPECT_EQ(RegisterFingerprint(), defaultTemplate());

    fake.reset(1, 5, 0, 1);
    // The default record begins with 3, so the first matcher's 80 decides and the second's 0 plays
    // no part.
    fake.setScores(80, 0);
    responder.expectDialog("FormFingerprint", run);
    EXPECT_TRUE(VerifyFingerprint(defaultTemplate()));

    // A record too short to be a template registers nothing.
    fake.reset(1, 5, 0, 1);
    // Five bytes make ten hexadecimal digits, the longest text that still counts as no template.
    fake.features(QByteArray("\x01\x02\x03\x04\x05", 5));
    responder.expectDialog("FormFingerprint", run);
    EXPECT_TRUE(RegisterFingerprint().isEmpty());
}

TEST_P(FingerprintTest, WithoutAReaderOrATemplateNothingIsTouched)
{
    fake.reset(1, 5, 0, 1);
    ScriptedResponder responder;
    // A template of nine characters: said, and the device left alone.
    responder.expectMessage(kNotRegistered, Answer::Ok).withCaption("提示：").withIcon(ui::Icon::Warning);
    EXPECT_FALSE(VerifyFingerprint("123456789"));
    EXPECT_TRUE(fake.attempts().isEmpty());

    // An empty setting, an explicit none and an unknown device number are all treated as no
    // reader, for registering and verifying alike.
    for (const char *setting : {"", "无", "设备(3)"}) {
        SCOPED_TRACE(setting);
        ini().WriteString("Public", "Fingerprint", setting);
        responder.expectMessage(kNoReader, Answer::Ok).withCaption("提示：").withIcon(ui::Icon::Warning);
        EXPECT_TRUE(RegisterFingerprint().isEmpty());
        responder.expectMessage(kNoReader, Answer::Ok);
        EXPECT_FALSE(VerifyFingerprint(defaultTemplate()));
    }
    EXPECT_TRUE(fake.attempts().isEmpty());

    // A library that is not there.
    ini().WriteString("Public", "Fingerprint", "设备(1)");
    ini().WriteString("Fingerprint", "Library", "Fingerprint/NoSuchLibrary");
    TFormFingerprint dialog(nullptr, "1");
    // The dialog is stepped directly here, so the failure appears in its memo and no message box
    // is expected.
    capture(dialog);
    EXPECT_EQ(lines(dialog), QStringList({"打开接口失败!", kNoReader}));
    EXPECT_TRUE(dialog.Template().isEmpty());
}

// Runs first without the program and then with it, checking after both that the exchange file is
// gone, since it holds a template.
TEST_P(FingerprintTest, TheOutsideProgramExchangesThroughItsFileWhichGoesAfterwards)
{
    ScriptedResponder responder;
    ini().WriteString("Public", "Fingerprint", "设备(2)");
    responder.expectMessage("[Fingerprint.exe]文件不存在！", Answer::Ok).withCaption("提示：");
    EXPECT_TRUE(RegisterFingerprint().isEmpty());
    responder.expectMessage("[Fingerprint.exe]文件不存在！", Answer::Ok);
    EXPECT_FALSE(VerifyFingerprint(defaultTemplate()));
    // No message is scripted for this call: unlike the two above, it reports the missing program
    // only through its result.
    EXPECT_FALSE(RunFingerprintExe("a", "b"));
    EXPECT_FALSE(QFileInfo::exists(fingerprintFile("Fingerprint.dat")));

    installProgram();
    // The script is told what to hand out and what to match through environment variables, which
    // the started process inherits.
    qputenv("FAKE_FINGERPRINT_TEMPLATE", defaultTemplate().toLatin1());
    qputenv("FAKE_FINGERPRINT_MATCH", defaultTemplate().toLatin1());
    EXPECT_EQ(RegisterFingerprint(), defaultTemplate());
    EXPECT_FALSE(QFileInfo::exists(fingerprintFile("Fingerprint.dat")));
    EXPECT_TRUE(VerifyFingerprint(defaultTemplate()));
    EXPECT_EQ(readFile("mode.log"), "-rw-------"); // the stored template was the owner's alone
    EXPECT_FALSE(QFileInfo::exists(fingerprintFile("Fingerprint.dat")));
    // Changing the first byte from 03 to FF is enough to make the stored template differ from the
    // one the script matches.
    EXPECT_FALSE(VerifyFingerprint(QString(defaultTemplate()).replace(0, 2, "FF")));
    // Ten characters are no template.
    qputenv("FAKE_FINGERPRINT_TEMPLATE", "0123456789");
    EXPECT_TRUE(RegisterFingerprint().isEmpty());
    EXPECT_TRUE(RunFingerprintExe("/tmp/pic one.jpg", "已审核.png"));
    // readFile trims the trailing line break, so the last piece is the latest run's line and not
    // an empty string.
    EXPECT_EQ(readFile("runs.log").split('\n').last(), "/tmp/pic one.jpg 已审核.png");
    EXPECT_EQ(readFile("runs.log").split('\n').first(), "1");
    EXPECT_TRUE(fake.attempts().isEmpty());
    // The environment belongs to the whole process, so the values would otherwise reach later
    // tests.
    qunsetenv("FAKE_FINGERPRINT_TEMPLATE");
    qunsetenv("FAKE_FINGERPRINT_MATCH");
}

// Supplies the parameter for the TEST_P cases above, which would not run without an instantiation.
LUMORA_INSTANTIATE_ENGINES(FingerprintTest);

} // namespace
} // namespace lumora::core
