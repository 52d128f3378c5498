/*
 * Drives the voucher entry form, its dialog variant and the template editor as an operator would,
 * then checks the database for what was really stored. A ScriptedResponder is given the expected
 * messages and dialogs before the action that raises them, because they are answered inside the
 * call. open() and line() stand in for typing a number and a detail line, and storedVoucher()
 * writes rows past the form to imitate other makers. A few tests go to DocumentEngine directly to
 * show that a rule does not live in the form alone.
 */
#include "accounting/templates.h"
#include "accounting/voucher_form.h"
#include "accounting/voucher_kind.h"

#include "admin/opener.h"
#include "core/dm.h"
#include "core/forms/form_commands.h"
#include "core/pickers/choice_lists.h"
#include "core/session/session.h"
#include "core/session/texts.h"
#include "forms/documents/fields.h"
#include "platform/ini/ini_file.h"
#include "platform/report/layout.h"
#include "platform/ui/data_grid.h"
#include "testing/document_fixture.h"
#include "testing/responder.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDateEdit>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QToolBar>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>

#include <gtest/gtest.h>

using namespace lumora;
using namespace lumora::accounting;
using namespace lumora::documents;
using lumora::testing::MatchMode;
using lumora::testing::ScriptedResponder;
using ui::Answer;
using core::kAuditedNotDeletable;

namespace {

// The same words are expected from the engine and from the dialog, so they are kept in one place.
const QString kUnbalanced = QStringLiteral("借方和贷方金额合计不相等！");

class VoucherFormTest : public lumora::testing::DocumentTest
{
protected:
    void SetUp() override
    {
        DocumentTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        RegisterVoucherForm();
        // The tests count on the success messages, which this setting turns on.
        core::Settings().ShowSuccessPrompt = true;
        // 1131 is the one account that asks for a partner. The last entry has the path "5101,01"
        // as its id but the short code "01", so tests can tell a lookup by code from one by id.
        const struct
        {
            const char *id, *code, *name, *fullName;
            int level;
            const char *partner;
        } accounts[] = {{"1001", "1001", "现金", "现金", 0, "F"},
                        {"1131", "1131", "应收账款", "应收账款", 0, "T"},
                        {"5101", "5101", "主营业务收入", "主营业务收入", 0, "F"},
                        {"5101,01", "01", "商品销售收入", "主营业务收入 - 商品销售收入", 1, "F"}};
        for (const auto &a : accounts) {
            // Removes an account of the same id first, so that these names and flags hold whatever
            // the base fixture has put there.
            main().execute(QStringLiteral("delete from BM_KM where ID=?"), {QLatin1String(a.id)});
            insert(QStringLiteral("BM_KM"), {{"ID", a.id}, {"BM", a.code}, {"MC", QString::fromUtf8(a.name)},
                                             {"QC", QString::fromUtf8(a.fullName)}, {"CC", a.level}, {"QY_FLAG", "T"},
                                             {"FZ_DW", a.partner}, {"FZ_BM", "F"}, {"FZ_YG", "F"}});
        }
    }

    void TearDown() override
    {
        // The opener test leaves its form in the shared instance. It has to go before the base
        // fixture takes down what the form works on; deleting a null pointer does nothing when no
        // test made one.
        delete core::FormInstance<TFormZW_Jzpz>().data();
        DocumentTest::TearDown();
    }

    static void open(TFormZW_Jzpz &form, const QString &number)
    {
        form.Edit_ID->clear();
        form.Edit_ID->setText(number);
        // Calls the handler that leaving the field would call. A stored number is loaded, and an
        // unknown one starts a new voucher if the operator may add.
        form.Edit_IDExit();
    }

    // A line typed as the operator does: account, summary, one amount.
    static void line(TFormZW_Jzpz &form, const QString &account, const QString &summary, double debit, double credit)
    {
        form.SQL_MX.Append();
        // Empty texts and zero amounts are not typed at all, so the field keeps what the new line
        // gave it. For the summary that is the previous line's text.
        if (!account.isEmpty())
            type(form.SQL_MX, "KMBM", account);
        if (!summary.isEmpty())
            type(form.SQL_MX, "ZY", summary);
        if (debit != 0)
            type(form.SQL_MX, "JFJE", QString::number(debit, 'f', 2));
        if (credit != 0)
            type(form.SQL_MX, "DFJE", QString::number(credit, 'f', 2));
        form.SQL_MX.Post();
    }

    // A stored voucher, written as another maker or a test writes it.
    void storedVoucher(const QString &id, const QString &origin, const QString &audited, const QDate &date,
                       const QList<std::pair<double, double>> &amounts, const QString &pzh = {})
    {
        insert(QStringLiteral("JZPZ_ZB"), {{"ID", id}, {"RQ", QDateTime(date, QTime(0, 0))}, {"PZZ", "记帐"},
                                           {"FJS", 1}, {"ZDR", "管理员"}, {"SH", audited}, {"DJLX", origin},
                                           {"PZH", pzh}});
        // Lines are numbered from 1, and each of them uses account 1001. Both amounts are stored
        // as given, including zeros, and nothing checks that they balance, so a test can store a
        // one-sided voucher.
        int xh = 0;
        for (const auto &[debit, credit] : amounts)
            insert(QStringLiteral("JZPZ_MX"), {{"ID", id}, {"XH", ++xh}, {"ZY", "收货款"}, {"KM1BM", "1001"},
                                               {"KMBM", "1001"}, {"KMQC", "现金"}, {"JFJE", debit}, {"DFJE", credit}});
    }

    QString text(const QString &sql, const QVariantList &params = {})
    {
        return db::convert::toText(main().scalar(sql, params));
    }
    int count(const QString &sql, const QVariantList &params = {}) { return main().scalar(sql, params).toInt(); }
};

// Follows the account fields through four entries on the same line. Choosing a partner joins the
// codes, 1131 and G01 giving 1131G01, while the first-level account stays 1131. Each later entry
// must also clear or replace what the earlier one left in the other fields.
TEST_P(VoucherFormTest, APartnerItemPostsToTheAccountFollowedByThePartnerAndItsCancelToThePlainAccount)
{
    // Declared before the form, so it is destroyed after it and can still answer while the form
    // goes away.
    ScriptedResponder responder;
    TFormZW_Jzpz form;
    open(form, QStringLiteral("P1"));
    ASSERT_TRUE(form.HeaderOpen());
    EXPECT_EQ(FieldText(form.SQL_ZB, "PZZ"), QStringLiteral("记帐"));
    EXPECT_EQ(FieldText(form.SQL_ZB, "DJLX"), QStringLiteral("SG"));

    // Registered before the account is typed, because the picker opens and closes within that
    // call.
    responder.expectDialog(QStringLiteral("TFormChoiceFzhs"), [](QDialog &d) {
        auto &picker = static_cast<core::TFormChoiceFzhs &>(d);
        picker.CodeEdit()->setText(QStringLiteral("G01"));
        picker.Edit_BMExit();
        picker.btOKClick();
        return d.result();
    });
    form.SQL_MX.Append();
    type(form.SQL_MX, "KMBM", QStringLiteral("1131"));
    // A reference to the live dataset, so the checks below see each new value without being
    // fetched again.
    const db::Dataset &mx = form.SQL_MX;
    EXPECT_EQ(FieldText(mx, "KMBM"), QStringLiteral("1131G01"));
    EXPECT_EQ(FieldText(mx, "KM1BM"), QStringLiteral("1131"));
    EXPECT_EQ(FieldText(mx, "KM2BM"), QStringLiteral("1131G01"));
    EXPECT_EQ(FieldText(mx, "KMQC"), QStringLiteral("应收账款 - 康宁医药(G01)"));
    EXPECT_EQ(FieldText(mx, "DWBM"), QStringLiteral("G01"));

    // Cancelling the item posts to the account itself.
    responder.expectDialog(QStringLiteral("TFormChoiceFzhs"), [](QDialog &) { return int(QDialog::Rejected); });
    // The line still holds the partner from the first entry. Cancelling must empty the
    // second-level code and the partner, not just shorten the account.
    type(form.SQL_MX, "KMBM", QStringLiteral("1131"));
    EXPECT_EQ(FieldText(mx, "KMBM"), QStringLiteral("1131"));
    EXPECT_EQ(FieldText(mx, "KM2BM"), QString());
    EXPECT_EQ(FieldText(mx, "KMQC"), QStringLiteral("应收账款"));
    EXPECT_EQ(FieldText(mx, "DWBM"), QString());

    // A code no account has opens the account picker; cancelling it changes nothing.
    responder.expectDialog(QStringLiteral("TFormChoiceKM"), [](QDialog &) { return int(QDialog::Rejected); });
    // The line keeps 1131 and does not take 9999, so a code without an account is not stored in
    // it.
    type(form.SQL_MX, "KMBM", QStringLiteral("9999"));
    EXPECT_EQ(FieldText(mx, "KMBM"), QStringLiteral("1131"));

    // A second-level account typed by its own code.
    type(form.SQL_MX, "KMBM", QStringLiteral("01"));
    EXPECT_EQ(FieldText(mx, "KMBM"), QStringLiteral("01"));
    EXPECT_EQ(FieldText(mx, "KM1BM"), QStringLiteral("5101"));
    EXPECT_EQ(FieldText(mx, "KM2BM"), QStringLiteral("01"));
    EXPECT_EQ(FieldText(mx, "KMQC"), QStringLiteral("主营业务收入 - 商品销售收入"));
}

TEST_P(VoucherFormTest, TheSaveRefusesWhatDoesNotBalanceOrIsNotFilledAndStoresNothing)
{
    // Each case breaks one rule of the save and names the message expected for it. The first
    // differs by 0.01, so the totals have to agree to the cent. In the last, the single line has
    // an amount but no account, which leaves the voucher with no lines at all.
    const struct
    {
        const char *name;
        QList<std::tuple<const char *, const char *, double, double>> lines;
        const char *refusal;
    } cases[] = {
        {"a cent apart", {{"1001", "收货款", 100.00, 0}, {"5101", "收货款", 0, 99.99}}, "借方和贷方金额合计不相等！"},
        // Account, but neither amount nor summary: the summary's test is the last one.
        {"nothing but the account", {{"1001", "", 0, 0}}, "当前行[摘要]还没有填写呢！"},
        {"both sides", {{"1001", "收货款", 5, 5}}, "当前行的借方和贷方金额同时不为零是错误的！"},
        {"no amount", {{"1001", "收货款", 0, 0}}, "当前行的借方或贷方金额还没有填写呢！"},
        {"no account anywhere", {{"", "收货款", 5, 0}}, "还没有填写记帐凭证明细呢！"},
    };
    for (const auto &c : cases) {
        ScriptedResponder responder;
        // A new form for each case, so that lines refused in one do not carry over into the next.
        TFormZW_Jzpz form;
        open(form, QStringLiteral("S1"));
        for (const auto &[account, summary, debit, credit] : c.lines)
            line(form, QLatin1String(account), QString::fromUtf8(summary), debit, credit);
        responder.expectMessage(QString::fromUtf8(c.refusal), Answer::Ok);
        form.tbSaveClick();
        // Counts the whole table and not just S1, so a voucher stored under another number would
        // show up too.
        EXPECT_EQ(count(QStringLiteral("select count(*) from JZPZ_ZB")), 0) << c.name;
        EXPECT_EQ(count(QStringLiteral("select count(*) from JZPZ_MX")), 0) << c.name;
    }

    // Negative amounts pass on either side, a line without an account is dropped, and the lines
    // are numbered by their position.
    ScriptedResponder responder;
    TFormZW_Jzpz form;
    open(form, QStringLiteral("S2"));
    line(form, QStringLiteral("1001"), QStringLiteral("冲销"), -30, 0);
    line(form, QString(), QStringLiteral("冲销"), 7, 0);
    line(form, QStringLiteral("5101"), QStringLiteral("冲销"), 0, -30);
    responder.expectMessage(QStringLiteral("保存成功！"), Answer::Ok);
    form.tbSaveClick();
    // Of the three lines typed, the middle one has no account. The last line must then be stored
    // as number 2 without a gap, and the 7 must not upset the balance of -30 against -30.
    EXPECT_EQ(text(QStringLiteral("select KMBM from JZPZ_MX where ID='S2' and XH=2")), QStringLiteral("5101"));
    EXPECT_EQ(count(QStringLiteral("select count(*) from JZPZ_MX where ID='S2'")), 2);
    EXPECT_EQ(text(QStringLiteral("select DJLX from JZPZ_ZB where ID='S2'")), QStringLiteral("SG"));
}

// Uses a trigger that refuses account 5101, so the header and the first line are accepted before
// the write fails. That proves the save is one transaction. The second half skips the form to show
// that the engine checks the balance itself.
TEST_P(VoucherFormTest, AFailedWriteStoresNoPartOfTheVoucherAndAnAuditOfUnbalancedLinesIsRolledBack)
{
    // The database refuses the second line, after the header was written.
    if (main().engine() == db::Engine::SQLite) {
        main().execute(QStringLiteral("create trigger refuse_line before insert on JZPZ_MX when NEW.KMBM='5101' "
                                      "begin select raise(abort, 'write refused'); end"));
    } else {
        // PostgreSQL needs a function behind the trigger, while SQLite takes the body inline. Both
        // refuse the same account.
        main().execute(QStringLiteral("create function refuse_line() returns trigger language plpgsql as $$ "
                                      "begin if new.KMBM = '5101' then raise exception 'write refused'; end if; "
                                      "return new; end $$"));
        main().execute(QStringLiteral("create trigger refuse_line before insert on JZPZ_MX for each row "
                                      "execute function refuse_line()"));
    }
    {
        ScriptedResponder responder;
        TFormZW_Jzpz form;
        open(form, QStringLiteral("F1"));
        line(form, QStringLiteral("1001"), QStringLiteral("收货款"), 10, 0);
        line(form, QStringLiteral("5101"), QStringLiteral("收货款"), 0, 10);
        // Matched by part of the text, because the message may carry more than these words.
        responder.expectMessage(QStringLiteral("保存失败！"), Answer::Ok, MatchMode::Contains);
        form.tbSaveClick();
        EXPECT_EQ(count(QStringLiteral("select count(*) from JZPZ_ZB where ID='F1'")), 0);
        EXPECT_EQ(count(QStringLiteral("select count(*) from JZPZ_MX where ID='F1'")), 0);
        // The operator can correct the cause and save again without typing the lines a second
        // time.
        EXPECT_EQ(form.SQL_MX.RecordCount(), 2) << "the lines stay in the form";
    }

    // Lines another program left one-sided are not audited, even past the form's own save.
    storedVoucher(QStringLiteral("F2"), QStringLiteral("SG"), QStringLiteral("F"), QDate(2026, 12, 21), {{80, 0}});
    DocumentEngine engine(VoucherKind(), main());
    ASSERT_TRUE(engine.open(QStringLiteral("F2")));
    const Outcome posted = engine.post(AuditDirection::Audit, PostingInput::fromSession());
    EXPECT_EQ(posted.text, kUnbalanced);
    // The audit must leave neither the flag nor the auditor's name behind.
    EXPECT_EQ(text(QStringLiteral("select SH from JZPZ_ZB where ID='F2'")), QStringLiteral("F"));
    EXPECT_EQ(text(QStringLiteral("select SHR from JZPZ_ZB where ID='F2'")), QString());
}

TEST_P(VoucherFormTest, AutomaticBalancingFillsTheFirstEmptyLineOrANewOneWithTheLastSummary)
{
    ScriptedResponder responder;
    TFormZW_Jzpz form;
    open(form, QStringLiteral("B1"));
    line(form, QStringLiteral("1001"), QStringLiteral("收货款"), 150, 0);
    line(form, QStringLiteral("5101"), QString(), 0, 100);
    EXPECT_EQ(FieldText(form.SQL_MX, "ZY"), QStringLiteral("收货款")) << "a new line takes the last summary";
    // Debits of 150 against credits of 100 leave 50 open. No line is empty, so a third one is
    // added with 50 on the credit side.
    form.btBalanceClick();
    ASSERT_EQ(form.SQL_MX.RecordCount(), 3);
    EXPECT_DOUBLE_EQ(FieldNumber(form.SQL_MX, "DFJE"), 50);
    EXPECT_EQ(FieldText(form.SQL_MX, "ZY"), QStringLiteral("收货款"));

    // A line without amounts is filled in place, on the debit side when credits are more.
    open(form, QStringLiteral("B2"));
    line(form, QStringLiteral("1001"), QStringLiteral("付货款"), 0, 80);
    line(form, QStringLiteral("5101"), QStringLiteral("付货款"), 0, 0);
    line(form, QStringLiteral("5101"), QStringLiteral("付货款"), 0, 0);
    form.btBalanceClick();
    ASSERT_EQ(form.SQL_MX.RecordCount(), 3);
    EXPECT_EQ(form.SQL_MX.RecNo(), 2);
    EXPECT_DOUBLE_EQ(FieldNumber(form.SQL_MX, "JFJE"), 80);
    EXPECT_DOUBLE_EQ(form.DebitTotal(), form.CreditTotal());
}

// Walks one voucher through its whole life on a single form, so the buttons and the stored row are
// checked after each change of state.
TEST_P(VoucherFormTest, AHandVoucherIsSavedAuditedCancelledAndDeleted)
{
    ScriptedResponder responder;
    TFormZW_Jzpz form;
    open(form, QStringLiteral("L1"));
    line(form, QStringLiteral("1001"), QStringLiteral("收货款"), 120.5, 0);
    line(form, QStringLiteral("5101"), QStringLiteral("收货款"), 0, 120.5);
    responder.expectMessage(QStringLiteral("审核通过成功！"), Answer::Ok);
    // Nothing was saved before this click, so the audit has to store the voucher as well. Just the
    // audit's own message is expected.
    form.btOKClick();
    EXPECT_EQ(text(QStringLiteral("select SH from JZPZ_ZB where ID='L1'")), QStringLiteral("T"));
    EXPECT_EQ(text(QStringLiteral("select SHR from JZPZ_ZB where ID='L1'")), QStringLiteral("管理员"));
    // An audited voucher can be cancelled but not audited again, and its voucher word is locked.
    EXPECT_FALSE(form.btOK->isEnabled());
    EXPECT_TRUE(form.btNotOK->isEnabled());
    EXPECT_FALSE(form.DBComboBox_PZZ->isEnabled());

    // While it is audited the delete is refused outright; the question comes once the audit has
    // been cancelled.
    responder.expectMessage(kAuditedNotDeletable, Answer::Ok);
    form.tbDeleteClick();
    responder.expectMessage(QStringLiteral("取消审核成功！"), Answer::Ok);
    form.btNotOKClick();
    EXPECT_EQ(text(QStringLiteral("select SH from JZPZ_ZB where ID='L1'")), QStringLiteral("F"));

    // The two messages are queued in the order they appear: first the question, then the result.
    responder.expectMessage(QStringLiteral("您确信要删除该单吗?"), Answer::Yes);
    responder.expectMessage(QStringLiteral("删除成功！"), Answer::Ok);
    form.tbDeleteClick();
    EXPECT_FALSE(form.HeaderOpen());
    EXPECT_EQ(count(QStringLiteral("select count(*) from JZPZ_ZB where ID='L1'")), 0);
    EXPECT_EQ(count(QStringLiteral("select count(*) from JZPZ_MX where ID='L1'")), 0);
}

// The origin XSD instead of SG marks a voucher that was not entered by hand. Such a voucher can be
// looked at, but not changed, cancelled or deleted here.
TEST_P(VoucherFormTest, AVoucherAnotherMakerWroteIsReadOnlyAndKeepsItsAudit)
{
    storedVoucher(QStringLiteral("2612210000900001-1"), QStringLiteral("XSD"), QStringLiteral("T"), QDate(2026, 12, 21),
                  {{10, 0}, {0, 10}}, QStringLiteral("2612210000900001"));
    ScriptedResponder responder;
    TFormZW_Jzpz form;
    open(form, QStringLiteral("2612210000900001-1"));
    ASSERT_TRUE(form.Audited());
    EXPECT_FALSE(form.btOK->isEnabled());
    EXPECT_TRUE(form.DBGridEh1->columnByField(QStringLiteral("JFJE"))->isReadOnly());
    // The cancel button stays usable and the refusal comes as a message, which gives the operator
    // the reason.
    responder.expectMessage(kMadeElsewhereRefusal, Answer::Ok);
    form.btNotOKClick();
    responder.expectMessage(kAuditedNotDeletable, Answer::Ok);
    form.tbDeleteClick();
    EXPECT_EQ(text(QStringLiteral("select SH from JZPZ_ZB where ID='2612210000900001-1'")), QStringLiteral("T"));

    // Not even through the engine alone.
    DocumentEngine engine(VoucherKind(), main());
    ASSERT_TRUE(engine.open(QStringLiteral("2612210000900001-1")));
    // The rule must hold in the engine too, since a caller without the form would otherwise get
    // around the message.
    EXPECT_EQ(engine.cancel(PostingInput::fromSession()).text, kMadeElsewhereRefusal);
}

TEST_P(VoucherFormTest, DeleteNeedsTheRightAndFindsTheVoucherAsStored)
{
    storedVoucher(QStringLiteral("D1"), QStringLiteral("SG"), QStringLiteral("F"), QDate(2026, 12, 21), {{10, 0}, {0, 10}});
    // storedVoucher() writes this name as the maker, so D1 counts as the operator's own voucher.
    loginAs(QStringLiteral("0002"), QStringLiteral("li"), QStringLiteral("管理员"), QStringLiteral("li"));
    // The rights are a list of quoted codes. JZPZ3 is left out here and added further down, which
    // is what turns the refusal for a missing right into the next check.
    core::Session().DocRights = QStringLiteral("'JZPZ1','JZPZ2','JZPZ6','JZPZ7'");
    {
        ScriptedResponder responder;
        TFormZW_Jzpz form;
        open(form, QStringLiteral("D1"));
        ASSERT_TRUE(form.HeaderOpen());
        responder.expectMessage(QStringLiteral("对不起，您没有该单据的[删除权]！"), Answer::Ok, MatchMode::Contains);
        form.tbDeleteClick();
        EXPECT_EQ(count(QStringLiteral("select count(*) from JZPZ_ZB where ID='D1'")), 1);
    }

    // Audited on another computer after it was opened here: nothing goes.
    core::Session().DocRights += QStringLiteral(",'JZPZ3'");
    ScriptedResponder responder;
    TFormZW_Jzpz form;
    open(form, QStringLiteral("D1"));
    // Changed through a second connection, so the form still shows the voucher as not audited. The
    // delete has to compare with the stored row to notice it.
    conn().execute(QStringLiteral("update JZPZ_ZB set SH='T' where ID='D1'"));
    responder.expectMessage(kStateChangedMessage, Answer::Ok);
    form.tbDeleteClick();
    // Both detail lines must still be there: a delete that took the lines before checking the
    // header would fail here.
    EXPECT_EQ(count(QStringLiteral("select count(*) from JZPZ_MX where ID='D1'")), 2);
}

TEST_P(VoucherFormTest, AVoucherOfAClosedPeriodIsNeitherSavedNorAuditedCancelledOrDeleted)
{
    // Makes December 2026 the current period, so 2026-11-30 lies in a closed one and 2026-12-01 in
    // an open one.
    main().execute(QStringLiteral("update GG_XTBL set QYBJ='T',QYND=2026,DQYF=12"));
    const QString closed = QStringLiteral("凭证日期[2026-11-30]所在会计期间已结账，不能修改！");
    storedVoucher(QStringLiteral("C1"), QStringLiteral("SG"), QStringLiteral("F"), QDate(2026, 11, 30), {{10, 0}, {0, 10}});
    // One voucher not yet audited and one audited, because saving and deleting need the first
    // state and cancelling needs the second.
    storedVoucher(QStringLiteral("C2"), QStringLiteral("SG"), QStringLiteral("T"), QDate(2026, 11, 30), {{10, 0}, {0, 10}});
    ScriptedResponder responder;
    TFormZW_Jzpz form;
    open(form, QStringLiteral("C1"));
    responder.expectMessage(closed, Answer::Ok);
    form.btOKClick();
    responder.expectMessage(closed, Answer::Ok);
    form.tbDeleteClick();
    open(form, QStringLiteral("C2"));
    responder.expectMessage(closed, Answer::Ok);
    form.btNotOKClick();
    EXPECT_EQ(text(QStringLiteral("select SH from JZPZ_ZB where ID='C1'")), QStringLiteral("F"));
    EXPECT_EQ(text(QStringLiteral("select SH from JZPZ_ZB where ID='C2'")), QStringLiteral("T"));
    // Two vouchers with two lines each, so 4 means that no line was lost in the refused actions.
    EXPECT_EQ(count(QStringLiteral("select count(*) from JZPZ_MX where ID in ('C1','C2')")), 4);

    // A new one dated there is not stored; in the current period it is.
    open(form, QStringLiteral("C3"));
    form.DateTimePicker_RQ->setDate(QDate(2026, 11, 30));
    line(form, QStringLiteral("1001"), QStringLiteral("收货款"), 10, 0);
    line(form, QStringLiteral("5101"), QStringLiteral("收货款"), 0, 10);
    responder.expectMessage(closed, Answer::Ok);
    form.tbSaveClick();
    EXPECT_EQ(count(QStringLiteral("select count(*) from JZPZ_ZB where ID='C3'")), 0);
    // Only the date changes. The same form and lines are then accepted, which shows that the
    // refusal came from the period and left the entry intact.
    form.DateTimePicker_RQ->setDate(QDate(2026, 12, 1));
    responder.expectMessage(QStringLiteral("保存成功！"), Answer::Ok);
    form.tbSaveClick();
    EXPECT_EQ(count(QStringLiteral("select count(*) from JZPZ_ZB where ID='C3'")), 1);
}

// The same number is typed twice under different rights. Without the add right the form stays
// closed and the number box is emptied; with it a new voucher opens with the operator as its
// maker.
TEST_P(VoucherFormTest, ATypedNumberNotStoredOpensANewVoucherOnlyWithTheAddRight)
{
    loginAs(QStringLiteral("0002"), QStringLiteral("li"), QStringLiteral("李四"), QStringLiteral("li"));
    core::Session().DocRights = QStringLiteral("'JZPZ1'");
    ScriptedResponder responder;
    TFormZW_Jzpz form;
    responder.expectMessage(QStringLiteral("对不起，您没有该单据的[新增权]！"), Answer::Ok, MatchMode::Contains);
    open(form, QStringLiteral("手工-01"));
    EXPECT_FALSE(form.HeaderOpen());
    EXPECT_EQ(form.Edit_ID->text(), QString());

    // Rights are read when they are needed, so the form already open picks up the change without
    // being created again.
    core::Session().DocRights = QStringLiteral("'JZPZ1','JZPZ2'");
    open(form, QStringLiteral("手工-01"));
    ASSERT_TRUE(form.HeaderOpen());
    EXPECT_TRUE(form.IsNewDocument());
    EXPECT_EQ(FieldText(form.SQL_ZB, "ZDR"), QStringLiteral("李四"));
}

// The template's own summary is stored once with the template and not with its lines, so applying
// it has to copy that text to each line. The test stores one enabled and one disabled template and
// applies the first twice.
TEST_P(VoucherFormTest, ATemplateReplacesTheLinesWithItsOwnAndItsSummary)
{
    insert(QStringLiteral("BM_PZMB"), {{"BM", "01"}, {"MC", "提现"}, {"ZY", "提取现金"}, {"QY_FLAG", "T"}});
    insert(QStringLiteral("BM_PZMB"), {{"BM", "02"}, {"MC", "停用的"}, {"ZY", "不用"}, {"QY_FLAG", "F"}});
    insert(QStringLiteral("JZPZ_MB"), {{"BM", "01"}, {"XH", 1}, {"KM1BM", "1001"}, {"KMBM", "1001"}, {"KMQC", "现金"},
                                       {"JFJE", 500}});
    insert(QStringLiteral("JZPZ_MB"), {{"BM", "01"}, {"XH", 2}, {"KM1BM", "5101"}, {"KM2BM", "01"}, {"KMBM", "01"},
                                       {"KMQC", "主营业务收入 - 商品销售收入"}, {"DFJE", 500}});
    ScriptedResponder responder;
    TFormZW_Jzpz form;
    QTreeWidgetItem *root = form.tv_mb->topLevelItem(0);
    // The templates hang under the first of three top-level entries, so the clicks below go to its
    // child.
    ASSERT_EQ(form.tv_mb->topLevelItemCount(), 3);
    ASSERT_EQ(root->childCount(), 1) << "a template not enabled is not offered";
    EXPECT_EQ(root->child(0)->text(0), QStringLiteral("提现"));

    // No voucher open: a new one is made first.
    responder.expectMessage(QStringLiteral("您确信要使用[提现]模板吗?"), Answer::Yes);
    form.tv_mbClick(root->child(0));
    ASSERT_TRUE(form.HeaderOpen());
    EXPECT_TRUE(form.IsNewDocument());
    EXPECT_EQ(form.SQL_MX.RecordCount(), 2);
    // Lines typed since give way to the template's, once the operator agrees.
    line(form, QStringLiteral("1001"), QStringLiteral("别的"), 1, 0);
    // After No the typed line has to survive, which makes three lines with the two from the
    // template.
    responder.expectMessage(QStringLiteral("您确信要使用[提现]模板吗?"), Answer::No);
    form.tv_mbClick(root->child(0));
    EXPECT_EQ(form.SQL_MX.RecordCount(), 3);
    responder.expectMessage(QStringLiteral("您确信要使用[提现]模板吗?"), Answer::Yes);
    form.tv_mbClick(root->child(0));
    ASSERT_EQ(form.SQL_MX.RecordCount(), 2);
    // Looks at the second line, the one with a second-level account, to see that its codes arrive
    // as well as its amount.
    form.SQL_MX.Last();
    EXPECT_EQ(FieldText(form.SQL_MX, "ZY"), QStringLiteral("提取现金"));
    EXPECT_EQ(FieldText(form.SQL_MX, "KM2BM"), QStringLiteral("01"));
    EXPECT_DOUBLE_EQ(FieldNumber(form.SQL_MX, "DFJE"), 500);
    // The typed debit of 1 is gone: the total is 500 and not 501.
    EXPECT_DOUBLE_EQ(form.DebitTotal(), 500);
    responder.expectMessage(QStringLiteral("保存成功！"), Answer::Ok);
    form.tbSaveClick();
    // Searched by the template's summary, so 2 proves that both lines were saved with it.
    EXPECT_EQ(count(QStringLiteral("select count(*) from JZPZ_MX where ZY=?"), {QStringLiteral("提取现金")}), 2);
}

// N2 lies between the other two but belongs to another maker. Stepping back from N3 must therefore
// land on N1, and stepping forward must return to N3.
TEST_P(VoucherFormTest, PreviousAndNextStepOverTheOperatorsOwnVouchersUnlessAllMaySeeAll)
{
    storedVoucher(QStringLiteral("N1"), QStringLiteral("SG"), QStringLiteral("F"), QDate(2026, 12, 21), {{1, 0}, {0, 1}});
    storedVoucher(QStringLiteral("N2"), QStringLiteral("SG"), QStringLiteral("F"), QDate(2026, 12, 21), {{1, 0}, {0, 1}});
    storedVoucher(QStringLiteral("N3"), QStringLiteral("SG"), QStringLiteral("F"), QDate(2026, 12, 21), {{1, 0}, {0, 1}});
    main().execute(QStringLiteral("update JZPZ_ZB set ZDR='王五' where ID='N2'"));
    // The login name equals the maker of N1 and N3, and it is the name that decides which vouchers
    // are the operator's own.
    loginAs(QStringLiteral("0002"), QStringLiteral("li"), QStringLiteral("管理员"), QStringLiteral("li"));
    core::Session().DocRights = QStringLiteral("'JZPZ1','JZPZ2'");
    ScriptedResponder responder;
    TFormZW_Jzpz form;
    open(form, QStringLiteral("N3"));
    form.btPriorClick();
    EXPECT_EQ(form.Engine().number(), QStringLiteral("N1")) << "another maker's voucher is passed over";
    form.btNextClick();
    EXPECT_EQ(form.Engine().number(), QStringLiteral("N3"));
}

TEST_P(VoucherFormTest, TheOpenerShowsTheEntryFormOnTheNumber)
{
    storedVoucher(QStringLiteral("O1"), QStringLiteral("SG"), QStringLiteral("F"), QDate(2026, 12, 21), {{10, 0}, {0, 10}});
    ScriptedResponder responder;
    // The opener is given a table name and a number, and the form it shows is the shared instance
    // fetched on the next line. TearDown deletes it.
    admin::OpenDocumentForm(nullptr, QStringLiteral("JZPZ_ZB"), QStringLiteral("O1"));
    TFormZW_Jzpz *form = core::FormInstance<TFormZW_Jzpz>().data();
    ASSERT_TRUE(form);
    ASSERT_TRUE(form->HeaderOpen());
    EXPECT_EQ(form->Engine().number(), QStringLiteral("O1"));
    EXPECT_EQ(form->SQL_MX.RecordCount(), 2);
}

// The dialog runs on the same engine and balancing as the form but has no template tree and uses
// some messages of its own. The stored voucher has a lone debit of 80, so the first audit must
// fail.
TEST_P(VoucherFormTest, TheDialogCompletesAndAuditsAVoucherAnotherWindowWrote)
{
    storedVoucher(QStringLiteral("A1"), QStringLiteral("SG"), QStringLiteral("F"), QDate(2026, 12, 21), {{80, 0}});
    ScriptedResponder responder;
    std::unique_ptr<TFormZW_JzpzShow> dialog = TFormZW_JzpzShow::CreateForVoucher(nullptr, QStringLiteral("A1"));
    ASSERT_TRUE(dialog->HeaderOpen());
    EXPECT_EQ(dialog->tv_mb, nullptr);
    responder.expectMessage(kUnbalanced, Answer::Ok);
    dialog->btOKClick();
    EXPECT_EQ(text(QStringLiteral("select SH from JZPZ_ZB where ID='A1'")), QStringLiteral("F"));
    // Adds a line with a credit of 80 and leaves it as the current record. It has no account yet,
    // so one is typed into it before the line is posted.
    dialog->btBalanceClick();
    type(dialog->SQL_MX, "KMBM", QStringLiteral("5101"));
    type(dialog->SQL_MX, "ZY", QStringLiteral("收货款"));
    dialog->SQL_MX.Post();
    responder.expectMessage(QStringLiteral("审核通过成功！"), Answer::Ok);
    dialog->btOKClick();
    EXPECT_EQ(text(QStringLiteral("select SH from JZPZ_ZB where ID='A1'")), QStringLiteral("T"));
    // The balancing line was never saved by itself, so 2 shows that the audit stored it.
    EXPECT_EQ(count(QStringLiteral("select count(*) from JZPZ_MX where ID='A1'")), 2);
    responder.expectMessage(QStringLiteral("该记帐凭证已审核通过，不能删除！"), Answer::Ok);
    dialog->tbDeleteClick();

    // Its own words for an empty voucher word and for the delete's question.
    storedVoucher(QStringLiteral("A2"), QStringLiteral("SG"), QStringLiteral("F"), QDate(2026, 12, 21), {{5, 0}, {0, 5}});
    // The new dialog is built before the assignment destroys the old one, so for a moment both
    // exist.
    dialog = TFormZW_JzpzShow::CreateForVoucher(nullptr, QStringLiteral("A2"));
    dialog->SQL_ZB.Edit();
    // Set through the field, since the test needs an empty word and a new or stored voucher comes
    // with one.
    dialog->SQL_ZB.FieldByName(QStringLiteral("PZZ")).SetAsString(QString());
    responder.expectMessage(QStringLiteral("还没有填写[凭证字]呢！"), Answer::Ok);
    dialog->tbSaveClick();
    // The answer is No, so the voucher must still be stored afterwards.
    responder.expectMessage(QStringLiteral("您确信要删除该记帐凭证吗?"), Answer::No);
    dialog->tbDeleteClick();
    EXPECT_EQ(count(QStringLiteral("select count(*) from JZPZ_ZB where ID='A2'")), 1);
}

TEST_P(VoucherFormTest, TemplateCodesFollowTheLargestAndADeleteTakesTheLinesAtOnce)
{
    ScriptedResponder responder;
    // Opens a fresh editor on each call, so the next code is worked out from what the table holds
    // now. The added row is cancelled, so asking for a code stores nothing.
    const auto added = [&] {
        TFormZW_JzpzMB editor;
        editor.tbADDClick();
        const QString code = FieldText(editor.SQL_PZMB, "BM");
        editor.SQL_PZMB.Cancel();
        return code;
    };
    EXPECT_EQ(added(), QStringLiteral("01"));
    insert(QStringLiteral("BM_PZMB"), {{"BM", "07"}, {"MC", "七"}, {"QY_FLAG", "T"}});
    // The largest stored code counts and not the number of templates: 07 alone leads to 08 and not
    // to 02.
    EXPECT_EQ(added(), QStringLiteral("08"));
    insert(QStringLiteral("BM_PZMB"), {{"BM", "A1"}, {"MC", "字母"}, {"QY_FLAG", "T"}});
    // A1 sorts after the digits and cannot be counted on from, so the code is left for the
    // operator to fill in.
    EXPECT_EQ(added(), QString());
    main().execute(QStringLiteral("delete from BM_PZMB where BM='A1'"));

    TFormZW_JzpzMB editor;
    ASSERT_TRUE(editor.SQL_PZMB.Locate(QStringLiteral("BM"), {QStringLiteral("07")}));
    editor.SQL_MB.Append();
    // Setting the account code alone has to fill in the full name and the first-level account.
    editor.SQL_MB.FieldByName(QStringLiteral("KMBM")).SetAsString(QStringLiteral("01"));
    EXPECT_EQ(FieldText(editor.SQL_MB, "KMQC"), QStringLiteral("主营业务收入 - 商品销售收入"));
    EXPECT_EQ(FieldText(editor.SQL_MB, "KM1BM"), QStringLiteral("5101"));
    editor.SQL_MB.Post();
    // A second line without an account, which the save has to drop just as the voucher form does.
    editor.SQL_MB.Append();
    editor.SQL_MB.Post();
    responder.expectMessage(QStringLiteral("保存成功！"), Answer::Ok);
    ASSERT_TRUE(editor.tbSaveClick());
    EXPECT_EQ(count(QStringLiteral("select count(*) from JZPZ_MB where BM='07'")), 1) << "the line without an account";

    responder.expectMessage(QStringLiteral("您确信要删除当前行模板吗?"), Answer::Yes);
    // The delete writes to the database at once, both the template and its lines, and does not
    // wait for a save.
    editor.tbDeleteClick();
    EXPECT_EQ(count(QStringLiteral("select count(*) from BM_PZMB where BM='07'")), 0);
    EXPECT_EQ(count(QStringLiteral("select count(*) from JZPZ_MB where BM='07'")), 0);
    responder.expectMessage(QStringLiteral("保存成功！"), Answer::Ok);
    // If the delete were still pending in the datasets, this save would try to repeat it on rows
    // that are gone.
    EXPECT_TRUE(editor.tbSaveClick()) << "nothing of the delete is left for the save";
}

// Three parts on one editor: a save that must put lines under the current template, a save stopped
// by a missing code, and the question on closing.
TEST_P(VoucherFormTest, TheEditorSavesTheCurrentTemplatesLinesKeepsThemShownAndClosesAskingOnlyWhenEdited)
{
    insert(QStringLiteral("BM_PZMB"), {{"BM", "01"}, {"MC", "提现"}, {"QY_FLAG", "T"}});
    insert(QStringLiteral("BM_PZMB"), {{"BM", "02"}, {"MC", "存现"}, {"QY_FLAG", "T"}});
    ScriptedResponder responder;
    TFormZW_JzpzMB editor;
    editor.show();
    // Starting on a template that is not the last would expose a save that writes the lines under
    // the row where its own loop ends.
    ASSERT_EQ(FieldText(editor.SQL_PZMB, "BM"), QStringLiteral("01")) << "a template before the last";
    editor.SQL_MB.Append();
    editor.SQL_MB.FieldByName(QStringLiteral("KMBM")).SetAsString(QStringLiteral("1001"));
    editor.SQL_MB.FieldByName(QStringLiteral("JFJE")).SetAsFloat(5);
    editor.SQL_MB.Post();
    // The account column shows the code; its drop-down offers code and name.
    QAbstractItemModel *grid = editor.DBGridEh2->model();
    EXPECT_EQ(grid->index(0, 0).data().toString(), QStringLiteral("1001"));

    responder.expectMessage(QStringLiteral("保存成功！"), Answer::Ok);
    ASSERT_TRUE(editor.tbSaveClick());
    EXPECT_EQ(count(QStringLiteral("select count(*) from JZPZ_MB where BM='01' and KMBM='1001'")), 1);
    // One line in the whole table, so it was not written a second time under template 02.
    EXPECT_EQ(count(QStringLiteral("select count(*) from JZPZ_MB")), 1);
    EXPECT_EQ(FieldText(editor.SQL_PZMB, "BM"), QStringLiteral("01"));
    EXPECT_EQ(editor.SQL_MB.RecordCount(), 1) << "the saved lines stay shown";

    // A template left without a code stops the save on that template, nothing written.
    editor.tbADDClick();
    editor.SQL_PZMB.FieldByName(QStringLiteral("BM")).SetAsString(QString());
    editor.SQL_PZMB.Post();
    // Moves away from the faulty row on purpose. The save has to find it and move the cursor to
    // row 3 itself.
    editor.SQL_PZMB.First();
    responder.expectMessage(QStringLiteral("当前行[编码]还没有填呢！"), Answer::Ok);
    EXPECT_FALSE(editor.tbSaveClick());
    EXPECT_EQ(editor.SQL_PZMB.RecNo(), 3);
    EXPECT_EQ(count(QStringLiteral("select count(*) from BM_PZMB")), 2);
    // Drops the unfinished template; otherwise it would count as unsaved work in the closing
    // checks below.
    editor.SQL_PZMB.CancelUpdates();

    // Unsaved: asked once; No keeps it open. Saved: closes without a question, from the title bar
    // as from Escape.
    editor.SQL_PZMB.First();
    // Entering edit mode is enough to count as unsaved, even though no value has changed.
    editor.SQL_PZMB.Edit();
    responder.expectMessage(QStringLiteral("数据还没有保存，您确信要退出吗？"), Answer::No);
    editor.close();
    EXPECT_TRUE(editor.isVisible());
    editor.SQL_PZMB.Cancel();
    editor.close();
    EXPECT_FALSE(editor.isVisible());

    TFormZW_JzpzMB again;
    again.show();
    // An untouched editor has to close on Escape with no message queued for it.
    QTest::keyClick(&again, Qt::Key_Escape);
    EXPECT_FALSE(again.isVisible());
}

// A typed zero has to be stored as null, just like a side that was never typed. The first line
// gets "0" as its credit and the second "0.00" as its debit, so both sides and both spellings are
// covered.
TEST_P(VoucherFormTest, TheUnusedSideOfAHandLineIsStoredEmpty)
{
    ScriptedResponder responder;
    TFormZW_Jzpz form;
    open(form, QStringLiteral("N1"));
    line(form, QStringLiteral("1001"), QStringLiteral("收货款"), 80, 0);
    form.SQL_MX.Edit();
    type(form.SQL_MX, "DFJE", QStringLiteral("0"));
    form.SQL_MX.Post();
    line(form, QStringLiteral("5101"), QStringLiteral("收货款"), 0, 0);
    form.SQL_MX.Edit();
    type(form.SQL_MX, "JFJE", QStringLiteral("0.00"));
    form.SQL_MX.Post();
    // The second line holds a typed 0.00, yet it must still count as empty and take the 80 on its
    // credit side.
    form.btBalanceClick();
    responder.expectMessage(QStringLiteral("保存成功！"), Answer::Ok);
    form.tbSaveClick();
    EXPECT_EQ(count(QStringLiteral("select count(*) from JZPZ_MX where ID='N1' and JFJE=80 and DFJE is null")), 1);
    EXPECT_EQ(count(QStringLiteral("select count(*) from JZPZ_MX where ID='N1' and DFJE=80 and JFJE is null")), 1);
}

TEST_P(VoucherFormTest, TheNumberIsCaptionedAsAVoucherNumberAndTheShippedTemplatePrintsTheTotalOnce)
{
    // The operator needs an employee record with the print format chosen, besides the login below.
    insert(QStringLiteral("BM_YG"), {{"BM", "0001"}, {"MC", "李四"}, {"PrintFormatDJ", "1"}, {"QY_FLAG", "T"}});
    loginAs(QStringLiteral("0001"), QStringLiteral("1"), QStringLiteral("李四"), QStringLiteral("lisi"));
    core::Session().DocRights = QStringLiteral("'JZPZ1','JZPZ2','JZPZ5'");
    // The template lies beside the shared data folder, so the path goes up one level first.
    const QString shipped = QFileInfo(lumora::testing::shareDataFolder())
                                .dir()
                                .filePath(QStringLiteral("PrintFormatDJ/记账凭证/记账凭证.frf"));
    ASSERT_TRUE(QFileInfo::exists(shipped));
    // Replaces the print settings with a file in the program folder, so that the entry for JZPZ
    // points to the shipped template.
    core::FormDM->PrintFormatIni = std::make_unique<ini::IniFile>(programFolder() + QStringLiteral("/PrintFormat.ini"));
    core::FormDM->PrintFormatIni->WriteString(QStringLiteral("JZPZ"), QStringLiteral("FileName"), shipped);
    ScriptedResponder responder;
    TFormZW_Jzpz form;
    QStringList captions;
    for (const QLabel *label : form.ToolBar1->findChildren<QLabel *>())
        captions << label->text();
    EXPECT_TRUE(captions.contains(QStringLiteral("凭证编号："))) << captions.join(u' ').toStdString();
    EXPECT_FALSE(captions.contains(QStringLiteral("单号："))) << captions.join(u' ').toStdString();
    // The second bar keeps only the hot keys and the line navigator: no columns, import or reference.
    form.resize(1200, 700);
    // isVisible() is false for any child of a hidden window, so without showing the form the first
    // check would prove nothing and the second would fail.
    form.show();
    QCoreApplication::processEvents();
    for (QToolButton *b : {form.tbSZBL, form.tbImport, form.tbCK})
        EXPECT_FALSE(b->isVisible()) << b->objectName().toStdString();
    for (QToolButton *b : {form.tbSave, form.tbDC, form.tbPrint, form.tbHotKey})
        EXPECT_TRUE(b->isVisible()) << b->objectName().toStdString();

    open(form, QStringLiteral("L9"));
    line(form, QStringLiteral("1001"), QStringLiteral("收货款"), 20, 0);
    line(form, QStringLiteral("5101"), QStringLiteral("收货款"), 0, 20);
    // Lays the pages out in memory, so the printed text can be checked without a printer.
    const report::LaidOutReport laidOut = form.LayOutPrint();
    ASSERT_EQ(laidOut.pages.size(), 1u);
    const QString total = laidOut.pages[0].find(QStringLiteral("DXJE"))->text;
    // The caption must appear once. It would come out twice if both the template and the value
    // supplied it. The amount of 20 is given in words first and ends in figures.
    EXPECT_EQ(total.count(QStringLiteral("合计：")), 1) << total.toStdString();
    EXPECT_TRUE(total.startsWith(QStringLiteral("合计：贰拾元整"))) << total.toStdString();
    EXPECT_TRUE(total.endsWith(QStringLiteral("20.00"))) << total.toStdString();
}

} // namespace

// Stands outside the unnamed namespace that holds the fixture but in the same source file, where
// the fixture can still be named.
LUMORA_INSTANTIATE_ENGINES(VoucherFormTest);
