/*
 * Drives the windows for supplier staff, their auditing and supplier drug varieties through their
 * own handlers, and checks the result on the widgets, in the window's dataset and in the database.
 * Each test starts from the same three partners and three staff rows, then adds what it needs.
 * Message boxes and sub-dialogs are answered from a script, so an answer is queued before the
 * click that raises the question. Some tests write to the database behind an open window, to check
 * that a save, audit or delete holds only over the state the window had read.
 */
#include "gsp/trade/supplier_staff.h"

#include "core/dm.h"
#include "core/pickers/choice_partner.h"
#include "core/session/session.h"
#include "forms/documents/engine.h"
#include "gsp/trade/tests/trade_fixture.h"
#include "testing/core_fixture.h"
#include "testing/responder.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

namespace lumora::gsp {
namespace {

using coretest::CoreTest;
using ::lumora::testing::ScriptedResponder;
using tradetest::column;
using tradetest::items;

// Literals with Chinese text go through here; the plain QLatin1String conversions in the tests are
// used for ASCII codes only.
QString u(const char *text)
{
    return QString::fromUtf8(text);
}

// Text typed into a dialog's bound edit and left.
void typeInto(QWidget *control, const QString &text)
{
    // The order matters: QLineEdit::setText resets the modified flag, so the flag is set after it,
    // and editingFinished comes last because that is when the typed value is taken up.
    auto *edit = static_cast<QLineEdit *>(control);
    edit->setText(text);
    edit->setModified(true);
    emit edit->editingFinished();
}

// Text typed into a filter box and left.
void typeInto(CodeFilter &filter, const QString &text)
{
    // setText does not emit textEdited, so both signals a user would cause are raised by hand:
    // textEdited clears the partner name shown, and editingFinished runs the look-up.
    filter.Edit()->setText(text);
    emit filter.Edit()->textEdited(text);
    emit filter.Edit()->editingFinished();
}

// The rows are chosen so that one test value can separate cases: two partners are enabled and one
// is not, all three sets of initials contain "YY", and one of the three staff is already audited.
class SupplierStaffTest : public tradetest::TradeTest
{
protected:
    // The order of the staff rows matters: tests compare whole lists as 张明, 李张, 赵红, and one walks
    // from the first row to the second expecting an unaudited record and then an audited one. 李张
    // contains 张 as well, so a search for 张 must match inside a name and not only at its start.
    void arrange() override
    {
        partner("G1", "华东医药", "HDYY", "0571-1111", "T");
        partner("G2", "华北医药", "HBYY", "010-2222", "T");
        partner("G3", "停用医药", "TYYY", "020-3333", "F");
        staff("G1", "张明", "");
        staff("G1", "李张", u("王审"));
        staff("G2", "赵红", "");
    }

    void partner(const char *code, const char *name, const char *initials, const char *phone, const char *enabled)
    {
        insert(QStringLiteral("BM_WLDW"), {{"BM", code}, {"MC", u(name)}, {"JP", initials}, {"DH", phone},
                                           {"DWLX", 1}, {"QY_FLAG", enabled}});
    }
    // An empty auditor leaves both SHR and SHRQ out of the insert, which makes an unaudited row; a
    // given one fills the two together. DWMC receives the supplier code here, not its name.
    void staff(const char *supplier, const char *name, const QString &auditor)
    {
        QVariantMap values{{"DWBM", supplier}, {"DWMC", supplier}, {"XM", u(name)}};
        if (!auditor.isEmpty()) {
            values.insert(QStringLiteral("SHR"), auditor);
            // A valid date with a default QTime gives midnight, so the audit date carries no time
            // of day.
            values.insert(QStringLiteral("SHRQ"), QDateTime(QDate(2026, 12, 1), QTime()));
        }
        insert(QStringLiteral("GSP_RYZZ"), values);
    }
    qint64 staffId(const char *name)
    {
        return main().scalar(QStringLiteral("select ID from GSP_RYZZ where XM=?"), {u(name)}).toLongLong();
    }
    // Reads the table and not the window's rows, so a test can tell what was stored from what is
    // displayed. Names have to be unique for this to pick a definite row.
    QVariant auditorOf(const char *name)
    {
        return main().scalar(QStringLiteral("select SHR from GSP_RYZZ where XM=?"), {u(name)});
    }
    void drug(const char *code, const char *name, const char *initials)
    {
        // Name, specification, form, origin and maker are all filled because choosing a drug
        // copies such texts into the variety record, where a later test reads them back.
        insert(QStringLiteral("BM_YP"), {{"BM", code}, {"MC", u(name)}, {"TYMC", u(name)}, {"GG", "10g"},
                                         {"JXMC", u("片剂")}, {"CDMC", u("杭州")}, {"SCCJ", u("杭州药厂")},
                                         {"LB", "01"}, {"JP", initials}, {"QY_FLAG", "T"}});
    }
};

TEST_P(SupplierStaffTest, TheStaffListFiltersBySupplierAndNamePart)
{
    ScriptedResponder responder;
    TFormGSP_RYZZ_List list;
    EXPECT_FALSE(list.Rows().Active()) << "no query when the window opens";

    struct Case
    {
        const char *supplier, *name;
        QStringList names;
    };
    const Case cases[] = {
        {"", "", {u("张明"), u("李张"), u("赵红")}},
        {"", "张", {u("张明"), u("李张")}},
        {"G1", "", {u("张明"), u("李张")}},
        {"G2", "张", {}},
        {"", "%", {}}, // a typed "%" is only itself
    };
    for (const Case &c : cases) {
        // Plain setText raises no editingFinished, so no look-up runs and the query takes the
        // texts exactly as they stand. An empty text means no restriction: supplier "G1" with an
        // empty name gives 张明 and 李张, while "G2" with "张" gives nothing because both conditions
        // must hold.
        list.Supplier().Edit()->setText(QLatin1String(c.supplier));
        list.NameEdit()->setText(u(c.name));
        list.tbHZClick();
        EXPECT_EQ(column(list.Rows(), "XM"), c.names) << c.supplier << " " << c.name;
    }

    // A typed code or initials shows the partner found, enabled or not; a miss empties both.
    typeInto(list.Supplier(), QStringLiteral("tyyy"));
    EXPECT_EQ(list.Supplier().Edit()->text(), QStringLiteral("G3"));
    EXPECT_EQ(list.Supplier().NameLabel()->text(), u("停用医药"));
    // The two signals are raised separately here, to look at the moment between typing and leaving
    // the box, when the name is already gone but no search has been made.
    list.Supplier().Edit()->setText(QStringLiteral("G3x"));
    emit list.Supplier().Edit()->textEdited(QStringLiteral("G3x"));
    EXPECT_TRUE(list.Supplier().NameLabel()->text().isEmpty()) << "typing clears the name";
    responder.expectMessage(u("无符合条件的往来单位！"), ui::Answer::Ok).withCaption(u("提示："));
    emit list.Supplier().Edit()->editingFinished();
    EXPECT_TRUE(list.Supplier().Edit()->text().isEmpty());
    EXPECT_TRUE(list.Supplier().NameLabel()->text().isEmpty());
}

// Auditing writes without a question and reports success; cancelling asks first. The button's
// caption tells which of the two the next click will do, and it depends on the auditor of the
// current row.
TEST_P(SupplierStaffTest, TheAuditButtonAuditsAtOnceAndAsksBeforeCancelling)
{
    ScriptedResponder responder;
    TFormGSP_RYZZ_List list;
    list.btAuditClick(); // nothing loaded: nothing asked, nothing written
    list.tbHZClick();
    ASSERT_TRUE(list.Rows().Locate(QStringLiteral("XM"), {u("张明")}));
    EXPECT_EQ(list.AuditButton()->text(), u("审核[S]"));

    responder.expectMessage(u("审核成功！"), ui::Answer::Ok).withCaption(u("提示："));
    list.btAuditClick();
    EXPECT_EQ(auditorOf("张明").toString(), core::Session().OperatorName);
    // Only the date part is compared, and with the business date, which need not be the same as
    // the machine's clock.
    EXPECT_EQ(main().scalar(QStringLiteral("select SHRQ from GSP_RYZZ where XM=?"), {u("张明")}).toDateTime().date(),
              core::BusinessDate());
    // The cursor is still on the audited row afterwards, so a second click would act on the same
    // person.
    EXPECT_EQ(list.Rows().FieldByName(QStringLiteral("XM")).AsString(), u("张明"));
    EXPECT_EQ(list.AuditButton()->text(), u("取消审核[Q]"));

    // The caption follows the row.
    list.Rows().Locate(QStringLiteral("XM"), {u("赵红")});
    EXPECT_EQ(list.AuditButton()->text(), u("审核[S]"));
    list.Rows().Locate(QStringLiteral("XM"), {u("张明")});
    EXPECT_EQ(list.AuditButton()->text(), u("取消审核[Q]"));

    // Answering No must leave the auditor in place; the Yes that follows clears both SHR and SHRQ,
    // since a date without an auditor would be a half-cancelled audit.
    responder.expectMessage(u("您确信要取消审核吗?"), ui::Answer::No).withCaption(u("提示："));
    list.btAuditClick();
    EXPECT_EQ(auditorOf("张明").toString(), core::Session().OperatorName);

    responder.expectMessage(u("您确信要取消审核吗?"), ui::Answer::Yes);
    responder.expectMessage(u("取消审核成功！"), ui::Answer::Ok);
    list.btAuditClick();
    EXPECT_TRUE(auditorOf("张明").toString().isEmpty());
    EXPECT_TRUE(main().scalar(QStringLiteral("select SHRQ from GSP_RYZZ where XM=?"), {u("张明")}).isNull());
    EXPECT_EQ(list.AuditButton()->text(), u("审核[S]"));
}

TEST_P(SupplierStaffTest, AuditAndCancelHoldOnlyOverTheStateTheListShowed)
{
    ScriptedResponder responder;
    TFormGSP_RYZZ_List list;
    list.tbHZClick();

    // Audited elsewhere since the list read it: the other audit stands.
    list.Rows().Locate(QStringLiteral("XM"), {u("赵红")});
    // The update goes past the window, which still shows 赵红 as unaudited, so the click tries to
    // audit. The refusal keeps 别人 as auditor instead of overwriting it with the current operator.
    main().execute(QStringLiteral("update GSP_RYZZ set SHR=? where XM=?"), {u("别人"), u("赵红")});
    responder.expectMessage(documents::kStateChangedMessage, ui::Answer::Ok);
    list.btAuditClick();
    EXPECT_EQ(auditorOf("赵红").toString(), u("别人"));
    EXPECT_EQ(list.AuditButton()->text(), u("取消审核[Q]")) << "the list shows the stored state again";

    // Audited again by another auditor: the cancel of the one shown clears nothing.
    list.Rows().Locate(QStringLiteral("XM"), {u("李张")});
    // The list read 王审 as auditor and the table now holds 另一人. The row is audited in both states,
    // so checking for "some auditor" would not be enough: the cancel has to compare the name it
    // showed.
    main().execute(QStringLiteral("update GSP_RYZZ set SHR=? where XM=?"), {u("另一人"), u("李张")});
    responder.expectMessage(u("您确信要取消审核吗?"), ui::Answer::Yes);
    responder.expectMessage(documents::kStateChangedMessage, ui::Answer::Ok);
    list.btAuditClick();
    EXPECT_EQ(auditorOf("李张").toString(), u("另一人"));
}

TEST_P(SupplierStaffTest, AnAuditedRecordOpensReadOnlyAndIsNotDeleted)
{
    ScriptedResponder responder;
    TFormGSP_RYZZ_List list;
    list.tbHZClick();
    ASSERT_TRUE(list.Rows().Locate(QStringLiteral("XM"), {u("李张")}));

    // The list already knows this row is audited, so the refusal comes at once, without the usual
    // question whether to delete.
    responder.expectMessage(u("该记录已审核，不能删除！"), ui::Answer::Ok).withCaption(u("提示："));
    list.tbDeleteClick();
    EXPECT_EQ(main().scalar(QStringLiteral("select count(*) from GSP_RYZZ")).toInt(), 3);

    {
        TFormGSP_RYZZ_Add dialog(nullptr, &list.Rows());
        EXPECT_TRUE(dialog.Locked());
        EXPECT_TRUE(static_cast<QLineEdit *>(dialog.Control(QStringLiteral("XM")))->isReadOnly());
        EXPECT_TRUE(static_cast<QPlainTextEdit *>(dialog.Control(QStringLiteral("TSYPJYQ")))->isReadOnly());
        EXPECT_FALSE(dialog.SaveButton()->isEnabled());
        EXPECT_FALSE(dialog.ClassesButton()->isEnabled());
        // No message is scripted for this call: a locked dialog's save simply returns false.
        EXPECT_FALSE(dialog.btSaveClick());
        // Walking to an unaudited record unlocks the dialog.
        list.Rows().First();
        // A second dialog opens on 张明, unaudited, and btNextClick takes it to 李张, audited. The
        // lock therefore has to be worked out again for each record and not just when the dialog
        // opens.
        TFormGSP_RYZZ_Add open(nullptr, &list.Rows());
        EXPECT_FALSE(open.Locked());
        EXPECT_FALSE(static_cast<QLineEdit *>(open.Control(QStringLiteral("XM")))->isReadOnly());
        open.btNextClick();
        EXPECT_TRUE(open.Locked());
        EXPECT_TRUE(static_cast<QLineEdit *>(open.Control(QStringLiteral("XM")))->isReadOnly());
    }

    // A dialog opened before an audit elsewhere saves nothing.
    ASSERT_TRUE(list.Rows().Locate(QStringLiteral("XM"), {u("赵红")}));
    {
        TFormGSP_RYZZ_Add dialog(nullptr, &list.Rows());
        // The audit lands after the dialog has read the record and while it is still unlocked, so
        // only a check made during the save can stop the write. ZW staying empty proves that
        // nothing was written.
        main().execute(QStringLiteral("update GSP_RYZZ set SHR=? where XM=?"), {u("别人"), u("赵红")});
        dialog.Record().FieldByName(QStringLiteral("ZW")).SetAsString(u("经理"));
        responder.expectMessage(documents::kStateChangedMessage, ui::Answer::Ok);
        EXPECT_FALSE(dialog.btSaveClick());
        EXPECT_TRUE(main().scalar(QStringLiteral("select ZW from GSP_RYZZ where XM=?"), {u("赵红")}).toString().isEmpty());
        // Drops the refused edit, so the dialog closes without a pending change.
        dialog.Record().CancelUpdates();
    }
    // A delete racing that audit is refused too; once the audit is cancelled the record goes.
    responder.expectMessage(u("您确信要删除当前行吗?"), ui::Answer::Yes);
    // The list still shows 赵红 as unaudited, so it asks first; the refusal comes only after Yes,
    // when the stored state is looked at.
    responder.expectMessage(u("该记录已审核，不能删除！"), ui::Answer::Ok);
    list.tbDeleteClick();
    EXPECT_EQ(main().scalar(QStringLiteral("select count(*) from GSP_RYZZ where XM=?"), {u("赵红")}).toInt(), 1);
    main().execute(QStringLiteral("update GSP_RYZZ set SHR=null where XM=?"), {u("赵红")});
    responder.expectMessage(u("您确信要删除当前行吗?"), ui::Answer::Yes);
    list.tbDeleteClick();
    EXPECT_EQ(main().scalar(QStringLiteral("select count(*) from GSP_RYZZ where XM=?"), {u("赵红")}).toInt(), 0);
}

TEST_P(SupplierStaffTest, TheStaffDialogTakesAnEnabledSupplierAndTheChoosersTexts)
{
    insert(QStringLiteral("BM_TSFL"), {{"BM", "01"}, {"MC", u("麻醉药品")}, {"QY_FLAG", "T"}});
    insert(QStringLiteral("BM_TSFL"), {{"BM", "02"}, {"MC", u("精神药品")}, {"QY_FLAG", "T"}});
    ScriptedResponder responder;
    // Without a dataset to open from, the dialog starts a new record. The save reports the first
    // required field that is missing: the supplier here, and the person's name further down once
    // the supplier is set.
    TFormGSP_RYZZ_Add dialog(nullptr);
    db::Dataset &record = dialog.Record();

    responder.expectMessage(u("请先填写[供应商]！"), ui::Answer::Ok);
    EXPECT_FALSE(dialog.btSaveClick());

    // Initials and telephone find enabled suppliers only; a miss leaves the record as it was.
    typeInto(dialog.Control(QStringLiteral("DWBM")), QStringLiteral("hbyy"));
    EXPECT_EQ(record.FieldByName(QStringLiteral("DWBM")).AsString(), QStringLiteral("G2"));
    // "0571" is only the beginning of the stored number 0571-1111, so part of a telephone number
    // is enough to find G1.
    typeInto(dialog.Control(QStringLiteral("DWBM")), QStringLiteral("0571"));
    EXPECT_EQ(record.FieldByName(QStringLiteral("DWBM")).AsString(), QStringLiteral("G1"));
    EXPECT_EQ(record.FieldByName(QStringLiteral("DWMC")).AsString(), u("华东医药"));
    // "tyyy" matches only the disabled G3 and "nothing" matches no partner; both end in the same
    // message. The edit goes back to G1, so the text shown and the record cannot drift apart.
    for (const char *typed : {"tyyy", "nothing"}) {
        responder.expectMessage(u("无符合条件的供货商！"), ui::Answer::Ok).withCaption(u("提示："));
        typeInto(dialog.Control(QStringLiteral("DWBM")), QLatin1String(typed));
        EXPECT_EQ(record.FieldByName(QStringLiteral("DWBM")).AsString(), QStringLiteral("G1")) << typed;
        EXPECT_EQ(static_cast<QLineEdit *>(dialog.Control(QStringLiteral("DWBM")))->text(), QStringLiteral("G1"));
    }

    // Several found: the pick list; cancelled, nothing changes.
    responder.expectDialog(QStringLiteral("FormShowWLDW"), [](QDialog &) { return int(QDialog::Rejected); });
    typeInto(dialog.Control(QStringLiteral("DWBM")), QStringLiteral("yy"));
    EXPECT_EQ(record.FieldByName(QStringLiteral("DWBM")).AsString(), QStringLiteral("G1"));

    // The class chooser starts from the record's text and its result replaces it.
    record.FieldByName(QStringLiteral("TSYPJYQ")).SetAsString(u("麻醉药品"));
    // The callback runs in place of the user while the chooser is open. The first row is ticked
    // from the record's text; ticking the last as well gives two names joined by "、". Returning
    // the dialog's own result passes on whether btOKClick accepted.
    responder.expectDialog(QStringLiteral("TFormChoiceTsyp"), [](QDialog &d) {
        auto &chooser = static_cast<TFormChoiceTsyp &>(d);
        EXPECT_EQ(column(chooser.Rows(), "XZ"), (QStringList{"T", "F"}));
        chooser.Rows().Last();
        chooser.Rows().FieldByName(QStringLiteral("XZ")).SetAsString(QStringLiteral("T"));
        chooser.btOKClick();
        return d.result();
    });
    dialog.btClassesClick();
    EXPECT_EQ(record.FieldByName(QStringLiteral("TSYPJYQ")).AsString(), u("麻醉药品、精神药品"));
    // A rejected chooser must leave the text from the previous round untouched.
    responder.expectDialog(QStringLiteral("TFormChoiceTsyp"), [](QDialog &) { return int(QDialog::Rejected); });
    dialog.btClassesClick();
    EXPECT_EQ(record.FieldByName(QStringLiteral("TSYPJYQ")).AsString(), u("麻醉药品、精神药品"));

    responder.expectMessage(u("请先填写[人员姓名]！"), ui::Answer::Ok);
    EXPECT_FALSE(dialog.btSaveClick());
    record.FieldByName(QStringLiteral("XM")).SetAsString(u("钱新"));
    responder.expectMessage(u("保存成功！"), ui::Answer::Ok);
    ASSERT_TRUE(dialog.btSaveClick());
    EXPECT_EQ(main().scalar(QStringLiteral("select DWBM from GSP_RYZZ where XM=?"), {u("钱新")}).toString(), QStringLiteral("G1"));
    EXPECT_EQ(main().scalar(QStringLiteral("select TSYPJYQ from GSP_RYZZ where XM=?"), {u("钱新")}).toString(),
              u("麻醉药品、精神药品"));
    // Saving a new record does not audit it; that remains a separate step in the list.
    EXPECT_TRUE(auditorOf("钱新").toString().isEmpty());
}

TEST_P(SupplierStaffTest, TheClassChooserTicksTheNamesInTheTextAndNeedsOne)
{
    insert(QStringLiteral("BM_TSFL"), {{"BM", "01"}, {"MC", u("麻醉药品")}, {"QY_FLAG", "T"}});
    insert(QStringLiteral("BM_TSFL"), {{"BM", "02"}, {"MC", u("精神药品")}, {"QY_FLAG", "T"}});
    insert(QStringLiteral("BM_TSFL"), {{"BM", "03"}, {"MC", u("第二类精神药品")}, {"QY_FLAG", "T"}});
    insert(QStringLiteral("BM_TSFL"), {{"BM", "04"}, {"MC", u("医疗用毒性药品")}, {"QY_FLAG", "T"}});

    // A name inside a longer one counts as named.
    TFormChoiceTsyp chooser(nullptr, u("第二类精神药品、麻醉药品"));
    EXPECT_EQ(chooser.windowTitle(), u("<<特殊药品分类>>选择"));
    EXPECT_EQ(column(chooser.Rows(), "XZ"), (QStringList{"T", "T", "T", "F"}));
    EXPECT_TRUE(chooser.btOKClick());
    EXPECT_EQ(chooser.ResultText(), u("麻醉药品、精神药品、第二类精神药品"));
    EXPECT_EQ(main().scalar(QStringLiteral("select count(*) from BM_TSFL where XZ='T'")).toInt(), 0) << "ticks stay in memory";

    TFormChoiceTsyp none(nullptr, QString());
    EXPECT_EQ(column(none.Rows(), "XZ"), (QStringList{"F", "F", "F", "F"}));
    // With nothing ticked, OK is refused and the dialog is not accepted, so a caller cannot
    // receive an empty text as a choice.
    EXPECT_FALSE(none.btOKClick());
    EXPECT_NE(none.result(), QDialog::Accepted);
    EXPECT_TRUE(none.ResultText().isEmpty());
    EXPECT_FALSE(none.Rows().Append()) << "rows cannot be added";
}

TEST_P(SupplierStaffTest, AVarietysStaffListFollowsItsSupplier)
{
    drug("Y1", "阿莫西林", "AMXL");
    staff("G1", "张明", ""); // a name twice is offered once
    // A staff row without a name must not appear as a blank entry in the list.
    insert(QStringLiteral("GSP_RYZZ"), {{"DWBM", "G1"}, {"XM", ""}});
    ScriptedResponder responder;
    {
        TFormGSP_JYPZ_Add dialog(nullptr);
        auto *combo = static_cast<QComboBox *>(dialog.Control(QStringLiteral("GHRY")));
        // With no supplier chosen there is nobody to offer, even though the staff table has rows.
        EXPECT_TRUE(items(combo).isEmpty());
        typeInto(dialog.Control(QStringLiteral("DWBM")), QStringLiteral("G1"));
        QStringList g1 = items(combo);
        // Sorted because the order of the names is not part of what is checked here. By character
        // code 张 comes before 李, which gives the order expected below.
        g1.sort();
        EXPECT_EQ(g1, (QStringList{u("张明"), u("李张")}));
        typeInto(dialog.Control(QStringLiteral("DWBM")), QStringLiteral("hbyy"));
        EXPECT_EQ(items(combo), QStringList{u("赵红")});
        // A supplier not found keeps the supplier and its list.
        responder.expectMessage(u("无符合条件的供货商！"), ui::Answer::Ok);
        typeInto(dialog.Control(QStringLiteral("DWBM")), QStringLiteral("zz"));
        EXPECT_EQ(items(combo), QStringList{u("赵红")});
        // Any name may be typed.
        combo->setCurrentText(u("新人"));
        // The field is set directly too, so what is saved does not rest on the combo passing on
        // text set by code.
        dialog.Record().FieldByName(QStringLiteral("GHRY")).SetAsString(u("新人"));

        responder.expectMessage(u("请先填写[药品编码]！"), ui::Answer::Ok);
        EXPECT_FALSE(dialog.btSaveClick());
        // The look-up by initials fills in more than the code: name and maker are checked here,
        // and the specification after the save.
        typeInto(dialog.Control(QStringLiteral("YPBM")), QStringLiteral("amxl"));
        EXPECT_EQ(dialog.Record().FieldByName(QStringLiteral("YPMC")).AsString(), u("阿莫西林"));
        EXPECT_EQ(dialog.Record().FieldByName(QStringLiteral("SCCJ")).AsString(), u("杭州药厂"));
        responder.expectMessage(u("保存成功！"), ui::Answer::Ok);
        ASSERT_TRUE(dialog.btSaveClick());
    }
    EXPECT_EQ(main().scalar(QStringLiteral("select GHRY from GSP_JYPZ")).toString(), u("新人"));
    EXPECT_EQ(main().scalar(QStringLiteral("select CZY from GSP_JYPZ")).toString(), core::Session().OperatorName);
    // YPGG was never typed; it comes from the GG of the chosen drug.
    EXPECT_EQ(main().scalar(QStringLiteral("select YPGG from GSP_JYPZ")).toString(), QStringLiteral("10g"));

    // A stored variety opens with its supplier's staff.
    TFormGSP_JYPZ_List list;
    list.tbHZClick();
    ASSERT_EQ(list.Rows().RecordCount(), 1);
    TFormGSP_JYPZ_Add stored(nullptr, &list.Rows());
    auto *combo = static_cast<QComboBox *>(stored.Control(QStringLiteral("GHRY")));
    // 新人 is not on G2's staff list, so filling the list must neither add the stored name to it nor
    // replace the text with 赵红.
    EXPECT_EQ(items(combo), QStringList{u("赵红")});
    EXPECT_EQ(combo->currentText(), u("新人"));
}

TEST_P(SupplierStaffTest, TheVarietyListFiltersBySupplierAndDrug)
{
    drug("Y1", "阿莫西林", "AMXL");
    drug("Y2", "板蓝根", "BLG");
    // Only the first element spells out std::pair; the braces after it take their type from that
    // one. The three rows leave out G2 with Y2, which gives the filter a pair that matches nothing
    // although each half does.
    for (const auto &[supplier, code] : {std::pair{"G1", "Y1"}, {"G1", "Y2"}, {"G2", "Y1"}})
        insert(QStringLiteral("GSP_JYPZ"), {{"DWBM", supplier}, {"YPBM", code}, {"YPMC", code}});
    ScriptedResponder responder;
    TFormGSP_JYPZ_List list;

    // The list's supplier look-up takes enabled suppliers only.
    responder.expectMessage(u("无符合条件的往来单位！"), ui::Answer::Ok);
    typeInto(list.Supplier(), QStringLiteral("tyyy"));
    EXPECT_TRUE(list.Supplier().Edit()->text().isEmpty());
    typeInto(list.Drug(), QStringLiteral("blg"));
    EXPECT_EQ(list.Drug().Edit()->text(), QStringLiteral("Y2"));
    EXPECT_EQ(list.Drug().NameLabel()->text(), u("板蓝根"));
    responder.expectMessage(u("无符合条件的药品！"), ui::Answer::Ok);
    typeInto(list.Drug(), QStringLiteral("nothing"));
    EXPECT_TRUE(list.Drug().NameLabel()->text().isEmpty());

    struct Case
    {
        const char *supplier, *drug;
        QStringList rows;
    };
    const Case cases[] = {
        {"", "", {"G1Y1", "G1Y2", "G2Y1"}},
        {"G1", "", {"G1Y1", "G1Y2"}},
        {"", "Y1", {"G1Y1", "G2Y1"}},
        {"G2", "Y2", {}},
    };
    for (const Case &c : cases) {
        // As the texts are set without signals, no look-up runs, and whatever the typing above
        // left in the boxes is overwritten.
        list.Supplier().Edit()->setText(QLatin1String(c.supplier));
        list.Drug().Edit()->setText(QLatin1String(c.drug));
        list.tbHZClick();
        QStringList rows;
        // Each row becomes supplier plus drug, for example "G1Y2", so one string list checks both
        // columns and the row order together.
        for (list.Rows().First(); !list.Rows().Eof(); list.Rows().Next())
            rows << list.Rows().FieldByName(QStringLiteral("DWBM")).AsString()
                        + list.Rows().FieldByName(QStringLiteral("YPBM")).AsString();
        EXPECT_EQ(rows, c.rows) << c.supplier << " " << c.drug;
    }
}

// A TEST_P body runs only for the parameters its suite is instantiated with, so a new test in this
// suite needs no registration of its own.
LUMORA_INSTANTIATE_ENGINES(SupplierStaffTest);

} // namespace
} // namespace lumora::gsp
