/*
 * Tests pinyin initials, identity card checks, delayed callbacks, the barcode library and the
 * default member level. The plain tests at the top need no account set, and two of them assert
 * that FormDM is null. The later ones run once per database engine on CodesTest, which adds a
 * small drug table, or on RegenerateTest, which adds three named rows to BM_WLDW. Prompts are
 * answered by a ScriptedResponder that must exist before the call that asks. Output arguments
 * often start with a marker value, so that a result left unwritten shows up.
 */
#include "core/text/codes.h"

#include "testing/core_fixture.h"
#include "platform/db/dataset.h"
#include "platform/files/row_file.h"
#include "platform/text/gbk.h"
#include "testing/account_set.h"
#include "testing/responder.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

namespace lumora::core {
namespace {

using ::lumora::testing::MatchMode;
using ::lumora::testing::ScriptedResponder;

// The bytes must end in a zero, because QByteArray measures them as a C string. This works for
// GBK, whose trail bytes are never zero.
QString gbkChar(const char *bytes)
{
    return text::fromGbk(QByteArray(bytes));
}

struct InitialsCase
{
    QString text;
    const char *initials;
};

// GB2312 characters need no database: FormDM is not set here.
TEST(PinyinInitials, WordsOfLevel1AndLevel2)
{
    // With no FormDM there is no table to ask, so each expected letter below has to come from the
    // built-in rules.
    ASSERT_EQ(FormDM, nullptr);
    // Letters are chosen per character and not per word: 参 gives S in 人参 and also in 参加, where it
    // is read with a C.
    const InitialsCase cases[] = {
        {QStringLiteral("阿莫西林胶囊"), "AMXLJN"},
        {QStringLiteral("人参"), "RS"},
        {QStringLiteral("党参"), "DS"},
        {QStringLiteral("丹参"), "DS"},
        {QStringLiteral("参加"), "SJ"},
        {QStringLiteral("VC银翘片"), "VCYQP"},
        {QString(), ""},
        {QStringLiteral("黄芪"), "HQ"},
        {QStringLiteral("茯苓"), "FL"},
        {QStringLiteral("枸杞子"), "GQZ"},
        {QStringLiteral("川芎"), "CX"},
        {QStringLiteral("蛤蚧"), "GJ"},
        // ASCII stays as typed; full-width signs and characters outside GBK have no initial.
        {QStringLiteral("维生素C片（0.1g）"), "WSSCP0.1g"},
        {QStringLiteral("a 板蓝根\U0001F600"), "a BLG"},
    };
    for (const InitialsCase &c : cases) {
        // The old content has to be replaced even for the empty text, and the return value and the
        // output argument must agree.
        QString out = QStringLiteral("stale");
        EXPECT_EQ(GetPinyinInitials(c.text, out), QLatin1String(c.initials)) << c.text.toStdString();
        EXPECT_EQ(out, QLatin1String(c.initials));
    }
}

TEST(PinyinInitials, Level1RangesAndTrailBytes)
{
    // The pairs sit on both sides of a range border, such as B0C4 as the last A and B0C5 as the
    // first B. B2CE is a single S inside the C range, so its neighbours B2CD and B2CF are tested
    // too.
    const struct
    {
        const char *gbk;
        const char *initial;
    } cases[] = {
        {"\xB0\xA1", "A"}, {"\xB0\xC4", "A"}, {"\xB0\xC5", "B"}, {"\xB2\xC0", "B"}, {"\xB2\xC1", "C"},
        {"\xB2\xCD", "C"}, {"\xB2\xCE", "S"}, {"\xB2\xCF", "C"}, {"\xB7\xA1", "E"}, {"\xB7\xA2", "F"},
        {"\xB9\xFD", "G"}, {"\xB9\xFE", "H"}, {"\xC5\xB6", "O"}, {"\xC5\xBD", "O"}, {"\xC5\xBE", "P"},
        {"\xD4\xD0", "Y"}, {"\xD4\xD1", "Z"}, {"\xD7\xF9", "Z"},
        // GBK characters with a trail byte below A1: a lead byte shared by two letters gives
        // nothing, a lead byte of one letter gives that letter.
        {"\xB0\x80", ""}, {"\xB7\x80", ""}, {"\xB1\x40", "B"}, {"\xB3\x40", "C"},
    };
    for (const auto &c : cases) {
        const QString ch = gbkChar(c.gbk);
        // The round trip proves that the character really stands for these bytes. If the codec
        // replaced it, the expectation below would be about another character.
        ASSERT_EQ(text::toGbk(ch), QByteArray(c.gbk));
        EXPECT_EQ(GetPinyinInitialOfChar(ch), QLatin1String(c.initial)) << QByteArray(c.gbk).toHex().constData();
    }
    // A single ASCII letter has no initial here, whereas GetPinyinInitials copies ASCII into its
    // result. The two functions differ on purpose in what the tests expect of them.
    EXPECT_EQ(GetPinyinInitialOfChar(QStringLiteral("A")), QString());
    EXPECT_EQ(GetPinyinInitialOfChar(QString()), QString());
}

TEST(PinyinInitials, Level2TableIsCompleteWithPinyinLetters)
{
    ASSERT_EQ(FormDM, nullptr);
    const struct
    {
        const char *character;
        const char *initial;
    } known[] = {{"亍", "C"}, {"芪", "Q"}, {"苓", "L"}, {"茯", "F"}, {"芎", "X"}, {"枸", "G"}, {"齄", "Z"}};
    // These spot checks pin actual letters; the loop below only proves that some plausible letter
    // is present.
    for (const auto &k : known)
        EXPECT_EQ(GetPinyinInitialOfChar(QString::fromUtf8(k.character)), QLatin1String(k.initial)) << k.character;

    // No pinyin syllable starts with I, U or V; every one of the 3,008 characters has a letter.
    int checked = 0;
    // Leads D8 to F7 are 32 rows and trails A1 to FE are 94 columns, which makes the 32 * 94 =
    // 3008 characters counted at the end.
    for (int lead = 0xD8; lead <= 0xF7; ++lead) {
        for (int trail = 0xA1; trail <= 0xFE; ++trail) {
            const char bytes[] = {char(lead), char(trail), 0};
            const QString initial = GetPinyinInitialOfChar(gbkChar(bytes));
            // This has to be an ASSERT, because at(0) on an empty result would read out of range.
            ASSERT_EQ(initial.size(), 1) << std::hex << lead << trail;
            const QChar c = initial.at(0);
            EXPECT_TRUE(c >= QLatin1Char('A') && c <= QLatin1Char('Z') && c != QLatin1Char('I')
                        && c != QLatin1Char('U') && c != QLatin1Char('V'))
                << std::hex << lead << trail << " " << initial.toStdString();
            ++checked;
        }
    }
    EXPECT_EQ(checked, 3008);
}

TEST(IdCard, CheckDigit)
{
    // For 11010519491231002 the weighted digit sum is 167, and 167 mod 11 = 2 selects X. An
    // 18-digit number is accepted and its first 17 digits are used; 16 digits or a letter among
    // the 17 give an empty result.
    const struct
    {
        const char *number;
        const char *check;
    } cases[] = {
        {"11010519491231002", "X"}, {"110105200002290013", "3"}, {"44030419880101123", "7"},
        {"11010518000101001", "0"}, {"1101051949123100", ""},     {"1101051949123100A", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(GetIdCardCheckDigit(QLatin1String(c.number)), QLatin1String(c.check)) << c.number;
}

TEST(IdCard, ValidationRulesInOrder)
{
    // Each number is expected to report one message, even where a later rule might fail as well.
    // In the 15-digit form the year has two digits and counts as 19xx: 000229 is 1900-02-29, which
    // does not exist, while 000228 is valid. 2000 is a leap year and 2001 is not, hence the two
    // results for 0229. A letter in the day, as in 22A, is reported as a non-digit and not as a
    // bad day, and a lower-case x fails as a check digit.
    const struct
    {
        const char *number;
        const char *error; // empty: valid
    } cases[] = {
        {"11010519491231002", "身份证号不是15位或18位(11010519491231002, 实际位数:17)"},
        {"", "身份证号不是15位或18位(, 实际位数:0)"},
        {"1101051949123100200", "身份证号不是15位或18位(1101051949123100200, 实际位数:19)"},
        {"110105214912310021", "身份证号码无效:18位证号的年份前两位必须在18-20之间(21)"},
        {"110105174912310021", "身份证号码无效:18位证号的年份前两位必须在18-20之间(17)"},
        {"110105194913310028", "身份证号码无效:月份必须在01-12之间(13)"},
        {"110105194900310028", "身份证号码无效:月份必须在01-12之间(00)"},
        {"110105000229001", "身份证号码无效:日期无效,不能为零或超出当月最大值(29)"},
        {"110105200102290013", "身份证号码无效:日期无效,不能为零或超出当月最大值(29)"},
        {"110105194904310020", "身份证号码无效:日期无效,不能为零或超出当月最大值(31)"},
        {"110105194901000020", "身份证号码无效:日期无效,不能为零或超出当月最大值(00)"},
        {"11010519491231002x", "身份证号码无效:校验位(第18位)错:(11010519491231002x)"},
        {"110105194912310028", "身份证号码无效:校验位(第18位)错:(110105194912310028)"},
        {"11010519491231A02X", "身份证号码无效:除校验位外只能是数字(11010519491231A02X)"},
        {"11010500022A001", "身份证号码无效:除校验位外只能是数字(11010500022A001)"},
        {"110105000228001", ""},
        {"11010519491231002X", ""},
        {"110105200002290013", ""},
        {"110105180001010010", ""},
    };
    for (const auto &c : cases) {
        // A valid number must also clear an old message, since the return value is compared with
        // the emptiness of error.
        QString error = QStringLiteral("stale");
        const bool valid = ValidateIdCardNumber(QString::fromUtf8(c.number), error);
        EXPECT_EQ(error, QString::fromUtf8(c.error)) << c.number;
        EXPECT_EQ(valid, error.isEmpty()) << c.number;
    }
}

TEST(CallBack, RunsOnceLaterOnTheGuiThreadWhileEventsFlow)
{
    QElapsedTimer clock;
    clock.start();
    int calls = 0;
    qint64 firedAt = -1;
    QObject sentinel;
    // Starting from a non-null object makes the later nullptr check meaningful: it passes only if
    // the callback ran and received null.
    QObject *sender = &sentinel;
    QThread *thread = nullptr;
    StartCallBackThread(500, nullptr, [&](QObject *s) {
        ++calls;
        firedAt = clock.elapsed();
        sender = s;
        thread = QThread::currentThread();
    });
    // The call must return long before the 500 ms are over and without having run the callback, so
    // it may not block its caller.
    EXPECT_LT(clock.elapsed(), 100);
    EXPECT_EQ(calls, 0);

    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    // Over the 900 ms of the loop this timer can fire about 45 times. A blocked event loop would
    // leave the count near zero, and the limit of 10 leaves room for a slow machine.
    ticker.start(20);
    QEventLoop loop;
    // The loop outlasts the 500 ms delay by 400 ms, so a second, unwanted call soon after the
    // first would still be counted.
    QTimer::singleShot(900, &loop, &QEventLoop::quit);
    loop.exec();

    EXPECT_EQ(calls, 1);
    EXPECT_EQ(sender, nullptr);
    EXPECT_EQ(thread, QCoreApplication::instance()->thread());
    // The lower limit is 20 ms under the delay because timers may fire slightly early; the upper
    // one stays below the end of the loop.
    EXPECT_GE(firedAt, 480);
    EXPECT_LT(firedAt, 850);
    EXPECT_GT(ticks, 10); // the user interface kept running during the wait
}

TEST(CallBack, ZeroDelayWaitsForTheEventLoopAndAGoneReceiverDropsIt)
{
    int immediate = 0;
    int orphaned = 0;
    StartCallBackThread(0, nullptr, [&](QObject *) { ++immediate; });
    auto *form = new QObject;
    StartCallBackThread(10, form, [&](QObject *) { ++orphaned; });
    // A delay of zero still means a later turn of the event loop, never a call from inside
    // StartCallBackThread.
    EXPECT_EQ(immediate, 0);
    // The receiver goes before the loop starts, so its 10 ms callback comes due within the 100 ms
    // below and must be dropped. Calling it would hand over a dangling pointer.
    delete form;

    QEventLoop loop;
    QTimer::singleShot(100, &loop, &QEventLoop::quit);
    loop.exec();
    EXPECT_EQ(immediate, 1);
    EXPECT_EQ(orphaned, 0);
}

// Reads sqlite_master, so it works on the SQLite library file only and not on an account set of
// another engine. The order by makes the list comparable as a whole.
QStringList tableNames(db::Connection &conn)
{
    QStringList names;
    QSqlQuery q = conn.query(QStringLiteral("select name from sqlite_master where type='table' order by name"));
    while (q.next())
        names << q.value(0).toString();
    return names;
}

TEST(BarcodeLibrary, ShippedSampleBuildsWithReachableKeys)
{
    const QString rows = QDir(::lumora::testing::shareDataFolder()).filePath(QStringLiteral("../DATA/DB_Codebar"));
    QTemporaryDir dir;
    // The DATA folder does not exist yet in the temporary directory, so the build has to create
    // it.
    const QString path = dir.filePath(QStringLiteral("DATA/DB_Codebar.db"));
    QString error;
    ASSERT_TRUE(BuildBarcodeLibrary(rows, path, &error)) << error.toStdString();
    // Exactly one file may remain, which also rules out a leftover .part file.
    EXPECT_EQ(QDir(dir.filePath(QStringLiteral("DATA"))).entryList(QDir::Files),
              QStringList({QStringLiteral("DB_Codebar.db")}));

    db::ConnectionParams params;
    params.file = path;
    params.createIfMissing = false;
    auto conn = db::Connection::open(params);
    EXPECT_EQ(tableNames(*conn), QStringList({QStringLiteral("BWM"), QStringLiteral("CodeBar")}));
    // Every sample row must be one the fill routines would look up.
    const int barcodes = int(files::readRowFile(rows + QStringLiteral("/CodeBar.jsonl")).size());
    // Guards the count comparison below, which would hold trivially for an empty sample.
    EXPECT_GT(barcodes, 0);
    QSqlQuery q = conn->query(QStringLiteral("select TM,MC from CodeBar"));
    int n = 0;
    for (; q.next(); ++n) {
        // CheckBarcodeAndFill does not look up a 12-character code, so a sample row of another
        // width than 13 could sit in the library without ever being found.
        EXPECT_EQ(text::gbkWidth(q.value(0).toString()), 13) << q.value(0).toString().toStdString();
        EXPECT_FALSE(q.value(1).toString().isEmpty());
    }
    EXPECT_EQ(n, barcodes);
    q = conn->query(QStringLiteral("select PZWH from BWM"));
    // Widths are GBK bytes, in which a Chinese character counts as two. The loop reuses n and must
    // start it again at 0.
    for (n = 0; q.next(); ++n)
        EXPECT_GT(text::gbkWidth(q.value(0).toString()), 14) << q.value(0).toString().toStdString();
    EXPECT_GT(n, 0);
}

// One good and one broken row file show that the build succeeds or fails as a whole: a library
// holding only CodeBar must not stay behind.
TEST(BarcodeLibrary, BrokenRowFileLeavesNoFile)
{
    QTemporaryDir dir;
    QDir(dir.path()).mkpath(QStringLiteral("rows"));
    files::writeRowFile(dir.filePath(QStringLiteral("rows/CodeBar.jsonl")),
                        {{{QStringLiteral("TM"), QStringLiteral("6900000000014")}}});
    QFile broken(dir.filePath(QStringLiteral("rows/BWM.jsonl")));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    // The object stops after its key, so the line is not valid JSON.
    broken.write("{\"PZWH\": \n");
    broken.close();

    const QString path = dir.filePath(QStringLiteral("lib.db"));
    QString error;
    EXPECT_FALSE(BuildBarcodeLibrary(dir.filePath(QStringLiteral("rows")), path, &error));
    EXPECT_FALSE(error.isEmpty());
    // Both the final name and the .part name are checked, because a leftover at either place would
    // be half a library.
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_FALSE(QFile::exists(path + QStringLiteral(".part")));
    // A folder that does not exist is reported as a failure as well, not as an empty library.
    EXPECT_FALSE(BuildBarcodeLibrary(dir.filePath(QStringLiteral("none")), path, &error));
}

// --- on an account set --------------------------------------------------------------------

const QString kDrugTable = QStringLiteral("YP_CODES_TEST");

// Adds a drug table with one stored drug to the account set of CoreTest. The duplicate tests rely
// on that drug: code 0001, barcode 6900000000038 and approval number 国药准字Z20990003. Tests on this
// fixture are written with TEST_P, so they repeat for each engine instantiated at the end.
class CodesTest : public testing::CoreTest
{
protected:
    void SetUp() override
    {
        CoreTest::SetUp();
        // A skip or a fatal failure in the base SetUp only returns from that function, so it has
        // to be asked for here before main() is used.
        if (IsSkipped() || HasFatalFailure())
            return;
        main().execute(QStringLiteral("create table YP_CODES_TEST (BM varchar(20) not null primary key, "
                                      "MC varchar(50), TM varchar(50), PZWH varchar(100), GG varchar(50), "
                                      "SCCJ varchar(50), LSJ numeric(16,4))"));
        main().execute(QStringLiteral("insert into YP_CODES_TEST(BM,MC,TM,PZWH) values(?,?,?,?)"),
                       {QStringLiteral("0001"), QStringLiteral("板蓝根颗粒"), QStringLiteral("6900000000038"),
                        QStringLiteral("国药准字Z20990003")});
    }

    void TearDown() override
    {
        // GoogleTest calls TearDown even when SetUp skipped or failed, so FormDM or its connection
        // may be null. The table is dropped before the base class cleans up, as the statement
        // needs the connection.
        if (FormDM && FormDM->MainConnection)
            FormDM->MainConnection->tryExecute(QStringLiteral("drop table YP_CODES_TEST"));
        CoreTest::TearDown();
    }

    // Spelled out rather than taken from BarcodeLibraryPath(), so that the tests do not use the
    // function under test to find their file.
    QString libraryPath() const { return programFolder() + QStringLiteral("/DATA/DB_Codebar.db"); }

    // The library's row files where the program folder keeps them after seeding.
    void shipLibraryRows(const QList<QVariantMap> &codeBar, const QList<QVariantMap> &bwm)
    {
        const QString folder = programFolder() + QStringLiteral("/DATA/DB_Codebar");
        // An ASSERT in a helper leaves only the helper; the calling test goes on.
        ASSERT_TRUE(QDir().mkpath(folder));
        files::writeRowFile(folder + QStringLiteral("/CodeBar.jsonl"), codeBar);
        files::writeRowFile(folder + QStringLiteral("/BWM.jsonl"), bwm);
    }

    void shipStandardLibrary()
    {
        // Each row serves one rule. The 13-character barcode is the normal hit and carries a
        // column that the drug table lacks, which the fill has to pass over. The 12-character
        // barcode and the 13-byte approval number are in the library although they are too short,
        // so a missing fill for them is due to their length and not to a missing row.
        shipLibraryRows({{{QStringLiteral("TM"), QStringLiteral("6900000000014")},
                          {QStringLiteral("MC"), QStringLiteral("阿莫西林胶囊")},
                          {QStringLiteral("GG"), QStringLiteral("0.25g*24粒")},
                          {QStringLiteral("SCCJ"), QStringLiteral("示例制药有限公司")},
                          {QStringLiteral("LSJ"), 12.5},
                          {QStringLiteral("NOT_A_DRUG_COLUMN"), QStringLiteral("x")}},
                         {{QStringLiteral("TM"), QStringLiteral("690000000001")},
                          {QStringLiteral("MC"), QStringLiteral("十二位条码")}}},
                        {{{QStringLiteral("PZWH"), QStringLiteral("国药准字H20990001")},
                          {QStringLiteral("MC"), QStringLiteral("阿莫西林胶囊")},
                          {QStringLiteral("SCCJ"), QStringLiteral("示例制药有限公司")}},
                         {{QStringLiteral("PZWH"), QStringLiteral("国药准字H2099")},
                          {QStringLiteral("MC"), QStringLiteral("短文号")}}});
    }

    // A new drug row being typed, with its package size (规格) already entered.
    void newDrug(db::Dataset &drug, const QString &code = QStringLiteral("0002"))
    {
        drug.SetConnection(&main());
        // The default code 0002 and the codes the tests pass in are not stored, so the query opens
        // empty and Append supplies the only row. It is never posted, which leaves the table with
        // drug 0001 alone.
        drug.SetSQL(QStringLiteral("select * from YP_CODES_TEST where BM=?"));
        drug.SetParams({code});
        drug.Open();
        drug.Append();
        drug.FieldByName(QStringLiteral("BM")).SetAsString(code);
        drug.FieldByName(QStringLiteral("GG")).SetAsString(QStringLiteral("自填规格"));
    }

    // Changes the setting that BarcodeLibraryPath follows. Tests that do not call it run with the
    // default library name.
    void setStorage(const QString &value)
    {
        FormDM->DefaultIni->WriteString(QStringLiteral("Public"), QStringLiteral("CodeBarStorage"), value);
    }
};

TEST_P(CodesTest, TableCharactersComeFromGG_HZ)
{
    const QString k = gbkChar("\x81\x40");     // 丂, GBK extension
    const QString blank = gbkChar("\x81\x41"); // listed with an empty letter
    const QString unlisted = gbkChar("\x81\x42");
    const QString level2Lead = gbkChar("\xD8\x40");
    // Lead byte B0 is shared by A and B, so the built-in rule yields nothing. The Q stored for it
    // must not be used, and the expected text below is just the A of 阿.
    const QString splitRow = gbkChar("\xB0\x80"); // the built-in rule says "no initial"
    const QString oneLetterRow = gbkChar("\xB1\x40");
    // Lies outside the basic plane, so QString holds it as two surrogates. The lookup must take
    // the pair as one character to find the H stored for it.
    const QString outsideGbk = QString::fromUcs4(U"\U00020000");
    // Only the first element names std::pair; the braced ones after it take their type from it, so
    // it has to stay in front.
    for (const auto &[hz, szm] : {std::pair{k, QStringLiteral("K")}, {blank, QString()},
                                  {level2Lead, QStringLiteral("Q")}, {splitRow, QStringLiteral("Q")},
                                  {oneLetterRow, QStringLiteral("Q")}, {outsideGbk, QStringLiteral("H")}})
        main().execute(QStringLiteral("insert into GG_HZ(HZ,SZM) values(?,?)"), {hz, szm});

    // The table decides for GBK extension characters, for a level 2 lead byte with a low trail
    // byte and for characters outside GBK. For lead bytes B0 and B1 the built-in rule wins over
    // the stored Q. An empty letter and a missing row both add nothing.
    const InitialsCase cases[] = {
        {k + QStringLiteral("黄芪"), "KHQ"},
        {blank + QStringLiteral("片"), "P"},
        {unlisted + QStringLiteral("a"), "a"},
        {level2Lead, "Q"},
        {splitRow + QStringLiteral("阿"), "A"},
        {oneLetterRow, "B"},
        {QStringLiteral("x") + outsideGbk, "xH"},
    };
    for (const InitialsCase &c : cases)
        EXPECT_EQ(GetPinyinInitials(c.text), QLatin1String(c.initials)) << c.text.toStdString();
    EXPECT_EQ(GetPinyinInitialOfChar(k), QStringLiteral("K"));
    EXPECT_EQ(GetPinyinInitialOfChar(unlisted), QString());
}

// Gives the regeneration tests three rows, T1 to T3, in BM_WLDW. T2 begins with a character whose
// letter exists only in GG_HZ, so its KHQ also proves that the table is consulted during the
// batch.
class RegenerateTest : public CodesTest
{
protected:
    void SetUp() override
    {
        CodesTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        main().execute(QStringLiteral("insert into GG_HZ(HZ,SZM) values(?,'K')"), {gbkChar("\x81\x40")});
        const QStringList names{QStringLiteral("阿莫西林"), gbkChar("\x81\x40") + QStringLiteral("黄芪"),
                                QStringLiteral("VC银翘片")};
        for (int i = 0; i < names.size(); ++i)
            main().execute(QStringLiteral("insert into BM_WLDW(BM,MC) values(?,?)"),
                           {QStringLiteral("T%1").arg(i + 1), names.at(i)});
        resetInitials();
    }

    // T1 has an empty text, T2 a stale one, T3 none.
    void resetInitials()
    {
        // The case has no else, so T3 becomes null while T1 becomes an empty string.
        main().execute(QStringLiteral("update BM_WLDW set JP=(case BM when 'T1' then '' when 'T2' then 'OLD' end) "
                                      "where BM like 'T%'"));
    }

    void openList(db::Dataset &list, bool cached)
    {
        list.SetConnection(&main());
        // The order by BM lets the results be compared by position with m_before and m_after.
        list.SetSQL(QStringLiteral("select BM,MC,JP from BM_WLDW where BM like 'T%' order by BM"));
        list.SetCachedUpdates(cached);
        list.Open();
    }

    // Reads the database through conn() and not through the list or main(), so it shows what was
    // really stored and not what the dataset holds in memory.
    QStringList stored()
    {
        QStringList out;
        QSqlQuery q = conn().query(QStringLiteral("select JP from BM_WLDW where BM like 'T%' order by BM"));
        while (q.next())
            out << q.value(0).toString();
        return out;
    }

    // Moves the cursor of the list to its end, so a caller cannot rely on the current row
    // afterwards.
    QStringList inMemory(db::Dataset &list)
    {
        QStringList out;
        for (list.First(); !list.Eof(); list.Next())
            out << list.FieldByName(QStringLiteral("JP")).AsString();
        return out;
    }

    // Null and empty both read as an empty string, so T1 and T3 look alike here although they are
    // stored differently.
    const QStringList m_before{QString(), QStringLiteral("OLD"), QString()};
    const QStringList m_after{QStringLiteral("AMXL"), QStringLiteral("KHQ"), QStringLiteral("VCYQP")};
};

TEST_P(RegenerateTest, AsksThenWritesEveryRowInOneBatch)
{
    for (bool cached : {true, false}) {
        SCOPED_TRACE(cached ? "cached updates" : "direct writes");
        // The first pass leaves the new initials in the table, so without this reset the second
        // pass would start from m_after and prove nothing.
        resetInitials();
        db::Dataset list;
        openList(list, cached);
        {
            ScriptedResponder responder;
            responder.expectMessage(QStringLiteral("您确信要重新生成简拼吗？"), ui::Answer::No)
                .withCaption(QStringLiteral("提示"))
                .withIcon(ui::Icon::Question)
                .withButtons(ui::Buttons::YesNo);
            EXPECT_FALSE(RegeneratePinyinInitials(QStringLiteral("MC"), QStringLiteral("JP"), list));
            ASSERT_EQ(responder.prompts().size(), 1);
            // The default button is No, so pressing Enter by accident does not overwrite initials
            // that were corrected by hand.
            EXPECT_EQ(responder.prompts().at(0).defaultButton, ui::Answer::No);
        }
        // After No, neither the dataset nor the database may have changed.
        EXPECT_EQ(inMemory(list), m_before);
        EXPECT_EQ(stored(), m_before);
        {
            ScriptedResponder responder;
            responder.expectMessage(QStringLiteral("您确信要重新生成简拼吗？"), ui::Answer::Yes);
            responder.expectMessage(QStringLiteral("生成简拼成功！"), ui::Answer::Ok)
                .withCaption(QStringLiteral("提示："))
                .withButtons(ui::Buttons::Ok);
            EXPECT_TRUE(RegeneratePinyinInitials(QStringLiteral("MC"), QStringLiteral("JP"), list));
        }
        EXPECT_EQ(inMemory(list), m_after);
        EXPECT_EQ(stored(), m_after);
        // Nothing may be left waiting after success, and the list must have the update mode it was
        // opened with, whichever mode the batch itself used.
        EXPECT_FALSE(list.UpdatesPending());
        EXPECT_EQ(list.CachedUpdates(), cached);
    }
}

TEST_P(RegenerateTest, FailureLeavesTheTableAsItWas)
{
    for (bool cached : {true, false}) {
        SCOPED_TRACE(cached ? "cached updates" : "direct writes");
        db::Dataset list;
        // The list is opened before the delete and still holds T2, so the batch includes an update
        // for a row that is gone.
        openList(list, cached);
        // Another computer removes a row in between: its update finds nothing and fails.
        conn().execute(QStringLiteral("delete from BM_WLDW where BM='T2'"));
        {
            ScriptedResponder responder;
            responder.expectMessage(QStringLiteral("您确信要重新生成简拼吗？"), ui::Answer::Yes);
            responder.expectMessage(QStringLiteral("生成简拼失败！原因："), ui::Answer::Ok, MatchMode::Contains)
                .withCaption(QStringLiteral("提示："))
                .withIcon(ui::Icon::Warning);
            EXPECT_FALSE(RegeneratePinyinInitials(QStringLiteral("MC"), QStringLiteral("JP"), list));
        }
        // Two rows remain, T1 and T3, both without initials. T1 stands before the failing row, so
        // an AMXL here would mean that part of the batch had been kept.
        EXPECT_EQ(stored(), QStringList({QString(), QString()}));
        // A transaction left open would swallow the work of whatever uses the main connection
        // next.
        EXPECT_EQ(main().transactionDepth(), 0);
        if (cached) {
            // The list keeps its changes for another try.
            EXPECT_TRUE(list.UpdatesPending());
            EXPECT_EQ(inMemory(list), m_after);
        } else {
            // In direct mode there is nothing to retry from, so the list must show the old values
            // again and must not stay in cached mode.
            EXPECT_EQ(inMemory(list), m_before);
            EXPECT_FALSE(list.CachedUpdates());
        }
        // Puts T2 back with its old text, so that the second pass starts from the same three rows.
        main().execute(QStringLiteral("insert into BM_WLDW(BM,MC,JP) values('T2',?,'OLD')"),
                       {gbkChar("\x81\x40") + QStringLiteral("黄芪")});
    }
}

TEST_P(RegenerateTest, InitialsAreCutToTheirColumn)
{
    // Twelve initials for a JP of ten: PostgreSQL would refuse the whole batch.
    main().execute(QStringLiteral("insert into BM_WLDW(BM,MC) values('L1',?)"),
                   {QStringLiteral("阿莫西林克拉维酸钾分散片剂")});
    db::Dataset list;
    list.SetConnection(&main());
    list.SetSQL(QStringLiteral("select BM,MC,JP from BM_WLDW where BM='L1'"));
    list.Open();
    ScriptedResponder responder;
    responder.expectMessage(QStringLiteral("您确信要重新生成简拼吗？"), ui::Answer::Yes);
    responder.expectMessage(QStringLiteral("生成简拼成功！"), ui::Answer::Ok);
    EXPECT_TRUE(RegeneratePinyinInitials(QStringLiteral("MC"), QStringLiteral("JP"), list));
    // The first ten initials are kept and the tail is dropped, so the name still sorts and
    // searches by its beginning.
    EXPECT_EQ(conn().scalar(QStringLiteral("select JP from BM_WLDW where BM='L1'")).toString(),
              QStringLiteral("AMXLKLWSJF"));
}

TEST_P(CodesTest, LibraryPathFollowsTheSetting)
{
    const QString home = programFolder();
    // Checked before any setStorage call, so this is the path for the setting as the fixture
    // delivers it.
    EXPECT_EQ(BarcodeLibraryPath(), home + QStringLiteral("/DATA/DB_Codebar.db"));
    const struct
    {
        const char *setting;
        QString path;
    } cases[] = {
        {"DB_Codebar.mdb", home + QStringLiteral("/DATA/DB_Codebar.db")},
        {"MyCodes", home + QStringLiteral("/DATA/MyCodes.db")},
        {"libs\\codes.db", home + QStringLiteral("/libs/codes.db")},
        {"/srv/lib.v2/codes", QStringLiteral("/srv/lib.v2/codes.db")},
        {"", QString()},
    };
    for (const auto &c : cases) {
        setStorage(QString::fromUtf8(c.setting));
        EXPECT_EQ(BarcodeLibraryPath(), c.path) << c.setting;
    }
}

TEST_P(CodesTest, BarcodeFillsOnlyEmptyColumnsFromTheLibrary)
{
    shipStandardLibrary();
    // Makes sure that the file found after the call was built by that call.
    ASSERT_FALSE(QFile::exists(libraryPath()));
    db::Dataset drug;
    newDrug(drug);
    ScriptedResponder responder; // no prompt: the barcode is not used yet
    EXPECT_TRUE(CheckBarcodeAndFill(drug, kDrugTable, QStringLiteral("6900000000014")));
    EXPECT_TRUE(QFile::exists(libraryPath())); // built from the shipped rows on first use
    EXPECT_EQ(drug.FieldByName(QStringLiteral("MC")).AsString(), QStringLiteral("阿莫西林胶囊"));
    EXPECT_EQ(drug.FieldByName(QStringLiteral("SCCJ")).AsString(), QStringLiteral("示例制药有限公司"));
    EXPECT_DOUBLE_EQ(drug.FieldByName(QStringLiteral("LSJ")).AsFloat(), 12.5);
    // The library has 0.25g*24粒 for this barcode, but the size typed by the user stays.
    EXPECT_EQ(drug.FieldByName(QStringLiteral("GG")).AsString(), QStringLiteral("自填规格"));

    // Unknown barcode: nothing to fill.
    db::Dataset other;
    newDrug(other, QStringLiteral("0003"));
    EXPECT_FALSE(CheckBarcodeAndFill(other, kDrugTable, QStringLiteral("6900000009999")));
    EXPECT_TRUE(other.FieldByName(QStringLiteral("MC")).IsNull());
}

TEST_P(CodesTest, TwelveCharacterBarcodeNeverReachesTheLibrary)
{
    shipStandardLibrary();
    db::Dataset drug;
    newDrug(drug);
    ScriptedResponder responder;
    EXPECT_FALSE(CheckBarcodeAndFill(drug, kDrugTable, QStringLiteral("690000000001")));
    EXPECT_TRUE(drug.FieldByName(QStringLiteral("MC")).IsNull());
    // The file is not even built, so the length is tested before the library is touched.
    EXPECT_FALSE(QFile::exists(libraryPath()));
}

TEST_P(CodesTest, MissingOrBrokenLibraryIsSilent)
{
    db::Dataset drug;
    newDrug(drug);
    ScriptedResponder responder; // any prompt fails the test
    // Neither a library file nor row files exist at this point, so there is nothing to open or to
    // build from.
    EXPECT_FALSE(CheckBarcodeAndFill(drug, kDrugTable, QStringLiteral("6900000000014")));
    EXPECT_FALSE(CheckApprovalNoAndFill(drug, kDrugTable, QStringLiteral("国药准字H20990001")));

    ASSERT_TRUE(QDir().mkpath(programFolder() + QStringLiteral("/DATA")));
    QFile junk(libraryPath());
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    // The file exists but is not a database, so the failure comes from reading it and must be as
    // quiet as a missing one.
    junk.write("this is not a database");
    junk.close();
    EXPECT_FALSE(CheckBarcodeAndFill(drug, kDrugTable, QStringLiteral("6900000000014")));

    shipStandardLibrary();
    // An empty setting gives an empty path, and elsewhere resolves to DATA/elsewhere.db, for which
    // no rows were shipped.
    setStorage(QString());
    EXPECT_FALSE(CheckBarcodeAndFill(drug, kDrugTable, QStringLiteral("6900000000014")));
    setStorage(QStringLiteral("elsewhere"));
    EXPECT_FALSE(CheckBarcodeAndFill(drug, kDrugTable, QStringLiteral("6900000000014")));
    // One check covers all the calls above, because they share this row and a fill by any of them
    // would have set MC.
    EXPECT_TRUE(drug.FieldByName(QStringLiteral("MC")).IsNull());
}

TEST_P(CodesTest, DuplicateBarcodeAsksAndNoStopsTheFill)
{
    // The same barcode belongs to stored drug 0001 and is in the library, so the answer to the
    // question alone decides whether MC is filled.
    shipLibraryRows({{{QStringLiteral("TM"), QStringLiteral("6900000000038")},
                      {QStringLiteral("MC"), QStringLiteral("板蓝根颗粒")}}},
                    {});
    const QString question = QStringLiteral("该条码已被[板蓝根颗粒(0001)]使用，您确信输入正确吗?");
    {
        db::Dataset drug;
        newDrug(drug);
        ScriptedResponder responder;
        responder.expectMessage(question, ui::Answer::No)
            .withCaption(QStringLiteral("提示："))
            .withIcon(ui::Icon::Question)
            .withButtons(ui::Buttons::YesNo);
        // The result is true although No stopped the fill, so a caller must not take true to mean
        // that columns were written.
        EXPECT_TRUE(CheckBarcodeAndFill(drug, kDrugTable, QStringLiteral("6900000000038")));
        EXPECT_EQ(responder.prompts().at(0).defaultButton, ui::Answer::No);
        EXPECT_TRUE(drug.FieldByName(QStringLiteral("MC")).IsNull());
    }
    {
        db::Dataset drug;
        newDrug(drug);
        ScriptedResponder responder;
        responder.expectMessage(question, ui::Answer::Yes);
        EXPECT_TRUE(CheckBarcodeAndFill(drug, kDrugTable, QStringLiteral("6900000000038")));
        EXPECT_EQ(drug.FieldByName(QStringLiteral("MC")).AsString(), QStringLiteral("板蓝根颗粒"));
    }
    {
        // The drug's own stored barcode, and a row without a code yet: no question.
        db::Dataset own;
        own.SetConnection(&main());
        own.SetSQL(QStringLiteral("select * from YP_CODES_TEST where BM='0001'"));
        own.Open();
        ScriptedResponder responder;
        // The stored drug found has the same code as the row being edited, so it is not a
        // duplicate of itself.
        EXPECT_TRUE(CheckBarcodeAndFill(own, kDrugTable, QStringLiteral("6900000000038")));
        db::Dataset uncoded;
        newDrug(uncoded);
        // Without a code the row cannot be told apart from stored drugs, and the expected
        // behaviour is to ask nothing.
        uncoded.FieldByName(QStringLiteral("BM")).Clear();
        EXPECT_TRUE(CheckBarcodeAndFill(uncoded, kDrugTable, QStringLiteral("6900000000038")));
    }
}

TEST_P(CodesTest, ApprovalNumberCountsGbkBytes)
{
    shipStandardLibrary();
    db::Dataset drug;
    newDrug(drug);
    {
        ScriptedResponder responder;
        // 13 characters, 17 GBK bytes: long enough for the library.
        EXPECT_TRUE(CheckApprovalNoAndFill(drug, kDrugTable, QStringLiteral("国药准字H20990001")));
        EXPECT_EQ(drug.FieldByName(QStringLiteral("MC")).AsString(), QStringLiteral("阿莫西林胶囊"));
        EXPECT_EQ(drug.FieldByName(QStringLiteral("GG")).AsString(), QStringLiteral("自填规格"));
    }
    {
        db::Dataset shortNo;
        newDrug(shortNo, QStringLiteral("0003"));
        ScriptedResponder responder;
        // Four Chinese characters of two bytes and five ASCII characters make 4 * 2 + 5 = 13,
        // which is too short although the library holds this number.
        EXPECT_FALSE(CheckApprovalNoAndFill(shortNo, kDrugTable, QStringLiteral("国药准字H2099"))); // 13 bytes
        EXPECT_TRUE(shortNo.FieldByName(QStringLiteral("MC")).IsNull());
    }
    {
        db::Dataset duplicate;
        newDrug(duplicate, QStringLiteral("0004"));
        ScriptedResponder responder;
        responder.expectMessage(QStringLiteral("该批准文号已被[板蓝根颗粒(0001)]使用，您确信输入正确吗?"), ui::Answer::No)
            .withCaption(QStringLiteral("提示："));
        // The result is true even though the number is not in the library and the answer is No:
        // finding the duplicate is enough.
        EXPECT_TRUE(CheckApprovalNoAndFill(duplicate, kDrugTable, QStringLiteral("国药准字Z20990003")));
    }
}

TEST_P(CodesTest, DefaultMemberLevel)
{
    main().execute(QStringLiteral("delete from BM_HYJB"));
    // The markers show which outputs stay untouched when there is no level: only the price name
    // and the discount get defaults, and they start out empty and 0.
    QString level = QStringLiteral("kept"), price, doublePoints = QStringLiteral("kept"), upgrade = QStringLiteral("kept");
    double discount = 0;
    GetDefaultMemberLevel(level, price, doublePoints, upgrade, discount);
    EXPECT_EQ(price, QStringLiteral("零售价"));
    EXPECT_DOUBLE_EQ(discount, 100);
    EXPECT_EQ(level, QStringLiteral("kept"));
    EXPECT_EQ(doublePoints, QStringLiteral("kept"));
    EXPECT_EQ(upgrade, QStringLiteral("kept"));

    // Levels 02 and 03 share the highest discount value of 100, and the lower code wins although
    // 03 is inserted first. Level 00 has the lowest code but a null discount and must lose;
    // databases differ on where null sorts, so this row catches a query that depends on it.
    const QVariantList levels[] = {
        {QStringLiteral("01"), QStringLiteral("会员价"), 95, QStringLiteral("F"), QStringLiteral("F")},
        {QStringLiteral("03"), QStringLiteral("零售价"), 100, QStringLiteral("F"), QStringLiteral("F")},
        {QStringLiteral("02"), QStringLiteral("售价一"), 100, QStringLiteral("T"), QStringLiteral("T")},
        {QStringLiteral("00"), QStringLiteral("批发价"), QVariant(), QStringLiteral("F"), QStringLiteral("F")},
    };
    for (const QVariantList &l : levels)
        main().execute(QStringLiteral("insert into BM_HYJB(BM,JG,ZK,SB_FLAG,SJ_FLAG) values(?,?,?,?,?)"), l);
    GetDefaultMemberLevel(level, price, doublePoints, upgrade, discount);
    EXPECT_EQ(level, QStringLiteral("02"));
    EXPECT_EQ(price, QStringLiteral("售价一"));
    EXPECT_DOUBLE_EQ(discount, 100);
    EXPECT_EQ(doublePoints, QStringLiteral("T"));
    EXPECT_EQ(upgrade, QStringLiteral("T"));
}

// A TEST_P suite runs only where it is instantiated, and GoogleTest does not pass this on to
// derived fixtures, so each of the two classes needs its own line.
LUMORA_INSTANTIATE_ENGINES(CodesTest);
LUMORA_INSTANTIATE_ENGINES(RegenerateTest);

} // namespace
} // namespace lumora::core
