// The check panel of the document frame: the second person's check of every line (packaging,
// quality, conclusion, date and signature), edited in the review form of the kinds that have it.
#include "forms/documents/frame.h"

#include "core/dm.h"
#include "core/forms/form_routines.h"
#include "core/signoff/sign_off.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>

namespace lumora::documents {

using namespace lumora::core;

namespace {

// The line review's own columns, by the kind's prefix: FHRQ/FHJL/FHR2 or YSRQ/YSJL/YSR2.
QString reviewColumn(const DocumentWindowKind &kind, const char *suffix)
{
    return kind.lineReviewPrefix + QLatin1String(suffix);
}

const QString kPassed = QStringLiteral("合格");

QComboBox *judgementBox(QWidget *parent, const char *name)
{
    // The empty entry comes first on purpose: index 0 means not judged yet, and refreshReviewPanel
    // falls back to it.
    auto *box = new QComboBox(parent);
    box->setObjectName(QLatin1String(name));
    box->addItems({QString(), kPassed, QStringLiteral("不合格")});
    return box;
}

} // namespace

void TDocumentForm::buildReviewPanel()
{
    // Builds the panel hidden and wires its controls to the current line. The signature box is
    // read-only; its text comes from the line after btSignClick has written the name there.
    Panel_FH = new QWidget(Panel_Footer);
    Panel_FH->setObjectName(QStringLiteral("Panel_FH"));
    DBComboBox_BZQK = judgementBox(Panel_FH, "DBComboBox_BZQK");
    DBComboBox_ZLZK = judgementBox(Panel_FH, "DBComboBox_ZLZK");
    DBComboBox_FHJL = judgementBox(Panel_FH, "DBComboBox_FHJL");
    DBEdit_FHR2 = new QLineEdit(Panel_FH);
    DBEdit_FHR2->setObjectName(QStringLiteral("DBEdit_FHR2"));
    DBEdit_FHR2->setReadOnly(true);
    btSign = new QPushButton(QStringLiteral("签字"), Panel_FH);
    btSign->setObjectName(QStringLiteral("btSign"));
    btAllPassed = new QPushButton(QStringLiteral("全部合格"), Panel_FH);
    btAllPassed->setObjectName(QStringLiteral("btAllPassed"));
    auto *row = new QHBoxLayout(Panel_FH);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(new QLabel(QStringLiteral("包装情况："), Panel_FH));
    row->addWidget(DBComboBox_BZQK);
    row->addWidget(new QLabel(QStringLiteral("质量状况："), Panel_FH));
    row->addWidget(DBComboBox_ZLZK);
    row->addWidget(new QLabel(m_window.lineReviewWord + QStringLiteral("结论："), Panel_FH));
    row->addWidget(DBComboBox_FHJL);
    row->addWidget(new QLabel(m_window.lineReviewWord + QStringLiteral("人二："), Panel_FH));
    row->addWidget(DBEdit_FHR2);
    row->addWidget(btSign);
    row->addWidget(btAllPassed);
    row->addStretch();
    m_footerLayout->addWidget(Panel_FH, 3, 0, 1, 9);
    // Shown by the review form only.
    Panel_FH->setVisible(false);

    // textActivated reports a choice by the user and not a change from code, so filling the boxes
    // in refreshReviewPanel does not write back to the line.
    connect(DBComboBox_BZQK, &QComboBox::textActivated, this,
            [this](const QString &t) { setReviewJudgement(QStringLiteral("BZQK"), t); });
    connect(DBComboBox_ZLZK, &QComboBox::textActivated, this,
            [this](const QString &t) { setReviewJudgement(QStringLiteral("ZLZK"), t); });
    connect(DBComboBox_FHJL, &QComboBox::textActivated, this, [this](const QString &t) {
        // The conclusion is stored first and the date after it, so choosing a conclusion also
        // dates the check. The other two boxes leave the date alone.
        setReviewJudgement(reviewColumn(m_window, "JL"), t);
        DBComboBox_FHJLChange();
    });
    connect(btSign, &QPushButton::clicked, this, &TDocumentForm::btSignClick);
    connect(btAllPassed, &QPushButton::clicked, this, &TDocumentForm::btAllPassedClick);
}

void TDocumentForm::setReviewJudgement(const QString &field, const QString &value)
{
    // A choice is posted at once. Choosing the value the line already has changes nothing, and a
    // line still in browse state is not posted.
    if (!HeaderOpen() || Audited() || SQL_MX.IsEmpty())
        return;
    SetTextIfDifferent(SQL_MX, field, value);
    if (SQL_MX.State() != db::DatasetState::Browse)
        SQL_MX.Post();
}

void TDocumentForm::DBComboBox_FHJLChange()
{
    if (!HeaderOpen() || Audited() || SQL_MX.IsEmpty())
        return;
    // The date is the session's CurrentRQ at midnight, not the clock of the machine.
    SQL_MX.FieldByName(reviewColumn(m_window, "RQ")).SetAsDateTime(QDateTime(Session().CurrentRQ, QTime(0, 0)));
    SQL_MX.Post();
}

void TDocumentForm::btSignClick()
{
    if (!HeaderOpen() || Audited() || SQL_MX.IsEmpty())
        return;
    QString code, name;
    // A true result means that no signature was given, and the line stays as it was. Otherwise the
    // name is stored; the code is not used further.
    if (SignWithPassword(code, name, m_owningDept, m_window.lineReviewWord + QStringLiteral("岗"), this))
        return;
    SetTextIfDifferent(SQL_MX, reviewColumn(m_window, "R2"), name);
    if (SQL_MX.State() != db::DatasetState::Browse)
        SQL_MX.Post();
    refreshReviewPanel();
}

void TDocumentForm::btAllPassedClick()
{
    if (!HeaderOpen() || Audited() || SQL_MX.IsEmpty())
        return;
    const QDateTime today(Session().CurrentRQ, QTime(0, 0));
    // Remembered because the loop moves through the lines; the cursor is put back after it.
    const int current = SQL_MX.RecNo();
    {
        // Events stay paused while the lines are rewritten, and the panel is refreshed once at the
        // end instead of following each step.
        LineEventsPaused quiet(*m_engine);
        for (int row = SQL_MX.RecordCount(); row >= 1; --row) {
            SQL_MX.SetRecNo(row);
            // Earlier judgements are overwritten too, so a line marked 不合格 becomes 合格. The second
            // person's signature is not touched.
            for (const QString &field : {QStringLiteral("BZQK"), QStringLiteral("ZLZK"), reviewColumn(m_window, "JL")})
                SetTextIfDifferent(SQL_MX, field, kPassed);
            SQL_MX.FieldByName(reviewColumn(m_window, "RQ")).SetAsDateTime(today);
            SQL_MX.Post();
        }
    }
    if (current > 0)
        SQL_MX.SetRecNo(current);
    refreshReviewPanel();
}

void TDocumentForm::reviewLineDefaults()
{
    // Under strict GSP operation the reviewer fills the checks.
    if (!m_window.lineReview || Settings().StrictGspFlow)
        return;
    // The defaults are set on the current line without posting it, which leaves the post to the
    // caller.
    for (const QString &field : {QStringLiteral("BZQK"), QStringLiteral("ZLZK"), reviewColumn(m_window, "JL")})
        SQL_MX.FieldByName(field).SetAsString(kPassed);
    SQL_MX.FieldByName(reviewColumn(m_window, "RQ")).SetAsDateTime(QDateTime(Session().CurrentRQ, QTime(0, 0)));
}

void TDocumentForm::refreshReviewPanel()
{
    // The panel may not have been built, and then there is nothing to refresh.
    if (!Panel_FH)
        return;
    // Without a line the boxes go to their empty entry, the signature is cleared and the panel is
    // disabled.
    const bool line = HeaderOpen() && SQL_MX.Active() && !SQL_MX.IsEmpty();
    const struct
    {
        QComboBox *box;
        QString field;
    } boxes[] = {{DBComboBox_BZQK, QStringLiteral("BZQK")}, {DBComboBox_ZLZK, QStringLiteral("ZLZK")},
                 {DBComboBox_FHJL, reviewColumn(m_window, "JL")}};
    for (const auto &b : boxes) {
        // Keeps the box's signals quiet while it is set from the line.
        const QSignalBlocker blocker(b.box);
        // A stored text that is not in the list gives -1 and is shown as the empty entry; the line
        // itself keeps its text.
        const int index = line ? b.box->findText(LineText(b.field)) : 0;
        b.box->setCurrentIndex(index < 0 ? 0 : index);
    }
    DBEdit_FHR2->setText(line ? LineText(reviewColumn(m_window, "R2")) : QString());
    // The review locks the footer around the panel; its own boxes are what the reviewer edits.
    for (QComboBox *box : {DBComboBox_BZQK, DBComboBox_ZLZK, DBComboBox_FHJL})
        box->setEnabled(true);
    // A child of a disabled widget cannot be used, so this one switch closes the boxes and buttons
    // on an audited document even though the boxes were enabled just above.
    Panel_FH->setEnabled(line && !Audited());
}

} // namespace lumora::documents
