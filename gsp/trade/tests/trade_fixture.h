#pragma once

// What the GSP tests share: the signed-in fixture with the categories and stores they set up,
// and the checks every approval list goes through.

#include "core/session/rights.h"
#include "core/signoff/sign_off.h"
#include "core/session/session.h"
#include "platform/db/dataset.h"
#include "testing/core_fixture.h"
#include "testing/responder.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QStringList>

#include <initializer_list>

namespace lumora::gsp::tradetest {

// The sign-ins the tests switch between, on top of either fixture.
template <class Base>
class SignIns : public Base
{
protected:
    void loginAsClerk()
    {
        this->loginAs(QStringLiteral("0001"), QString(), QStringLiteral("营业员"), QStringLiteral("clerk"));
    }

    // The administrator for null; otherwise the clerk in 01 holding only `right` ("" none).
    void loginWithOtherRight(const char *right)
    {
        if (!right) {
            this->loginAsAdmin();
            return;
        }
        loginAsClerk();
        core::Session().OtherRights = core::JoinRightsKeys(right[0] ? QStringList{QLatin1String(right)} : QStringList{});
        core::Session().DeptRights = core::JoinRightsKeys({QStringLiteral("01")});
    }
};

// Signed in as the administrator; a test class arranges its rows in arrange().
class TradeTest : public SignIns<coretest::CoreTest>
{
protected:
    void SetUp() final
    {
        CoreTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        loginAsAdmin();
        arrange();
    }

    virtual void arrange() {}

    // The categories 01 西药 with 0101 抗生素 under it, and 02 中成药.
    void drugCategories()
    {
        insert(QStringLiteral("BM_YPLB"), {{"BM", "01"}, {"MC", QStringLiteral("西药")}, {"FL", "*"}, {"QY_FLAG", "T"}});
        insert(QStringLiteral("BM_YPLB"), {{"BM", "0101"}, {"MC", QStringLiteral("抗生素")}, {"FL", "01"}, {"QY_FLAG", "T"}});
        insert(QStringLiteral("BM_YPLB"), {{"BM", "02"}, {"MC", QStringLiteral("中成药")}, {"FL", "*"}, {"QY_FLAG", "T"}});
    }

    // Stores "门店<code>", made where missing.
    void departments(std::initializer_list<const char *> codes)
    {
        for (const char *bm : codes)
            if (main().scalar(QStringLiteral("select count(*) from BM_BM where BM=?"), {QLatin1String(bm)}).toInt() == 0)
                insert(QStringLiteral("BM_BM"), {{"BM", bm}, {"MC", QStringLiteral("门店") + QLatin1String(bm)},
                                                 {"FL", "*"}, {"LX", QStringLiteral("门店")}, {"QY_FLAG", "T"}});
    }
};

// One field of every row, in the rows' order; none where the rows are closed.
inline QStringList column(db::Dataset &rows, const char *field)
{
    QStringList values;
    if (!rows.Active())
        return values;
    for (rows.First(); !rows.Eof(); rows.Next())
        values << rows.FieldByName(QLatin1String(field)).AsString();
    return values;
}

inline QStringList items(QComboBox *box)
{
    QStringList out;
    for (int i = 0; i < box->count(); ++i)
        out << box->itemText(i);
    return out;
}

// An approval list's rows as "<key>:<state>", in order.
inline QStringList ApprovalRows(db::Dataset &rows, const QString &key)
{
    QStringList out;
    for (rows.First(); !rows.Eof(); rows.Next())
        out << rows.FieldByName(key).AsString() + QLatin1Char(':') + rows.FieldByName(QStringLiteral("SHMC")).AsString();
    return out;
}

struct QuickFilterCase
{
    const char *text;
    QStringList found;
};

// Each text typed into the list's quick filter leaves the rows `found`.
template <class List>
void ExpectQuickFilters(List &list, const QString &key, std::initializer_list<QuickFilterCase> filters)
{
    for (const QuickFilterCase &f : filters) {
        SCOPED_TRACE(f.text);
        list.QuickFilter()->setText(QString::fromUtf8(f.text));
        EXPECT_EQ(ApprovalRows(list.Rows(), key), f.found);
    }
}

// 编辑 on the row of `code` opens the dialog `form` (a `Dialog`) on it and comes back to that row.
template <class Dialog, class List>
void ExpectEditOpens(List &list, const QString &key, const QString &code, const QString &form)
{
    ::lumora::testing::ScriptedResponder responder;
    list.Rows().Locate(key, {code});
    QString opened;
    responder.expectDialog(form, [&opened](QDialog &d) {
        opened = static_cast<Dialog &>(d).CodeEdit()->text();
        return int(QDialog::Rejected);
    });
    list.tbEditClick();
    EXPECT_EQ(opened, code);
    EXPECT_EQ(list.Rows().FieldByName(key).AsString(), code);
}

// The next signature asked for is given as `name`.
inline void ExpectSignature(::lumora::testing::ScriptedResponder &responder, const QString &name)
{
    responder.expectDialog(QStringLiteral("FormSign"), [name](QDialog &d) {
        auto &sign = static_cast<core::TFormSign &>(d);
        sign.ComboBox_Name->setCurrentIndex(sign.ComboBox_Name->findText(name));
        sign.BitBtn1Click();
        return sign.result();
    });
}

} // namespace lumora::gsp::tradetest
