#include "inventory/split/split_document.h"
#include "inventory/split/split_form.h"
#include "inventory/frame/tests/inventory_fixture.h"

#include "core/dm.h"
#include "core/session/session.h"
#include "forms/documents/fields.h"
#include "platform/db/dataset.h"
#include "platform/ini/ini_file.h"
#include "platform/report/layout.h"
#include "testing/account_set.h"
#include "platform/ui/data_grid.h"
#include "testing/responder.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>

using namespace lumora;
using namespace lumora::inventory;
using namespace lumora::documents;
using lumora::testing::ScriptedResponder;

namespace {

// W splits into 2 of A (33.33%) and 5 of B (66.67%); its batches in warehouse 0101 are P1 (5 at
// 10.00, expiring first) and P2 (2 at 12.00). X has stock and no definition, N a definition and
// no stock, K is batch-kept and splits into A.
class SplitFormTest : public lumora::inventory::testing::InventoryTest
{
protected:
    void SetUp() override
    {
        InventoryTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        core::Session().OperatorDept = QStringLiteral("01");
        core::Settings().ShowSuccessPrompt = false;
        RegisterSplitForms();
        define(QStringLiteral("W"), {{"A", 2, 33.33}, {"B", 5, 66.67}});
        define(QStringLiteral("N"), {{"A", 1, 100}});
        define(QStringLiteral("K"), {{"A", 4, 100}}, QStringLiteral("A"));
        drug(QStringLiteral("X"));
        putStock(QStringLiteral("W"), QStringLiteral("P1"), 5, 50, QDateTime(QDate(2028, 1, 1), QTime()));
        putStock(QStringLiteral("W"), QStringLiteral("P2"), 2, 24, QDateTime(QDate(2029, 1, 1), QTime()));
        putStock(QStringLiteral("X"), QStringLiteral("Q1"), 3, 3);
        putStock(QStringLiteral("K"), QStringLiteral("K1"), 2, 16);
        putStock(QStringLiteral("K"), QStringLiteral("K2"), 2, 20);
    }

    struct Share
    {
        const char *drug;
        double quantity, percent;
    };
    void define(const QString &whole, const QList<Share> &shares, const QString &cb = QStringLiteral("M"))
    {
        drug(whole, cb);
        QList<SplitShare> rows;
        for (const Share &s : shares) {
            drug(QLatin1String(s.drug));
            SplitShare r;
            r.looseDrug = QLatin1String(s.drug);
            r.quantity = s.quantity;
            r.share = s.percent;
            rows << r;
        }
        ASSERT_TRUE(CheckSplitDefinition(whole, rows).refusal.isEmpty());
        SaveSplitDefinition(main(), whole, rows);
    }

    static void type(db::Dataset &ds, const char *field, const QString &text)
    {
        ds.FieldByName(QLatin1String(field)).SetText(text);
    }

    // drug:quantity/amount of every line, in order.
    static QStringList lines(db::Dataset &mx)
    {
        QStringList out;
        for (int row = 1; row <= mx.RecordCount(); ++row) {
            mx.SetRecNo(row);
            out << QStringLiteral("%1:%2/%3").arg(FieldText(mx, "YPBM")).arg(FieldNumber(mx, "SL")).arg(FieldNumber(mx, "JE"));
        }
        return out;
    }

    static QString footer(TFormKC_CLD &form, const char *field)
    {
        for (int c = 0; c < form.DBGridEh1->columnCount(); ++c)
            if (form.DBGridEh1->column(c).fieldName() == QLatin1String(field))
                return form.DBGridEh1->footerText(c).trimmed();
        return {};
    }
};

TEST_P(SplitFormTest, ADrugTypedSplitsItsEarliestBatchAndTheLinesFollowTheHeader)
{
    ScriptedResponder responder;
    TFormKC_CLD form;
    form.tbADDClick();
    ASSERT_TRUE(form.HeaderOpen());
    EXPECT_TRUE(form.SQL_MX.IsEmpty()) << "a new split has no empty line";
    EXPECT_EQ(FieldText(form.SQL_ZB, "CKBM"), QStringLiteral("0101")) << "the department's only warehouse";

    type(form.SQL_ZB, "YPBM", QStringLiteral("W"));
    EXPECT_EQ(FieldText(form.SQL_ZB, "SCPH"), QStringLiteral("P1"));
    EXPECT_EQ(lines(form.SQL_MX), (QStringList{QStringLiteral("A:2/3.33"), QStringLiteral("B:5/6.67")}));
    EXPECT_EQ(footer(form, "JE"), QStringLiteral("10.00"));
    EXPECT_EQ(form.DBEdit_MC->text(), QStringLiteral("药品W"));
    EXPECT_TRUE(form.DBEdit_PH->isReadOnly()) << "W is not batch-kept";
    // No line is added by hand.
    EXPECT_FALSE(form.SQL_MX.Append());
    EXPECT_EQ(form.SQL_MX.RecordCount(), 2);

    type(form.SQL_ZB, "SL", QStringLiteral("3"));
    EXPECT_EQ(lines(form.SQL_MX), (QStringList{QStringLiteral("A:6/10"), QStringLiteral("B:15/20")}));
    EXPECT_EQ(footer(form, "SL"), QStringLiteral("21.00"));
    responder.expectMessage(QStringLiteral("拆零数量必须大于零！"), ui::Answer::Ok).withCaption(QStringLiteral("提示："));
    type(form.SQL_ZB, "SL", QStringLiteral("0"));
    EXPECT_DOUBLE_EQ(FieldNumber(form.SQL_ZB, "SL"), 3);

    // A typed line amount returns to what keeps the header's; a typed price does the same.
    form.SQL_MX.SetRecNo(2);
    type(form.SQL_MX, "JE", QStringLiteral("25"));
    EXPECT_EQ(lines(form.SQL_MX), (QStringList{QStringLiteral("A:6/10"), QStringLiteral("B:15/20")}));
    form.SQL_MX.SetRecNo(1);
    type(form.SQL_MX, "DJ", QStringLiteral("2"));
    EXPECT_EQ(lines(form.SQL_MX), (QStringList{QStringLiteral("A:6/10"), QStringLiteral("B:15/20")}));
    // A non-kept line keeps no typed batch; its shelf location is typed.
    form.SQL_MX.SetRecNo(1);
    type(form.SQL_MX, "SCPH", QStringLiteral("ZZ"));
    EXPECT_EQ(FieldText(form.SQL_MX, "SCPH"), QStringLiteral("P1"));
    type(form.SQL_MX, "HWBH", QStringLiteral("S-9"));

    responder.expectMessage(QStringLiteral("保存成功！"), ui::Answer::Ok);
    ASSERT_TRUE(form.Save(SaveMode::Button));
    const QString number = FieldText(form.SQL_ZB, "ID");
    form.btOKClick();
    ASSERT_TRUE(form.Audited());
    EXPECT_DOUBLE_EQ(stock(QStringLiteral("W"), QStringLiteral("P1"))->kysl, 2);
    EXPECT_DOUBLE_EQ(stock(QStringLiteral("W"), QStringLiteral("P1"))->kcje, 20);
    EXPECT_DOUBLE_EQ(stock(QStringLiteral("A"), QStringLiteral("P1"))->kcsl, 6);
    EXPECT_DOUBLE_EQ(stock(QStringLiteral("B"), QStringLiteral("P1"))->kcje, 20);
    EXPECT_EQ(main().scalar(QStringLiteral("select HWBH from KC_KCDTB where YPBM='A'")).toString(), QStringLiteral("S-9"));
    // Audited: the drug, the lines and the audit button are locked.
    EXPECT_FALSE(form.btOK->isEnabled());
    EXPECT_TRUE(form.btNotOK->isEnabled());
    type(form.SQL_ZB, "YPBM", QStringLiteral("X"));
    EXPECT_EQ(FieldText(form.SQL_ZB, "YPBM"), QStringLiteral("W"));
    EXPECT_FALSE(form.SQL_MX.Delete());

    form.btNotOKClick();
    EXPECT_FALSE(form.Audited());
    EXPECT_DOUBLE_EQ(stock(QStringLiteral("W"), QStringLiteral("P1"))->kcje, 50);
    EXPECT_DOUBLE_EQ(stock(QStringLiteral("A"), QStringLiteral("P1"))->kysl, 0);

    // Stored and shown again: the lines as saved, the footers filled.
    TFormKC_CLD again;
    ASSERT_TRUE(again.OpenStored(number));
    EXPECT_EQ(lines(again.SQL_MX), (QStringList{QStringLiteral("A:6/10"), QStringLiteral("B:15/20")}));
    EXPECT_EQ(footer(again, "JE"), QStringLiteral("30.00"));
}

TEST_P(SplitFormTest, TheDrugAndBatchEntriesRefuseWhatCannotBeSplit)
{
    ScriptedResponder responder;
    TFormKC_CLD form;
    form.tbADDClick();
    ASSERT_TRUE(form.HeaderOpen());

    // Without stock in the warehouse the drug is not found.
    responder.expectMessage(QStringLiteral("无符合条件的药品！"), ui::Answer::Ok);
    type(form.SQL_ZB, "YPBM", QStringLiteral("N"));
    EXPECT_EQ(FieldText(form.SQL_ZB, "YPBM"), QString());
    // Nor is a scanner run on, longer than any code, rather than the driver refusing so long a
    // pattern.
    for (const QChar c : {QChar(u'6'), QChar(u'%'), QChar(u'药')}) {
        responder.expectMessage(QStringLiteral("无符合条件的药品！"), ui::Answer::Ok);
        type(form.SQL_ZB, "YPBM", QString(100000, c));
        EXPECT_EQ(FieldText(form.SQL_ZB, "YPBM"), QString());
    }

    // Without a definition the header takes the drug and its batch, and the save refuses.
    responder.expectMessage(QStringLiteral("该药品无拆零信息！"), ui::Answer::Ok);
    type(form.SQL_ZB, "YPBM", QStringLiteral("X"));
    EXPECT_EQ(FieldText(form.SQL_ZB, "SCPH"), QStringLiteral("Q1"));
    EXPECT_TRUE(form.SQL_MX.IsEmpty());
    responder.expectMessage(QStringLiteral("还没有填写拆零药品明细呢！"), ui::Answer::Ok);
    EXPECT_FALSE(form.Save(SaveMode::Button));

    // A batch-kept drug's batch is typed: another batch keeps the whole units.
    type(form.SQL_ZB, "YPBM", QStringLiteral("K"));
    EXPECT_FALSE(form.DBEdit_PH->isReadOnly());
    EXPECT_EQ(FieldText(form.SQL_ZB, "SCPH"), QStringLiteral("K1"));
    type(form.SQL_ZB, "SL", QStringLiteral("2"));
    type(form.SQL_ZB, "SCPH", QStringLiteral("K2"));
    EXPECT_EQ(lines(form.SQL_MX), QStringList{QStringLiteral("A:8/20")});
    form.SQL_MX.First();
    EXPECT_EQ(FieldText(form.SQL_MX, "SCPH"), QStringLiteral("K2"));

    // Another drug's batch box drops what is typed.
    type(form.SQL_ZB, "YPBM", QStringLiteral("W"));
    type(form.SQL_ZB, "SCPH", QStringLiteral("P2"));
    EXPECT_EQ(FieldText(form.SQL_ZB, "SCPH"), QStringLiteral("P1"));

    // More whole units than the batch has: the audit fails and nothing moves.
    type(form.SQL_ZB, "SL", QStringLiteral("6"));
    responder.expectMessage(QStringLiteral("审核通过失败！"), ui::Answer::Ok, lumora::testing::MatchMode::Contains);
    form.btOKClick();
    EXPECT_FALSE(form.Audited());
    EXPECT_DOUBLE_EQ(stock(QStringLiteral("W"), QStringLiteral("P1"))->kysl, 5);
    EXPECT_FALSE(stock(QStringLiteral("A"), QStringLiteral("P1")));

    // Without a warehouse the drug is not looked for.
    form.SQL_ZB.FieldByName(QStringLiteral("CKBM")).SetAsString(QString());
    responder.expectMessage(QStringLiteral("请先填写[仓库]！"), ui::Answer::Ok);
    type(form.SQL_ZB, "YPBM", QStringLiteral("X"));
    EXPECT_EQ(FieldText(form.SQL_ZB, "YPBM"), QStringLiteral("W"));
}

TEST_P(SplitFormTest, TheCounterSlipSplitsTheSaleLinesDrugAndHandsBackOnlyAnAuditedSplit)
{
    ScriptedResponder responder;
    db::Dataset sale(&main());
    sale.SetSQL(QStringLiteral("select '01' as BMBM, 'W' as YPBM"));
    sale.Open();

    // Closed without an audit: nothing handed back; what was saved stays a split document.
    {
        std::unique_ptr<TFormKC_CLD_POS> slip = TFormKC_CLD_POS::CreateForLine(nullptr, sale, sale);
        ASSERT_TRUE(slip->HeaderOpen());
        EXPECT_EQ(FieldText(slip->SQL_ZB, "CKBM"), QStringLiteral("0101")) << "the batch row's warehouse";
        EXPECT_EQ(FieldText(slip->SQL_ZB, "JBRBM"), core::Session().OperatorCode);
        EXPECT_EQ(lines(slip->SQL_MX), (QStringList{QStringLiteral("A:2/3.33"), QStringLiteral("B:5/6.67")}));
        EXPECT_FALSE(slip->DBGridEh1->columnByField(QStringLiteral("JE"))->isShown());
        EXPECT_FALSE(slip->btNotOK->isEnabled());
        ASSERT_TRUE(slip->Save(SaveMode::Silent));
        EXPECT_TRUE(slip->close());
        EXPECT_FALSE(slip->Results().split());
    }

    // Shown as the sales windows' hook shows it: the audit closes it, with the whole drug and the
    // first line's drug and batch.
    bool closed = false;
    responder.expectDialog(QStringLiteral("TFormKC_CLD_POS"), [&closed](QDialog &d) {
        auto *slip = d.findChild<TFormKC_CLD_POS *>();
        EXPECT_TRUE(slip && slip->HeaderOpen());
        if (slip) {
            slip->btOKClick();
            closed = !slip->HeaderOpen();
        }
        return d.result();
    });
    responder.expectMessage(QStringLiteral("审核通过成功！"), ui::Answer::Ok);
    const SplitSlipResult split = TFormKC_CLD_POS::RunForLine(nullptr, sale, sale);
    EXPECT_TRUE(closed);
    EXPECT_EQ(split.splitDrug, QStringLiteral("W"));
    EXPECT_EQ(split.looseDrug, QStringLiteral("A"));
    EXPECT_EQ(split.looseBatch, QStringLiteral("P1"));
    EXPECT_DOUBLE_EQ(stock(QStringLiteral("A"), QStringLiteral("P1"))->kysl, 2);
    EXPECT_EQ(main().scalar(QStringLiteral("select count(*) from CLD_ZB")).toInt(), 2);

    // A drug without available stock is not found; the slip asks for its drug, and for the
    // warehouse a batch row gives, before anything is saved.
    db::Dataset none(&main());
    none.SetSQL(QStringLiteral("select '01' as BMBM, 'N' as YPBM"));
    none.Open();
    responder.expectMessage(QStringLiteral("无符合条件的药品！"), ui::Answer::Ok);
    std::unique_ptr<TFormKC_CLD_POS> empty = TFormKC_CLD_POS::CreateForLine(nullptr, none, none);
    EXPECT_EQ(FieldText(empty->SQL_ZB, "CKBM"), QString());
    responder.expectMessage(QStringLiteral("请先填写[拆零药品]！"), ui::Answer::Ok);
    EXPECT_FALSE(empty->Save(SaveMode::Button));
    empty->SQL_ZB.FieldByName(QStringLiteral("YPBM")).SetAsString(QStringLiteral("N"));
    responder.expectMessage(QStringLiteral("请先填写[仓库]！"), ui::Answer::Ok);
    EXPECT_FALSE(empty->Save(SaveMode::Button));
    EXPECT_EQ(main().scalar(QStringLiteral("select count(*) from CLD_ZB")).toInt(), 2);
}

TEST_P(SplitFormTest, TheShippedTemplatePrintsTheSplitDrugAndItsLooseLines)
{
    // An operator with templates of his own.
    insert(QStringLiteral("BM_YG"), {{"BM", "0001"}, {"MC", "李四"}, {"BMBM", "01"}, {"PrintFormatDJ", "1"}, {"QY_FLAG", "T"}});
    loginAs(QStringLiteral("0001"), QStringLiteral("1"), QStringLiteral("李四"), QStringLiteral("lisi"));
    core::Session().DocRights = QStringLiteral("'CLD1','CLD2'");
    core::FormDM->PrintFormatIni = std::make_unique<ini::IniFile>(programFolder() + QStringLiteral("/PrintFormat.ini"));
    const QString shipped =
        QFileInfo(lumora::testing::shareDataFolder()).dir().filePath(QStringLiteral("PrintFormatDJ/拆零单/拆零单.frf"));
    ASSERT_TRUE(QFileInfo::exists(shipped)) << shipped.toStdString();
    EXPECT_EQ(main().scalar(QStringLiteral("select FileName from GG_PZ where ShortName='CLD'")).toString(),
              QFileInfo(shipped).fileName());
    core::FormDM->PrintFormatIni->WriteString(kSplitKind, QStringLiteral("FileName"), shipped);

    ScriptedResponder responder;
    TFormKC_CLD form;
    form.tbADDClick();
    type(form.SQL_ZB, "YPBM", QStringLiteral("W"));
    const report::LaidOutReport laidOut = form.LayOutPrint();
    ASSERT_EQ(laidOut.pages.size(), 1u);
    const auto textOf = [&](const char *name, int nth = 0) {
        const auto items = laidOut.pages[0].findAll(QLatin1String(name));
        return nth < items.size() ? items[nth]->text : QStringLiteral("<missing>");
    };
    EXPECT_EQ(textOf("Title"), QStringLiteral("拆零单"));
    EXPECT_EQ(textOf("YPMC"), QStringLiteral("拆零药品：W 药品W"));
    EXPECT_EQ(textOf("SCPH"), QStringLiteral("生产批号：P1"));
    EXPECT_EQ(textOf("YPBM", 1), QStringLiteral("B"));
    EXPECT_EQ(textOf("JE_SUM"), QStringLiteral("合计：10.00"));
}

LUMORA_INSTANTIATE_ENGINES(SplitFormTest);

} // namespace
