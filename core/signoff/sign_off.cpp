/*
 * Lets an employee confirm an action by choosing a name and typing the matching password. The
 * constructor builds the form and has fill() load the candidates from BM_YG, each list item
 * carrying the employee's code and bare name beside the text shown. Confirming looks the employee
 * up again by code and checks the password; only then are EmployeeCode and EmployeeName set and
 * the dialog accepted. SignWithPassword runs this modally and copies the two values out, so a
 * cancelled dialog leaves the caller's strings alone.
 */
#include "core/signoff/sign_off.h"

#include "core/dm.h"
#include "core/session/texts.h"
#include "platform/sys/secrets.h"
#include "platform/ui/messages.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHash>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlQuery>
#include <QVBoxLayout>

namespace lumora::core {

namespace {

struct Signer
{
    QString code, name;
};

} // namespace

TFormSign::TFormSign(QWidget *owner, const QString &deptPrefix, const QString &post) : QDialog(owner)
{
    setObjectName(QStringLiteral("FormSign"));
    setWindowTitle(QStringLiteral("密码签字"));
    auto *root = new QVBoxLayout(this);
    auto *grid = new QGridLayout;
    LabelledFields fields(grid, this);
    ComboBox_Name = fields.place(0, 0, QStringLiteral("操 作 员："), new QComboBox(this));
    ComboBox_Name->setObjectName(QStringLiteral("ComboBox_Name"));
    Edit_Password = fields.place(1, 0, QStringLiteral("密    码："), new QLineEdit(this));
    Edit_Password->setObjectName(QStringLiteral("Edit_Password"));
    Edit_Password->setEchoMode(QLineEdit::Password);
    Edit_Password->setMaxLength(12);
    root->addLayout(grid);
    auto *buttons = new QHBoxLayout;
    BitBtn1 = new QPushButton(QStringLiteral("确定(&O)"), this);
    BitBtn2 = new QPushButton(QStringLiteral("取消(&C)"), this);
    buttons->addStretch();
    buttons->addWidget(BitBtn1);
    buttons->addWidget(BitBtn2);
    root->addLayout(buttons);
    connect(BitBtn1, &QPushButton::clicked, this, &TFormSign::BitBtn1Click);
    connect(BitBtn2, &QPushButton::clicked, this, &TFormSign::BitBtn2Click);
    // Runs after the last control is created, since findChildren sees only the widgets that exist
    // by then; a control added further down would miss the Enter handling.
    for (QWidget *w : findChildren<QWidget *>())
        w->installEventFilter(this);
    // Fixed before the list is filled, so the names loaded do not influence the size; the width is
    // at least 300.
    setFixedSize(sizeHint().expandedTo(QSize(300, 0)));
    fill(deptPrefix, post);
}

// Two passes: the rows are first collected and their names counted, because whether a name is
// shared must be known before its first item is added. Each condition appends its placeholders and
// its parameters together, which keeps the two in the same order.
void TFormSign::fill(const QString &deptPrefix, const QString &post)
{
    db::Connection &c = MainDb();
    QString sql = QStringLiteral("select BM,MC from BM_YG where QY_FLAG=? and ") + c.dialect().likeTest(QStringLiteral("BMBM"));
    QVariantList params{QStringLiteral("T"), db::LikePrefix(deptPrefix)};
    // Without a post, everybody of the departments.
    const SqlCondition holdsPost = EmployeePostsTest(c.dialect(), post);
    if (!holdsPost.isEmpty()) {
        sql += QStringLiteral(" and ") + holdsPost.sql;
        params << holdsPost.params;
    }
    sql += QStringLiteral(" order by BM");
    QSqlQuery q = c.query(sql, params);
    QList<Signer> signers;
    QHash<QString, int> named;
    while (q.next()) {
        signers << Signer{q.value(0).toString(), q.value(1).toString()};
        ++named[signers.last().name];
    }
    const SessionVars &s = Session();
    // Index 0 when exactly one employee is listed, otherwise -1 for no selection; a match on the
    // operator's name overrides it below.
    int chosen = signers.size() == 1 ? 0 : -1;
    int byName = -1;
    for (int i = 0; i < signers.size(); ++i) {
        const Signer &signer = signers.at(i);
        const bool shared = named.value(signer.name) > 1;
        ComboBox_Name->addItem(shared ? signer.name + QLatin1Char('(') + signer.code + QLatin1Char(')') : signer.name,
                               signer.code);
        // The bare name is kept apart from the text, which may read name(code), so that the signed
        // name never includes the code.
        ComboBox_Name->setItemData(i, signer.name, Qt::UserRole + 1);
        // The first namesake is taken provisionally and gives way only to the one with the
        // operator's code. With namesakes 003 and 007 and operator 007, byName goes from 0 to 1;
        // with operator 003 it stays 0.
        if (signer.name == s.OperatorName && (byName < 0 || signer.code == s.OperatorCode))
            byName = i;
    }
    ComboBox_Name->setCurrentIndex(byName >= 0 ? byName : chosen);
}

// With nothing selected the name is empty and the check below stops before the database is asked.
// A refusal leaves the dialog open with the focus on the field concerned.
void TFormSign::BitBtn1Click()
{
    const int index = ComboBox_Name->currentIndex();
    const QString name = index < 0 ? QString() : ComboBox_Name->itemData(index, Qt::UserRole + 1).toString();
    if (CheckFilled(this, name, QStringLiteral("操作员"))) {
        ComboBox_Name->setFocus();
        return;
    }
    const QString code = ComboBox_Name->itemData(index).toString();
    // An employee disabled or removed since the list was filled signs no more.
    QSqlQuery q = MainDb().query(QStringLiteral("select MM from BM_YG where BM=? and QY_FLAG=?"),
                                 {code, QStringLiteral("T")});
    // next() must come first, as it moves onto the row whose MM is read. No row gives the same
    // message as a wrong password.
    const bool opens = q.next() && sys::verifyPassword(Edit_Password->text(), q.value(0).toString());
    if (WarnIf(this, !opens, kWrongPasswordRetry)) {
        Edit_Password->setFocus();
        return;
    }
    EmployeeCode = code;
    EmployeeName = name;
    done(QDialog::Accepted);
}

void TFormSign::BitBtn2Click()
{
    done(QDialog::Rejected);
}

// Return and Enter on a button are left to the button, so they still press it; in the other
// controls they go to EnterToNextControl, and a true result consumes the key.
bool TFormSign::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress && !qobject_cast<QPushButton *>(watched)) {
        const auto *key = static_cast<QKeyEvent *>(event);
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && EnterToNextControl(this, *key, 0))
            return true;
    }
    return QDialog::eventFilter(watched, event);
}

// The result is true for cancelled, so a caller goes on with its action only on false.
bool SignWithPassword(QString &employeeCode, QString &employeeName, const QString &deptPrefix, const QString &post,
                      QWidget *owner)
{
    TFormSign dialog(owner, deptPrefix, post);
    if (ui::runModal(dialog) != QDialog::Accepted)
        return true;
    employeeCode = dialog.EmployeeCode;
    employeeName = dialog.EmployeeName;
    return false;
}

} // namespace lumora::core
