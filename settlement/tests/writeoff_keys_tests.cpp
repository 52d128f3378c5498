#include "settlement/writeoff_form.h"

#include "core/dm.h"
#include "core/forms/hotkeys.h"
#include "core/session/session.h"
#include "settlement/tests/settlement_fixture.h"
#include "testing/responder.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>

using namespace lumora;
using namespace lumora::settlement;
using namespace lumora::settlement::testing;
using lumora::testing::ScriptedResponder;
namespace HotKey = lumora::core::HotKey;

namespace {

// Customer C01 with an advance received O1 of 300 and a receivable X1 of 200; two stored
// write-offs, HX1 approved and HX3 not.
class WriteOffKeysTest : public SettlementTest
{
protected:
    void SetUp() override
    {
        SettlementTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        core::Session().OperatorDept = kDepartment;
        source("XDD", "O1", day(3, 1), 300, 300);
        source("XSD", "X1", day(3, 2), 200, 200);
        for (const auto &[id, sh] : {std::pair{"HX1", "T"}, std::pair{"HX3", "F"}})
            insert(QStringLiteral("HXD_ZB"), {{"ID", id}, {"RQ", day(3, 5)}, {"DWBM", kPartner}, {"DWMC", "客户一"},
                                              {"BMBM", kDepartment}, {"JBRBM", "0000"}, {"JBRMC", "管理员"}, {"LX", "0"},
                                              {"ZDR", "管理员"}, {"SH", sh}});
    }

    // Presses the key GG_KEY_HOT ships for the command, as the focused control receives it.
    void press(int command)
    {
        const QString range = QStringLiteral("%,HXD,%");
        const int mod = int(value(QStringLiteral("select MOD_VALUE from GG_KEY_HOT where XH=? and RANGE like ?"),
                                  {command, range}));
        const int vk = int(value(QStringLiteral("select KEY_VALUE from GG_KEY_HOT where XH=? and RANGE like ?"),
                                 {command, range}));
        ASSERT_NE(vk, 0) << command;
        const QKeyCombination key = core::QtKeyFromVirtualKey(vk);
        QKeyEvent event(QEvent::KeyPress, key.key(), core::ModifiersFromValue(mod) | key.keyboardModifiers());
        QWidget *focus = QApplication::focusWidget();
        QCoreApplication::sendEvent(focus ? focus : static_cast<QWidget *>(m_form), &event);
    }

    // Keys go to the focused control of the active window, as they do for a user.
    static void showActive(TFormJS_HXD &form)
    {
        // Wide enough for the tool bar to show the number and date boxes.
        form.resize(1280, 800);
        form.show();
        QApplication::setActiveWindow(&form);
        QApplication::processEvents();
    }

    // Closed windows are hidden before they go, so the focused box is left while the form lives.
    struct HiddenFirst
    {
        QWidget &form;
        ~HiddenFirst() { form.hide(); }
    };

    TFormJS_HXD *m_form = nullptr;
};

TEST_P(WriteOffKeysTest, EachShippedKeyDoesItsCommandFromWhereverTheFocusIs)
{
    ScriptedResponder responder;
    TFormJS_HXD form;
    HiddenFirst hidden{form};
    m_form = &form;
    showActive(form);
    form.tbADDClick();
    form.SQL_ZBDWBMSetText(kPartner);
    ASSERT_EQ(column(form.SQL_MX2, "DJID"), QStringList{QStringLiteral("X1")});

    // Pressed while `from` has the focus; the key leaves it on `to`.
    const struct
    {
        int command;
        QWidget *from, *to;
        QString dialog, message; // what the key brings up, answered by cancelling it
    } cases[] = {
        {HotKey::FocusNumber, form.DBGridEh1, form.Edit_ID},
        {HotKey::FocusDate, form.Edit_ID, form.DateTimePicker_RQ},
        {HotKey::FocusDepartment, form.DateTimePicker_RQ, form.DBLookupComboboxEh_BM},
        {HotKey::FocusPartner, form.DBLookupComboboxEh_BM, form.Edit_DWBM},
        {HotKey::FocusPerson, form.DBGridEh2, form.DBLookupComboboxEh_JBR},
        {HotKey::FocusRemark, form.DBLookupComboboxEh_JBR, form.Edit_BZ},
        {HotKey::PickPartner, form.DBGridEh1, form.Edit_DWBM, QStringLiteral("TFormChoiceWldw")},
        // Nothing allocated: the approval stops at its first check and puts the focus on grid 1.
        {HotKey::Audit, form.Edit_BZ, form.DBGridEh1, {}, QStringLiteral("还没有填写[本次核销金额]呢！")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.command);
        c.from->setFocus();
        ASSERT_TRUE(c.from->hasFocus());
        if (!c.dialog.isEmpty())
            responder.expectDialog(c.dialog, [](QDialog &) { return int(QDialog::Rejected); });
        if (!c.message.isEmpty())
            responder.expectMessage(c.message, ui::Answer::Ok);
        const qsizetype before = responder.prompts().size();
        press(c.command);
        // A picker or message took the activation; coming back, the window's focus is where the key left it.
        QApplication::setActiveWindow(&form);
        EXPECT_TRUE(c.to->hasFocus());
        EXPECT_EQ(responder.prompts().size() - before, c.dialog.isEmpty() && c.message.isEmpty() ? 0 : 1);
    }
    const qsizetype shown = responder.prompts().size();
    EXPECT_FALSE(form.Audited());

    // Previous and next document from the date picker, whose own keys step the date; an approved
    // write-off answers only the keys that work always.
    form.OpenNumber(QStringLiteral("HX3"));
    form.DateTimePicker_RQ->setFocus();
    press(HotKey::PriorDocument);
    EXPECT_EQ(form.Edit_ID->text(), QStringLiteral("HX1"));
    ASSERT_TRUE(form.Audited());
    form.DBGridEh1->setFocus();
    press(HotKey::FocusDate);
    EXPECT_TRUE(form.DBGridEh1->hasFocus());
    press(HotKey::NextDocument);
    EXPECT_EQ(form.Edit_ID->text(), QStringLiteral("HX3"));
    EXPECT_FALSE(form.Audited());
    press(HotKey::FocusNumber);
    EXPECT_TRUE(form.Edit_ID->hasFocus());
    EXPECT_EQ(responder.prompts().size(), shown);

    // Enter in a header box moves on to the next control.
    form.Edit_DWBM->setFocus();
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QCoreApplication::sendEvent(QApplication::focusWidget(), &enter);
    EXPECT_FALSE(form.Edit_DWBM->hasFocus());
}

TEST_P(WriteOffKeysTest, ClosingAsksOnlyWhileAnUnapprovedWriteOffHoldsUnsavedEdits)
{
    enum class Edit { None, Amount, Remark };
    const struct
    {
        const char *number; // empty: a new write-off
        Edit edit;
        ui::Answer answer; // Ok: no question expected
        bool closes;
    } cases[] = {
        {"", Edit::Amount, ui::Answer::No, false},
        {"", Edit::Amount, ui::Answer::Yes, true},
        {"HX3", Edit::None, ui::Answer::Ok, true},
        {"HX1", Edit::None, ui::Answer::Ok, true},
        // A remark typed and not yet left is an edit as well (last: its save stores the remark).
        {"HX3", Edit::Remark, ui::Answer::No, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.number) + " " + std::to_string(int(c.edit)) + " " + std::to_string(int(c.answer)));
        core::FormDM->DefaultIni->WriteBool(QStringLiteral("HXD"), QStringLiteral("FBM"), true);
        ScriptedResponder responder;
        TFormJS_HXD form;
        HiddenFirst hidden{form};
        m_form = &form;
        showActive(form);
        if (*c.number) {
            form.OpenNumber(QLatin1String(c.number));
        } else {
            form.tbADDClick();
            form.SQL_ZBDWBMSetText(kPartner);
        }
        ASSERT_TRUE(form.HeaderOpen());
        if (c.edit == Edit::Amount) {
            form.SQL_MX1.First();
            form.SQL_MX1.Edit();
            form.SQL_MX1.FieldByName(QStringLiteral("XJS")).SetText(QStringLiteral("100"));
            form.SQL_MX1.Post();
        } else if (c.edit == Edit::Remark) {
            form.Edit_BZ->setFocus();
            QKeyEvent typed(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
            QCoreApplication::sendEvent(form.Edit_BZ, &typed);
            ASSERT_EQ(form.Edit_BZ->text(), QStringLiteral("a"));
        }
        form.CheckBox_FBM->setChecked(false);
        if (c.answer != ui::Answer::Ok)
            responder.expectMessage(QStringLiteral("数据还没有保存，您确信要退出吗？"), c.answer)
                .withCaption(QStringLiteral("提示"))
                .withButtons(ui::Buttons::YesNo);
        form.tbExitClick();
        EXPECT_EQ(form.isVisible(), !c.closes);
        EXPECT_EQ(responder.prompts().size(), c.answer == ui::Answer::Ok ? 0 : 1);
        if (!responder.prompts().isEmpty())
            EXPECT_EQ(responder.prompts()[0].defaultButton, ui::Answer::No);
        // Nothing was stored by closing.
        EXPECT_EQ(value(QStringLiteral("select count(*) from HXD_ZB")), 2);
        EXPECT_EQ(value(QStringLiteral("select count(*) from HXD_MX")), 0);
        EXPECT_EQ(db::convert::toText(main().scalar(QStringLiteral("select BZ from HXD_ZB where ID='HX3'"))), QString());
        // The department box's state is kept only by a close that happens.
        EXPECT_EQ(core::FormDM->DefaultIni->ReadBool(QStringLiteral("HXD"), QStringLiteral("FBM"), true), !c.closes);
        // Kept open, the edits stay and the tool bar's save stores them.
        if (c.edit == Edit::Remark && !c.closes) {
            responder.expectMessage(QStringLiteral("保存成功！"), ui::Answer::Ok);
            form.tbSaveClick();
            EXPECT_EQ(db::convert::toText(main().scalar(QStringLiteral("select BZ from HXD_ZB where ID='HX3'"))),
                      QStringLiteral("a"));
        }
        m_form = nullptr;
    }
}

LUMORA_INSTANTIATE_ENGINES(WriteOffKeysTest);

} // namespace
