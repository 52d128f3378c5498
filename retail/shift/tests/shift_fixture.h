/*
 * Extends the sales slip fixture with the data the shift tests start from. SetUp stores a
 * department and three cashiers and logs the first one in; a test then adds slips with document()
 * and reads results back with stored() and cashOf(). Slips are written straight into their tables,
 * so the test itself decides the auditor, the sums and the handover mark.
 */
#pragma once

#include "core/session/session.h"
#include "platform/sys/secrets.h"
#include "retail/shift/shift_handover.h"
#include "sales/slip/tests/slip_fixture.h"

#include <QSqlQuery>

// Three employees (two share a name) who may sell at the counter, and documents stored directly,
// audited by a code.
namespace lumora::retail::testing {

using namespace lumora;
using namespace lumora::retail;

// A stored settlement row: method, kind, amount.
struct Pay
{
    const char *bm;
    int lx;
    double amount;
};

class ShiftTest : public sales::testing::SlipTest
{
protected:
    void SetUp() override
    {
        SlipTest::SetUp();
        // A skip or fatal failure in the base SetUp returns only from that function, so it is
        // checked here before the database is used.
        if (IsSkipped() || HasFatalFailure())
            return;
        // Makes room for this fixture's own row, in case the code is already taken.
        main().execute(QStringLiteral("delete from BM_BM where BM='01'"));
        insert(QStringLiteral("BM_BM"), {{"BM", "01"}, {"MC", "总部"}, {"FL", "*"}, {"QY_FLAG", "T"}});
        // 0001 and 0002 differ by code but not by name, so a match by name would mix them up. Only
        // 0003 starts with cash.
        employee("0001", "王芳", "wf1", "1111", 0);
        employee("0002", "王芳", "wf2", "2222", 0);
        employee("0003", "李强", "lq", "3333", 150);
        loginAs(QStringLiteral("0001"), QStringLiteral("1"), QStringLiteral("王芳"), QStringLiteral("wf1"));
        core::Session().OperatorDept = QStringLiteral("01");
    }

    // Each may sell at the counter (menu right QT_XS, sales slips seen, made and posted) unless
    // told otherwise.
    void employee(const char *code, const char *name, const char *login, const char *password, double cash,
                  const char *menuRights = "'QT_XS'", const char *documentRights = "'XSD1','XSD2','XSD6'")
    {
        // Rights are stored as a comma-separated list of quoted names; the single quotes are part
        // of the text and must be kept when a test passes its own.
        insert(QStringLiteral("BM_YG"), {{"BM", code}, {"ID", code}, {"MC", QString::fromUtf8(name)}, {"DLMC", login},
                                         {"MM", sys::hashPassword(QLatin1String(password))}, {"QY_FLAG", "T"},
                                         {"BMBM", "01"}, {"CSJE", cash}, {"QX_CD", menuRights}, {"QX_DJ", documentRights}});
    }

    // An audited (or not) document of the kind, stored directly with its settlement rows.
    void document(int kind, const QString &id, const char *auditorCode, const QList<Pay> &pays, double yjs = 0,
                  double ejs = 0, double wjs = 0, const char *sh = "T", const char *handover = nullptr)
    {
        static const char *const headers[3] = {"XSD_ZB", "XTD_ZB", "CZD_ZB"};
        static const char *const rows[3] = {"XSD_JS", "XTD_JS", "CZD_JS"};
        // SHR is the same name whatever `auditorCode` is, so only SHRBM says whose document it is.
        QVariantMap h{{"ID", id}, {"RQ", QDateTime(QDate(2026, 12, 21), QTime(9, 0))}, {"SH", sh},
                      {"SHR", QStringLiteral("王芳")}, {"SHRBM", auditorCode}};
        if (handover)
            h.insert(QStringLiteral("ID_JBD"), handover);
        // Recharges are stored without these sums, so `yjs`, `ejs` and `wjs` have no effect for
        // them.
        if (kind != ShiftRecharges)
            h.insert({{"YJS", yjs}, {"EJS", ejs}, {"WJS", wjs}, {"TJE", 0.5}, {"ZZK", 0.25}});
        insert(QLatin1String(headers[kind]), h);
        int xh = 0;
        for (const Pay &p : pays)
            insert(QLatin1String(rows[kind]), {{"ID", id}, {"XH", ++xh}, {"BM", p.bm},
                                                {"MC", p.bm == QLatin1String("C0") ? "现金" : "代金券"},
                                                {"LX", p.lx}, {"JSJE", p.amount}});
    }

    HandoverConfirmation to(const char *code, const char *password) const
    {
        HandoverConfirmation c;
        c.incomingCode = QLatin1String(code);
        c.password = QLatin1String(password);
        return c;
    }

    QVariant stored(const QString &sql, const QVariantList &params = {}) { return conn().scalar(sql, params); }
    // A null CSJE also reads as 0 here.
    double cashOf(const char *code) { return stored(QStringLiteral("select CSJE from BM_YG where BM=?"), {code}).toDouble(); }
};

} // namespace lumora::retail::testing
