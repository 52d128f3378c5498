/*
 * Runs the prescription review code against database rows, from submitting through accepting to
 * deciding, then the reviewer checks, the queue query with its buttons and the polling alert. The
 * fixture seeds employees and logs one of them in; each test inserts the prescriptions it needs,
 * calls the review functions and compares their return values with what the tables then hold. In
 * the first test, calls through conn() play a second counter acting on an outdated state. Several
 * tests log in somebody else halfway, so the order of their steps matters.
 */
#include "retail/review/prescription_review.h"

#include "core/voice/announcer.h"
#include "platform/db/dataset.h"
#include "platform/media/sound_player.h"
#include "testing/core_fixture.h"

#include <QDir>
#include <QFile>
#include <QSqlQuery>

using namespace lumora;
using namespace lumora::retail;

namespace {

// Replaces real sound output: it notes the path and reports success at once, so a test can count
// alerts. The hook runs inside playToEnd, which lets a test call the poller again while it is
// still waiting for the sound to end.
class RecordingPlayer : public media::SoundPlayer
{
public:
    bool playToEnd(const QString &path) override
    {
        played << path;
        // Calling an empty std::function throws, and most polls here run without a hook.
        if (whilePlaying)
            whilePlaying();
        return true;
    }
    QStringList played;
    std::function<void()> whilePlaying;
};

class ReviewTest : public coretest::CoreTest
{
protected:
    void SetUp() override
    {
        CoreTest::SetUp();
        // A skip or fatal failure in the base SetUp only returns from that function, so it has to
        // be tested here before the inserts use a database that may not be there.
        if (IsSkipped() || HasFatalFailure())
            return;
        // Two pharmacists share a name; only one of them is licensed; the third reviews nothing.
        employee("0101", "王芳", "01", "处方审核岗,处方调配岗", "执业药师", "1111");
        employee("0102", "王芳", "01", "处方审核岗", "主管药师", "2222");
        employee("0103", "李强", "01", "处方开据岗", "", "3333");
        // The only seeded employee outside department 01. He must be absent from that department's
        // pharmacist list although he holds the review post.
        employee("0201", "赵敏", "02", "处方审核岗", "", "4444");
        // The default operator is not the administrator. Tests that need the queue of every
        // department call loginAsAdmin() themselves.
        loginAs(QStringLiteral("0103"), QStringLiteral("3"), QStringLiteral("李强"), QStringLiteral("lq"));
    }

    // Stores one enabled employee whose code also serves as ID. The password is hashed because the
    // check verifies against a stored hash, and the fingerprint template is "FP" plus the code, so
    // 0102 gets "FP0102" and a test can tell whose template was asked for.
    void employee(const char *code, const char *name, const char *department, const char *posts, const char *title,
                  const char *password)
    {
        insert(QStringLiteral("BM_YG"),
               {{"BM", code}, {"ID", code}, {"MC", QString::fromUtf8(name)}, {"BMBM", department},
                {"GW", QString::fromUtf8(posts)}, {"ZC", QString::fromUtf8(title)},
                {"MM", sys::hashPassword(QLatin1String(password))}, {"QY_FLAG", "T"},
                {"Fingerprint", QStringLiteral("FP") + QLatin1String(code)}});
    }

    // Stores a header and one detail line. SH starts as "F", so a passed decision shows up as a
    // change to "T"; an empty state stands for a record that was never submitted.
    void prescription(const char *id, const char *state, const QDateTime &rq = QDateTime(QDate(2026, 12, 21), QTime(9, 0)),
                      const char *department = "01", const char *maker = "李强", const char *name = "张三")
    {
        insert(QStringLiteral("CFD_ZB"), {{"ID", id}, {"RQ", rq}, {"SFZT", state}, {"BMBM", department},
                                          {"ZDR", QString::fromUtf8(maker)}, {"XM", QString::fromUtf8(name)},
                                          {"CFLX", "西药处方"}, {"DZ", "人民路1号"}, {"DH", "13800000000"},
                                          {"SH", "F"}});
        insert(QStringLiteral("CFD_MX"), {{"ID", id}, {"XH", 1}, {"NB", 1}, {"YPBM", "Y1"}, {"ZL", 2}});
    }

    QString text(const QString &sql, const QVariantList &params = {})
    {
        return db::convert::toText(conn().scalar(sql, params));
    }
    int count(const QString &sql, const QVariantList &params = {}) { return conn().scalar(sql, params).toInt(); }

    // Walks the dataset from the first row and keeps its order, so comparing the result checks the
    // sorting as well as the selection. With a filter switched on it returns just the rows that
    // pass it.
    static QStringList ids(db::Dataset &d)
    {
        QStringList out;
        for (d.First(); !d.Eof(); d.Next())
            out << d.FieldByName(QStringLiteral("ID")).AsString();
        return out;
    }
};

// CF1 goes through the states 1, 2, 3 and 4. Each call hands over the state its caller last saw,
// and the change happens only while the row still has it; otherwise the call returns false. Steps
// that later lines build on use ASSERT, so one failure does not cause a string of misleading ones.
TEST_P(ReviewTest, SubmitAcceptAndDecideChangeOnlyTheStateTheOperatorSaw)
{
    prescription("CF1", "1");
    ASSERT_TRUE(SubmitForReview(main(), QStringLiteral("CF1"), QStringLiteral("1")));
    // A second counter still showing "1" submits nothing.
    EXPECT_FALSE(SubmitForReview(conn(), QStringLiteral("CF1"), QStringLiteral("1")));

    // Two pharmacists take the one submitted prescription: the second is refused.
    EXPECT_TRUE(AcceptForReview(main(), QStringLiteral("CF1"), QStringLiteral("2"), QStringLiteral("王芳")));
    // The row is already in state 3, so the expected "2" no longer matches. The two reads that
    // follow show that the refused call replaced neither the reviewer nor the state.
    EXPECT_FALSE(AcceptForReview(conn(), QStringLiteral("CF1"), QStringLiteral("2"), QStringLiteral("赵敏")));
    EXPECT_EQ(text(QStringLiteral("select SFYS from CFD_ZB where ID='CF1'")), QStringLiteral("王芳"));
    EXPECT_EQ(text(QStringLiteral("select SFZT from CFD_ZB where ID='CF1'")), QStringLiteral("3"));

    const ReviewDecision pass{QStringLiteral("4"), QStringLiteral("用法合理"), QStringLiteral("王芳")};
    // A decision based on state 2 while the row is in 3. SH must stay "F", which shows that a
    // refused decision does not mark the prescription as passed.
    EXPECT_FALSE(StoreReviewDecision(conn(), QStringLiteral("CF1"), QStringLiteral("2"), pass));
    EXPECT_EQ(text(QStringLiteral("select SH from CFD_ZB where ID='CF1'")), QStringLiteral("F"));
    ASSERT_TRUE(StoreReviewDecision(main(), QStringLiteral("CF1"), QStringLiteral("3"), pass));
    {
        // Reads the columns of the decision together: "4" has to come with SH "T". The review time
        // cannot be predicted, so it is only required to be set.
        QSqlQuery q = conn().query(QStringLiteral("select SFZT,PZ,SFYS,SH,SFRQ from CFD_ZB where ID='CF1'"));
        ASSERT_TRUE(q.next());
        EXPECT_EQ(q.value(0).toString(), QStringLiteral("4"));
        EXPECT_EQ(q.value(1).toString(), QStringLiteral("用法合理"));
        EXPECT_EQ(q.value(2).toString(), QStringLiteral("王芳"));
        EXPECT_EQ(q.value(3).toString(), QStringLiteral("T"));
        EXPECT_FALSE(q.value(4).isNull());
    }
    // The same decision a second time finds the state moved on.
    EXPECT_FALSE(StoreReviewDecision(conn(), QStringLiteral("CF1"), QStringLiteral("3"), pass));

    // A returned one is not passed; an on-site review of a record never submitted (no state).
    prescription("CF2", "3");
    ASSERT_TRUE(StoreReviewDecision(main(), QStringLiteral("CF2"), QStringLiteral("3"),
                                    {QStringLiteral("5"), QStringLiteral("剂量过大"), QStringLiteral("王芳")}));
    EXPECT_EQ(text(QStringLiteral("select SFZT from CFD_ZB where ID='CF2'")), QStringLiteral("5"));
    EXPECT_EQ(text(QStringLiteral("select SH from CFD_ZB where ID='CF2'")), QStringLiteral("F"));
    prescription("CF3", "");
    // The row was stored with an empty text while the expected state is a null QString. Both have
    // to count as "no state", whichever way the engine keeps an empty text.
    EXPECT_TRUE(StoreReviewDecision(main(), QStringLiteral("CF3"), QString(), pass));
    EXPECT_EQ(text(QStringLiteral("select SFZT from CFD_ZB where ID='CF3'")), QStringLiteral("4"));
}

TEST_P(ReviewTest, TheOnSiteReviewerIsTheChosenEmployeeWithThePostTitleAndPassword)
{
    // 0103 is in the department but lacks the review post, and 0201 has the post but is in
    // department 02, so two remain, in code order. The size is asserted first because at() must
    // not go past the end.
    const QList<Pharmacist> listed = DepartmentPharmacists(main(), QStringLiteral("01"));
    ASSERT_EQ(listed.size(), 2);
    EXPECT_EQ(listed.at(0).code, QStringLiteral("0101"));
    EXPECT_EQ(listed.at(1).code, QStringLiteral("0102"));

    struct Case
    {
        const char *code, *password, *type;
        bool passed;
        const char *message;
        OnSiteCheck::Focus focus;
    };
    using F = OnSiteCheck::Focus;
    // The rows also fix the order of the checks: a code is given, the employee exists, the post
    // fits, the title fits, and the password comes last. 0103 and the first 0101 row give the
    // right password and are still refused. Refusals over post or title name no input box to
    // return to, hence Focus::None.
    const Case cases[] = {
        {"", "", "西药处方", false, "请先填写[审方药师]！", F::Pharmacist},
        {"0999", "1111", "西药处方", false, "该审方药师在[基础资料->员工资料]中不存在！", F::Pharmacist},
        {"0103", "3333", "西药处方", false, "您在[基础资料->员工资料]中的[岗位]不是[处方审核岗]，不能审方！", F::None},
        {"0101", "1111", "中药处方", false, "您在[基础资料->员工资料]中的[职称]是[执业药师]，不能审核中药处方！", F::None},
        {"0102", "2222", "中药处方", true, "", F::None},
        {"0101", "1111", "西药处方", true, "", F::None},
        // Same name as 0101: only the chosen employee's password counts.
        {"0102", "1111", "西药处方", false, "密码错,请重新填写！", F::Password},
        {"0102", "", "西药处方", false, "密码错,请重新填写！", F::Password},
    };
    // Passed along in password mode to prove that the reader is left alone there: any call fails
    // the test.
    const FingerprintCheck never = [](const QString &) {
        ADD_FAILURE() << "no fingerprint in password mode";
        return false;
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.code) + " " + c.password);
        const OnSiteCheck r = CheckOnSiteReviewer(main(), QLatin1String(c.code), QLatin1String(c.password),
                                                  QString::fromUtf8(c.type), false, never);
        EXPECT_EQ(r.passed, c.passed);
        EXPECT_EQ(r.message, QString::fromUtf8(c.message));
        EXPECT_EQ(r.focus, c.focus);
    }

    // Fingerprint mode: the chosen employee's template, no password; a failed print says nothing.
    QString asked;
    bool matches = false;
    // Captures by reference, so the test can change the reader's answer between calls and see
    // which template was requested.
    const FingerprintCheck reader = [&](const QString &stored) {
        asked = stored;
        return matches;
    };
    OnSiteCheck r = CheckOnSiteReviewer(main(), QStringLiteral("0102"), QString(), QStringLiteral("西药处方"), true, reader);
    EXPECT_EQ(asked, QStringLiteral("FP0102"));
    EXPECT_FALSE(r.passed);
    EXPECT_TRUE(r.message.isEmpty());
    matches = true;
    EXPECT_TRUE(CheckOnSiteReviewer(main(), QStringLiteral("0102"), QString(), QStringLiteral("西药处方"), true, reader).passed);
    // The post and title are checked before any print is taken.
    asked.clear();
    // The reader would still answer true here, so the refusal can only come from the title. It
    // also shows that 中药饮片 is treated as Chinese medicine like 中药处方, and the empty "asked" shows
    // that no print was requested.
    r = CheckOnSiteReviewer(main(), QStringLiteral("0101"), QString(), QStringLiteral("中药饮片"), true, reader);
    EXPECT_FALSE(r.passed);
    EXPECT_TRUE(asked.isEmpty());

    // The remote decision proves the logged-in operator only in fingerprint mode.
    EXPECT_TRUE(ProveOperator(main(), false, never));
    // A different operator from the 0102 checked above, so that "FP0201" can only have come from
    // the session's own employee record.
    loginAs(QStringLiteral("0201"), QStringLiteral("4"), QStringLiteral("赵敏"), QStringLiteral("zm"));
    matches = false;
    EXPECT_FALSE(ProveOperator(main(), true, reader));
    EXPECT_EQ(asked, QStringLiteral("FP0201"));
}

TEST_P(ReviewTest, TheRemoteReviewerIsRefusedByPostAndByTitleForChineseMedicine)
{
    struct Case
    {
        const char *posts, *title, *type;
        bool refused;
    };
    // The review post is required whatever the title, as the last two rows show. With the post,
    // 执业药师 is refused for 中药处方 but not for 西药处方, while 主管药师 may review 中药处方.
    const Case cases[] = {
        {"处方审核岗", "执业药师", "西药处方", false},
        {"处方审核岗", "执业药师", "中药处方", true},
        {"处方审核岗", "主管药师", "中药处方", false},
        {"处方调配岗", "", "西药处方", true},
        {"", "执业药师", "", true},
    };
    // An empty refusal text means the reviewer is allowed, so the test compares whether there is a
    // text and leaves the wording open.
    for (const Case &c : cases)
        EXPECT_EQ(!ReviewerRefusal(QString::fromUtf8(c.posts), QString::fromUtf8(c.title), QString::fromUtf8(c.type))
                       .isEmpty(),
                  c.refused)
            << c.posts << " " << c.title << " " << c.type;
}

TEST_P(ReviewTest, QueueButtonsFollowTheStateAndTheReviewMode)
{
    struct Case
    {
        const char *state;
        bool remote, admin;
        QueueButtons expected; // edit, view, submit, accept, review, remove
    };
    // State 1 shows the difference between the modes: remote offers submit, on-site offers review
    // directly. Accept appears only for state 2 in remote mode, and a returned prescription (5)
    // can be edited and submitted again like a new one. From state 2 on, removal is left to the
    // administrator.
    const Case cases[] = {
        {"1", true, false, {true, false, true, false, false, true}},
        {"1", false, false, {true, false, false, false, true, true}},
        {"5", true, false, {true, false, true, false, false, true}},
        {"2", true, false, {false, true, false, true, false, false}},
        {"2", true, true, {false, true, false, true, false, true}},
        {"3", false, false, {false, true, false, false, true, false}},
        {"3", true, true, {false, true, false, false, true, true}},
        {"4", true, false, {false, true, false, false, false, false}},
        {"4", false, true, {false, true, false, false, false, true}},
    };
    for (const Case &c : cases) {
        const QueueButtons b = QueueButtonsFor(QLatin1String(c.state), c.remote, c.admin);
        // Turns the struct into a vector that can be compared and that the test library can print,
        // so a failure shows which button differs.
        const auto row = [](const QueueButtons &x) {
            return std::vector<bool>{x.edit, x.view, x.submit, x.accept, x.review, x.remove};
        };
        EXPECT_EQ(row(b), row(c.expected)) << c.state << " remote " << c.remote << " admin " << c.admin;
    }
}

TEST_P(ReviewTest, TheQueueListsByDateDepartmentStateAndSearchTexts)
{
    const QDate day(2026, 12, 21);
    prescription("CF1", "2", QDateTime(day, QTime(8, 0)), "01");
    // Department 0101 lies below 01, so a search for 01 must find it too.
    prescription("CF2", "1", QDateTime(day, QTime(9, 0)), "0101", "李强", "李四");
    prescription("CF3", "2", QDateTime(day, QTime(10, 0)), "02");
    // Midnight of the next day is the first moment outside the range. A limit that included it
    // would bring CF4 into the list.
    prescription("CF4", "2", QDateTime(day.addDays(1), QTime(0, 0)), "01");
    // The other addresses also end in 号, so a "%" taken as a wildcard would find them as well;
    // only this row contains the character itself.
    main().execute(QStringLiteral("update CFD_ZB set DZ='解放路%号',DH='0571-1' where ID='CF2'"));

    db::Dataset list(&main());
    QueueQuery q{day, day};
    loginAsAdmin();
    OpenReviewQueue(list, q);
    EXPECT_EQ(ids(list), (QStringList{"CF1", "CF2", "CF3"}));
    // The result is the later of the list's newest date and the one passed in: 10:00 wins over
    // 0:00, but 11:00 stays, so an older list never moves the seen date back.
    EXPECT_EQ(NewestSeen(list, QDateTime(day, QTime(0, 0))), QDateTime(day, QTime(10, 0)));
    EXPECT_EQ(NewestSeen(list, QDateTime(day, QTime(11, 0))), QDateTime(day, QTime(11, 0)));

    q.department = QStringLiteral("01"); // and its sub-departments
    OpenReviewQueue(list, q);
    EXPECT_EQ(ids(list), (QStringList{"CF1", "CF2"}));
    q.state = QStringLiteral("2");
    OpenReviewQueue(list, q);
    EXPECT_EQ(ids(list), QStringList{"CF1"});
    // Starts from a fresh query, so criteria of the previous search do not narrow this one.
    q = QueueQuery{day, day};
    q.name = QStringLiteral("李");
    OpenReviewQueue(list, q);
    EXPECT_EQ(ids(list), QStringList{"CF2"});
    q = QueueQuery{day, day};
    q.address = QStringLiteral("%号"); // a literal "%", never a wildcard
    OpenReviewQueue(list, q);
    EXPECT_EQ(ids(list), QStringList{"CF2"});
    q = QueueQuery{day, day};
    q.phone = QStringLiteral("0571");
    q.number = QStringLiteral("CF2");
    OpenReviewQueue(list, q);
    EXPECT_EQ(ids(list), QStringList{"CF2"});
    // A text pasted on and on is in no row, rather than a pattern the driver refuses.
    for (const QChar c : {QChar(u'6'), QChar(u'%'), QChar(u'李')}) {
        // Puts the long text in one box at a time through a pointer to member, so each box is
        // tested with a digit, a wildcard and a character that takes three bytes in UTF-8.
        for (QString QueueQuery::*box : {&QueueQuery::name, &QueueQuery::address, &QueueQuery::phone}) {
            q = QueueQuery{day, day};
            q.*box = QString(100000, c);
            OpenReviewQueue(list, q);
            EXPECT_TRUE(ids(list).isEmpty());
        }
    }

    // "All departments" is the operator's data scope.
    loginAs(QStringLiteral("0103"), QStringLiteral("3"), QStringLiteral("李强"), QStringLiteral("lq"));
    // The scope is a list of quoted codes. The operator belongs to department 01, yet with '02' as
    // scope only CF3 may appear, so the scope decides and not the operator's own department.
    core::Session().DeptRights = QStringLiteral("'02'");
    q = QueueQuery{day, day};
    for (const char *every : {"ALL", "%", ""}) {
        q.department = QLatin1String(every);
        OpenReviewQueue(list, q);
        EXPECT_EQ(ids(list), QStringList{"CF3"}) << every;
    }

    // The filter box looks through the shown texts.
    loginAsAdmin();
    OpenReviewQueue(list, QueueQuery{day, day});
    list.SetFilter(ReviewQueueFilter(QStringLiteral("李四")));
    list.SetFiltered(true);
    EXPECT_EQ(ids(list), QStringList{"CF2"});
    // Lower case finds the upper-case number, so the filter ignores case. It works on the list
    // already open, without running the query again.
    list.SetFilter(ReviewQueueFilter(QStringLiteral("cf3")));
    EXPECT_EQ(ids(list), QStringList{"CF3"});
}

TEST_P(ReviewTest, ThePollRunsEveryJgsjSecondsAndSoundsForANewerSubmittedOne)
{
    ini::IniFile &ini = *core::FormDM->DefaultIni;
    RecordingPlayer player;
    ReviewPoller poller(main(), player);
    // A missing, zero or negative interval switches polling off.
    for (const char *never : {"", "0", "-5"}) {
        ini.WriteString(QStringLiteral("CFD"), QStringLiteral("JGSJ"), QLatin1String(never));
        poller.apply(LoadReviewSettings());
        EXPECT_FALSE(poller.isPolling()) << never;
    }
    ini.WriteString(QStringLiteral("CFD"), QStringLiteral("JGSJ"), QStringLiteral("30"));
    poller.apply(LoadReviewSettings());
    EXPECT_TRUE(poller.isPolling());
    EXPECT_EQ(poller.intervalMs(), 30000);
    // Only JGSJ has been written by this test, so these are the values the other settings take
    // when left alone.
    const ReviewSettings s = LoadReviewSettings();
    EXPECT_FALSE(s.remote);
    EXPECT_FALSE(s.fingerprint);
    EXPECT_EQ(s.sound, core::SoundFolder() + QStringLiteral("你有新的处方了1.wav"));

    const QDateTime seen(QDate(2026, 12, 21), QTime(9, 0));
    poller.setSeen(seen);
    prescription("CF1", "2", seen);               // not newer than what was seen
    prescription("CF2", "3", seen.addSecs(60));   // newer but taken
    EXPECT_FALSE(poller.poll());
    // Same time as CF2 and differing in state alone, which shows that it is the state that
    // triggers the alert.
    prescription("CF3", "2", seen.addSecs(60));
    // No sound file: found, but nothing to play.
    EXPECT_TRUE(poller.poll());
    EXPECT_TRUE(player.played.isEmpty());
    // The poller only needs the file to exist. An empty one is enough because the recording player
    // never opens it.
    QDir().mkpath(core::SoundFolder());
    QFile f(s.sound);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    EXPECT_TRUE(poller.poll());
    EXPECT_TRUE(poller.poll()); // the seen date moves only with a new list
    EXPECT_EQ(player.played, (QStringList{s.sound, s.sound}));
    // The timer firing while the sound still plays starts no second one.
    bool nested = true;
    player.whilePlaying = [&] { nested = poller.poll(); };
    EXPECT_TRUE(poller.poll());
    EXPECT_FALSE(nested);
    // Two sounds from before plus the outer poll make three; a fourth would mean the nested poll
    // had played.
    EXPECT_EQ(player.played.size(), 3);
    // Applying an interval of zero must also stop a timer that is already running.
    ini.WriteString(QStringLiteral("CFD"), QStringLiteral("JGSJ"), QStringLiteral("0"));
    poller.apply(LoadReviewSettings());
    EXPECT_FALSE(poller.isPolling());
}

} // namespace

// TEST_P bodies do not run until the suite is instantiated with parameters, which this line does.
LUMORA_INSTANTIATE_ENGINES(ReviewTest);
