/*
 * Parses report templates from strings, raw bytes and files on disk and checks what comes out: the
 * filled structure for good input, the TemplateError message for bad input. Good templates are
 * built through the shared makeTemplate helper from page attributes and band markup. Bad ones go
 * straight to ReportTemplate::fromBytes or fromFile, so the tests control the whole document and
 * the name that the message has to carry.
 */
#include "platform/report/report_template.h"
#include "fixtures.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

namespace lumora::report {
namespace {

using testing::makeTemplate;

TEST(ReportTemplate, ReadsPageBandsObjectsAndGroups)
{
    // Mixed spellings go in (kind="pageheader", size="custom", italic="1", type="qr") and the
    // parsed form is checked, so a parser that compares case-sensitively or knows only "true"
    // fails here.
    const ReportTemplate tpl = makeTemplate(
        QStringLiteral(R"(size="custom" width="241" height="140" orientation="landscape" marginLeft="5" marginTop="6"
                          marginRight="7" marginBottom="8" allRows="7" copies="2")"),
        QStringLiteral(R"(
<Band kind="pageheader" height="20">
  <Text name="T" x="1" y="2" width="50" height="6" font="黑体" size="14" bold="true" italic="1" align="right"
        valign="top" wrap="true" stretch="true" format="#,##0.00" border="left,bottom" borderWidth="0.3"
        fill="#eeeeee">合计：[SUM(SQL_MX."JE")]</Text>
  <Line name="L" x1="0" y1="19" x2="100" y2="19" width="0.5"/>
  <Frame name="F" x="0" y="0" width="100" height="20"/>
  <Image name="I" x="0" y="0" width="10" height="10" field='SQL_ZB."ZP"'/>
  <Barcode name="Q" x="0" y="0" width="20" height="20" type="qr" data='[SQL_ZB."DJBH"]' level="h"/>
</Band>
<Band kind="MasterData" dataset="SQL_MX" height="6"/>
<Group by='[SQL_MX."LB"]'>
  <Band kind="GroupFooter" height="5"/>
  <Band kind="GroupHeader" height="4"/>
</Group>)"));

    EXPECT_EQ(tpl.title, QStringLiteral("测试"));
    EXPECT_EQ(tpl.page.sizeName, QStringLiteral("Custom"));
    EXPECT_EQ(tpl.page.paperSize(), QSizeF(140, 241)); // custom sizes are as given, then turned
    EXPECT_DOUBLE_EQ(tpl.page.marginLeft, 5);
    EXPECT_DOUBLE_EQ(tpl.page.marginBottom, 8);
    // Turned paper is 140 wide; less the left margin 5 and the right margin 7 that leaves 128.
    EXPECT_DOUBLE_EQ(tpl.page.contentWidth(), 140 - 5 - 7);
    EXPECT_EQ(tpl.allRows, 7);
    EXPECT_EQ(tpl.copies, 2);

    const Band *header = tpl.band(BandKind::PageHeader);
    ASSERT_NE(header, nullptr);
    // Objects keep the order of the markup, so the indexes 0 to 4 used below are Text, Line,
    // Frame, Image and Barcode. The ASSERT ends the test before a missing object would be indexed.
    ASSERT_EQ(header->objects.size(), 5u);
    const ReportObject &t = header->objects[0];
    EXPECT_EQ(t.kind, ObjectKind::Text);
    EXPECT_EQ(t.rect, QRectF(1, 2, 50, 6));
    EXPECT_EQ(t.style.fontName, QStringLiteral("黑体"));
    EXPECT_DOUBLE_EQ(t.style.size, 14);
    EXPECT_TRUE(t.style.bold && t.style.italic && !t.style.underline && t.style.wrap && t.stretch);
    EXPECT_EQ(t.style.alignment, Qt::AlignRight | Qt::AlignTop);
    EXPECT_EQ(t.format, QStringLiteral("#,##0.00"));
    EXPECT_EQ(t.borders, (Borders{true, false, false, true}));
    EXPECT_DOUBLE_EQ(t.penWidth, 0.3);
    EXPECT_EQ(t.fill, QColor(0xee, 0xee, 0xee));
    EXPECT_EQ(t.text, QStringLiteral("合计：[SUM(SQL_MX.\"JE\")]"));

    EXPECT_EQ(header->objects[1].line, QLineF(0, 19, 100, 19));
    EXPECT_DOUBLE_EQ(header->objects[1].penWidth, 0.5);
    EXPECT_EQ(header->objects[2].borders, Borders::all()); // a frame has all four sides unless told
    EXPECT_EQ(header->objects[3].imageField, QStringLiteral("SQL_ZB.\"ZP\""));
    const ReportObject &q = header->objects[4];
    // Lower-case "qr" and "h" come back in upper case, and a QR code without a showText attribute
    // has showText off.
    EXPECT_EQ(q.symbology, QStringLiteral("QR"));
    EXPECT_EQ(q.qrLevel, QStringLiteral("H"));
    EXPECT_FALSE(q.showText);

    EXPECT_EQ(tpl.band(BandKind::MasterData)->dataset, QStringLiteral("SQL_MX"));
    ASSERT_EQ(tpl.groups.size(), 1u);
    EXPECT_EQ(tpl.groups[0].by, QStringLiteral("[SQL_MX.\"LB\"]"));
    // The footer comes before the header in the markup, so the heights 4 and 5 show that kind, not
    // position, decides the slot.
    ASSERT_TRUE(tpl.groups[0].header && tpl.groups[0].footer);
    EXPECT_DOUBLE_EQ(tpl.groups[0].header->height, 4);
    EXPECT_DOUBLE_EQ(tpl.groups[0].footer->height, 5);
}

TEST(ReportTemplate, NamedPaperSizesAndOrientation)
{
    // Sizes are width by height in mm. No attributes give A4 upright, landscape turns A5 from 148
    // x 210 to 210 x 148, and B5 is the ISO size 176 x 250, not the JIS one.
    const struct
    {
        const char *attributes;
        QSizeF paper;
    } cases[] = {
        {"", {210, 297}},
        {"size=\"A5\" orientation=\"landscape\"", {210, 148}},
        {"size=\"a3\"", {297, 420}},
        {"size=\"B5\"", {176, 250}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(makeTemplate(QString::fromLatin1(c.attributes), {}).page.paperSize(), c.paper) << c.attributes;
}

// Anything that is not our format is refused as such; our format with a mistake names the line.
TEST(ReportTemplate, RefusesForeignAndFaultyTemplates)
{
    const QString page = QStringLiteral("<LumoraReport version=\"1\"><Page/>%1</LumoraReport>");
    // A valid MasterData band, so the stray GroupHeader added after it is refused for its place
    // and not for a missing MasterData.
    const QString master = QStringLiteral("<Band kind=\"MasterData\" dataset=\"SQL_MX\" height=\"5\"/>");
    // Input is held as bytes because foreign files need not be text; the first case passes its
    // length 9, as the zero byte would otherwise end it after "FRF2". The margin case fails on 150
    // + 70 = 220, more than the 210 of the default paper.
    const struct
    {
        QByteArray bytes;
        const char *expected;
    } cases[] = {
        {QByteArray("FRF2\x00\x01\x02\xff\xfe", 9), "不是本系统的报表模板"},
        {QByteArray(), "不是本系统的报表模板"},
        {"<?xml version=\"1.0\"?><Report><Page/></Report>", "不是本系统的报表模板"},
        {"<html><body>报表</body></html>", "不是本系统的报表模板"},
        {"<LumoraReport version=\"2\"/>", "不支持的模板版本[2]"},
        {page.arg("<Band kind=\"Detail\" height=\"5\"/>").toUtf8(), "未知的区域"},
        {page.arg("<Band kind=\"PageHeader\" height=\"5\"><Text widht=\"3\" width=\"1\" height=\"1\"/></Band>").toUtf8(),
         "没有属性 widht"},
        {page.arg("<Band kind=\"PageHeader\" height=\"5\"><Circle/></Band>").toUtf8(), "未知的元素 <Circle>"},
        {page.arg("<Band kind=\"MasterData\" height=\"5\"/>").toUtf8(), "MasterData 需要属性 dataset"},
        {page.arg("<Band kind=\"Summary\" height=\"5\"/><Band kind=\"Summary\" height=\"5\"/>").toUtf8(), "只能有一个"},
        {page.arg(master + "<Band kind=\"GroupHeader\" height=\"5\"/>").toUtf8(), "只能放在 Group 里"},
        {page.arg("<Band kind=\"Summary\" height=\"abc\"/>").toUtf8(), "height=\"abc\""},
        {page.arg("<Band kind=\"Summary\" height=\"5\"><Text width=\"1\" height=\"1\">x</Band>").toUtf8(), "第1行"},
        {page.arg("<Band kind=\"Summary\" height=\"5\"><Barcode type=\"PDF417\" width=\"1\" height=\"1\"/></Band>").toUtf8(),
         "未知的条码类型"},
        {page.arg("<Band kind=\"Summary\" height=\"5\"><Text x=\"1\">x</Text></Band>").toUtf8(), "缺少属性 width"},
        {"<LumoraReport version=\"1\"><Page size=\"custom\" width=\"100\"/></LumoraReport>", "width 和 height"},
        {"<LumoraReport version=\"1\"><Page marginLeft=\"150\" marginRight=\"70\"/></LumoraReport>", "页边距"},
        {page.arg("<Group by=\"[X]\"><Band kind=\"GroupHeader\" height=\"5\"/></Group>").toUtf8(), "需要 MasterData"},
    };
    for (const auto &c : cases) {
        try {
            // Nothing is read from disk; the second argument is only the name that the message has
            // to show.
            ReportTemplate::fromBytes(c.bytes, QStringLiteral("全局格式.rmf"));
            ADD_FAILURE() << "accepted: " << c.bytes.toStdString();
        } catch (const TemplateError &e) {
            EXPECT_TRUE(e.message().contains(QStringLiteral("全局格式.rmf"))) << e.what();
            EXPECT_TRUE(e.message().contains(QString::fromUtf8(c.expected))) << e.what();
        }
    }
}

TEST(ReportTemplate, FileNotInOurFormatIsRefusedByPath)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("销售出库单.frf"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // 4 bytes plus the 16 of the text make 20; the length is given since the data holds zero
    // bytes.
    file.write(QByteArray("\x16\x00\x00\x00TfrReport binary", 20));
    file.close();
    try {
        ReportTemplate::fromFile(path);
        FAIL() << "a foreign template was accepted";
    } catch (const TemplateError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("文件[%1]不是本系统的报表模板").arg(path));
    }

    const QString missing = dir.filePath(QStringLiteral("无此文件.frf"));
    try {
        ReportTemplate::fromFile(missing);
        FAIL() << "a missing template was accepted";
    } catch (const TemplateError &e) {
        // The path was never created; only its presence in the message is checked, not the wording
        // of the reason.
        EXPECT_TRUE(e.message().contains(missing)) << e.what();
    }
}

} // namespace
} // namespace lumora::report
