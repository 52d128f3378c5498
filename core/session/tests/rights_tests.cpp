/*
 * Checks how an operator's rights are decided: special rights by key, document rights by kind and
 * action, and the departments whose rows may be listed. The cases put a login name and a stored
 * list straight into Session() and call the check; for the two Check functions true means refused.
 * RightsTest does without the database fixture, while RightsDbTest needs it because a refusal
 * names the right from GG_QX and the scope condition is run as SQL.
 */
#include "testing/core_fixture.h"
#include "testing/responder.h"

#include <QSqlQuery>
#include <QWidget>

using namespace lumora;
using namespace lumora::core;
using lumora::testing::ScriptedResponder;
using lumora::ui::Answer;

namespace {

struct RightsCase
{
    const char *login;
    const char *rights;
    const char *key;
    // Compared directly with the check's return value, so false is the case where the operator may
    // go on.
    bool refused;
};

class RightsTest : public ::testing::Test
{
protected:
    // The session is global; resetting it on both sides keeps a login or a rights list from
    // reaching another test.
    void SetUp() override { ResetSession(); }
    void TearDown() override { ResetSession(); }
};

TEST_F(RightsTest, SpecialRightsMatchWholeQuotedKeys)
{
    // SEE_ALL_DJ does not grant SEE_ALL, nor the other way round, so a plain substring search
    // would not do. A blank after the comma and a key without quotes still count, and an empty key
    // is refused.
    const RightsCase cases[] = {
        {"admin", "", "SEE_CB", false},
        {"Admin", "", "SEE_CB", true}, // only the login turns the administrator's name into "admin"
        {"li", "'SEE_CB'", "SEE_CB", false},
        {"li", "'SEE_ALL_DJ'", "SEE_ALL", true},
        {"li", "'SEE_ALL'", "SEE_ALL_DJ", true},
        {"li", "'JETJ','SEE_ALL_DJ','SJTZ'", "SEE_ALL_DJ", false},
        {"li", "'JETJ', 'SJTZ'", "SJTZ", false},
        {"li", "SEE_CB", "SEE_CB", false},
        {"li", "'SEE_CB'", "", true},
    };
    for (const auto &c : cases) {
        Session().LoginName = QString::fromUtf8(c.login);
        Session().OtherRights = QString::fromUtf8(c.rights);
        // No window is passed and no message is scripted: only the decision is tested here, the
        // wording in RightsDbTest.
        EXPECT_EQ(CheckSpecialRight(nullptr, QString::fromUtf8(c.key)), c.refused)
            << c.login << " " << c.rights << " " << c.key;
    }
}

TEST_F(RightsTest, StoredListsRoundTripThroughQuotedKeys)
{
    // The last key is two quotes: doubling makes four and the enclosing pair six, so the parser
    // must not take the first two for an empty key.
    const struct
    {
        QStringList keys;
        const char *stored;
    } cases[] = {
        {{}, ""},
        {{"RKD1"}, "'RKD1'"},
        {{"RKD1", "RKD2", "XSD6"}, "'RKD1','RKD2','XSD6'"},
        {{"0'3", "02"}, "'0''3','02'"},     // an inner quote is doubled
        {{"A,B", "C"}, "'A,B','C'"},        // a comma inside a key stays part of it
        {{"''"}, "''''''"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.stored);
        EXPECT_EQ(JoinRightsKeys(c.keys), QString::fromUtf8(c.stored));
        EXPECT_EQ(ParseRightsKeys(QString::fromUtf8(c.stored)), c.keys);
        for (const QString &key : c.keys)
            EXPECT_TRUE(RightsContain(QString::fromUtf8(c.stored), key)) << key.toStdString();
    }
    // The raw text does contain '3' in quotes, but its only key is 0'3; the search has to work on
    // parsed keys.
    EXPECT_FALSE(RightsContain(QStringLiteral("'0''3'"), QStringLiteral("3")));
    EXPECT_FALSE(RightsContain(QStringLiteral("'A,B'"), QStringLiteral("A")));
    // Blanks after a comma, unquoted keys and empty items as older rows may hold them.
    EXPECT_EQ(ParseRightsKeys(QStringLiteral("'JETJ', 'SJTZ',,SEE_CB,")),
              (QStringList{"JETJ", "SJTZ", "SEE_CB"}));
}

TEST_F(RightsTest, DocumentRightsByKindAndAction)
{
    // The action becomes a digit after the kind: See is 1, OK is 6, Not OK is 7. Anything from the
    // underscore on is dropped, so RKD_ZB with OK looks for RKD6. Action names are case-sensitive,
    // and an unknown one is refused with its own message even when RKD6 is held; admin passes
    // before that matters.
    const struct
    {
        const char *login;
        const char *rights;
        const char *kind;
        const char *action;
        bool refused;
        const char *message; // nullptr: no message
    } cases[] = {
        {"admin", "", "RKD", "Audit", false, nullptr},
        {"li", "'RKD6'", "RKD_ZB", "OK", false, nullptr},
        {"li", "'RKD7'", "RKD", "Not OK", false, nullptr},
        {"li", "'RKD1'", "RKD", "See", false, nullptr},
        {"li", "'RKD61'", "RKD", "OK", true, "对不起，您没有该单据的[审核权]！\n\n请在[系统维护->权限设置->单据]中设置！"},
        {"li", "'XRKD6'", "RKD", "OK", true, "对不起，您没有该单据的[审核权]！\n\n请在[系统维护->权限设置->单据]中设置！"},
        {"li", "'RKD6'", "RKD", "ok", true, "权限错误！"},
        {"li", "'RKD6'", "RKD", "Audit", true, "权限错误！"},
        {"li", "", "XSD", "Not OK", true, "对不起，您没有该单据的[反审权(取消审核权)]！\n\n请在[系统维护->权限设置->单据]中设置！"},
    };
    for (const auto &c : cases) {
        Session().LoginName = QString::fromUtf8(c.login);
        Session().DocRights = QString::fromUtf8(c.rights);
        ScriptedResponder responder;
        if (c.message)
            responder.expectMessage(QString::fromUtf8(c.message), Answer::Ok).withCaption(QStringLiteral("提示："));
        EXPECT_EQ(CheckDocumentRight(QString::fromUtf8(c.kind), QString::fromUtf8(c.action)), c.refused)
            << c.rights << " " << c.kind << " " << c.action;
    }
}

class RightsDbTest : public lumora::coretest::CoreTest
{
};

TEST_P(RightsDbTest, RefusalNamesTheRightOverTheWindow)
{
    loginAs(QStringLiteral("0001"), QStringLiteral("01"), QStringLiteral("李四"), QStringLiteral("li"));
    const QString name = main().scalar(QStringLiteral("select MC from GG_QX where ZJF=?"), {QStringLiteral("SEE_CB")}).toString();
    // An empty name would make this case look the same as the unknown right below, whose brackets
    // stay empty.
    ASSERT_FALSE(name.isEmpty());
    QWidget window;
    {
        ScriptedResponder responder;
        responder.expectMessage(QStringLiteral("对不起，您没有[") + name + QStringLiteral("]！\n\n请在[系统维护->权限设置->其它]中设置！"),
                                Answer::Ok)
            .withCaption(QStringLiteral("提示："));
        EXPECT_TRUE(CheckSpecialRight(&window, QStringLiteral("SEE_CB")));
    }
    {
        ScriptedResponder responder;
        responder.expectMessage(QStringLiteral("对不起，您没有[]！\n\n请在[系统维护->权限设置->其它]中设置！"), Answer::Ok);
        EXPECT_TRUE(CheckSpecialRight(&window, QStringLiteral("NO_SUCH_RIGHT")));
    }
}

TEST_P(RightsDbTest, DataScopeConditionSelectsTheOperatorsDepartmentsAndTheSharedRows)
{
    // The last two mark shared rows. The W put before each code lets the query below pick out only
    // the rows inserted here.
    const char *const departments[] = {"01", "02", "03", "%", "ALL"};
    for (const char *d : departments)
        insert(QStringLiteral("BM_CK"), {{QStringLiteral("BM"), QStringLiteral("W") + QLatin1String(d)},
                                         {QStringLiteral("BMBM"), QLatin1String(d)}});
    // Joins the scope to a condition that has its own parameter, so the SQL and the parameter
    // order are tested together.
    const auto listed = [this](const SqlCondition &scope) {
        SqlCondition c(QStringLiteral("BM like ?"), {QStringLiteral("W%")});
        c.andAlso(scope);
        QSqlQuery q = main().query(QStringLiteral("select BMBM from BM_CK where ") + c.sql + QStringLiteral(" order by BM"),
                                   c.params);
        QStringList out;
        while (q.next())
            out << q.value(0).toString();
        return out;
    };
    const struct
    {
        const char *login, *rights;
        // In BM order, so W% comes before W01 and WALL comes last. An empty rights list gives no
        // rows at all, not even the shared ones.
        QStringList departments;
    } cases[] = {
        {"admin", "", {"%", "01", "02", "03", "ALL"}},
        {"li", "'01','03'", {"%", "01", "03", "ALL"}},
        {"li", "", {}},
        // A stored list that is no list of quoted codes stays one value.
        {"li", "'01') or (1=1", {"%", "ALL"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.login) + " " + c.rights);
        Session().LoginName = QLatin1String(c.login);
        Session().DeptRights = QLatin1String(c.rights);
        const SqlCondition scope = DataScopeCondition(QStringLiteral("BMBM"));
        // An empty condition means no limit, so only admin may get one; an operator without
        // departments needs a condition that matches nothing.
        EXPECT_EQ(scope.isEmpty(), QLatin1String(c.login) == QLatin1String("admin"));
        EXPECT_EQ(listed(scope), c.departments);
    }
    Session().DeptRights.clear();
    EXPECT_EQ(DataScopeCondition(QStringLiteral("K.BMBM")).sql, QStringLiteral("K.BMBM=''"));
    // A column name goes into the SQL as text and cannot be a bound parameter. K.BMBM is accepted
    // above; text with brackets and blanks has to throw.
    EXPECT_THROW(DataScopeCondition(QStringLiteral("BMBM) or (1=1")), db::DbError);
}

LUMORA_INSTANTIATE_ENGINES(RightsDbTest);

} // namespace
