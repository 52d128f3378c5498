/*
 * Exercises the bulk text message code: finding a mobile number, the partner tree with its page
 * queries, sending, the phrase book and the settings dialog. The fixture seeds one supplier and
 * three members whose phones, spending and level differ, so that a condition can be recognised by
 * the codes it returns. Queries run either through the dialog or straight through list(), and
 * codes() turns the rows into a comparable list. Message boxes are answered by a
 * ScriptedResponder, so an expected message has to be queued before the click that raises it. Sent
 * messages end at a local server, where the tests read the request back.
 */
#include "members/messages/bulk_sms.h"
#include "members/messages/bulk_sms_form.h"
#include "members/messages/sms_journal.h"
#include "members/messages/sms_settings_form.h"
#include "members/messages/tests/sms_fixture.h"

#include "core/text/lunar.h"
#include "platform/ui/data_grid.h"
#include "testing/responder.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSqlQuery>
#include <QTextEdit>
#include <QTreeWidget>

#include <gtest/gtest.h>

using namespace lumora;
using namespace lumora::members;
using namespace lumora::members::testing;
using lumora::testing::MatchMode;
using lumora::testing::ScriptedResponder;
using ui::Answer;

namespace {

// The mobile field wins when it holds a valid mobile; otherwise the first valid one among the
// phones is taken. With "0571-1" as mobile and "88886666|15012345678|13912345678" as phones, the
// landline is passed over and 15012345678 is returned. If neither field has one, the result is
// empty.
TEST(BulkSmsRecipients, TheMobileAmongThePhones)
{
    struct Case
    {
        const char *mobile, *phone, *expected;
    };
    const Case cases[] = {
        {"", "0571-88886666 13912345678", "13912345678"},
        {"13800000000", "13912345678", "13800000000"},
        {"0571-1", "88886666|15012345678|13912345678", "15012345678"},
        {"12912345678", "", ""},
        {"", "", ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(RecipientMobile(u(c.mobile), u(c.phone)), u(c.expected)) << c.phone;
}

class BulkSmsTest : public SmsTest
{
protected:
    void SetUp() override
    {
        SmsTest::SetUp();
        // A skip or fatal failure in the base SetUp only leaves that function, so it has to be
        // checked again here before the seeding touches the database.
        if (IsSkipped() || HasFatalFailure())
            return;
        category(3, "01", u("金卡会员"));
        category(1, "91", u("药厂"));
        insert(QStringLiteral("BM_HYJB"), {{"BM", "01"}, {"MC", u("银卡")}, {"QY_FLAG", "T"}});
        // The phones cover the different sources of a number: H001 has it in SJ, H002 only in DH
        // behind a landline, and H003 has a 129 number that is not accepted as a mobile. Adding
        // all three members therefore yields two numbers.
        partner("G01", 1, "91", "13700000001", "");
        partner("H001", 3, "01", "13912345678", "");
        partner("H002", 3, "01", "", "0571-88886666 13800000002");
        partner("H003", 3, "0101", "12912345678", "");
        // Spending is 500 for H001 and 50 for the other two, so "= 50", "> 100" and "< 100" can be
        // told apart. H001 is also the only one given a level, which the level node relies on.
        main().execute(QStringLiteral("update BM_WLDW set LJXF=?,HYJB=? where BM=?"), {500, u("01"), u("H001")});
        main().execute(QStringLiteral("update BM_WLDW set LJXF=? where BM in (?,?)"), {50, u("H002"), u("H003")});
    }
    void category(int kind, const char *code, const QString &name)
    {
        insert(QStringLiteral("BM_DWLB"), {{"BM", code}, {"MC", name}, {"LX", kind}, {"FL", "*"}, {"QY_FLAG", "T"}});
    }
    void partner(const char *code, int kind, const char *category, const char *mobile, const char *phone)
    {
        // The name is the code itself, so a filter by name can be tested with a code such as H001.
        insert(QStringLiteral("BM_WLDW"), {{"BM", code}, {"MC", QLatin1String(code)}, {"DWLX", kind}, {"LB", category},
                                           {"SJ", mobile}, {"DH", phone}, {"QY_FLAG", "T"}});
    }
    // A null or closed dataset and a missing field all read as an empty list, so a page that was
    // not opened compares equal to one without rows.
    static QStringList codes(db::Dataset *rows, const char *field = "BM")
    {
        QStringList out;
        if (!rows || !rows->Active() || !rows->FindField(QLatin1String(field)))
            return out;
        for (int r = 0; r < rows->RecordCount(); ++r)
            out << rows->ValueAt(r, rows->FieldByName(QLatin1String(field))).toString();
        return out;
    }
    // Runs the page query without a dialog, from the same parts: the node's base condition for the
    // session date, the extra condition rows and an empty typed filter. The card page is
    // identified by card number, the others by partner code.
    QStringList list(const BulkSmsNode &node, const QList<BulkSmsConditionRow> &rows = {}, int days = 0)
    {
        // Default paging has to hold the whole expected result on its first page; the card test
        // reads 44 rows through this helper.
        core::PagingState paging;
        auto page = OpenBulkSmsPage(node, BulkSmsBaseCondition(node, core::Session().CurrentRQ, days),
                                    BulkSmsConditions(rows, node.cardPage()), {}, paging);
        return codes(page.get(), node.cardPage() ? "CARD" : "BM");
    }
    // Kinds count from 1 and tree items from 0, so kind 3 is item 2. This holds only while the top
    // nodes stay in the order of their kinds.
    QTreeWidgetItem *top(TFormSendSMS &w, int kind) { return w.tv1->topLevelItem(kind - 1); }
};

TEST_P(BulkSmsTest, TreeNodesAndRights)
{
    loginAs(u("0001"), u("01"), u("王芳"), u("wf"));
    // The right must be in the session before the dialog is built, because the constructor already
    // chooses a node and loads its rows. The single quotes are part of the value.
    core::Session().OtherRights = QStringLiteral("'HY_SEE'");
    ScriptedResponder r; // nothing may be shown
    TFormSendSMS w(nullptr);
    ASSERT_EQ(w.tv1->topLevelItemCount(), 7);
    EXPECT_EQ(top(w, 6)->text(0), u("会员生日提醒(提前0天)"));
    EXPECT_EQ(top(w, 3)->child(0)->text(0), u("金卡会员"));
    EXPECT_EQ(top(w, 5)->child(0)->text(0), u("银卡"));
    // The first node is chosen on opening: suppliers, which this operator may not see.
    EXPECT_TRUE(codes(w.Rows()).isEmpty());
    w.tv1->setCurrentItem(top(w, 3));
    EXPECT_EQ(codes(w.Rows()), (QStringList{u("H001"), u("H002"), u("H003")}));
    EXPECT_EQ(w.lbTitle->text(), u("<< 当前目录：VIP会员 -> 全部(共3条记录) >>"));
    // A child node narrows the page to its own level, and the title then names parent and child
    // instead of 全部. Only H001 carries level 01, hence one record.
    w.tv1->setCurrentItem(top(w, 5)->child(0));
    EXPECT_EQ(codes(w.Rows()), (QStringList{u("H001")}));
    EXPECT_EQ(w.lbTitle->text(), u("<< 当前目录：会员级别 -> 银卡(共1条记录) >>"));

    // Replacing the right turns the result round: the supplier node now lists G01 and the member
    // node is empty. The rights limit the rows, not the nodes: the first dialog had all seven with
    // the member right alone.
    core::Session().OtherRights = QStringLiteral("'SEE_GHS'");
    TFormSendSMS w2(nullptr);
    EXPECT_EQ(codes(w2.Rows()), (QStringList{u("G01")}));
    w2.tv1->setCurrentItem(top(w2, 3));
    EXPECT_TRUE(codes(w2.Rows()).isEmpty());
}

TEST_P(BulkSmsTest, BirthdaysInEitherCalendar)
{
    const QDate target = core::Session().CurrentRQ.addDays(3);
    // Keeps the last four characters of the lunar text. H002 stores its birthday as a year
    // followed directly by these, without dashes, while the solar birthdays are written with
    // dashes.
    const QString lunar = core::LunarDateText(target).right(4);
    ASSERT_EQ(lunar.size(), 4);
    // The birth year plays no part in the match. 1980 is a leap year, so the text is a real date
    // even when the target falls on 29 February.
    main().execute(QStringLiteral("update BM_WLDW set SR=? where BM=?"), {u("1980-") + target.toString(u("MM-dd")), u("H001")});
    main().execute(QStringLiteral("update BM_WLDW set SR=? where BM=?"), {u("1975") + lunar, u("H002")});
    main().execute(QStringLiteral("update BM_WLDW set SR=? where BM=?"), {u("1980-") + target.addDays(1).toString(u("MM-dd")), u("H003")});
    // With three days' notice both calendars match the target day, while H003, one day later,
    // stays out. With no notice none of them is due.
    EXPECT_EQ(list({6, u("*")}, {}, 3), (QStringList{u("H001"), u("H002")}));
    EXPECT_TRUE(list({6, u("*")}, {}, 0).isEmpty());

    ini().WriteString(QStringLiteral("Public"), QStringLiteral("Birthdy_Alert_Days"), u("3"));
    EXPECT_EQ(BirthdayAlertDays(), 3);
    // A setting that is not a number counts as 0 days; the 3 read before is not kept.
    ini().WriteString(QStringLiteral("Public"), QStringLiteral("Birthdy_Alert_Days"), u("x"));
    EXPECT_EQ(BirthdayAlertDays(), 0);
}

TEST_P(BulkSmsTest, ConditionsAreBoundAndBadValuesLeftOut)
{
    // Each sale links a member through DWBM, and its line shares the sale's ID. H002 bought
    // amoxicillin and H003 a product whose name contains a percent sign, which the wildcard case
    // needs.
    insert(QStringLiteral("XSD_ZB"), {{"ID", "X1"}, {"DWBM", "H002"}});
    insert(QStringLiteral("XSD_MX"), {{"ID", "X1"}, {"XH", 1}, {"YPMC", u("阿莫西林胶囊")}});
    insert(QStringLiteral("XSD_ZB"), {{"ID", "X2"}, {"DWBM", "H003"}});
    insert(QStringLiteral("XSD_MX"), {{"ID", "X2"}, {"XH", 1}, {"YPMC", u("维C 100%")}});
    const BulkSmsNode members{3, u("*")};
    const QString spent = u("累计消费"), bought = u("曾经购买过的药品"), registered = u("登记日期");
    struct Case
    {
        QList<BulkSmsConditionRow> rows;
        QStringList expected;
    };
    // The position of a row decides its comparison: first "=", second ">", third "<". An empty row
    // adds no condition but keeps its place. Values that are no number or no date are dropped, so
    // all members remain. A typed "%" is searched as a character and finds only H003. The last
    // case combines three rows: bought 阿莫, spent more than 10 and less than 60, which leaves H002
    // with 50.
    const Case cases[] = {
        {{{spent, u("50")}}, {u("H002"), u("H003")}},                       // "="
        {{{}, {spent, u("100")}}, {u("H001")}},                             // ">"
        {{{}, {}, {spent, u("100")}}, {u("H002"), u("H003")}},              // "<"
        {{{spent, u("abc")}, {registered, u("2026-13-45")}}, {u("H001"), u("H002"), u("H003")}},
        {{{bought, u("阿莫")}}, {u("H002")}},
        {{{bought, u("%")}}, {u("H003")}},
        {{{bought, u("%' or 1=1 --")}}, {}},
        {{{bought, u("阿莫")}, {spent, u("10")}, {spent, u("60")}}, {u("H002")}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(list(members, c.rows), c.expected) << c.rows.first().value.toStdString();
    // The typed text must reach the query as a parameter, so no part of it may appear in the SQL.
    const core::SqlCondition purchase = BulkSmsConditions({{bought, u("%' or 1=1 --")}}, false);
    EXPECT_FALSE(purchase.sql.contains(u("1=1")));
}

TEST_P(BulkSmsTest, ExpiredCardsPageByCardNumber)
{
    // Cards C001 to C044 expired yesterday and C045 runs out tomorrow, so 44 are due. Padding the
    // number to three digits makes text order equal to number order.
    for (int i = 1; i <= 45; ++i)
        insert(QStringLiteral("HY_CARD"), {{"CARD", QStringLiteral("C%1").arg(i, 3, 10, QLatin1Char('0'))}, {"KHBM", "H001"},
                                           {"YXQZ", QDateTime(core::Session().CurrentRQ.addDays(i == 45 ? 1 : -1), QTime())}});
    const BulkSmsNode cards{7, u("*")};
    core::PagingState paging;
    paging.pageSize = 20;
    paging.pageNo = 3;
    auto page = OpenBulkSmsPage(cards, BulkSmsBaseCondition(cards, core::Session().CurrentRQ, 0), {}, {}, paging);
    // With 20 rows a page, page 3 starts at row 41 and holds the last four cards. The call also
    // fills in the totals: 44 records make 3 pages.
    EXPECT_EQ(codes(page.get(), "CARD"), (QStringList{u("C041"), u("C042"), u("C043"), u("C044")}));
    EXPECT_EQ(paging.recordCount, 44);
    EXPECT_EQ(paging.pageCount, 3);
    EXPECT_EQ(codes(page.get(), "XZ_FLAG"), QStringList(4, u("F")));
    // The typed filter over the join: card and member columns alike.
    paging = {};
    // Paging was reset, or this would ask for page 3 of a five-row result. C045 matches the text
    // C04 too but has not expired, so the base condition still applies beside the filter.
    page = OpenBulkSmsPage(cards, BulkSmsBaseCondition(cards, core::Session().CurrentRQ, 0), {},
                           core::BuildPartnerFilter(u("全部"), u("C04"), QString(), 1), paging);
    EXPECT_EQ(codes(page.get(), "CARD"), (QStringList{u("C040"), u("C041"), u("C042"), u("C043"), u("C044")}));
    page = OpenBulkSmsPage(cards, BulkSmsBaseCondition(cards, core::Session().CurrentRQ, 0), {},
                           core::BuildPartnerFilter(u("名称"), u("H001"), QString(), 1), paging);
    EXPECT_EQ(page->RecordCount(), 44);
    // The purchase condition on the card page names the member's alias.
    insert(QStringLiteral("XSD_ZB"), {{"ID", "X1"}, {"DWBM", "H001"}});
    insert(QStringLiteral("XSD_MX"), {{"ID", "X1"}, {"XH", 1}, {"YPMC", u("阿莫西林胶囊")}});
    EXPECT_EQ(list(cards, {{u("曾经购买过的药品"), u("阿莫")}}).size(), 44);
}

TEST_P(BulkSmsTest, RecipientsAndSending)
{
    account(0);
    // An answer of 1 counts as success, so the send below reports its numbers as sent.
    reply("1");
    ScriptedResponder r;
    TFormSendSMS w(nullptr);
    w.tv1->setCurrentItem(top(w, 3));
    w.btSelectAllClick(true);
    w.btAddPhonesClick();
    w.btAddPhonesClick(); // twice: the numbers twice
    // Adding from the list keeps repeated numbers, whereas btAddClick leaves out one that is
    // already there, without a message. H003 adds nothing because it has no valid mobile.
    EXPECT_EQ(w.Recipients(), (QStringList{u("13912345678"), u("13800000002"), u("13912345678"), u("13800000002")}));
    w.edNumber->setText(u("13912345678"));
    w.btAddClick();
    EXPECT_EQ(w.Recipients().size(), 4);
    w.edNumber->setText(u("15000000000"));
    w.btAddClick();
    EXPECT_EQ(w.gbRecipients->title(), u("接收短信号码(5个)"));

    // The confirmation comes first and the content is checked only after Yes, so both messages are
    // queued for one click.
    r.expectMessage(u("您确信要发送短信吗?"), Answer::Yes);
    r.expectMessage(u("请先填写[发送内容]!"), Answer::Ok);
    w.btSendClick();
    w.mmContent->setPlainText(u("尊敬的会员：新年好【康宁】"));
    r.expectMessage(u("您确信要发送短信吗?"), Answer::No);
    w.btSendClick();
    EXPECT_TRUE(m_server.received.isEmpty());
    r.expectMessage(u("您确信要发送短信吗?"), Answer::Yes);
    r.expectMessage(u("恭喜你第1次成功发送3条短信！"), Answer::Ok);
    w.btSendClick();
    ASSERT_EQ(m_server.received.size(), 1);
    // The five entries are reduced to three distinct numbers in order of first appearance and go
    // out in a single request, joined by commas.
    EXPECT_TRUE(m_server.received.first().path.endsWith("&MOBILE=13912345678,13800000002,15000000000"));
    EXPECT_EQ(CountSmsJob(main(), w.CurrentJob()).sent, 3);
    // All three numbers are recorded as sent for this job, so continuing finds nothing left and
    // makes no new request.
    r.expectMessage(u("没有需要继续发送的短信。"), Answer::Ok);
    w.btContinueClick();

    r.expectMessage(u("保存成功!"), Answer::Ok);
    // A phrase saved from the send window is filed under the category 自定义.
    w.btSavePhraseClick();
    EXPECT_EQ(main().scalar(QStringLiteral("select LB from SMS_ZB where NR=?"), {u("尊敬的会员：新年好【康宁】")}).toString(),
              u("自定义"));
    w.btClearClick();
    r.expectMessage(u("您确信要发送短信吗?"), Answer::Yes);
    r.expectMessage(u("请先填写[接收短信号码]!"), Answer::Ok);
    w.btSendClick();
}

TEST_P(BulkSmsTest, PhraseBook)
{
    // These three values make up the company line that cbCompany appends to a chosen phrase at the
    // end of the test.
    core::Settings().CompanyShortName = u("康宁");
    core::Settings().CompanyAddress = u("解放路1号");
    core::Settings().CompanyPhone = u("88886666");
    main().execute(QStringLiteral("insert into SMS_LB (MC) values (?)"), {u("节日")});
    main().execute(QStringLiteral("insert into SMS_ZB (NR,ZZ,LB) values (?,?,?)"), {u("新年好"), u("王芳"), u("节日")});
    ScriptedResponder r;
    {
        TFormSendSMS_Choice d(nullptr);
        EXPECT_EQ(d.CurrentCategory(), u("节日"));
        ASSERT_EQ(d.Phrases().RecordCount(), 1);
        d.btAddRowClick();
        d.mmPhrase->setPlainText(u("中秋快乐"));
        // One phrase too long for its column: nothing of the save is stored.
        d.btAddRowClick();
        d.mmPhrase->setPlainText(QString(256, QLatin1Char('x')));
        r.expectMessage(u("保存失败！原因："), Answer::Ok, MatchMode::Contains);
        EXPECT_FALSE(d.btSaveClick());
        // The save is all or nothing: 中秋快乐 alone would have fitted, but it is not stored either,
        // and only the seeded phrase is counted.
        EXPECT_EQ(main().scalar(QStringLiteral("select count(*) from SMS_ZB")).toInt(), 1);
        // Removes the overlong row, which is still the current one, so the second save stores
        // 中秋快乐. The author column is filled in by the dialog, not by the test.
        d.btDeleteRowClick();
        r.expectMessage(u("保存成功！"), Answer::Ok);
        EXPECT_TRUE(d.btSaveClick());
        EXPECT_EQ(main().scalar(QStringLiteral("select ZZ from SMS_ZB where NR=?"), {u("中秋快乐")}).toString(), u("管理员"));
        d.edCategory->setText(u("促销"));
        d.btAddCategoryClick();
        ASSERT_EQ(d.tvCategories->topLevelItemCount(), 2);
        d.tvCategories->setCurrentItem(d.tvCategories->topLevelItem(1));
        d.btAddRowClick();
        d.mmPhrase->setPlainText(u("全场八折"));
        // Leaving the category with an unsaved phrase offers the save; closing asks too.
        r.expectMessage(u("数据没有保存，现在保存吗？"), Answer::No);
        // Changing the selection raises the question. No drops the phrase 全场八折, which the count
        // after this block confirms.
        d.tvCategories->setCurrentItem(d.tvCategories->topLevelItem(0));
        d.btAddRowClick();
        // Here No means stay: reject() does not close the dialog and the pending row survives. In
        // the question about changing category, No gave the changes up.
        r.expectMessage(u("数据还没有保存，您确信要退出吗？"), Answer::No);
        d.reject();
        EXPECT_TRUE(d.Phrases().UpdatesPending()) << "No keeps the dialog and its changes";
        d.btDeleteRowClick();
        // Goes back to the seeded phrase, since the chosen text is built from the current row.
        d.Phrases().First();
        d.cbCompany->setChecked(true);
        d.btChooseClick();
        EXPECT_EQ(d.ChosenText(), u("新年好  康宁 地址：解放路1号 电话：88886666。"));
    }
    EXPECT_EQ(main().scalar(QStringLiteral("select count(*) from SMS_ZB where NR=?"), {u("全场八折")}).toInt(), 0);
    {
        TFormSendSMS_Choice d(nullptr);
        r.expectMessage(u("您确信要删除当前类别及其所属的短信吗?"), Answer::Yes);
        // Deleting a category removes its phrases as well. The dialog opens on 节日, so afterwards
        // only 促销 is left.
        d.btDeleteCategoryClick();
        EXPECT_EQ(main().scalar(QStringLiteral("select count(*) from SMS_ZB where LB=?"), {u("节日")}).toInt(), 0);
        EXPECT_EQ(d.tvCategories->topLevelItemCount(), 1);
    }
}

TEST_P(BulkSmsTest, SettingsDialog)
{
    ScriptedResponder r;
    {
        TFormSendSMS_Option d(nullptr);
        EXPECT_EQ(d.RichEdit1->toPlainText(), kDefaultRechargeTemplate);
        EXPECT_EQ(d.RichEdit2->toPlainText(), kDefaultSaleTemplate);
        // QDialog ends both reject() and accept() in done(), which this dialog overrides, so
        // either way of closing writes the settings.
        d.reject(); // closing saves
    }
    EXPECT_EQ(ini().ReadString(kSmsSection, QStringLiteral("Content1")), kDefaultRechargeTemplate);
    // The default of -1 tells a stored 0 from a missing key.
    EXPECT_EQ(ini().ReadInteger(kSmsSection, QStringLiteral("SendWay1"), -1), 0);
    EXPECT_EQ(ini().ReadInteger(kSmsSection, QStringLiteral("SendWay2"), -1), 0);
    {
        TFormSendSMS_Option d(nullptr);
        d.UserIdEdit->setText(u("c1"));
        d.PwdMsk->setText(u("  pw"));
        d.rbProviderType->button(1)->setChecked(true);
        d.rbSendWay2->button(2)->setChecked(true);
        // A template is stored as one line: the outer spaces go and the line break becomes a
        // space, as the check of Content2 shows.
        d.RichEdit2->setPlainText(u("  尊敬的会员：\n您好  "));
        d.RichEdit2->setFocus();
        d.RichEdit1->setPlainText(u("A"));
        // The dialog is never shown, so setFocus() delivers no focus event and the variable goes
        // into RichEdit1, not RichEdit2.
        d.ListBox1DblClick(d.ListBox1->item(0));
        d.accept();
    }
    EXPECT_EQ(ini().ReadString(kSmsSection, QStringLiteral("Content2")), u("尊敬的会员： 您好"));
    // Taking out the A makes the check independent of where in the text the variable was inserted.
    EXPECT_EQ(ini().ReadString(kSmsSection, QStringLiteral("Content1")).remove(QLatin1Char('A')), u("[会员姓名]"));
    EXPECT_EQ(ini().ReadInteger(kSmsSection, QStringLiteral("ProviderType")), 1);
    EXPECT_EQ(ini().ReadInteger(kSmsSection, QStringLiteral("SendWay2")), 2);
    // The file holds the password in sealed form, marked by S1:. Reading it back returns the text
    // with its leading spaces, so unlike the templates it must not be trimmed.
    EXPECT_TRUE(ini().ReadString(kSmsSection, QStringLiteral("Pwd")).startsWith(QLatin1String("S1:")));
    EXPECT_EQ(ReadSmsPassword(), u("  pw"));
    LoadSmsSettings(false);
    // The session keeps the MD5 hex of the password instead of the password itself.
    EXPECT_EQ(SmsSession().Pwd, core::md5Hex(u("  pw")));
    TFormSendSMS_Option d(nullptr);
    EXPECT_EQ(d.PwdMsk->text(), u("  pw"));
    EXPECT_EQ(d.PwdMsk->echoMode(), QLineEdit::Password);
}

LUMORA_INSTANTIATE_ENGINES(BulkSmsTest);

} // namespace
