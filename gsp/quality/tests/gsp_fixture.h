#pragma once

// What the GSP register tests share: the signed-in fixtures, the stores and drugs they
// set up, and the few steps an operator takes in a dialog.

#include "core/session/session.h"
#include "gsp/frame/register.h"
#include "gsp/quality/plans.h"
#include "gsp/trade/tests/trade_fixture.h"
#include "testing/core_fixture.h"
#include "testing/document_fixture.h"
#include "testing/expected_table.h"
#include "testing/responder.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDateTime>
#include <QLineEdit>
#include <QStringList>

#include <initializer_list>
#include <utility>

namespace lumora::gsp::gsptest {

using namespace lumora::core;
using ::lumora::testing::MatchMode;
using ::lumora::testing::RowsMatch;
using ::lumora::testing::ScriptedResponder;

inline QString u(const char *text)
{
    return QString::fromUtf8(text);
}

inline QDateTime day(int month, int dayOfMonth, QTime time = {0, 0})
{
    return QDateTime(QDate(2026, month, dayOfMonth), time);
}

// Day criteria count from the database's today.
inline QDateTime fromToday(int days)
{
    return QDateTime(QDate::currentDate().addDays(days), QTime(0, 0));
}

using tradetest::column;
using tradetest::items;

// The entry with this data picked, as the operator does.
inline void choose(QComboBox *box, const QString &data)
{
    const int at = box->findData(data);
    ASSERT_GE(at, 0) << data.toStdString();
    box->setCurrentIndex(at);
    emit box->activated(at);
}

// Text typed into a box and left, as the operator does.
inline void typeInto(QWidget *control, const QString &text)
{
    auto *edit = static_cast<QLineEdit *>(control);
    edit->setText(text);
    edit->setModified(true);
    emit edit->editingFinished();
}

inline void fill(RegisterDialog &dialog, std::initializer_list<std::pair<const char *, const char *>> values)
{
    for (const auto &[name, value] : values)
        dialog.Record().FieldByName(QLatin1String(name)).SetAsString(u(value));
}

// Signed in as the administrator; a test class arranges its rows in arrange().
using GspTest = tradetest::TradeTest;

// The document fixture with the plan kinds registered, working in 01 with a second
// warehouse 0102 there.
class GspDocumentTest : public tradetest::SignIns<lumora::testing::DocumentTest>
{
protected:
    void SetUp() final
    {
        DocumentTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        RegisterPlanKinds();
        Session().OperatorDept = QStringLiteral("01");
        Settings().ShowSuccessPrompt = false;
        insert(QStringLiteral("BM_CK"), {{"BM", "0102"}, {"MC", u("副仓库")}, {"BMBM", "01"}, {"QY_FLAG", "T"}});
        arrange();
    }

    virtual void arrange() {}

    int count(const QString &sql, const QVariantList &params = {}) { return main().scalar(sql, params).toInt(); }

    // An enabled drug "药品<code>" of a category, hidden with "*"; extra fields on top.
    void drugRow(const char *code, const char *category, const char *hidden, const QVariantMap &extra)
    {
        QVariantMap values{{"BM", code}, {"MC", u("药品") + QLatin1String(code)}, {"LB", category},
                           {"GG", "10g"}, {"CDMC", u("杭州")}, {"PZWH", QLatin1String("PZ") + QLatin1String(code)},
                           {"JLDW", u("盒")}, {"BJ", hidden}, {"QY_FLAG", "T"}, {"CB_FLAG", "M"},
                           {"JG_FLAG", "F"}, {"MJSL", 1}};
        values.insert(extra);
        insert(QStringLiteral("BM_YP"), values);
    }

    // A stock batch made 400 days ago; further fields on top.
    void batchRow(const char *drugCode, const char *batchNumber, const char *warehouse, double quantity,
               const char *department, const QVariantMap &extra)
    {
        QVariantMap values{{"BMBM", department}, {"CKBM", warehouse}, {"YPBM", drugCode}, {"SCPH", batchNumber},
                           {"SCRQ", fromToday(-400)}, {"KCSL", quantity}, {"KYSL", quantity}};
        values.insert(extra);
        insert(QStringLiteral("KC_KCDTB"), values);
    }
};

} // namespace lumora::gsp::gsptest
