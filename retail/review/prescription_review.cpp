/*
 * Holds the rules and database steps of a prescription's review. The state in SFZT carries the
 * flow: submitting writes "2", accepting writes "3", and a decision writes its own state, with
 * each update also testing the state the caller last saw. The settings decide between on-site and
 * remote review and between fingerprint and password, which steers the buttons and the proof of
 * identity. The queue functions build and filter the list, and ReviewPoller watches for newly
 * submitted prescriptions, measured against the newest date the list has shown.
 */
#include "retail/review/prescription_review.h"
#include "core/session/texts.h"
#include "retail/prescriptions/prescription_record.h"

#include "core/dm.h"
#include "core/lists/paging.h"
#include "core/lists/typed_lookups.h"
#include "core/session/rights.h"
#include "core/session/session.h"
#include "core/signoff/fingerprint.h"
#include "core/voice/announcer.h"
#include "platform/db/connection.h"
#include "platform/db/dataset.h"
#include "platform/db/field.h"
#include "platform/media/sound_player.h"
#include "platform/sys/program_folder.h"
#include "platform/sys/secrets.h"

#include <QFileInfo>
#include <QSqlQuery>
#include <QStringList>

namespace lumora::retail {

ReviewSettings LoadReviewSettings()
{
    const PrescriptionSettings stored = ReadPrescriptionSettings();
    ReviewSettings s;
    // For this setting and the next, 0 turns the option on; any other value means on-site review
    // or password proof.
    s.remote = stored.reviewMode == 0;
    s.fingerprint = stored.verificationMode == 0;
    // Text that is not a number converts to 0 and negatives are raised to 0, so "", "abc" and "-5"
    // all switch polling off, while " 30 " gives 30.
    s.pollSeconds = std::max(0, stored.pollSeconds.trimmed().toInt());
    s.sound = ReviewSoundPath(stored.sound.isEmpty() ? QStringLiteral("你有新的处方了1.wav") : stored.sound);
    return s;
}

QString ReviewSoundPath(const QString &setting)
{
    if (setting.isEmpty())
        return {};
    // A bare name such as "a.wav" goes to the sound folder, and a setting with either slash is
    // resolved by programPath. The name is appended directly, so the folder text has to end with
    // its own separator.
    if (!setting.contains(QLatin1Char('\\')) && !setting.contains(QLatin1Char('/')))
        return core::SoundFolder() + setting;
    return sys::programPath(setting);
}

QString ReviewerRefusal(const QString &posts, const QString &title, const QString &prescriptionType)
{
    // The post is tested first, so someone who fails both rules is told about the post.
    if (!posts.contains(QString::fromUtf8(ReviewPostText)))
        return QStringLiteral("您在[基础资料->员工资料]中的[岗位]不是[处方审核岗]，不能审方！");
    // Both are substring tests. The title "执业中药师" does not contain "执业药师", so its holder may
    // review Chinese-medicine prescriptions.
    if (title.contains(QStringLiteral("执业药师")) && prescriptionType.contains(QStringLiteral("中药")))
        return QStringLiteral("您在[基础资料->员工资料]中的[职称]是[执业药师]，不能审核中药处方！");
    return {};
}

QList<Pharmacist> DepartmentPharmacists(const db::Connection &connection, const QString &department)
{
    QList<Pharmacist> out;
    // The post may stand anywhere within GW, which matches the contains() test in ReviewerRefusal.
    // The text is escaped so that it is matched literally between the two wildcards.
    connection.read(QStringLiteral("select BM,MC from BM_YG where BMBM=? and ") + connection.dialect().likeTest(QStringLiteral("GW"))
                        + QStringLiteral(" order by BM"),
                    {department, QStringLiteral("%") + db::LikeEscaped(QString::fromUtf8(ReviewPostText)) + QStringLiteral("%")},
                    [&](QSqlQuery &q) {
                        while (q.next())
                            out.append({db::convert::toText(q.value(0)), db::convert::toText(q.value(1))});
                    });
    return out;
}

FingerprintCheck DeviceFingerprintCheck(QWidget *owner)
{
    // Only the pointer is captured, so the owner must still exist whenever the returned function
    // is called.
    return [owner](const QString &stored) { return core::VerifyFingerprint(stored, owner); };
}

OnSiteCheck CheckOnSiteReviewer(const db::Connection &connection, const QString &code, const QString &password,
                                const QString &prescriptionType, bool fingerprint, const FingerprintCheck &verify)
{
    OnSiteCheck out;
    // The checks run from cheap to interactive: a chosen code, an existing employee, the right to
    // review, and only then the fingerprint or password. The first failure returns, with a focus
    // where the user can correct the entry.
    if (code.isEmpty()) {
        out.message = core::FillInFirst(QStringLiteral("审方药师"));
        out.focus = OnSiteCheck::Focus::Pharmacist;
        return out;
    }
    QSqlQuery q = connection.query(QStringLiteral("select ZC,GW,MM,Fingerprint from BM_YG where BM=?"), {code});
    if (!q.next()) {
        out.message = QStringLiteral("该审方药师在[基础资料->员工资料]中不存在！");
        out.focus = OnSiteCheck::Focus::Pharmacist;
        return out;
    }
    const QString title = db::convert::toText(q.value(0));
    const QString posts = db::convert::toText(q.value(1));
    const QString stored = db::convert::toText(q.value(2));
    const QString print = db::convert::toText(q.value(3));
    // A refusal leaves the focus at None, since it comes from the employee's record and not from
    // what was typed.
    out.message = ReviewerRefusal(posts, title, prescriptionType);
    if (!out.message.isEmpty())
        return out;
    if (fingerprint) {
        // The fingerprint replaces the password, which is not looked at in this mode. An empty
        // verify function counts as a failed match, because calling it would throw.
        out.passed = verify && verify(print);
        return out;
    }
    if (!sys::verifyPassword(password, stored)) {
        out.message = core::kWrongPasswordRetry;
        out.focus = OnSiteCheck::Focus::Password;
        return out;
    }
    out.passed = true;
    return out;
}

bool ProveOperator(const db::Connection &connection, bool fingerprint, const FingerprintCheck &verify)
{
    if (!fingerprint)
        return true;
    // The print is looked up for the session's operator, so the caller cannot name someone else.
    const QString print = db::convert::toText(connection.scalar(
        QStringLiteral("select Fingerprint from BM_YG where BM=?"), {core::Session().OperatorCode}));
    return verify && verify(print);
}

bool SubmitForReview(db::Connection &connection, const QString &id, const QString &seenState)
{
    // The old state is part of the condition, so the update itself settles a race. If two users
    // both saw "1", the first changes the row to "2" and the second matches no row and gets false.
    return connection.execute(QStringLiteral("update CFD_ZB set SFZT=? where ID=? and SFZT=?"),
                              {QStringLiteral("2"), id, seenState})
           == 1;
}

bool AcceptForReview(db::Connection &connection, const QString &id, const QString &seenState,
                     const QString &pharmacist)
{
    // The pharmacist is stored in the same statement as the state, so an accepted prescription
    // always carries the name of whoever won it.
    return connection.execute(QStringLiteral("update CFD_ZB set SFZT=?,SFYS=? where ID=? and SFZT=?"),
                              {QStringLiteral("3"), pharmacist, id, seenState})
           == 1;
}

bool StoreReviewDecision(db::Connection &connection, const QString &id, const QString &seenState,
                         const ReviewDecision &decision)
{
    // A record never submitted has no state; it compares as such on both engines.
    const QString stateTest = seenState.isEmpty() ? QStringLiteral("(SFZT is null or SFZT='')")
                                                  : QStringLiteral("SFZT=?");
    // Only a pass stamps SH.
    const bool pass = decision.state == QLatin1String("4");
    // The order follows the placeholders: state, opinion, pharmacist and number, then the seen
    // state only when the condition has a placeholder for it. The opinion is cut to its first 100
    // characters.
    QVariantList params{decision.state, decision.opinion.left(100), decision.pharmacist, id};
    if (!seenState.isEmpty())
        params << seenState;
    // The review time is the database's clock, written into the SQL as an expression, and the SH
    // mark is a literal, so neither takes a parameter. A decision other than "4" leaves SH as it
    // was.
    return connection.execute(QStringLiteral("update CFD_ZB set SFZT=?,PZ=?,SFYS=?,SFRQ=") + connection.dialect().now()
                                  + (pass ? QStringLiteral(",SH='T'") : QString())
                                  + QStringLiteral(" where ID=? and ") + stateTest,
                              params)
           == 1;
}

QueueButtons QueueButtonsFor(const QString &state, bool remote, bool administrator)
{
    QueueButtons b;
    // Exactly one of submit and review is offered here: a returned prescription ("5") can be
    // submitted again in remote mode or reviewed directly on site.
    if (state.isEmpty() || state == QLatin1String("1") || state == QLatin1String("5")) {
        b.edit = b.remove = true;
        b.submit = remote;
        b.review = !remote;
    } else if (state == QLatin1String("2")) {
        b.view = b.accept = true;
        // From "2" onwards editing is off and only an administrator may delete. For "2" an
        // ordinary user gets view and accept; review appears once the state is "3". A state not
        // listed here leaves every button off.
        b.remove = administrator;
    } else if (state == QLatin1String("3")) {
        b.view = b.review = true;
        b.remove = administrator;
    } else if (state == QLatin1String("4")) {
        b.view = true;
        b.remove = administrator;
    }
    return b;
}

void OpenReviewQueue(db::Dataset &dataset, const QueueQuery &query)
{
    const db::Dialect &d = dataset.GetConnection()->dialect();
    QString sql = QStringLiteral("select ID,RQ,SFRQ,SFZT,BMBM,BMMC,XM,XB,NL,DZ,DH,CFLY,CFLX,CFYS,SFYS,ZDR,YJ,PZ,BZ,SH "
                                 "from CFD_ZB where RQ between ? and ?");
    // Both days are included in full, to the second. As in the registration list, every later
    // condition must add its values in the order of its placeholders.
    QVariantList params{QDateTime(query.from, QTime(0, 0, 0)), QDateTime(query.to, QTime(23, 59, 59))};
    const bool every = query.department.isEmpty() || query.department == QLatin1String("%")
                       || query.department.toUpper() == QLatin1String("ALL");
    if (!every) {
        sql += QStringLiteral(" and ") + d.likeTest(QStringLiteral("BMBM"));
        params << db::LikePrefix(query.department);
    } else {
        // With no department named, the operator's data scope limits the list; an empty scope adds
        // no condition.
        const core::SqlCondition scope = core::DataScopeCondition(QStringLiteral("BMBM"));
        if (!scope.isEmpty()) {
            sql += QStringLiteral(" and ") + scope.sql;
            params += scope.params;
        }
    }
    if (!query.state.isEmpty()) {
        sql += QStringLiteral(" and SFZT=?");
        params << query.state;
    }
    if (!query.number.isEmpty()) {
        sql += QStringLiteral(" and ID=?");
        params << query.number;
    }
    // A text longer than its column is in no row, and makes no pattern the driver refuses.
    const auto contains = [&](const char *column, const QString &text) {
        // An empty search field adds no condition, so the filled ones narrow the list together.
        if (text.isEmpty())
            return;
        const core::SqlCondition c = core::TypedContainsCondition(d, QLatin1String(column), text);
        sql += QStringLiteral(" and ") + c.sql;
        params += c.params;
    };
    contains("XM", query.name);
    contains("DZ", query.address);
    contains("DH", query.phone);
    sql += QStringLiteral(" order by RQ,ID");
    dataset.Close();
    dataset.SetSQL(sql);
    dataset.SetParams(params);
    dataset.Open();
    // The list is sorted by ascending RQ, so this puts the cursor on the newest prescription.
    dataset.Last();
}

std::function<bool(db::Dataset &)> ReviewQueueFilter(const QString &text)
{
    // Empty text returns an empty function, not one that accepts every row; callers must be ready
    // for that.
    if (text.isEmpty())
        return {};
    // The text is captured by copy, so the filter can outlive the argument.
    return [text](db::Dataset &row) {
        static const char *const columns[] = {"XM", "DZ", "DH", "ID", "CFLY", "CFLX", "CFYS", "SFYS"};
        for (const char *c : columns)
            if (row.FieldByName(QLatin1String(c)).AsString().contains(text, Qt::CaseInsensitive))
                return true;
        return false;
    };
}

QDateTime NewestSeen(db::Dataset &dataset, const QDateTime &seen)
{
    // Relies on the ascending order by RQ set in OpenReviewQueue: the last row is taken as the
    // latest. The cursor is moved there to read it and then put back on the user's row.
    if (dataset.RecordCount() == 0)
        return seen;
    const int at = dataset.RecNo();
    dataset.Last();
    const QDateTime last = dataset.FieldByName(QStringLiteral("RQ")).AsDateTime();
    dataset.SetRecNo(at);
    // The mark never moves back: with 10:30 seen and a last row of 10:10, the result stays 10:30.
    // A row without a valid date is ignored.
    return last.isValid() && last > seen ? last : seen;
}

bool SubmittedSince(const db::Connection &connection, const QDateTime &seen)
{
    // The comparison is strict, so the prescription that set the mark is not reported again. One
    // row is enough for the answer, hence the limit.
    return connection
        .query(QStringLiteral("select 1 from CFD_ZB where RQ>? and SFZT=?") + connection.dialect().limit(1),
               {seen, QStringLiteral("2")})
        .next();
}

// The connection and the player are kept as references and must outlive the poller. The timer does
// not run until apply() is called with an interval above 0.
ReviewPoller::ReviewPoller(db::Connection &connection, media::SoundPlayer &player, QObject *parent)
    : QObject(parent), m_connection(connection), m_player(player)
{
    connect(&m_timer, &QTimer::timeout, this, [this] { poll(); });
}

void ReviewPoller::apply(const ReviewSettings &settings)
{
    // Stopped first, so that an interval of 0 leaves polling off even if it was running before.
    m_timer.stop();
    m_sound = settings.sound;
    if (settings.pollSeconds > 0) {
        // The timer counts in milliseconds: 30 seconds become 30000.
        m_timer.setInterval(settings.pollSeconds * 1000);
        m_timer.start();
    }
}

bool ReviewPoller::poll()
{
    // The player waits in an event loop of its own, where the timer may fire again.
    if (m_playing || !SubmittedSince(m_connection, m_seen))
        return false;
    if (!m_sound.isEmpty() && QFileInfo::exists(m_sound)) {
        // The flag covers the whole playback, so a tick that arrives meanwhile returns false
        // without asking the database.
        m_playing = true;
        m_player.playToEnd(m_sound);
        m_playing = false;
    }
    // A missing sound file still counts as a find. The poll does not move the mark itself: until
    // setSeen() is given a later time, the same waiting prescription is found again at the next
    // tick.
    return true;
}

} // namespace lumora::retail
