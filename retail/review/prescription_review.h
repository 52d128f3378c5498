#pragma once

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>

namespace lumora::db {
class Connection;
class Dataset;
} // namespace lumora::db

namespace lumora::media {
class SoundPlayer;
}

// The pharmacist's review of a prescription, on site or from the remote queue, without a window:
// who may review, the state changes (each a conditional update on the state the operator saw, so
// two pharmacists never take one prescription), the queue's list and buttons, and its poll.
namespace lumora::retail {

inline constexpr char ReviewPostText[] = "处方审核岗";

inline constexpr char SubmitChangedText[] = "【提交处方】失败，原因：审方状态已改变！";
inline constexpr char AcceptChangedText[] = "【接收处方】失败，原因：审方状态已改变！";
inline constexpr char ReviewChangedText[] = "【审方】失败，原因：审方状态已改变！";

// The installation's prescription settings as the review reads them.
struct ReviewSettings
{
    bool remote = false;      // SFLX 0: submitted and reviewed elsewhere
    bool fingerprint = false; // YZLX 0: the pharmacist proves it by fingerprint
    int pollSeconds = 0;      // JGSJ; 0 or empty never polls
    QString sound;            // the sound file's path
};
ReviewSettings LoadReviewSettings();
// A name without a backslash is a file of the program's sound folder.
QString ReviewSoundPath(const QString &setting);

// A reviewer's post must hold "处方审核岗", and a licensed pharmacist ("执业药师") reviews no
// Chinese-medicine ("中药") prescription. The refusal's text, or empty when allowed.
QString ReviewerRefusal(const QString &posts, const QString &title, const QString &prescriptionType);

// The pharmacists the on-site dialog lists: the department's employees with the review post, by
// code. They are kept by code, since two may share a name.
struct Pharmacist
{
    QString code;
    QString name;
};
QList<Pharmacist> DepartmentPharmacists(const db::Connection &connection, const QString &department);

// Matches a fresh print against an employee's stored template.
using FingerprintCheck = std::function<bool(const QString &stored)>;
// The fingerprint dialog of the installation's reader.
FingerprintCheck DeviceFingerprintCheck(QWidget *owner);

// The on-site review's proof of the chosen pharmacist. `message` is empty when nothing is shown
// (a failed fingerprint keeps the dialog open silently).
struct OnSiteCheck
{
    enum class Focus { None, Pharmacist, Password };
    bool passed = false;
    QString message;
    Focus focus = Focus::None;
};
OnSiteCheck CheckOnSiteReviewer(const db::Connection &connection, const QString &code, const QString &password,
                                const QString &prescriptionType, bool fingerprint, const FingerprintCheck &verify);
// The remote decision is taken by the logged-in operator: in fingerprint mode their own print
// must match; in password mode the login has proved them already.
bool ProveOperator(const db::Connection &connection, bool fingerprint, const FingerprintCheck &verify);

// What a review decides: "4" passed, "5" returned.
struct ReviewDecision
{
    QString state;
    QString opinion;
    QString pharmacist;
};

// Each changes one row only while it is still in `seenState`; false when it was changed meanwhile.
bool SubmitForReview(db::Connection &connection, const QString &id, const QString &seenState);
bool AcceptForReview(db::Connection &connection, const QString &id, const QString &seenState,
                     const QString &pharmacist);
bool StoreReviewDecision(db::Connection &connection, const QString &id, const QString &seenState,
                         const ReviewDecision &decision);

// The queue's buttons for the current row's state.
struct QueueButtons
{
    bool edit = false;   // "编辑[&M]"
    bool view = false;   // "调阅[&L]"
    bool submit = false; // "提交[&S]"
    bool accept = false; // "接收[&J]"
    bool review = false; // "审方[&A]"
    bool remove = false; // "删除[&D]"
};
QueueButtons QueueButtonsFor(const QString &state, bool remote, bool administrator);

struct QueueQuery
{
    QDate from, to;
    QString department; // a code reaches its sub-departments; empty, "%" or "ALL" is the data scope
    QString state;      // "1".."5"; empty for every state
    QString number, name, address, phone;
};
void OpenReviewQueue(db::Dataset &dataset, const QueueQuery &query);
// The filter box: rows whose patient, address, telephone, number, source, type, doctor or
// pharmacist contains the text.
std::function<bool(db::Dataset &)> ReviewQueueFilter(const QString &text);
// The latest RQ of the list, or `seen` when that is later.
QDateTime NewestSeen(db::Dataset &dataset, const QDateTime &seen);

// Whether a prescription newer than `seen` waits for review.
bool SubmittedSince(const db::Connection &connection, const QDateTime &seen);

// The queue's poll: every JGSJ seconds it asks whether a prescription newer than the newest seen
// waits for review and, when the sound file exists, plays it to its end (the window waits).
class ReviewPoller : public QObject
{
    Q_OBJECT

public:
    ReviewPoller(db::Connection &connection, media::SoundPlayer &player, QObject *parent = nullptr);

    // Restarts the timer on the settings: it runs only for an interval above 0.
    void apply(const ReviewSettings &settings);
    void setSeen(const QDateTime &seen) { m_seen = seen; }
    QDateTime seen() const { return m_seen; }

    bool isPolling() const { return m_timer.isActive(); }
    int intervalMs() const { return m_timer.interval(); }
    // One poll, as the timer runs it; true when it found one.
    bool poll();

private:
    db::Connection &m_connection;
    media::SoundPlayer &m_player;
    QTimer m_timer;
    QString m_sound;
    QDateTime m_seen;
    bool m_playing = false;
};

} // namespace lumora::retail
