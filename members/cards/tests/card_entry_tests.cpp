/*
 * Drives the card entry window with its own handlers, sent key events and fake card readers, and
 * checks the member it shows, the codes it hands back and the passwords it stores. SetUp files one
 * member and a card for each outcome of the card check, and typeCard plays one entry into the box.
 * Messages and child windows are answered by a ScriptedResponder, so an expectation has to be
 * registered before the action that opens it. The tests are parameterized and run for the engines
 * named by the macro at the end.
 */
#include "members/cards/card_entry.h"

#include "core/devices/card_reader.h"
#include "core/members/card_password.h"
#include "core/members/member_card.h"
#include "core/text/md5.h"
#include "platform/ini/ini_file.h"
#include "platform/sys/secrets.h"
#include "testing/core_fixture.h"
#include "testing/fake_card_readers.h"
#include "testing/pty_pair.h"
#include "testing/responder.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace lumora::members {
namespace {

using ::lumora::testing::MatchMode;
using ::lumora::testing::ScriptedResponder;

QString u(const char *text) { return QString::fromUtf8(text); }

class CardEntryTest : public coretest::CoreTest
{
protected:
    void SetUp() override
    {
        CoreTest::SetUp();
        // Returning from the base SetUp does not stop this one, so a skipped or failed setup has
        // to be caught here before anything is inserted.
        if (IsSkipped() || HasFatalFailure())
            return;
        loginAsAdmin();
        // The figures agree with each other: 500 less 120.5 is 379.5. DXJF is zero on purpose, to
        // see how a zero is displayed.
        insert(QStringLiteral("BM_WLDW"), {{"BM", "M01"}, {"MC", "张三"}, {"DWLX", 3}, {"QY_FLAG", "T"},
                                           {"CARD_CZ", 500}, {"CARD_XF", 120.5}, {"CARD_YE", 379.5},
                                           {"LJJF", 300}, {"DXJF", 0}, {"SYJF", 300}});
        // One card per outcome: valid on its last day, expired by one day, lost, and held by a
        // code that has no member row.
        card("8800766550", "M01", "在用", today());
        card("K-OLD", "M01", "在用", today().addDays(-1));
        card("K-LOST", "M01", "挂失", today().addDays(30));
        card("K-GONE", "NOBODY", "在用", today().addDays(30));
    }

    // Expiry is judged against the session's business date, so the test dates are counted from it
    // and not from the computer's clock.
    static QDate today() { return core::Session().CurrentRQ; }

    // The state goes through u() because it holds Chinese text. The expiry is stored as midnight
    // of the day, and without a password argument MM is left empty.
    void card(const char *number, const char *member, const char *state, const QDate &expires,
              const QString &password = {})
    {
        insert(QStringLiteral("HY_CARD"), {{"CARD", number}, {"KHBM", member}, {"STATE", u(state)},
                                           {"YXQZ", QDateTime(expires, QTime(0, 0))}, {"MM", password}});
    }

    // Reads the value back from the database, so the tests see what was written and not what the
    // window holds.
    QString stored(const char *card)
    {
        return core::StoredCardPassword(conn(), QLatin1String(card));
    }

    // The order matters: the change handler forgets the member shown so far, and the exit handler
    // then looks the new number up.
    static void typeCard(TFormInputCard &form, const QString &text)
    {
        form.Edit_Card->setText(text);
        form.Edit_CardChange();
        form.Edit_CardExit();
    }
};

TEST_P(CardEntryTest, ASwipedCardShowsItsMemberAndOkHandsBothBack)
{
    ScriptedResponder responder;
    TFormInputCard form;
    // Typed with the track's sentinels, which must be gone from the field afterwards.
    typeCard(form, QStringLiteral(";8800766550?"));
    EXPECT_EQ(form.Edit_Card->text(), QStringLiteral("8800766550"));
    EXPECT_EQ(form.Edit_MC->text(), u("张三"));
    EXPECT_EQ(form.Edit_CARD_CZ->text(), QStringLiteral("500.00"));
    EXPECT_EQ(form.Edit_CARD_XF->text(), QStringLiteral("120.50"));
    EXPECT_EQ(form.Edit_CARD_YE->text(), QStringLiteral("379.50"));
    EXPECT_EQ(form.Edit_LJJF->text(), QStringLiteral("300.00"));
    EXPECT_EQ(form.Edit_DXJF->text(), QString()) << "zero shows empty";
    EXPECT_EQ(form.MemberCode(), QStringLiteral("M01"));
    EXPECT_EQ(form.CardNumber(), QStringLiteral("8800766550"));
    // Typing again forgets what was shown.
    form.Edit_Card->setText(QStringLiteral("88"));
    // Only the change handler runs here, without the exit, as in the middle of typing. If the old
    // member stayed, OK could hand back M01 for a number that is not its card.
    form.Edit_CardChange();
    EXPECT_TRUE(form.MemberCode().isEmpty());
    EXPECT_TRUE(form.Edit_MC->text().isEmpty());
}

TEST_P(CardEntryTest, AnUnusableCardIsRefusedAndTheFieldEmptied)
{
    // The date in the K-OLD text is written out, and it has to be the day before the fixture's
    // business date.
    const struct
    {
        const char *card, *message;
    } cases[] = {
        {"NONE", "该会员卡号不存在！"},
        {"K-OLD", "该会员卡号已过期！\r\r有效期至：2026-12-20"},
        {"K-LOST", "该会员卡号已挂失！"},
        {"K-GONE", "该会员卡号对应的会员不存在！"},
    };
    ScriptedResponder responder;
    TFormInputCard form;
    // One window serves the four cases, so a refusal must also leave it ready for the next card.
    for (const auto &c : cases) {
        responder.expectMessage(u(c.message), ui::Answer::Ok).withCaption(u("提示："));
        typeCard(form, QLatin1String(c.card));
        EXPECT_TRUE(form.Edit_Card->text().isEmpty()) << c.card;
        EXPECT_TRUE(form.MemberCode().isEmpty()) << c.card;
    }
}

TEST_P(CardEntryTest, WithoutTheTypingRightTheCardCanOnlyBeRead)
{
    // Replaces the administrator from SetUp with a cashier, whose extra rights are then emptied.
    loginAs(QStringLiteral("0102"), QString(), u("收银员"), QStringLiteral("cashier"));
    core::Session().OtherRights = QString();
    TFormInputCard form;
    EXPECT_TRUE(form.Edit_Card->isReadOnly());
    EXPECT_EQ(form.Edit_Card->focusPolicy(), Qt::NoFocus);
    // The right is looked at when a window is built, so a second window is made after granting it.
    core::Session().OtherRights = QStringLiteral("'HY_SG'");
    TFormInputCard typing;
    EXPECT_FALSE(typing.Edit_Card->isReadOnly());
}

// A reader types the number and Enter into the card box: that Enter looks the card up and moves
// the focus to 确定, and only an Enter on 确定 (either Enter key) accepts what was found.
TEST_P(CardEntryTest, TheReadersEnterLooksUpAndEnterOnOkAccepts)
{
    // Enter keys carry "\r" as their text, as a real key press does. sendEvent returns after the
    // event has been handled, so the result can be checked on the next line.
    const auto press = [](QWidget *target, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QKeyEvent event(QEvent::KeyPress, key, modifiers, key == Qt::Key_Return || key == Qt::Key_Enter ? u("\r") : QString());
        QApplication::sendEvent(target, &event);
    };
    // Sends one key event per character; the line edit takes the event's text, so the key code can
    // stay unknown. The box is cleared first because the characters would otherwise be added to
    // the old number. The closing key is Return in both rounds.
    const auto swipe = [&](TFormInputCard &form, const QString &text) {
        form.Edit_Card->clear();
        for (const QChar c : text) {
            QKeyEvent event(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
            QApplication::sendEvent(form.Edit_Card, &event);
        }
        press(form.Edit_Card, Qt::Key_Return);
    };
    // The second round repeats everything with the keypad's Enter, which Qt reports as a different
    // key with its own modifier.
    for (const Qt::KeyboardModifiers pad : {Qt::KeyboardModifiers(Qt::NoModifier), Qt::KeyboardModifiers(Qt::KeypadModifier)}) {
        const Qt::Key enter = pad ? Qt::Key_Enter : Qt::Key_Return;
        SCOPED_TRACE(pad ? "keypad Enter" : "Return");
        ScriptedResponder responder;
        TFormInputCard form;
        // Must be shown, because the test tells acceptance by whether the window is still visible.
        form.show();
        swipe(form, QStringLiteral(";8800766550?"));
        EXPECT_EQ(form.Edit_MC->text(), u("张三"));
        EXPECT_TRUE(form.isVisible()) << "the reader's Enter must not accept";
        EXPECT_EQ(form.result(), 0);

        // A refused card after a good one: its Enter neither accepts nor keeps the earlier member.
        responder.expectMessage(u("该会员卡号已挂失！"), ui::Answer::Ok);
        swipe(form, QStringLiteral("K-LOST"));
        EXPECT_TRUE(form.isVisible());
        EXPECT_TRUE(form.MemberCode().isEmpty());

        // A good card again, so that from here on OK has a member to accept.
        swipe(form, QStringLiteral("8800766550"));
        // With a member found, this Enter would close the window if it were taken as OK; it does
        // not trigger the cancel either.
        press(form.btCancel, enter, pad);
        EXPECT_TRUE(form.isVisible()) << "Enter on another button does not accept";
        press(form.btOK, enter, pad);
        EXPECT_FALSE(form.isVisible());
        EXPECT_EQ(form.result(), int(QDialog::Accepted));
        EXPECT_EQ(form.MemberCode(), QStringLiteral("M01"));
        EXPECT_EQ(form.CardNumber(), QStringLiteral("8800766550"));
    }
}

// The launcher shows the window, which reads the configured reader at once.
TEST_P(CardEntryTest, TheReaderIsReadWhenTheWindowShows)
{
    lumora::testing::FakeCardReader reader(QStringLiteral(LUMORA_FAKE_CARD_READERS), QStringLiteral("HCE300"),
                                           QStringLiteral("HCE300_Api"));
    // Makes the fake reader the configured one before the window is created.
    reader.configure(QStringLiteral("HCE300"));
    reader.holds("8800766550");
    core::SetMemberCardWindowFactory([](QWidget *parent) { return new TFormInputCard(parent); });
    // Takes the factory away again even if an assertion leaves the test early, so later tests do
    // not get this window.
    const auto unregister = qScopeGuard([] { core::SetMemberCardWindowFactory({}); });
    ScriptedResponder responder;
    responder.expectDialog(QStringLiteral("TFormInputCard"), [](QDialog &d) {
        // Showing is what starts the reading; without it the fields below would still be empty.
        d.show();
        // The cast holds because the factory above creates exactly this type.
        auto &form = static_cast<TFormInputCard &>(d);
        EXPECT_EQ(form.Edit_Card->text(), QStringLiteral("8800766550"));
        EXPECT_EQ(form.Edit_BM->text(), QStringLiteral("M01"));
        // Stands for the user pressing OK, and so the launcher returns true and fills both codes.
        return int(QDialog::Accepted);
    });
    QString member, card;
    EXPECT_TRUE(core::InputMemberCard(member, card));
    EXPECT_EQ(member, QStringLiteral("M01"));
    EXPECT_EQ(card, QStringLiteral("8800766550"));
}

// An earlier installation's digest and plain text still open the card; a change stores argon2id.
TEST_P(CardEntryTest, ThePasswordChangesFromLegacyValuesToAHash)
{
    // Written straight into the table, because the window itself stores the newer hash.
    main().execute(QStringLiteral("update HY_CARD set MM=? where CARD='8800766550'"), {core::md5Hex(QStringLiteral("123"))});
    card("K-PLAIN", "M01", "在用", today(), QStringLiteral("abc"));
    ScriptedResponder responder;
    TFormInputCard form;

    // No card has been entered yet, so the change must be refused before any password is compared.
    responder.expectMessage(u("[会员卡号]还没有填写！"), ui::Answer::Ok);
    form.btChangePassClick();

    typeCard(form, QStringLiteral("8800766550"));
    // Registers the expected message before the click, since the box opens while the click is
    // being handled.
    const auto change = [&](const char *old, const char *fresh, const char *verify, const char *message) {
        form.Edit_OldPass->setText(QLatin1String(old));
        form.Edit_NewPass->setText(QLatin1String(fresh));
        form.Edit_VerifyPass->setText(QLatin1String(verify));
        responder.expectMessage(u(message), ui::Answer::Ok).withCaption(u("提示："));
        form.btChangePassClick();
    };
    // The two new passwords agree here, so the wrong old one is the sole reason for the refusal.
    // The next call turns this round: the old one is right and the confirmation differs.
    change("124", "9", "9", "[原密码]错，请重新填写！");
    change("123", "9", "8", "[新密码]与[验证密码]不一致！，请重新填写！");
    // Neither refusal may have touched the stored value.
    EXPECT_EQ(stored("8800766550"), core::md5Hex(QStringLiteral("123")));
    change("123", "9", "9", "修改密码成功！");
    // The digest has been replaced by a hash, and the new password must match it.
    EXPECT_TRUE(sys::isPasswordHash(stored("8800766550")));
    EXPECT_TRUE(core::CardPasswordMatches(QStringLiteral("9"), stored("8800766550")));
    EXPECT_TRUE(form.Edit_OldPass->text().isEmpty());

    // The same change from a plain-text value, on another card in the same window.
    typeCard(form, QStringLiteral("K-PLAIN"));
    change("abc", "x", "x", "修改密码成功！");
    EXPECT_TRUE(core::CardPasswordMatches(QStringLiteral("x"), stored("K-PLAIN")));

    responder.expectMessage(u("清空密码成功！"), ui::Answer::Ok);
    form.btClearPassClick();
    // A cleared password is stored as an empty value, not as the hash of an empty text.
    EXPECT_TRUE(stored("K-PLAIN").isEmpty());
}

// 发卡, 充值 and 兑分 open the shown member's windows, and the figures are read again after.
TEST_P(CardEntryTest, TheMembersWindowsOpenForTheShownMember)
{
    ScriptedResponder responder;
    TFormInputCard form;
    typeCard(form, QStringLiteral("8800766550"));
    // The code found in the opened window shows that the member was passed on.
    responder.expectDialog(QStringLiteral("TFormHY_Card_Sale"), [](QDialog &d) {
        EXPECT_EQ(d.findChild<QLineEdit *>(QStringLiteral("DBEdit_BM"))->text(), QStringLiteral("M01"));
        return int(QDialog::Rejected);
    });
    form.btSendClick();
    // Changes the amount behind the window's back, as a recharge would, and still returns
    // Rejected: the figures have to be read again whatever the result.
    responder.expectDialog(QStringLiteral("TFormJS_CZD"), [this](QDialog &) {
        main().execute(QStringLiteral("update BM_WLDW set CARD_CZ=600 where BM='M01'"));
        return int(QDialog::Rejected);
    });
    form.btFillClick();
    // 600 instead of the 500 from SetUp proves the new read.
    EXPECT_EQ(form.Edit_CARD_CZ->text(), QStringLiteral("600.00"));
    responder.expectDialog(QStringLiteral("TFormHY_DFD"), [](QDialog &) { return int(QDialog::Rejected); });
    form.btExchangeClick();
}

// The card clock on a serial port: its record holds the member's code, which shows the member and
// puts the member's first card in use into the field.
TEST_P(CardEntryTest, TheCardClockGivesTheMemberAndItsFirstCardInUse)
{
    // The code has six characters because that is the space it takes in the clock's record.
    insert(QStringLiteral("BM_WLDW"), {{"BM", "000123"}, {"MC", "王五"}, {"DWLX", 3}, {"QY_FLAG", "T"},
                                       {"CARD_CZ", 80}, {"LJJF", 12}});
    // Chosen so that both rules count: K-C1 has the lowest number but is not in use, and K-C3 is
    // filed before K-C2, so K-C2 can only come from state and order together.
    card("K-C1", "000123", "停用", today().addDays(30));
    card("K-C3", "000123", "在用", today().addDays(30));
    card("K-C2", "000123", "在用", today().addDays(30));

    lumora::testing::PtyPair pty;
    ASSERT_TRUE(pty.ok());
    {
        // Bytes pass as they are, as on a serial line.
        const int fd = ::open(QFile::encodeName(pty.slavePath()).constData(), O_RDWR | O_NOCTTY);
        ASSERT_GE(fd, 0);
        termios t{};
        tcgetattr(fd, &t);
        // Raw mode switches off echo and line buffering. In the default mode a read would wait for
        // a line end, and the record has none.
        cfmakeraw(&t);
        tcsetattr(fd, TCSANOW, &t);
        ::close(fd);
    }
    // Maps the port name to the pseudo terminal, so the reader opens it as if it were COM3.
    core::FormDM->DefaultIni->WriteString(QStringLiteral("Public"), QStringLiteral("COM3"), pty.slavePath());
    lumora::testing::FakeCardReader reader(QStringLiteral(LUMORA_FAKE_CARD_READERS), QStringLiteral("JBC2900"),
                                           QStringLiteral("JBC2900"));
    reader.configure(QStringLiteral("JBC2900"));
    core::Settings().CardReaderPort = QStringLiteral("COM3");
    // Builds a record of 251 '0' characters with the code at offsets 19 to 24. Six characters
    // replace six, so the length stays the same.
    const auto record = [](const char *code) {
        QByteArray r(251, '0');
        r.replace(19, 6, code);
        return r;
    };

    // Sent before the window opens; the bytes wait in the terminal until showing it starts the
    // reading.
    ASSERT_TRUE(pty.write(record("000123")));
    core::SetMemberCardWindowFactory([](QWidget *parent) { return new TFormInputCard(parent); });
    const auto unregister = qScopeGuard([] { core::SetMemberCardWindowFactory({}); });
    ScriptedResponder responder;
    responder.expectDialog(QStringLiteral("TFormInputCard"), [](QDialog &d) {
        d.show();
        auto &form = static_cast<TFormInputCard &>(d);
        EXPECT_EQ(form.Edit_BM->text(), QStringLiteral("000123"));
        EXPECT_EQ(form.Edit_MC->text(), u("王五"));
        EXPECT_EQ(form.Edit_CARD_CZ->text(), QStringLiteral("80.00"));
        EXPECT_EQ(form.Edit_Card->text(), QStringLiteral("K-C2"));
        return int(QDialog::Accepted);
    });
    QString member, number;
    EXPECT_TRUE(core::InputMemberCard(member, number));
    EXPECT_EQ(member, QStringLiteral("000123"));
    EXPECT_EQ(number, QStringLiteral("K-C2"));
    // The whole call sequence is compared, so a change in the order of the reader's calls shows up
    // here. The port must be closed at the end.
    EXPECT_EQ(reader.log(), QStringLiteral("Open_ComX(COM3,9600) SearchAR(0) SearchAR(1) SearchAR(2) StorageMode(2,0) "
                                           "ReadRamOne(2) ClearRam(2) Close_ComX"));
    // Checks the speed on the line itself, not just the number passed in the call.
    EXPECT_EQ(pty.speed(), 9600);

    // A window made without the launcher and not shown, so each read below comes from the button.
    TFormInputCard form;
    const struct
    {
        const char *what;
        QByteArray sent; // what the clock sends; empty: it stays silent
        const char *message;
    } failures[] = {
        {"a code of no member", record("000999"), "该会员卡号对应的会员不存在！"},
        {"a silent clock", QByteArray(), "读取记录失败,请检查设备！"},
    };
    for (const auto &f : failures) {
        SCOPED_TRACE(f.what);
        // For the silent clock nothing is sent, and the read has to give up by itself.
        if (!f.sent.isEmpty())
            ASSERT_TRUE(pty.write(f.sent));
        responder.expectMessage(u(f.message), ui::Answer::Ok);
        form.btReadClick();
        EXPECT_TRUE(form.MemberCode().isEmpty());
        EXPECT_TRUE(form.CardNumber().isEmpty());
        // The port must be released after a failure as well, or it would still be held when the
        // next read opens it.
        EXPECT_TRUE(reader.log().endsWith(QLatin1String("Close_ComX"))) << reader.log().toStdString();
    }
}

// Without an instantiation the TEST_P bodies above would not run at all.
LUMORA_INSTANTIATE_ENGINES(CardEntryTest);

} // namespace
} // namespace lumora::members
