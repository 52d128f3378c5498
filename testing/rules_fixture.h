#pragma once

// The account-set fixture with the data module on it, for tests that need no widget.

#include "core/session/data_module.h"
#include "core/session/messages.h"
#include "core/session/session.h"
#include "platform/db/dialect.h"
#include "platform/sys/secrets.h"
#include "testing/account_set.h"

#include <QDate>
#include <QStringList>
#include <QVariantMap>

#include <memory>

namespace lumora::coretest {

using namespace lumora::core;

// An account set with the data module open on it, as after a login, and a fresh session.
// conn() is a second connection to the same database (another computer).
class CoreTest : public ::lumora::testing::AccountSetTest
{
protected:
    void SetUp() override
    {
        AccountSetTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ResetSession();
        DiscardDeferredMessages();
        m_dm = std::make_unique<TFormDM>();
        FormDM = m_dm.get();
        m_dm->OpenMainConnection(accountSet().params());
        m_dm->DefaultIni = std::make_unique<ini::IniFile>(programFolder() + QStringLiteral("/Default.ini"));
        Session().CurrentRQ = QDate(2026, 12, 21);
    }

    void TearDown() override
    {
        SetWebServiceGetForTests(nullptr);
        SetClockForTests(nullptr);
        m_dm.reset();
        FormDM = nullptr;
        ResetSession();
        AccountSetTest::TearDown();
    }

    db::Connection &main() { return *FormDM->MainConnection; }

    // Text typed into a field, as a grid's editor hands it over.
    static void type(db::Dataset &ds, const char *field, const QString &value)
    {
        ds.FieldByName(QLatin1String(field)).SetText(value);
    }

    // Lists the fixture's account set in the registry, as the account-set manager would.
    void registerAccountSet(int xh, const QString &mc, int isDefault, int ztType)
    {
        const db::ConnectionParams &p = accountSet().params();
        const bool sqlite = engine() == db::Engine::SQLite;
        registry().execute(
            QStringLiteral("insert into GG_ZT (XH,MC,DBType,TimeOut,LineNo,\"Default\",ZTType,DBName1,DBName2,"
                           "ServerName,UserID,UserPass) values (?,?,?,?,?,?,?,?,?,?,?,?)"),
            {xh, mc, sqlite ? 0 : 1, 5, 1, isDefault, ztType, sqlite ? p.file : QString(),
             sqlite ? QString() : p.database,
             sqlite ? QString() : p.host + QLatin1Char(',') + QString::number(p.port),
             sqlite ? QString() : p.user, sys::encryptSecret(p.password)});
    }

    // Inserts one row on the main connection; the keys are column names.
    void insert(const QString &table, const QVariantMap &values)
    {
        QStringList columns, marks;
        QVariantList params;
        for (auto it = values.cbegin(); it != values.cend(); ++it) {
            columns << db::Dialect::quote(it.key());
            marks << QStringLiteral("?");
            params << it.value();
        }
        main().execute(QStringLiteral("insert into %1 (%2) values (%3)")
                           .arg(db::Dialect::quote(table), columns.join(QLatin1Char(',')),
                                marks.join(QLatin1Char(','))),
                       params);
    }

    // The administrator as the login leaves the session for "admin".
    void loginAsAdmin() { loginAs(QStringLiteral("0000"), QString(), QStringLiteral("管理员"), QStringLiteral("admin")); }

    void loginAs(const QString &code, const QString &id, const QString &name, const QString &login)
    {
        SessionVars &s = Session();
        s.OperatorCode = code;
        s.OperatorID = id;
        s.OperatorName = name;
        s.LoginName = login;
    }

private:
    std::unique_ptr<TFormDM> m_dm;
};

} // namespace lumora::coretest

// Reachable as testing::CoreTest from code inside namespace lumora::core.
namespace lumora::core::testing {
using lumora::coretest::CoreTest;
}
