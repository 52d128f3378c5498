/*
 * Checks the small dialogs around a sales slip: overdue payments, sign-off of discounts, price
 * history, customer history and buyer identity. Most tests write rows straight into the tables,
 * then build the dialog, which reads them, and compare its datasets and labels. Data must
 * therefore be in place before a dialog is constructed, and a later change needs a new dialog. The
 * sign-off tests also read the tables afterwards to see what was stored or left alone.
 */
#include "sales/slip/side_dialogs.h"
#include "sales/slip/tests/slip_fixture.h"

#include "core/signoff/sign_off.h"
#include "core/text/codes.h"
#include "testing/fake_card_readers.h"
#include "testing/responder.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

using namespace lumora;
using namespace lumora::sales;
using lumora::testing::ScriptedResponder;

namespace {

// A fixed date, used as the session's current date, so that what counts as overdue does not depend
// on the day the tests run.
const QDate kToday(2026, 12, 27);

class SideDialogsTest : public sales::testing::SlipTest
{
protected:
    void SetUp() override
    {
        SlipTest::SetUp();
        // Leaving the base SetUp early does not stop this one, so its outcome is checked before
        // the session is changed.
        if (IsSkipped() || HasFatalFailure())
            return;
        core::Session().CurrentRQ = kToday;
    }

    // An audited (or not) slip header straight into the table.
    void slipRow(const char *id, const QDate &date, const QDate &due, double unsettled, const char *audited = "T",
                 const char *customer = "C01")
    {
        // The sum due is fixed at 100 and the settled part follows from it: 40 unsettled means 60
        // settled. The due date is stored at midnight, the slip itself at nine o'clock.
        insert(QStringLiteral("XSD_ZB"), {{"ID", id}, {"RQ", QDateTime(date, QTime(9, 0))}, {"DWBM", customer},
                                          {"SH", audited}, {"SKQZ", QDateTime(due, QTime(0, 0))}, {"YJS", 100},
                                          {"EJS", 100 - unsettled}, {"WJS", unsettled}, {"ZSL", 5}, {"BCJF", 10},
                                          {"ZY", "销售"}});
    }

    // Writes an audited opening balance with a single line, whose kind decides which carried
    // figure it feeds. The line falls due ten days after the document's date.
    void openingBalance(const char *id, const QDate &date, const char *kind = "应收账款", double yjs = 0,
                        double ejs = 0, double wjs = 0)
    {
        insert(QStringLiteral("QCWLD_ZB"), {{"ID", id}, {"RQ", QDateTime(date, QTime(0, 0))}, {"SH", "T"}});
        insert(QStringLiteral("QCWLD_MX"), {{"ID", id}, {"XH", 1}, {"DWBM", "C01"}, {"KXLX", kind}, {"YJS", yjs},
                                            {"EJS", ejs}, {"WJS", wjs},
                                            {"JSQZ", QDateTime(date.addDays(10), QTime(0, 0))}});
    }

    // The rights are one string of quoted codes separated by commas, as in "'JETJ','SJTZ'". The
    // login name equals the code and the password is empty.
    void employee(const char *code, const char *name, const char *rights)
    {
        insert(QStringLiteral("BM_YG"), {{"BM", code}, {"MC", QString::fromUtf8(name)}, {"BMBM", "01"},
                                         {"GW", "负责人"}, {"MM", ""}, {"QY_FLAG", "T"}, {"DLMC", code},
                                         {"QX_QT", rights}});
    }

    static void signAs(ScriptedResponder &responder, const QString &name)
    {
        // The function runs later, when the sign-off form opens, so the name is captured by value.
        // The cast relies on the dialog of that name being a TFormSign.
        responder.expectDialog(QStringLiteral("FormSign"), [name](QDialog &d) {
            auto &sign = static_cast<core::TFormSign &>(d);
            sign.ComboBox_Name->setCurrentIndex(sign.ComboBox_Name->findText(name));
            sign.BitBtn1Click();
            return sign.result();
        });
    }

    // Record numbers start at 1. The walk leaves the last row current, so callers use First or
    // Locate before they read a particular row.
    QStringList ids(db::Dataset &set)
    {
        QStringList out;
        for (int row = 1; row <= set.RecordCount(); ++row) {
            set.SetRecNo(row);
            out << set.FieldByName(QStringLiteral("ID")).AsString();
        }
        return out;
    }
};

TEST_P(SideDialogsTest, OverdueItemsReachBackToTheYearsOpeningBalanceAndIncludeToday)
{
    // Two rows qualify. Each of the others misses one condition: SLATER is due tomorrow, SPAID has
    // nothing unsettled, SOPEN is not audited and SOTHER belongs to another customer.
    slipRow("S2020", QDate(2020, 3, 1), QDate(2020, 4, 1), 40);
    slipRow("STODAY", QDate(2026, 11, 20), kToday, 30);
    slipRow("SLATER", QDate(2026, 12, 20), kToday.addDays(1), 30);
    slipRow("SPAID", QDate(2026, 11, 1), QDate(2026, 12, 1), 0);
    slipRow("SOPEN", QDate(2026, 11, 1), QDate(2026, 12, 1), 30, "F");
    slipRow("SOTHER", QDate(2026, 11, 1), QDate(2026, 12, 1), 30, "T", "M01");
    {
        TFormCX_CQWFKJL dialog(nullptr, QStringLiteral("C01"), QStringLiteral("仁和药店"));
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("客户超期未付款记录-仁和药店"));
        // Without an opening balance the year start falls back to 1899, which is why the slip from
        // 2020 is still in reach.
        EXPECT_EQ(CurrentYearStart(), QDate(1899, 1, 1));
        ASSERT_TRUE(dialog.HasOverdueItems());
        EXPECT_EQ(ids(dialog.Items), (QStringList{"S2020", "STODAY"}));
        EXPECT_TRUE(dialog.btContinue->isVisibleTo(&dialog)) << "the administrator may go on";
    }

    // An audited opening balance this year: the year starts there, its receivable comes first.
    openingBalance("QC1", QDate(2026, 1, 1), "应收账款", 80, 0, 80);
    EXPECT_EQ(CurrentYearStart(), QDate(2026, 1, 1));
    employee("0101", "李四", "");
    loginAs(QStringLiteral("0101"), QString(), QStringLiteral("李四"), QStringLiteral("0101"));
    // With the other rights cleared, the continue button must disappear. The administrator above
    // was offered it.
    core::Session().OtherRights.clear();
    TFormCX_CQWFKJL dialog(nullptr, QStringLiteral("C01"), QStringLiteral("仁和药店"));
    // The year now starts on 1 January 2026, so S2020 drops out. QC1 fell due on 11 January and
    // takes its place ahead of STODAY.
    EXPECT_EQ(ids(dialog.Items), (QStringList{"QC1", "STODAY"}));
    dialog.Items.First();
    EXPECT_EQ(dialog.Items.FieldByName(QStringLiteral("LX")).AsString(), QStringLiteral("期初往来余额单"));
    EXPECT_FALSE(dialog.btContinue->isVisibleTo(&dialog)) << "without CQWFKKHXS only 停止销售 is left";
    EXPECT_TRUE(dialog.btStop->isVisibleTo(&dialog));

    TFormCX_CQWFKJL other(nullptr, QStringLiteral("M01"), QStringLiteral("张三"));
    EXPECT_EQ(ids(other.Items), QStringList{"SOTHER"});
    main().execute(QStringLiteral("update XSD_ZB set WJS=0 where ID='SOTHER'"));
    // A new dialog is built after the update, as the list belongs to the dialog created before it.
    TFormCX_CQWFKJL none(nullptr, QStringLiteral("M01"), QStringLiteral("张三"));
    EXPECT_FALSE(none.HasOverdueItems());
}

TEST_P(SideDialogsTest, SignOffGivesTheWholeDiscountToDiscountableLinesAndNeedsTheSignersRight)
{
    const QString slipNo = saveSlip({{QStringLiteral("Y1"), 2, 10}, {QStringLiteral("Y1"), 1, 20}});
    // The comparison with the lowest XH marks the second line but not the first as excluded from
    // discounts, so the two lines can be told apart.
    main().execute(QStringLiteral("update XSD_MX set DZ='F' where ID=? and XH>(select min(XH) from XSD_MX where ID=?)"),
                   {slipNo, slipNo});
    // Both employees hold JETJ. Only the first also has SJTZ, and that is the right the sign-off
    // turns on.
    employee("0201", "王五", "'JETJ','SJTZ'");
    employee("0202", "赵六", "'JETJ'");

    TFormXS_QDYH dialog(nullptr, slipNo, QStringLiteral("01"));
    EXPECT_FALSE(dialog.SQL_MX.Append()) << "no lines are added";
    EXPECT_FALSE(dialog.SQL_MX.Delete());
    dialog.ApplyWholeDiscount(90);
    // Makes the given row current before it reads, so a call also moves the row on which a later
    // edit would land.
    auto line = [&](int row, const char *column) {
        dialog.SQL_MX.SetRecNo(row);
        return dialog.SQL_MX.FieldByName(QLatin1String(column)).AsFloat();
    };
    // A whole discount of 90 turns the price of 10 into 9, and two pieces make 18. The second line
    // stays at 100 percent and 20.
    EXPECT_DOUBLE_EQ(line(1, "ZK"), 90);
    EXPECT_DOUBLE_EQ(line(1, "DJ"), 9);
    EXPECT_DOUBLE_EQ(line(1, "JE"), 18);
    EXPECT_DOUBLE_EQ(line(2, "ZK"), 100) << "a special-price line keeps its price";
    EXPECT_DOUBLE_EQ(line(2, "JE"), 20);
    dialog.SQL_MX.SetRecNo(2);
    // The text path triggers the recalculation: one piece at 15 makes 15. This shows that the line
    // closed to the whole discount can still be priced by hand.
    dialog.SQL_MX.FieldByName(QStringLiteral("DJ")).SetText(QStringLiteral("15"));
    EXPECT_DOUBLE_EQ(line(2, "JE"), 15) << "an edited price runs the line arithmetic";

    {
        // The administrator is logged in, but the signer's own rights count.
        ScriptedResponder responder;
        signAs(responder, QStringLiteral("赵六"));
        responder.expectMessage(QStringLiteral("对不起，您没有[修改销售价格权]！\n\n请在[系统维护->权限设置->其它]中设置！"),
                                ui::Answer::Ok)
            .withCaption(QStringLiteral("提示："));
        EXPECT_FALSE(dialog.btSignClick());
    }
    // The refused signature must leave no signer on the slip.
    EXPECT_EQ(text(QStringLiteral("select QDR from XSD_ZB where ID=?"), {slipNo}), QString());
    {
        ScriptedResponder responder;
        signAs(responder, QStringLiteral("王五"));
        EXPECT_TRUE(dialog.btSignClick());
    }
    EXPECT_EQ(text(QStringLiteral("select QDR from XSD_ZB where ID=?"), {slipNo}), QStringLiteral("王五"));
    EXPECT_DOUBLE_EQ(number(QStringLiteral("select ZDZK from XSD_ZB where ID=?"), {slipNo}), 90);
    // The sort order picks the line: ascending reads the first, with its 90 percent, and
    // descending below reads the second, with the price entered by hand.
    EXPECT_DOUBLE_EQ(number(QStringLiteral("select ZK from XSD_MX where ID=? order by XH"), {slipNo}), 90);
    EXPECT_DOUBLE_EQ(number(QStringLiteral("select JE from XSD_MX where ID=? order by XH desc"), {slipNo}), 15);
}

TEST_P(SideDialogsTest, SignOffRefusesASlipAuditedMeanwhileAndWritesNothing)
{
    const QString slipNo = saveSlip({{QStringLiteral("Y1"), 2, 10}});
    employee("0201", "王五", "'SJTZ'");
    // Read before the dialog changes anything, so the final check compares with what was really
    // stored instead of an assumed default.
    const double wholeDiscount = number(QStringLiteral("select ZDZK from XSD_ZB where ID=?"), {slipNo});
    TFormXS_QDYH dialog(nullptr, slipNo, QStringLiteral("01"));
    dialog.ApplyWholeDiscount(80);
    // The audit goes straight into the table while the dialog still holds its earlier copy, as if
    // it had been done elsewhere. Signing has to notice this from the database.
    main().execute(QStringLiteral("update XSD_ZB set SH='T' where ID=?"), {slipNo});
    {
        ScriptedResponder responder;
        signAs(responder, QStringLiteral("王五"));
        responder.expectMessage(documents::kStateChangedMessage, ui::Answer::Ok);
        EXPECT_FALSE(dialog.btSignClick());
    }
    EXPECT_EQ(text(QStringLiteral("select QDR from XSD_ZB where ID=?"), {slipNo}), QString());
    // The signer has the needed right, so the changed state is the reason for the refusal. Neither
    // the line nor the header may keep a part of the 80 percent.
    EXPECT_DOUBLE_EQ(number(QStringLiteral("select ZK from XSD_MX where ID=? order by XH"), {slipNo}), 100);
    EXPECT_DOUBLE_EQ(number(QStringLiteral("select ZDZK from XSD_ZB where ID=?"), {slipNo}), wholeDiscount);
}

TEST_P(SideDialogsTest, PriceHistoryListsTheTenNewestLinesOfTheDrugToTheCustomer)
{
    // A drug of its own keeps lines from other slips out of the list. Its initials, BLFP, serve
    // the search further down.
    insert(QStringLiteral("BM_YP"), {{"BM", "Y2"}, {"MC", "布洛芬片"}, {"JP", "BLFP"}, {"GG", "0.2g"},
                                     {"JLDW", "盒"}, {"QY_FLAG", "T"}});
    for (int i = 1; i <= 12; ++i) {
        // The number is padded to two digits, giving H01 to H12, one slip a day.
        const QByteArray id = QStringLiteral("H%1").arg(i, 2, 10, QLatin1Char('0')).toLatin1();
        // Odd slips are audited and even ones are not. Both kinds are expected in the list, H12 as
        // well as H03, so the audit flag is no filter here.
        slipRow(id.constData(), QDate(2026, 1, i), QDate(2026, 2, 1), 0, i % 2 ? "T" : "F");
        insert(QStringLiteral("XSD_MX"), {{"ID", id.constData()}, {"XH", 1}, {"YPBM", "Y2"}, {"SL", i}, {"DJ", 3}});
    }
    // This slip is newer than the other twelve but belongs to another customer. If the customer
    // were ignored, it would head the list.
    slipRow("HX", QDate(2026, 6, 1), QDate(2026, 7, 1), 0, "T", "M01");
    insert(QStringLiteral("XSD_MX"), {{"ID", "HX"}, {"XH", 1}, {"YPBM", "Y2"}, {"SL", 99}, {"DJ", 3}});

    TFormXS113 dialog(nullptr, QStringLiteral("C01"), QStringLiteral("Y2"));
    EXPECT_EQ(dialog.Label_MC->text(), QStringLiteral("布洛芬片"));
    EXPECT_EQ(dialog.Label_JLDW->text(), QStringLiteral("盒"));
    ASSERT_TRUE(dialog.SQL_List.Active());
    EXPECT_EQ(dialog.SQL_List.RecordCount(), 10);
    dialog.SQL_List.First();
    EXPECT_EQ(dialog.SQL_List.FieldByName(QStringLiteral("ID")).AsString(), QStringLiteral("H12"));
    dialog.SQL_List.Last();
    // Twelve lines less the two oldest, H01 and H02, leave H03 at the end.
    EXPECT_EQ(dialog.SQL_List.FieldByName(QStringLiteral("ID")).AsString(), QStringLiteral("H03"));

    // Typed initials find the drug on leaving; an unknown text says so.
    dialog.Edit_YPBM->setText(QStringLiteral("blf"));
    // The handler for leaving the box is called directly. Lower-case "blf" must match the
    // beginning of the stored BLFP and be replaced by the drug's code.
    dialog.Edit_YPBMExit();
    EXPECT_EQ(dialog.Edit_YPBM->text(), QStringLiteral("Y2"));
    dialog.Edit_YPBM->setText(QStringLiteral("nothing"));
    ScriptedResponder responder;
    responder.expectMessage(QStringLiteral("无符合条件的药品！"), ui::Answer::Ok);
    dialog.Edit_YPBMExit();
    // Nor does a scanner run on (as much as the box holds), rather than the driver refusing so
    // long a pattern.
    for (const QChar c : {QChar(u'6'), QChar(u'%'), QChar(u'药')}) {
        // QLineEdit cuts text at its maximum length, 32767 characters by default. The run of
        // percent signs matters because that character is the wildcard of SQL LIKE and yet must
        // find nothing.
        dialog.Edit_YPBM->setText(QString(100000, c));
        responder.expectMessage(QStringLiteral("无符合条件的药品！"), ui::Answer::Ok);
        dialog.Edit_YPBMExit();
    }
}

TEST_P(SideDialogsTest, CustomerHistoryShowsTheTotalsRowFirstReturnsNegativeAndCarriedFigures)
{
    slipRow("S1", QDate(2026, 5, 1), QDate(2026, 6, 1), 20);
    // The sale now carries 30 in CZJE and 4 in DXJF, which feed the balance and the points figures
    // below.
    main().execute(QStringLiteral("update XSD_ZB set CZJE=30,DXJF=4 where ID='S1'"));
    insert(QStringLiteral("XSD_MX"), {{"ID", "S1"}, {"XH", 1}, {"NB", 1}, {"YPBM", "Y1"}, {"SL", 5}});
    // Not audited, so its 100 must not show up in the list or in the totals.
    slipRow("S0", QDate(2026, 5, 2), QDate(2026, 6, 1), 50, "F");
    insert(QStringLiteral("XTD_ZB"), {{"ID", "T1"}, {"RQ", QDateTime(QDate(2026, 6, 1), QTime(9, 0))},
                                      {"DWBM", "C01"}, {"SH", "T"}, {"ZSL", 2}, {"YJS", 30}, {"EJS", 30}, {"WJS", 0}});
    insert(QStringLiteral("CZD_ZB"), {{"ID", "C1"}, {"RQ", QDateTime(QDate(2026, 4, 1), QTime(9, 0))},
                                      {"DWBM", "C01"}, {"SH", "T"}, {"HJ", 200}});
    insert(QStringLiteral("DFD_ZB"), {{"ID", "D1"}, {"RQ", QDateTime(QDate(2026, 7, 1), QTime(9, 0))},
                                      {"DWBM", "C01"}, {"SH", "T"}, {"DXJF", 6}});
    // The points balance brings 100 collected, 40 used and 60 left. The second document carries
    // 500 of earlier spending in its unsettled column.
    openingBalance("QC1", QDate(2026, 1, 1), "会员积分", 100, 40, 60);
    openingBalance("QC2", QDate(2026, 1, 1), "累计消费", 0, 0, 500);

    TFormCX_XFJL dialog(nullptr, QStringLiteral("C01"));
    db::Dataset &h = dialog.History;
    // The totals row has no ID and comes first, and the documents follow by date from April to
    // July.
    EXPECT_EQ(ids(h), (QStringList{"", "C1", "S1", "T1", "D1"}));
    h.First();
    EXPECT_EQ(h.FieldByName(QStringLiteral("LX")).AsString(), QStringLiteral("合  计"));
    // The sale of 100 less the return of 30 gives 70. DXJF adds the sale's 4 and the 6 from D1.
    EXPECT_DOUBLE_EQ(h.FieldByName(QStringLiteral("YJS")).AsFloat(), 70);
    EXPECT_DOUBLE_EQ(h.FieldByName(QStringLiteral("CZJE")).AsFloat(), 200);
    EXPECT_DOUBLE_EQ(h.FieldByName(QStringLiteral("CZXF")).AsFloat(), 30);
    EXPECT_DOUBLE_EQ(h.FieldByName(QStringLiteral("DXJF")).AsFloat(), 10);
    h.Locate(QStringLiteral("ID"), {QStringLiteral("T1")});
    EXPECT_DOUBLE_EQ(h.FieldByName(QStringLiteral("ZSL")).AsFloat(), -2);
    EXPECT_DOUBLE_EQ(h.FieldByName(QStringLiteral("YJS")).AsFloat(), -30);

    // The 500 carried over plus this year's 70 make 570.
    EXPECT_EQ(dialog.Label_XF->text(),
              QStringLiteral("累计消费：    570.00  (上年结转    500.00 + 本年发生     70.00)"));
    EXPECT_EQ(dialog.Label_JF1->text(),
              QStringLiteral("累计积分：    110.00  (上年结转    100.00 + 本年发生     10.00)"));
    // This year 10 points were collected and 4 + 6 = 10 were used, a change of 0, so the 60
    // carried over remain.
    EXPECT_EQ(dialog.Label_JF3->text(),
              QStringLiteral("剩余积分：     60.00  (上年结转     60.00 + 本年发生      0.00)"));
    // The 200 paid in less the 30 used on the sale leaves 170, with nothing carried over.
    EXPECT_EQ(dialog.Label_CZ3->text(),
              QStringLiteral("当前余额：    170.00  (上年结转      0.00 + 本年发生    170.00)"));

    h.Locate(QStringLiteral("ID"), {QStringLiteral("S1")});
    EXPECT_EQ(dialog.Lines.RecordCount(), 1) << "the lower grid follows the sale";
    h.Locate(QStringLiteral("ID"), {QStringLiteral("C1")});
    EXPECT_FALSE(dialog.Lines.Active());
    // Grid rows count from 0, with the totals at 0, C1 at 1 and S1 at 2. An invalid colour means
    // that the row has none of its own.
    EXPECT_EQ(dialog.DBGridEh1->rowTextColor(2), QColor(Qt::red)) << "S1 is not settled";
    EXPECT_FALSE(dialog.DBGridEh1->rowTextColor(0).isValid());
}

TEST_P(SideDialogsTest, BuyerIdentityIsPrefilledAndEveryFieldIsRequired)
{
    // Both phone numbers are filled so that their joining with a space can be seen. The identity
    // number is left empty.
    main().execute(QStringLiteral("update BM_WLDW set DZ='北京路1号',DH='0571-1',SJ='139',SFZ='' where BM='C01'"));
    TFormXS_InputSFZH dialog(nullptr, QStringLiteral("C01"), QStringLiteral("新康泰克"), QStringLiteral("2盒"));
    EXPECT_EQ(dialog.Label_Msg->text(), QStringLiteral("[新康泰克]属于含麻黄碱等特殊复方制剂，限购2盒。"));
    EXPECT_EQ(dialog.Edit_MC->text(), QStringLiteral("仁和药店"));
    EXPECT_EQ(dialog.Edit_DH->text(), QStringLiteral("0571-1 139"));
    {
        // The prescription window's ID-card reader fills name, number and address; a failed read
        // keeps what was there.
        lumora::testing::FakeCardReader reader(QStringLiteral(LUMORA_FAKE_CARD_READERS), QStringLiteral("DKQ-A16D"),
                                               QStringLiteral("DKQ-A16D/SynIDCardAPI"));
        reader.holds(lumora::testing::FakeCardReader::idCard(QStringLiteral("王五"), QStringLiteral("女"),
                                                             QStringLiteral("1990.01.02"), QStringLiteral("杭州市一号"),
                                                             QStringLiteral("330102199001020027")));
        // The reader's model and port come from the settings in section CFD, so they are written
        // before the button is pressed.
        core::FormDM->DefaultIni->WriteString(QStringLiteral("CFD"), QStringLiteral("XH"), QStringLiteral("DKQ-A16D"));
        core::FormDM->DefaultIni->WriteString(QStringLiteral("CFD"), QStringLiteral("DK"), QStringLiteral("USB"));
        ScriptedResponder responder;
        dialog.btReadClick();
        EXPECT_EQ(dialog.Edit_MC->text(), QStringLiteral("王五"));
        EXPECT_EQ(dialog.Edit_SFZ->text(), QStringLiteral("330102199001020027"));
        EXPECT_EQ(dialog.Edit_DZ->text(), QStringLiteral("杭州市一号"));
        reader.fail("Syn_ReadMsg");
        // The name is changed from the one just read, so a failed read that still wrote the old
        // card data would show.
        dialog.Edit_MC->setText(QStringLiteral("仁和药店"));
        responder.expectMessage(QStringLiteral("读取会员身份证失败！"), ui::Answer::Ok);
        dialog.btReadClick();
        EXPECT_EQ(dialog.Edit_MC->text(), QStringLiteral("仁和药店"));
    }

    // The check digit is computed from the first 17 digits, which gives a number that passes
    // validation.
    const QString valid = QStringLiteral("11010519491231002") + core::GetIdCardCheckDigit(QStringLiteral("11010519491231002"));
    QString shortError;
    // Fetches the validator's own message for a number one digit short, so the dialog is compared
    // with that text and not with a copy of it.
    ASSERT_FALSE(core::ValidateIdCardNumber(valid.left(17), shortError));
    struct Case
    {
        QString name, id, phone, address, message;
    };
    // Each case breaks exactly one field and keeps the other three valid, so the message can be
    // traced to that field.
    const QList<Case> cases{
        {"", valid, "1", "a", "还没有填写[姓名]呢！"},
        {"张", "", "1", "a", "还没有填写[身份证号]呢！"},
        {"张", valid.left(17), "1", "a", shortError},
        {"张", valid, "", "a", "还没有填写[联系电话]呢！"},
        {"张", valid, "1", "", "还没有填写[联系地址]呢！"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.message.toStdString());
        // The four fields are written anew for each case, otherwise the gap from the previous one
        // would remain and raise its message first.
        dialog.Edit_MC->setText(c.name);
        dialog.Edit_SFZ->setText(c.id);
        dialog.Edit_DH->setText(c.phone);
        dialog.Edit_DZ->setText(c.address);
        ScriptedResponder responder;
        responder.expectMessage(c.message, ui::Answer::Ok).withCaption(QStringLiteral("提示："));
        dialog.btOKClick();
        // A result of 0 means the dialog was not accepted and the entry can go on.
        EXPECT_EQ(dialog.result(), 0);
    }
    dialog.Edit_MC->setText(QStringLiteral("张三"));
    dialog.Edit_SFZ->setText(valid);
    dialog.Edit_DH->setText(QStringLiteral("139"));
    dialog.Edit_DZ->setText(QStringLiteral("北京路1号"));
    dialog.btOKClick();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    // The checked entries are handed over in the dialog's public members once it has been
    // accepted.
    EXPECT_EQ(dialog.BuyerIdNumber, valid);
    EXPECT_EQ(dialog.BuyerAddress, QStringLiteral("北京路1号"));
}

// The tests above are TEST_P bodies and run only through this instantiation.
LUMORA_INSTANTIATE_ENGINES(SideDialogsTest);

} // namespace
