/*
 * Checks the steps that turn a template's text and a data value into printable characters:
 * applying a display format to a value, splitting text into literals and bracketed expressions,
 * and choosing fonts that have the glyphs. The number, value and font-mapping tests walk a table
 * of inputs and expected results, so a new case is one more row, while the expression test
 * compares one long text with its list of parts. The font tests depend on the families installed
 * on the machine that runs them.
 */
#include "platform/report/display_format.h"
#include "platform/report/fonts.h"
#include "platform/report/text_expression.h"

#include <gtest/gtest.h>

#include <QFontDatabase>
#include <QRawFont>

namespace lumora::report {
namespace {

TEST(DisplayFormat, Numbers)
{
    // A # drops a digit that is not needed and a 0 keeps it, so 12.3 under 0.#### stays 12.3 while
    // 7 under 000 becomes 007. Grouping has to follow rounding: 999.995 first carries to 1000.00
    // and only then needs its comma.
    const struct
    {
        double value;
        const char *format;
        const char *expected;
    } cases[] = {
        {1234.5, "0.00", "1234.50"},
        {1234567.891, "#,##0.00", "1,234,567.89"},
        {-1234.5, "#,##0.00", "-1,234.50"},
        {999.995, "#,##0.00", "1,000.00"},
        {1.005, "0.00", "1.01"},   // not 1.00: the product's last bit does not decide
        {-2.5, "0", "-3"},         // half away from zero
        {2.5, "0", "3"},
        {-0.001, "0.00", "0.00"},  // no "-0.00"
        {0.5, "#.##", ".5"},
        {12.3, "0.####", "12.3"},
        {12, "0.##", "12"},
        {7, "000", "007"},
        {1234.5, "¥#,##0.00", "¥1,234.50"},
        {-3, "0.00元", "-3.00元"},
        {0.25, ".00", ".25"},
        {123456, "#,##0", "123,456"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(formatNumber(c.value, QString::fromUtf8(c.format)), QString::fromUtf8(c.expected))
            << c.value << " " << c.format;
}

TEST(DisplayFormat, ValuesByKind)
{
    const QDateTime when(QDate(2024, 3, 5), QTime(14, 7, 9));
    // The third argument of formatValue comes back when value and format do not match: a number
    // under a date format, a text that is no number, a null value or an empty format.
    const struct
    {
        QVariant value;
        const char *format;
        const char *expected;
    } cases[] = {
        {12.5, "0.00", "12.50"},
        {qlonglong(3), "0.0", "3.0"},
        {QStringLiteral("12.345"), "0.00", "12.35"}, // a variable's text that reads as a number
        {QStringLiteral("甲"), "0.00", "plain"},     // and one that does not
        {when, "yyyy-MM-dd", "2024-03-05"},
        {when, "yyyy年MM月dd日 hh:mm", "2024年03月05日 14:07"},
        {QStringLiteral("2024-03-05 14:07:09"), "yyyy-MM-dd", "2024-03-05"},
        {12.5, "yyyy-MM-dd", "plain"},
        {QVariant(), "0.00", "plain"},
        {12.5, "", "plain"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(formatValue(c.value, QString::fromUtf8(c.format), QStringLiteral("plain")), QString::fromUtf8(c.expected))
            << c.value.toString().toStdString() << " " << c.format;
}

TEST(TextExpression, SplitsLiteralsAndExpressions)
{
    using K = TextPart::Kind;
    const auto parts = parseText(QStringLiteral(
        "单号[SQL_ZB.\"DJBH\"] [sql_mx.je][SUM( SQL_MX.\"JE\" )][count(SQL_MX.\"YPMC\")][PAGE#]/[TotalPages#][LINE#]"
        "[CurrentXJ][规格 10ml][未闭合"));
    const struct
    {
        K kind;
        const char *dataset;
        const char *field;
        // The inside of the brackets as written, for fields and variables; aggregates and page
        // keywords leave it empty.
        const char *name;
    } expected[] = {
        {K::Literal, "", "", ""},          {K::Field, "SQL_ZB", "DJBH", "SQL_ZB.\"DJBH\""},
        {K::Literal, "", "", ""},          {K::Field, "sql_mx", "je", "sql_mx.je"},
        {K::Sum, "SQL_MX", "JE", ""},      {K::Count, "SQL_MX", "YPMC", ""},
        {K::Page, "", "", ""},             {K::Literal, "", "", ""},
        {K::TotalPages, "", "", ""},       {K::Line, "", "", ""},
        {K::Variable, "", "", "CurrentXJ"}, {K::Variable, "", "", "规格 10ml"},
        {K::Literal, "", "", ""},
    };
    // Fatal on a mismatch, because the loop indexes expected by i and would read past its end if
    // more parts came back.
    ASSERT_EQ(parts.size(), std::size(expected));
    for (size_t i = 0; i < parts.size(); ++i) {
        EXPECT_EQ(parts[i].kind, expected[i].kind) << i;
        EXPECT_EQ(parts[i].dataset, QString::fromUtf8(expected[i].dataset)) << i;
        EXPECT_EQ(parts[i].field, QString::fromUtf8(expected[i].field)) << i;
        EXPECT_EQ(parts[i].name, QString::fromUtf8(expected[i].name)) << i;
    }
    EXPECT_EQ(parts.front().text, QStringLiteral("单号"));
    EXPECT_EQ(parts[7].text, QStringLiteral("/"));
    EXPECT_EQ(parts.back().text, QStringLiteral("[未闭合"));
    EXPECT_EQ(parts[11].text, QStringLiteral("[规格 10ml]")); // kept as written when nobody knows it
}

TEST(Fonts, TemplateNamesMapToInstalledFamilies)
{
    const QString sans = QStringLiteral("Noto Sans CJK SC");
    const QString serif = QStringLiteral("Noto Serif CJK SC");
    const QString latin = QStringLiteral("DejaVu Sans");
    const struct
    {
        const char *name;
        // The order counts: a Latin name lists the Latin family first and a Chinese one second for
        // the characters the first lacks. An unknown or empty name gets the sans family.
        QStringList families;
    } cases[] = {
        {"黑体", {sans}},          {"宋体", {serif}},        {"楷体", {serif}},         {"楷体_GB2312", {serif}},
        {"仿宋", {serif}},         {"仿宋_GB2312", {serif}}, {"Arial", {latin, sans}}, {"tahoma", {latin, sans}},
        {"华文彩云", {sans}},      {"", {sans}},
    };
    const QStringList installed = QFontDatabase::families();
    for (const auto &c : cases) {
        const QStringList families = fontFamilies(QString::fromUtf8(c.name));
        EXPECT_EQ(families, c.families) << c.name;
        for (const QString &family : families)
            EXPECT_TRUE(installed.contains(family)) << family.toStdString() << " is not installed";
    }
}

// Each mapped font has the glyphs of a document in one of its families, so nothing prints as a box.
TEST(Fonts, EveryCharacterOfADocumentHasAGlyph)
{
    const QString sample = QStringLiteral("销售出库单 阿莫西林胶囊 0.25g×24粒 ¥1,234.50 合计：（大写）壹仟贰佰 No.2024-001");
    for (const char *name : {"黑体", "宋体", "楷体", "仿宋", "Arial", "Tahoma", "Times New Roman", "未知字体"}) {
        TextStyle style;
        style.fontName = QString::fromUtf8(name);
        const QFont font = makeFont(style);
        // One raw font per family, in the order of font.families(), so both lists share an index.
        std::vector<QRawFont> raws;
        for (const QString &family : font.families()) {
            QFont single(family);
            single.setPointSize(9);
            raws.push_back(QRawFont::fromFont(single));
        }
        // A QChar is one UTF-16 unit, which is enough because the sample has no character beyond
        // U+FFFF.
        for (QChar ch : sample) {
            if (ch.isSpace())
                continue;
            bool found = false;
            // Qt substitutes another font when a family is missing, so a raw font counts only if
            // its name is the family asked for; &raw - raws.data() is its index. Without the name
            // check a substitute's glyphs would hide the missing font.
            for (const QRawFont &raw : raws)
                found = found || (raw.familyName() == font.families().at(&raw - raws.data()) && raw.supportsCharacter(ch));
            EXPECT_TRUE(found) << name << " has no glyph for U+" << std::hex << int(ch.unicode());
        }
    }
}

} // namespace
} // namespace lumora::report
