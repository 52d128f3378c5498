/*
 * Holds the decisions behind the prescription picker, working on a dataset the caller passes in
 * and keeping nothing between calls. OpenPrescriptionList builds the query and leaves the dataset
 * open, FilterPrescriptionList then narrows the open rows in memory, and PickerButtonsFor,
 * ChoosePrescription and DeletePrescription act on whichever row is current. They go by the state
 * the row had when the list was read; the delete also tests that state again in the database.
 */
#include "retail/prescriptions/prescription_picker.h"

#include "core/lists/paging.h"
#include "core/session/messages.h"
#include "core/session/rights.h"
#include "core/session/session.h"
#include "core/session/texts.h"
#include "platform/db/connection.h"
#include "platform/db/dataset.h"
#include "platform/db/error.h"
#include "retail/prescriptions/prescription_record.h"

#include <QDateTime>

namespace lumora::retail {

using namespace lumora::core;

namespace {

const QString kHint = QStringLiteral("提示");

QString field(db::Dataset &list, const char *name)
{
    return list.FieldByName(QLatin1String(name)).AsString();
}

} // namespace

QString ListedStateName(const QString &state)
{
    // "3" gives its own name, while an empty state, "6" or "03" gives 不详.
    const QString name = PrescriptionStateName(state);
    return name.isEmpty() ? QStringLiteral("不详") : name;
}

void OpenPrescriptionList(db::Dataset &list, const PrescriptionListQuery &query)
{
    // Both ends are inclusive: from = to = 3 May asks for 00:00:00 to 23:59:59 of that day. The
    // parameters must be added in the same order as the question marks below.
    QString sql = QStringLiteral("select * from CFD_ZB where RQ between ? and ?");
    QVariantList params{QDateTime(query.from, QTime(0, 0)), QDateTime(query.to, QTime(23, 59, 59))};
    const QString department = query.department.trimmed();
    // A given department is matched as a code prefix; the data scope is asked for only when none
    // is given, and an empty scope adds no condition.
    if (!department.isEmpty() && department != QStringLiteral("%")
        && department.compare(QStringLiteral("ALL"), Qt::CaseInsensitive) != 0) {
        sql += QStringLiteral(" and ") + list.GetConnection()->dialect().likeTest(QStringLiteral("BMBM"));
        params << db::LikePrefix(department);
    } else if (const SqlCondition scope = DataScopeCondition(QStringLiteral("BMBM")); !scope.sql.isEmpty()) {
        sql += QStringLiteral(" and ") + scope.sql;
        params += scope.params;
    }
    // 0 and numbers outside 1 to 5 add no condition, so rows in every state are listed.
    if (query.state >= 1 && query.state <= 5) {
        sql += QStringLiteral(" and SFZT=?");
        params << QString::number(query.state);
    }
    // The previous list's filter goes before the open, so that Last() lands on the last row of the
    // whole result.
    list.Close();
    list.SetFiltered(false);
    list.SetFilter({});
    list.SetSQL(sql + QStringLiteral(" order by RQ,ID"));
    list.SetParams(params);
    list.Open();
    list.Last();
}

void FilterPrescriptionList(db::Dataset &list, const QString &text)
{
    if (text.isEmpty()) {
        list.SetFiltered(false);
        list.SetFilter({});
        return;
    }
    // The text is captured by value because the dataset keeps the filter and runs it after this
    // call has returned.
    list.SetFilter([text](db::Dataset &row) {
        for (const char *name : {"XM", "DZ", "DH", "ID", "CFLY", "CFLX", "CFYS", "SFYS"})
            if (row.FieldByName(QLatin1String(name)).AsString().contains(text, Qt::CaseInsensitive))
                return true;
        return false;
    });
    list.SetFiltered(true);
}

PickerButtons PickerButtonsFor(db::Dataset &list)
{
    PickerButtons b;
    if (!list.Active() || list.IsEmpty())
        return b;
    // The states of modify and view do not overlap, so the two are never set together; a passed
    // row sets choose and view. A state without a rule here leaves all four off.
    const QString state = field(list, "SFZT");
    b.choose = state == kPassed;
    b.modify = b.remove = state == kRecorded || state == kReturned;
    b.view = state == kSubmitted || state == kTaken || state == kPassed;
    return b;
}

bool ChoosePrescription(QWidget *window, db::Dataset &list, ChosenPrescription &chosen)
{
    if (!PickerButtonsFor(list).choose)
        return false;
    if (field(list, "YY") == QStringLiteral("T")) {
        if (Settings().StrictGspFlow) {
            ShowMsgBox(window, kPrescriptionCitedBefore, kHint, MB_OK | MB_ICONWARNING);
            return false;
        }
        if (ShowMsgBox(window, QStringLiteral("该处方已被引用过，您确信要继续引用吗?"), kHint,
                       MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2)
            != IDYES)
            return false;
    }
    // Filled once nothing can refuse any more; on false the caller's value is untouched.
    chosen.number = field(list, "ID");
    chosen.name = field(list, "XM");
    chosen.address = field(list, "DZ");
    chosen.phone = field(list, "DH");
    chosen.idNumber = field(list, "SFZH");
    chosen.markup = list.FieldByName(QStringLiteral("BL")).AsFloat();
    return true;
}

// Tests who made the record but not whether its state permits deletion; that rule is the remove
// flag of PickerButtonsFor.
bool DeletePrescription(QWidget *window, db::Connection &connection, db::Dataset &list)
{
    if (!list.Active() || list.IsEmpty())
        return false;
    const SessionVars &s = Session();
    if (s.LoginName.toLower() != QStringLiteral("admin") && field(list, "ZDR") != s.OperatorName) {
        ShowMsgBox(window, QStringLiteral("该处方非您本人录入，不能删除！"), kHint, MB_OK | MB_ICONWARNING);
        return false;
    }
    if (ShowMsgBox(window, QStringLiteral("您确信要删除当前行吗?"), kHint, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2)
        != IDYES)
        return false;
    const QString number = field(list, "ID");
    QString reason;
    try {
        // The header goes first because its row count tells whether the listed state still holds;
        // with 0 rows the lines are left alone and commit is not reached. coalesce turns a null
        // state into empty text, since a comparison with null matches no row.
        db::Transaction tx(connection);
        // A record submitted or taken by a pharmacist since the list was read stays.
        if (connection.execute(QStringLiteral("delete from CFD_ZB where ID=? and coalesce(SFZT,'')=?"),
                               {number, field(list, "SFZT")})
            == 0) {
            reason = QStringLiteral("审方状态已改变！");
        } else {
            connection.execute(QStringLiteral("delete from CFD_MX where ID=?"), {number});
            tx.commit();
        }
    } catch (const db::DbError &e) {
        reason = e.driverText();
    }
    if (!reason.isEmpty()) {
        ShowMsgBoxWithReason(window, kDeleteFailed, reason, kHint, MB_OK | MB_ICONWARNING);
        return false;
    }
    return true;
}

} // namespace lumora::retail
