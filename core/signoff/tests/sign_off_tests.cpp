/*
 * These tests drive the sign-off dialog TFormSign and its wrapper SignWithPassword against six
 * rows of BM_YG. SetUp writes the employees, the first test reads the name list the dialog builds
 * from them, and the others press its button and look at the result, the code and the name.
 * Message boxes and the modal dialog are answered by a ScriptedResponder, so an expectation has to
 * be queued before the click or call that triggers it.
 */
#include "core/signoff/sign_off.h"

#include "testing/core_fixture.h"
#include "testing/responder.h"

#include <QComboBox>
#include <QLineEdit>

namespace lumora::core {
namespace {

using lumora::testing::ScriptedResponder;
using ui::Answer;

class SignOffTest : public testing::CoreTest
{
protected:
    void SetUp() override
    {
        CoreTest::SetUp();
        // A skip or fatal failure inside the base SetUp returns from that function alone, so
        // without this check the inserts would run on a fixture that is not ready.
        if (IsSkipped() || HasFatalFailure())
            return;
        // GW holds two comma-separated posts, so this employee must be found under either one.
        employee("001", "张三", "01", "验收岗,复核岗", sys::hashPassword("a"));
        employee("002", "李四", "0101", "验收岗", "");
        employee("003", "王五", "02", "验收岗", "");
        // The same name in the same department: each signs as himself.
        employee("004", "张三", "0101", "验收岗", sys::hashPassword("b"));
        // Disabled, though post and department fit: he must be missing from the lists for prefix
        // "01".
        employee("005", "赵六", "01", "验收岗", "", "F");
        // If "_" acted as a wildcard, prefix "0_" would also match "01" and list 孙八 beside 钱七.
        employee("006", "钱七", "0_9", "负责人", "");
        employee("008", "孙八", "01", "负责人", "");
    }

    // `mm` is stored as given, so callers pass a hash, or "" for no password.
    void employee(const char *bm, const char *mc, const char *dept, const char *posts, const QString &mm,
                  const char *enabled = "T")
    {
        insert(QStringLiteral("BM_YG"), {{"BM", bm}, {"MC", QString::fromUtf8(mc)}, {"BMBM", dept},
                                         {"GW", QString::fromUtf8(posts)}, {"MM", mm}, {"QY_FLAG", enabled},
                                         {"DLMC", bm}});
    }

    static QStringList items(const TFormSign &dialog)
    {
        QStringList texts;
        for (int i = 0; i < dialog.ComboBox_Name->count(); ++i)
            texts << dialog.ComboBox_Name->itemText(i);
        return texts;
    }
};

TEST_P(SignOffTest, ListsTheDepartmentsEnabledHoldersOfThePostAndPreselects)
{
    // Prefix "01" takes in "01" and "0101" but not "02". A name listed twice carries its code, so
    // 张三 becomes 张三(001) under 验收岗 but stays plain under 复核岗, where he is alone.
    struct Case
    {
        const char *prefix, *post, *operatorName;
        QStringList listed;
        // The operator's own name wins; otherwise a sole entry is chosen, and several entries
        // leave the box empty.
        const char *preselected; // "" none
    } cases[] = {
        {"01", "验收岗", "李四", {"张三(001)", "李四", "张三(004)"}, "李四"},
        {"01", "验收岗", "周九", {"张三(001)", "李四", "张三(004)"}, ""},
        {"01", "负责人", "周九", {"孙八"}, "孙八"},
        {"", "复核岗", "", {"张三"}, "张三"},
        // "_" in a prefix is a character, "%" in a post too.
        {"0_", "负责人", "", {"钱七"}, "钱七"},
        {"01", "%", "", {}, ""},
        // No post: everybody enabled of the departments.
        {"01", "", "", {"张三(001)", "李四", "张三(004)", "孙八"}, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.prefix) + "/" + c.post);
        // Set before the dialog is built, because the preselection is checked straight after
        // construction.
        Session().OperatorName = QString::fromUtf8(c.operatorName);
        TFormSign dialog(nullptr, QString::fromUtf8(c.prefix), QString::fromUtf8(c.post));
        EXPECT_EQ(items(dialog), c.listed);
        EXPECT_EQ(dialog.ComboBox_Name->currentText(), QString::fromUtf8(c.preselected));
    }
}

TEST_P(SignOffTest, SignsOnlyWithTheChosenEmployeesOwnPassword)
{
    ScriptedResponder responder;
    TFormSign dialog(nullptr, QStringLiteral("01"), QStringLiteral("验收岗"));
    responder.expectMessage("请先填写[操作员]！", Answer::Ok).withCaption("提示：").withIcon(ui::Icon::Warning);
    dialog.BitBtn1Click();
    EXPECT_EQ(dialog.result(), 0);

    // The first 张三's password does not sign for the second.
    dialog.ComboBox_Name->setCurrentIndex(2);
    // Index 2 is 张三(004), whose stored hash is that of "b".
    dialog.Edit_Password->setText("a");
    responder.expectMessage("密码错,请重新填写！", Answer::Ok).withCaption("提示：").withIcon(ui::Icon::Warning);
    dialog.BitBtn1Click();
    EXPECT_EQ(dialog.result(), 0);
    EXPECT_TRUE(dialog.EmployeeCode.isEmpty());

    dialog.Edit_Password->setText("b");
    dialog.BitBtn1Click();
    EXPECT_EQ(dialog.result(), int(QDialog::Accepted));
    EXPECT_EQ(dialog.EmployeeCode, "004");
    EXPECT_EQ(dialog.EmployeeName, "张三");

    // No password stored: only the empty one signs; one disabled meanwhile signs no more.
    TFormSign second(nullptr, QStringLiteral("01"), QStringLiteral("验收岗"));
    // Index 1 is 李四, code 002, stored with an empty MM.
    second.ComboBox_Name->setCurrentIndex(1);
    second.Edit_Password->setText("x");
    responder.expectMessage("密码错,请重新填写！", Answer::Ok);
    second.BitBtn1Click();
    // The list is already loaded, so the refusal below shows that the click consults the current
    // row: the empty password alone would have matched.
    main().execute("update BM_YG set QY_FLAG='F' where BM='002'");
    second.Edit_Password->clear();
    responder.expectMessage("密码错,请重新填写！", Answer::Ok);
    second.BitBtn1Click();
    EXPECT_EQ(second.result(), 0);
}

TEST_P(SignOffTest, SignWithPasswordGivesWhoSignedOrLeavesTheCallersValues)
{
    ScriptedResponder responder;
    QString code = "keep", name = "keep";
    responder.expectDialog("FormSign", [](QDialog &) { return int(QDialog::Rejected); });
    // True means nobody signed; the success case below returns false.
    EXPECT_TRUE(SignWithPassword(code, name, "01", "负责人"));
    EXPECT_EQ(code, "keep");
    EXPECT_EQ(name, "keep");

    responder.expectDialog("FormSign", [](QDialog &d) {
        auto &sign = static_cast<TFormSign &>(d);
        sign.BitBtn1Click(); // 孙八 is preselected and has no password
        return sign.result();
    });
    EXPECT_FALSE(SignWithPassword(code, name, "01", "负责人"));
    EXPECT_EQ(code, "008");
    EXPECT_EQ(name, "孙八");
}

LUMORA_INSTANTIATE_ENGINES(SignOffTest);

} // namespace
} // namespace lumora::core
