/*
 * Lays out an audited slip with the shipped print template and compares the text of the items on
 * each page with expected values. The slip is saved through the fixture, adjusted by SQL, audited
 * and then loaded into the form, and that order matters because the form prints what it has
 * loaded. The layout is returned as pages of named items, so nothing has to reach a printer.
 */
#include "sales/slip_form.h"
#include "sales/tests/slip_fixture.h"

#include "core/dm.h"
#include "platform/report/layout.h"
#include "platform/ini/ini_file.h"
#include "testing/responder.h"

#include <QDir>
#include <QFileInfo>
#include <QLineEdit>

using namespace lumora;
using namespace lumora::sales;
using lumora::sales::testing::SlipLine;

namespace {

class SlipPrintTest : public sales::testing::SlipTest
{
};

TEST_P(SlipPrintTest, TheShippedTemplateLaysOutAnAuditedSlipSevenLinesAPage)
{
    // The templates lie beside the share data folder, hence the step to its parent directory.
    const QString shipped = QFileInfo(lumora::testing::shareDataFolder())
                                .dir()
                                .filePath(QStringLiteral("PrintFormatDJ/销售出库单/销售出库单.frf"));
    ASSERT_TRUE(QFileInfo::exists(shipped)) << shipped.toStdString();
    // The shipped row names the file the account set stores as the global format.
    EXPECT_EQ(text(QStringLiteral("select FileName from GG_PZ where ShortName='XSD'")), QFileInfo(shipped).fileName());

    // An operator with a local print format, the shipped template, makes and audits the slip.
    insert(QStringLiteral("BM_YG"), {{"BM", "0001"}, {"MC", "李四"}, {"PrintFormatDJ", "1"}, {"QY_FLAG", "T"}});
    // The login comes before the slip is made because the maker and auditor printed on it are
    // expected to be this operator.
    loginAs(QStringLiteral("0001"), QStringLiteral("1"), QStringLiteral("李四"), QStringLiteral("lisi"));
    core::Session().DocRights = QStringLiteral("'XSD1','XSD2'");
    core::FormDM->PrintFormatIni = std::make_unique<ini::IniFile>(programFolder() + QStringLiteral("/PrintFormat.ini"));
    core::FormDM->PrintFormatIni->WriteString(QStringLiteral("XSD"), QStringLiteral("FileName"), shipped);

    // Nine lines of 3 at 5.00: 135.00, received 150.00 with 15.00 change.
    const QString id = saveSlip(QList<SlipLine>(9, SlipLine{}), QStringLiteral("C01"), {},
                                {{"DWMC", "仁和药店"}, {"JSFSMC", "现金"}, {"JBRMC", "周晓燕"}});
    main().execute(QStringLiteral("update XSD_ZB set SK=150,ZL=15 where ID=?"), {id});
    // Only the first line gets these descriptions, which is enough because the cases below read
    // the first item of each name.
    main().execute(QStringLiteral("update XSD_MX set YPGG='0.25g*24粒',JXMC='胶囊剂',SCCJ='康元制药',JLDW='盒' "
                                  "where ID=? and NB=1"),
                   {id});
    // Nine lines of 3 draw 27 units from P1, so its stock is raised to 50 before the audit; the
    // value of 100 keeps the cost at 2 a unit.
    main().execute(QStringLiteral("update KC_KCDTB set KCSL=50,KYSL=50,KCJE=100 where SCPH='P1'"));
    const documents::Outcome audited = audit();
    ASSERT_TRUE(audited.done()) << audited.text.toStdString();

    lumora::testing::ScriptedResponder responder;
    TFormXS_XSD form;
    form.Edit_ID->setText(id);
    // Calling the exit handler loads the typed number as leaving the field would.
    form.Edit_IDExit();
    ASSERT_EQ(form.SQL_MX.RecordCount(), 9);
    const report::LaidOutReport laidOut = form.LayOutPrint();
    // Fatal on a mismatch, because the checks below index both pages directly.
    ASSERT_EQ(laidOut.pages.size(), 2u);
    EXPECT_EQ(laidOut.pages[0].dataRows, 7);
    EXPECT_EQ(laidOut.pages[1].dataRows, 2);

    // Items repeat under one name, once per printed line, so nth picks the line on that page. A
    // missing item yields a marker text and fails its comparison instead of reading past the list.
    const auto textOf = [&](int page, const char *name, int nth = 0) {
        const auto items = laidOut.pages[page].findAll(QLatin1String(name));
        return nth < items.size() ? items[nth]->text : QStringLiteral("<missing>");
    };
    // Each line is 3 at 5.00, or 15.00, so the page subtotals are 7 lines for 105.00 and 2 lines
    // for 30.00, while the closing totals on the second page cover all 27 units and 135.00. The
    // null text marks the document number, known only at run time.
    const struct
    {
        int page;
        const char *item;
        const char *text;
    } cases[] = {
        {0, "Title", "销售出库单"},
        {0, "ID", nullptr},
        {0, "RQ", "日期：2026-12-21"},
        {0, "DWMC", "客户：仁和药店"},
        {0, "BMMC", "部门：总部"},
        {0, "JBRMC", "业务员：周晓燕"},
        {0, "JSFS", "结算方式：现金"},
        {0, "XH", "1"},
        {0, "YPBM", "Y1"},
        {0, "YPMC", "阿莫西林胶囊"},
        {0, "YPGG", "0.25g*24粒"},
        {0, "JXMC", "胶囊剂"},
        {0, "SCCJ", "康元制药"},
        {0, "SCPH", "P1"},
        {0, "YXQZ", "2027-12-31"},
        {0, "JLDW", "盒"},
        {0, "SL", "3"},
        {0, "DJ", "5.00"},
        {0, "JE", "15.00"},
        {0, "XJ", "本页小计：105.00"},
        {0, "ZDR", "制单人：李四"},
        {0, "SHR", "审核人：李四"},
        {1, "XJ", "本页小计：30.00"},
        {1, "ZSL", "合计数量：27"},
        {1, "HJ_SUM", "合计金额：135.00"},
        {1, "YJS", "应收：135.00"},
        {1, "SK", "收款：150.00"},
        {1, "ZL", "找零：15.00"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.item);
        const QString expected = c.text ? QString::fromUtf8(c.text) : QStringLiteral("单号：") + id;
        EXPECT_EQ(textOf(c.page, c.item), expected);
    }
    // The line numbers run on over the page break; the amount in words is the amount due.
    EXPECT_EQ(textOf(1, "XH", 1), QStringLiteral("9"));
    // Only the words for 135 are searched for, so the label around them is left open.
    EXPECT_TRUE(textOf(1, "ZHJ").contains(QStringLiteral("壹佰叁拾伍元整"))) << textOf(1, "ZHJ").toStdString();
}

LUMORA_INSTANTIATE_ENGINES(SlipPrintTest);

} // namespace
