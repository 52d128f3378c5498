/*
 * Drives the card issue window against a seeded test database. Each test opens TFormHY_Card_Sale
 * for a member code or for "NEW", changes its two datasets, SQL_HY for the member and SQL_CARD for
 * the cards, and calls a button handler directly. Most results are then read back from the tables
 * with plain SQL, so that what the form holds and what has been saved can be told apart. Message
 * boxes are answered by a ScriptedResponder, which has to know the expected message before the
 * call that raises it. Tests that need a card reader configure a fake one before they open the
 * form.
 */
#include "members/cards/card_issue.h"

#include "platform/ini/ini_file.h"
#include "platform/report/report_template.h"
#include "platform/sys/program_folder.h"
#include "testing/account_set.h"
#include "testing/core_fixture.h"
#include "testing/fake_card_readers.h"
#include "testing/grid_entry.h"
#include "testing/responder.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QSqlQuery>
#include <QToolButton>

namespace lumora::members {
namespace {

using ::lumora::testing::ScriptedResponder;

// Takes the literal's bytes as UTF-8. The Chinese texts need this, because QLatin1String would
// turn each byte into a character of its own.
QString u(const char *text) { return QString::fromUtf8(text); }

// Seeds two members, of whom only 010002 has a card, and one card whose holder has no member row.
// The codes and card numbers expected in the tests follow from these rows, so a row added here can
// shift them, for example the next free code 010003.
class CardIssueTest : public coretest::CoreTest
{
protected:
    void SetUp() override
    {
        CoreTest::SetUp();
        // A skip or fatal failure inside the base SetUp returns only from that function, so this
        // one has to stop by itself before it logs in and inserts.
        if (IsSkipped() || HasFatalFailure())
            return;
        loginAsAdmin();
        // Category 01 is the one the new-member test picks. With 010001 and 010002 below it, the
        // next code is 010003.
        insert(QStringLiteral("BM_DWLB"), {{"BM", "01"}, {"MC", u("普通会员")}, {"LX", 3}, {"CC", 1}, {"QY_FLAG", "T"}});
        // Three conditions joined by 、 so that the first test can take out the middle one and see
        // the other two close up.
        member("010001", "张三", u("糖尿病、高血压、心脏病"));
        member("010002", "李四");
        insert(QStringLiteral("HY_CARD"), {{"CARD", "K2"}, {"KHBM", "010002"}, {"STATE", u("在用")}});
        // No member GONE is ever inserted. The form lets K9 be taken over for that reason, while
        // K2, whose holder exists, is refused.
        insert(QStringLiteral("HY_CARD"), {{"CARD", "K9"}, {"KHBM", "GONE"}, {"STATE", u("在用")}});
        // This 30 comes back as ValidDays() and as the number of days between FKRQ and YXQZ on a
        // newly made card.
        core::FormDM->DefaultIni->WriteString(QStringLiteral("HY"), QStringLiteral("YXQX"), QStringLiteral("30"));
    }

    // Gives every member category 01 and DWLX 3, the same DWLX that a member created through the
    // form is expected to be saved with.
    void member(const char *code, const char *name, const QString &history = {})
    {
        insert(QStringLiteral("BM_WLDW"), {{"BM", code}, {"MC", u(name)}, {"DWLX", 3}, {"LB", "01"}, {"QY_FLAG", "T"},
                                           {"JWBS", history}});
    }

    // Asks the table and not the form, so edits still pending in the form do not show. A card that
    // is not there gives "(none)", which cannot be mistaken for a row with an empty holder.
    QString holderOf(const char *card)
    {
        QSqlQuery q = conn().query(QStringLiteral("select KHBM from HY_CARD where CARD=?"), {QLatin1String(card)});
        return q.next() ? q.value(0).toString() : QStringLiteral("(none)");
    }

    // Uses SetText, the path on which a held number is refused at once. A number filled in by
    // tbReadClick is refused only by the save. After a refusal the row is still posted, with the
    // number it had before.
    static void typeCard(TFormHY_Card_Sale &form, const char *number)
    {
        form.SQL_CARD.Edit();
        form.SQL_CARD.FieldByName(QStringLiteral("CARD")).SetText(QLatin1String(number));
        form.SQL_CARD.Post();
    }
};

TEST_P(CardIssueTest, AMemberWithoutCardsGetsOneNumberedWithItsCode)
{
    ScriptedResponder responder;
    auto form = TFormHY_Card_Sale::CreateForMember(nullptr, QStringLiteral("010001"));
    // HY_CARD has no row for this member, so the one found here was made by the form itself.
    ASSERT_EQ(form->SQL_CARD.RecordCount(), 1);
    const db::Dataset &c = form->SQL_CARD;
    EXPECT_EQ(c.FieldByName(QStringLiteral("CARD")).AsString(), QStringLiteral("010001"));
    EXPECT_EQ(c.FieldByName(QStringLiteral("FKRQ")).AsDateTime().date(), core::Session().CurrentRQ);
    EXPECT_EQ(c.FieldByName(QStringLiteral("YXQZ")).AsDateTime().date(), core::Session().CurrentRQ.addDays(30));
    EXPECT_EQ(c.FieldByName(QStringLiteral("STATE")).AsString(), u("在用"));
    EXPECT_FALSE(form->IsNewMember());
    // The history boxes show JWBS; unticking one takes it out.
    QCheckBox *pressure = form->HistoryBoxes.at(1);
    // Box 1 stands for 高血压, the middle entry of the seeded text. Box 3 stands for a condition the
    // member does not have.
    EXPECT_TRUE(pressure->isChecked());
    EXPECT_FALSE(form->HistoryBoxes.at(3)->isChecked());
    pressure->setChecked(false);
    // setChecked() does not emit clicked(), so the handler is called by hand with the box that
    // changed. Taking out the middle entry must also take out one separator, or two would be left
    // side by side.
    form->HistoryBoxClick(pressure);
    EXPECT_EQ(form->SQL_HY.FieldByName(QStringLiteral("JWBS")).AsString(), u("糖尿病、心脏病"));

    // Scripted before the handler runs, because the message box opens inside tbSaveClick and needs
    // its answer ready.
    responder.expectMessage(u("保存成功！"), ui::Answer::Ok);
    form->tbSaveClick();
    EXPECT_EQ(holderOf("010001"), QStringLiteral("010001"));
    // The card row keeps its own copy of the member's name. The test never sets KHMC, so the form
    // must have filled it.
    EXPECT_EQ(conn().scalar(QStringLiteral("select KHMC from HY_CARD where CARD='010001'")).toString(), u("张三"));
    EXPECT_EQ(conn().scalar(QStringLiteral("select JWBS from BM_WLDW where BM='010001'")).toString(), u("糖尿病、心脏病"));
}

// Follows two numbers that are already in HY_CARD. K2 belongs to an existing member and is
// refused. K9 belongs to a missing one and is accepted, yet its old row stays in the table until
// tbSaveClick.
TEST_P(CardIssueTest, AHeldNumberIsRefusedAndADeletedMembersNumberFreedOnlyBySaving)
{
    ScriptedResponder responder;
    auto form = TFormHY_Card_Sale::CreateForMember(nullptr, QStringLiteral("010001"));
    responder.expectMessage(u("该卡号已被[010002-李四]使用!"), ui::Answer::Ok).withCaption(u("提示："));
    typeCard(*form, "K2");
    EXPECT_EQ(form->SQL_CARD.FieldByName(QStringLiteral("CARD")).AsString(), QStringLiteral("010001")) << "kept";

    typeCard(*form, "K9");
    EXPECT_EQ(form->SQL_CARD.FieldByName(QStringLiteral("CARD")).AsString(), QStringLiteral("K9"));
    EXPECT_EQ(holderOf("K9"), QStringLiteral("GONE")) << "nothing is removed before the save";
    responder.expectMessage(u("保存成功！"), ui::Answer::Ok);
    form->tbSaveClick();
    EXPECT_EQ(holderOf("K9"), QStringLiteral("010001"));

    // The member's own number, typed on another row, is held too.
    form->SQL_CARD.Append();
    responder.expectMessage(u("该卡号已被[010001-张三]使用!"), ui::Answer::Ok);
    // Set directly and not through typeCard, which would post the row. The appended row has to
    // stay open so that Cancel can drop it. Here the refusal leaves the field empty, since a new
    // row has no earlier number to keep.
    form->SQL_CARD.FieldByName(QStringLiteral("CARD")).SetText(QStringLiteral("K9"));
    EXPECT_TRUE(form->SQL_CARD.FieldByName(QStringLiteral("CARD")).AsString().isEmpty());
    form->SQL_CARD.Cancel();
    EXPECT_EQ(form->ValidDays(), 30);
    form->reject();
}

// "NEW" serves as the code of both the member and its card until a category is chosen. Posting the
// category replaces it in both datasets, although the test edits only SQL_HY.
TEST_P(CardIssueTest, ANewMemberTakesItsCategorysNextCodeAndACardOfIt)
{
    ScriptedResponder responder;
    auto form = TFormHY_Card_Sale::CreateForMember(nullptr, QStringLiteral("NEW"));
    EXPECT_TRUE(form->IsNewMember());
    EXPECT_EQ(form->SQL_CARD.FieldByName(QStringLiteral("CARD")).AsString(), QStringLiteral("NEW"));
    form->SQL_HY.Edit();
    form->SQL_HY.FieldByName(QStringLiteral("LB")).SetAsString(QStringLiteral("01"));
    form->SQL_HY.Post();
    // The code is the category 01 followed by a four-digit number, one above the seeded 010002.
    EXPECT_EQ(form->SQL_HY.FieldByName(QStringLiteral("BM")).AsString(), QStringLiteral("010003"));
    EXPECT_EQ(form->SQL_CARD.FieldByName(QStringLiteral("CARD")).AsString(), QStringLiteral("010003"));

    // The member's name is still empty, so the save stops at this message and the card is not
    // written either.
    responder.expectMessage(u("当前行的[会员名称]还没有填写呢！"), ui::Answer::Ok);
    form->tbSaveClick();
    EXPECT_EQ(holderOf("010003"), QStringLiteral("(none)"));
    form->SQL_HY.Edit();
    form->SQL_HY.FieldByName(QStringLiteral("MC")).SetAsString(u("王五"));
    form->SQL_HY.Post();
    EXPECT_EQ(form->SQL_HY.FieldByName(QStringLiteral("JP")).AsString(), QStringLiteral("WW"));
    responder.expectMessage(u("保存成功！"), ui::Answer::Ok);
    form->tbSaveClick();
    // The test never assigns DWLX, so the 3 comes from the form.
    EXPECT_EQ(conn().scalar(QStringLiteral("select DWLX from BM_WLDW where BM='010003'")).toInt(), 3);
    EXPECT_EQ(holderOf("010003"), QStringLiteral("010003"));
}

// 读卡 fills the member's name, sex, birthday and address and the current card's number from an ID
// card; a number another member holds is still refused when the save checks it.
TEST_P(CardIssueTest, AnIdCardIsReadIntoTheMemberAndItsCurrentCard)
{
    // Both models run on the same database, so each pass has to undo at its end what it saved.
    for (const char *model : {"DKQ-116D", "DKQ-A16D"}) {
        SCOPED_TRACE(model);
        const QString file = QLatin1String(model) == QLatin1String("DKQ-116D") ? QStringLiteral("DKQ-116D/Syn_IDCardRead")
                                                                               : QStringLiteral("DKQ-A16D/SynIDCardAPI");
        lumora::testing::FakeCardReader reader(QStringLiteral(LUMORA_FAKE_CARD_READERS), QLatin1String(model), file);
        reader.configure(QLatin1String(model));
        reader.holds(lumora::testing::FakeCardReader::idCard(u("张三丰"), u("男"), QStringLiteral("1984.11.23"),
                                                             u("武当山紫霄宫"), QStringLiteral("42030219841123001X")));
        ScriptedResponder responder;
        auto form = TFormHY_Card_Sale::CreateForMember(nullptr, QStringLiteral("010001"));
        // A child widget reports isVisible() only once its window is shown, so show() must come
        // before the check on the button.
        form->show();
        EXPECT_TRUE(form->tbRead->isVisible());
        form->tbReadClick();
        const db::Dataset &m = form->SQL_HY;
        EXPECT_EQ(m.FieldByName(QStringLiteral("MC")).AsString(), u("张三丰"));
        EXPECT_EQ(m.FieldByName(QStringLiteral("XB")).AsString(), u("男"));
        // The birthday comes off the card with dots between its parts and is kept with dashes,
        // both in the dataset and in the table.
        EXPECT_EQ(m.FieldByName(QStringLiteral("SR")).AsString(), QStringLiteral("1984-11-23"));
        EXPECT_EQ(m.FieldByName(QStringLiteral("DZ")).AsString(), u("武当山紫霄宫"));
        EXPECT_TRUE(m.FieldByName(QStringLiteral("SFZ")).AsString().isEmpty()) << "mode 0 keeps the ID number off";
        EXPECT_EQ(form->SQL_CARD.FieldByName(QStringLiteral("CARD")).AsString(), QStringLiteral("42030219841123001X"));
        // The edit box follows the dataset, so the name read from the card is on screen before
        // anything is saved.
        EXPECT_EQ(form->DBEdit_MC->text(), u("张三丰"));
        responder.expectMessage(u("保存成功！"), ui::Answer::Ok);
        form->tbSaveClick();
        EXPECT_EQ(holderOf("42030219841123001X"), QStringLiteral("010001"));
        EXPECT_EQ(holderOf("010001"), QStringLiteral("(none)")) << "the card row took the ID number";
        EXPECT_EQ(conn().scalar(QStringLiteral("select SR from BM_WLDW where BM='010001'")).toString(),
                  QStringLiteral("1984-11-23"));
        // Destroys the first form, so the number the second one finds held can only come from the
        // saved row.
        form.reset();

        // The same ID card read for another member: its number is held.
        auto other = TFormHY_Card_Sale::CreateForMember(nullptr, QStringLiteral("010002"));
        other->tbReadClick();
        // Scripted after the read, because reading a held number raises no message; the refusal
        // comes from the save.
        responder.expectMessage(u("该卡号已被[010001-张三丰]使用!"), ui::Answer::Ok);
        other->tbSaveClick();
        EXPECT_EQ(holderOf("42030219841123001X"), QStringLiteral("010001"));
        // The refused save holds back the member row as well: the name from the card is in the
        // form but not in the table.
        EXPECT_EQ(conn().scalar(QStringLiteral("select MC from BM_WLDW where BM='010002'")).toString(), u("李四"));
        other->SQL_HY.CancelUpdates();
        other->SQL_CARD.CancelUpdates();
        other.reset();
        // Without this delete, the next pass would find a saved card for 010001 and not start from
        // a row numbered with the member's code.
        main().execute(QStringLiteral("delete from HY_CARD where CARD='42030219841123001X'"));
        main().execute(QStringLiteral("update BM_WLDW set MC=? where BM='010001'"), {u("张三")});
    }
}

TEST_P(CardIssueTest, AFailedIdCardReadChangesNeitherRow)
{
    lumora::testing::FakeCardReader reader(QStringLiteral(LUMORA_FAKE_CARD_READERS), QStringLiteral("DKQ-116D"),
                                           QStringLiteral("DKQ-116D/Syn_IDCardRead"));
    reader.configure(QStringLiteral("DKQ-116D"));
    // Only the step that fetches the card's data fails. Opening the port, finding the card and
    // selecting it still succeed, so the form gets as far as it can without having anything to
    // copy.
    reader.fail("Syn_ReadMsg");
    ScriptedResponder responder;
    auto form = TFormHY_Card_Sale::CreateForMember(nullptr, QStringLiteral("010001"));
    responder.expectMessage(u("读取会员身份证失败！"), ui::Answer::Ok).withCaption(u("提示"));
    form->tbReadClick();
    EXPECT_EQ(form->SQL_HY.FieldByName(QStringLiteral("MC")).AsString(), u("张三"));
    EXPECT_EQ(form->SQL_CARD.FieldByName(QStringLiteral("CARD")).AsString(), QStringLiteral("010001"));
    // The log keeps the driver calls in order with their arguments. The closing call at the end
    // shows that the port is released after a failed read too.
    EXPECT_EQ(reader.log(), QStringLiteral("Syn_OpenPort(0) Syn_StartFindIDCard(0) Syn_SelectIDCard(0) Syn_ReadMsg(0,0) "
                                           "Syn_ClosePort(0)"));
    // Only an ID-card reader reads a card into the member.
    lumora::testing::FakeCardReader stripe(QStringLiteral(LUMORA_FAKE_CARD_READERS), QStringLiteral("HCE300"),
                                           QStringLiteral("HCE300_Api"));
    stripe.configure(QStringLiteral("HCE300"));
    // A new form is opened after the model has changed, since the first was created while the
    // ID-card reader was configured.
    auto magnetic = TFormHY_Card_Sale::CreateForMember(nullptr, QStringLiteral("010001"));
    magnetic->show();
    EXPECT_FALSE(magnetic->tbRead->isVisible());
    EXPECT_TRUE(magnetic->tbWrite->isVisible());
}

// 写卡 saves first, then writes the current card's number (the card clock also gets the member's
// code) and says how it went; a save that is refused writes nothing.
TEST_P(CardIssueTest, TheCurrentCardIsWrittenThroughTheReader)
{
    // Each case names the reader model and its library, the driver call made to fail (null for
    // none), the message expected and a part of the call log. In the last case no call is made to
    // fail, yet the result is 写卡失败！, because the ID-card reader's port is only opened and closed
    // with no write in between.
    const struct
    {
        const char *model, *file;
        const char *failing;
        const char *message;
        const char *written; // what the call log holds of the write
    } cases[] = {
        {"HCE300", "HCE300_Api", nullptr, "写卡成功！", "Write(2,K2)"},
        {"HCE300", "HCE300_Api", "Write", "写卡失败！", "Write(2,K2)"},
        {"YLE4442", "MWIC_32", "swr_4442", "写卡失败！", "swr_4442(32,21)"},
        {"JBC2900", "JBC2900", nullptr, "写卡成功！", "WriteCardIDRegister(2,K2,010002,000000,D,1)"},
        {"DKQ-116D", "DKQ-116D/Syn_IDCardRead", nullptr, "写卡失败！", "Syn_OpenPort(0) Syn_ClosePort(0)"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.model) + (c.failing ? " failing" : ""));
        lumora::testing::FakeCardReader reader(QStringLiteral(LUMORA_FAKE_CARD_READERS), QLatin1String(c.model),
                                               QLatin1String(c.file));
        reader.configure(QLatin1String(c.model));
        if (c.failing)
            reader.fail(c.failing);
        ScriptedResponder responder;
        auto form = TFormHY_Card_Sale::CreateForMember(nullptr, QStringLiteral("010002"));
        form->SQL_CARD.Edit();
        // Gives the save something to store, so the table can show that it ran before the write,
        // also in the cases where the write fails.
        form->SQL_CARD.FieldByName(QStringLiteral("BZ")).SetAsString(u("补办"));
        form->SQL_CARD.Post();
        responder.expectMessage(u(c.message), ui::Answer::Ok).withCaption(u("提示"));
        form->tbWriteClick();
        // Looks for a part of the log, so other driver calls around the write do not matter.
        EXPECT_TRUE(reader.log().contains(QLatin1String(c.written))) << reader.log().toStdString();
        EXPECT_EQ(conn().scalar(QStringLiteral("select BZ from HY_CARD where CARD='K2'")).toString(), u("补办"))
            << "saved before the write";
        // Empties BZ again. Otherwise the text left by one case would satisfy the check of the
        // next even if nothing had been saved.
        main().execute(QStringLiteral("update HY_CARD set BZ=null where CARD='K2'"));
    }

    lumora::testing::FakeCardReader reader(QStringLiteral(LUMORA_FAKE_CARD_READERS), QStringLiteral("HCE300"),
                                           QStringLiteral("HCE300_Api"));
    reader.configure(QStringLiteral("HCE300"));
    ScriptedResponder responder;
    auto form = TFormHY_Card_Sale::CreateForMember(nullptr, QStringLiteral("NEW"));
    responder.expectMessage(u("当前行的[会员类别]还没有填写呢！"), ui::Answer::Ok);
    // The new member has no category yet, so the save inside tbWriteClick is refused. The log
    // stays empty, which means that not even the port was opened.
    form->tbWriteClick();
    EXPECT_EQ(reader.log(), QString()) << "a refused save writes nothing";
    form->SQL_HY.CancelUpdates();
    form->SQL_CARD.CancelUpdates();
}

// 打印 lays the shipped card record out over the member and its cards, the level by its name.
TEST_P(CardIssueTest, TheShippedCardRecordPrintsTheMemberAndItsCards)
{
    // The member row below stores only the level's code 02. The printed name 金卡 has to be looked
    // up in this row.
    insert(QStringLiteral("BM_HYJB"), {{"BM", "02"}, {"MC", u("金卡")}, {"ZK", 90}});
    main().execute(QStringLiteral("update BM_WLDW set HYJB='02',SJ='13800000000',DZ=? where BM='010002'"), {u("东城区一号")});
    // A second card makes the layout repeat its card line. Its MM holds a marker text that is
    // searched for on the finished page.
    insert(QStringLiteral("HY_CARD"), {{"CARD", "K3"}, {"KHBM", "010002"}, {"STATE", u("挂失")},
                                       {"FKRQ", QDateTime(QDate(2026, 1, 5), QTime(0, 0))},
                                       {"YXQZ", QDateTime(QDate(2027, 1, 5), QTime(0, 0))}, {"MM", QStringLiteral("secret")}});
    // QFileInfo::dir() gives the folder that contains the share data folder, so the path continues
    // beside that folder and not inside it.
    const QString shipped = QFileInfo(lumora::testing::shareDataFolder()).dir().filePath(QStringLiteral("PrintFormatDJ/会员卡/会员卡.frf"));
    ASSERT_TRUE(QFileInfo::exists(shipped)) << shipped.toStdString();
    // The shipped row names the file; the administrator prints the global format stored from it.
    EXPECT_EQ(conn().scalar(QStringLiteral("select FileName from GG_PZ where ShortName='HYK'")).toString(),
              QFileInfo(shipped).fileName());
    QFile file(shipped);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Needed for tbPrintClick, which uses the format stored in the database. LayOutPrint is handed
    // the template file directly.
    main().execute(QStringLiteral("update GG_PZ set FileData=? where ShortName='HYK'"), {file.readAll()});
    ASSERT_TRUE(QDir().mkpath(sys::programPath(QStringLiteral("PrintFormatDJ"))));
    ScriptedResponder responder;
    auto form = TFormHY_Card_Sale::CreateForMember(nullptr, QStringLiteral("010002"));
    // Lays the pages out without a preview or printer, so the placed texts can be compared one by
    // one.
    const report::LaidOutReport printed = form->LayOutPrint(report::ReportTemplate::fromFile(shipped));
    ASSERT_EQ(printed.pages.size(), 1u);
    const report::LaidOutPage &page = printed.pages[0];
    // Joins the texts of all items with one name on the page. An item on the card line appears
    // once per card, so CARD gives "K2|K3", while a member item appears once and has no bar.
    const auto texts = [&](const char *name) {
        QStringList out;
        for (const report::PlacedItem *item : page.findAll(QLatin1String(name)))
            out << item->text;
        return out.join(QLatin1Char('|'));
    };
    EXPECT_EQ(texts("BM"), u("会员编码：010002"));
    EXPECT_EQ(texts("MC"), u("会员名称：李四"));
    EXPECT_EQ(texts("HYJB"), u("会员级别：金卡"));
    EXPECT_EQ(texts("SJ"), u("手机：13800000000"));
    EXPECT_EQ(texts("DZ"), u("地址：东城区一号"));
    EXPECT_EQ(texts("CARD"), QStringLiteral("K2|K3"));
    EXPECT_EQ(texts("STATE"), u("在用|挂失"));
    // K2 was inserted without dates, so only section 1, the part after the bar that belongs to K3,
    // is compared.
    EXPECT_EQ(texts("FKRQ").section(QLatin1Char('|'), 1), QStringLiteral("2026-01-05"));
    EXPECT_EQ(texts("YXQZ").section(QLatin1Char('|'), 1), QStringLiteral("2027-01-05"));
    EXPECT_FALSE(page.texts().join(QString()).contains(QLatin1String("secret"))) << "the card password never prints";
    EXPECT_EQ(form->SQL_CARD.RecNo(), 1);

    // 打印 itself saves and shows the account set's stored format in the preview.
    form->SQL_CARD.Last();
    // The preview is a dialog that would wait for the user. The script closes it at once so that
    // tbPrintClick can return.
    responder.expectDialog(QStringLiteral("PrintPreview"), [](QDialog &) { return int(QDialog::Rejected); });
    form->tbPrintClick();
    // The cursor stood on the second of two cards before the click, so record 1 shows that
    // printing ends on the first row and does not restore the old one.
    EXPECT_EQ(form->SQL_CARD.RecNo(), 1);
}

// The TEST_P bodies above run only for the parameters given by an instantiation, so without this
// line none of them would run.
LUMORA_INSTANTIATE_ENGINES(CardIssueTest);

} // namespace
} // namespace lumora::members
