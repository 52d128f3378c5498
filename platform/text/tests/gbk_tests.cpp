/*
 * Checks the GBK conversions, and the width, cut and padding functions built on them, against
 * tables of known results. The conversion tests run twice, once through the public functions and
 * once through the iconv fallback, with the same expectations for both.
 */
#include "platform/text/gbk.h"

#include <gtest/gtest.h>

#include <functional>

namespace lumora::text {
namespace {

// One pair of conversions under test; `name` becomes the suffix of the generated test names.
struct Converter
{
    const char *name;
    std::function<QByteArray(const QString &)> encode;
    std::function<QString(const QByteArray &)> decode;
};

// The public functions (Qt's codec here) and the iconv fallback must agree byte for byte.
class GbkConversion : public ::testing::TestWithParam<Converter>
{};

// One character outside GBK that takes four bytes in UTF-8 and a surrogate pair, two QChars, in a
// QString. It shows whether a pair is treated as one character.
const QString Emoji = QString::fromUtf8("\xF0\x9F\x98\x80");

TEST_P(GbkConversion, EncodesKnownBytesAndMarksWhatGbkLacks)
{
    const struct
    {
        QString text;
        // Lower-case hex digits, as QByteArray::toHex writes them.
        QByteArray hex;
    } cases[] = {
        {QString(), ""},
        {QStringLiteral("A1 x"), "41312078"},
        {QStringLiteral("中文"), "d6d0cec4"},
        {QStringLiteral("药品，"), "d2a9c6b7a3ac"},
        {QStringLiteral("￥12.50"), "a3a431322e3530"},
        {QStringLiteral("a") + Emoji + QStringLiteral("b"), "613f62"},
        {QStringLiteral("a") + QChar(0xD83D), "613f"},          // unpaired high surrogate at the end
        {QChar(0xDE00) + QStringLiteral("中"), "3fd6d0"},       // unpaired low surrogate
    };
    for (const auto &c : cases)
        EXPECT_EQ(GetParam().encode(c.text).toHex(), c.hex) << c.text.toStdString();
}

TEST_P(GbkConversion, DecodesAndRoundTrips)
{
    for (const QString &text : {QStringLiteral("阿莫西林胶囊 0.25g*24粒"), QStringLiteral("收银员：张三\t合计￥12.50")})
        EXPECT_EQ(GetParam().decode(GetParam().encode(text)), text);

    const QChar bad = QChar::ReplacementCharacter;
    // d6 d0 is 中; the second d6 is a lead byte with nothing after it and must still show up as one
    // replacement character.
    EXPECT_EQ(GetParam().decode(QByteArray("\xd6\xd0\xd6")), QStringLiteral("中") + bad) << "truncated at the end";
    // 0x20 cannot follow the lead byte 0x81, so only the lead byte is replaced and the space
    // survives. The literal is split because "\x20A" would be read as one longer hex escape.
    EXPECT_EQ(GetParam().decode(QByteArray("\x81\x20" "A")), bad + QStringLiteral(" A")) << "invalid trail byte";
    EXPECT_EQ(GetParam().decode(QByteArray()), QString());
}

INSTANTIATE_TEST_SUITE_P(Paths, GbkConversion,
                         ::testing::Values(Converter{"Public", toGbk, fromGbk},
                                           Converter{"Iconv", detail::toGbkIconv, detail::fromGbkIconv}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(GbkWidth, CountsChineseAsTwo)
{
    // The long sample adds up as 6 Chinese characters (12), a space (1), "0.25g*24" (8) and 粒 (2),
    // which makes 23.
    const struct
    {
        QString text;
        int width;
    } cases[] = {
        {QString(), 0},
        {QStringLiteral("abc"), 3},
        {QStringLiteral("中文"), 4},
        {QStringLiteral("a中b"), 4},
        {QStringLiteral("，。"), 4},
        {QStringLiteral("阿莫西林胶囊 0.25g*24粒"), 23},
        {Emoji, 1}, // becomes "?"
    };
    for (const auto &c : cases)
        EXPECT_EQ(gbkWidth(c.text), c.width) << c.text.toStdString();
}

TEST(GbkLeft, NeverSplitsACharacter)
{
    // For width 3, 中 uses 2 and 文 would bring it to 4, so the cut comes after 中. In the last case
    // "a" and the emoji count 1 each, yet both halves of the emoji's surrogate pair are kept.
    const QString mixed = QStringLiteral("中文abc");
    const struct
    {
        QString text;
        int width;
        QString expected;
    } cases[] = {
        {mixed, 3, QStringLiteral("中")},
        {mixed, 4, QStringLiteral("中文")},
        {mixed, 5, QStringLiteral("中文a")},
        {mixed, 1, QString()},
        {mixed, 0, QString()},
        {mixed, -2, QString()},
        {mixed, 100, mixed},
        {QStringLiteral("ab中"), 3, QStringLiteral("ab")},
        {QStringLiteral("a") + Emoji + QStringLiteral("b"), 2, QStringLiteral("a") + Emoji},
    };
    for (const auto &c : cases)
        EXPECT_EQ(gbkLeft(c.text, c.width), c.expected) << c.text.toStdString() << " / " << c.width;
}

TEST(GbkPad, PadsToWidthAndCutsLongerText)
{
    const struct
    {
        QString text;
        int width;
        QString right;
        QString left;
    } cases[] = {
        {QStringLiteral("中文"), 6, QStringLiteral("中文  "), QStringLiteral("  中文")},
        {QStringLiteral("中文"), 4, QStringLiteral("中文"), QStringLiteral("中文")},
        {QStringLiteral("12.50"), 7, QStringLiteral("12.50  "), QStringLiteral("  12.50")},
        // The cut falls inside 药, so one space makes up the width.
        {QStringLiteral("中文药"), 5, QStringLiteral("中文 "), QStringLiteral(" 中文")},
        {QStringLiteral("abc"), 0, QString(), QString()},
        {QString(), 3, QStringLiteral("   "), QStringLiteral("   ")},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(gbkPadRight(c.text, c.width), c.right) << c.text.toStdString() << " / " << c.width;
        EXPECT_EQ(gbkPadLeft(c.text, c.width), c.left) << c.text.toStdString() << " / " << c.width;
        // Whatever was cut or padded, the result measures exactly the requested width; a cut
        // inside a two-byte character is where this could go wrong.
        EXPECT_EQ(gbkWidth(gbkPadRight(c.text, c.width)), c.width);
    }
}

} // namespace
} // namespace lumora::text
