/*
 * Drives the number entry, rounding, amount-in-words and text helpers of numeric.h with tables of
 * inputs and expected results. The entry tests work on a memory row built by the fixture, and give
 * a field a known value first so that a refused text can be seen to have changed nothing. Warnings
 * are queued on a ScriptedResponder before the call that raises them, and a responder with nothing
 * queued stands for a call that stays silent. The rounding and text tests need no row, apart from
 * the code lookup, which fills its own dataset.
 */
#include "core/figures/numeric.h"

#include "core/session/messages.h"

#include "platform/db/dataset.h"
#include "platform/text/gbk.h"
#include "testing/responder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace lumora::core {
namespace {

using lumora::testing::ScriptedResponder;
using ui::Answer;

// Queues one expected warning, so it has to run before the call that raises it. Caption, icon and
// button are the same for every refusal tested here; only the text differs.
void expectWarning(ScriptedResponder &responder, const QString &text)
{
    responder.expectMessage(text, Answer::Ok)
        .withCaption(QStringLiteral("提示"))
        .withIcon(ui::Icon::Warning)
        .withButtons(ui::Buttons::Ok);
}

// A memory row with a decimal field of each scale used below and an integer field.
class NumericEntryTest : public ::testing::Test
{
protected:
    // With precision 12, JE at scale 2 leaves 12 - 2 = 10 integer digits and SL at scale 9 leaves
    // 3. The display labels matter because the warnings quote them when the caller passes no
    // label. The appended row is not posted, so the tests write straight into its fields.
    void SetUp() override
    {
        DiscardDeferredMessages();
        m_ds.AddField(QStringLiteral("JE"), db::FieldType::Float, 12, 2).SetDisplayLabel(QStringLiteral("金额"));
        m_ds.AddField(QStringLiteral("SL"), db::FieldType::Float, 12, 9).SetDisplayLabel(QStringLiteral("数量"));
        m_ds.AddField(QStringLiteral("JS"), db::FieldType::Integer).SetDisplayLabel(QStringLiteral("件数"));
        m_ds.CreateDataSet();
        m_ds.Append();
    }

    db::Field &field(const char *name) { return m_ds.FieldByName(QLatin1String(name)); }

    db::Dataset m_ds;
};

struct DecimalCase
{
    const char *field;
    const char *text;
    const char *message; // nullptr: accepted
    double stored;       // the value stored when accepted
};

// Sends every text through the storing, the checking and the parsing function, which must all
// refuse the same texts with the same message.
TEST_F(NumericEntryTest, DecimalTextIsCheckedAgainstTheFieldScale)
{
    // Ten integer digits are the limit for JE: 1234567890.12 fills it exactly, while 12345678901
    // has eleven and is refused. Exponents, blanks and a lone sign or point are no numbers here,
    // but a missing digit group on one side of the point is accepted.
    const DecimalCase cases[] = {
        {"JE", "1234567890.12", nullptr, 1234567890.12},
        {"JE", "12345678901.5", "对于[金额]的值[12345678901.5],其整数部分超出允许范围！", 0},
        {"JE", "12345678901", "对于[金额]的值[12345678901],其整数部分超出允许范围！", 0},
        {"JE", "1.234", "对于[金额]的值[1.234],其小数部分超出允许范围！", 0},
        // Both parts too long: the decimals are reported.
        {"JE", "12345678901.123", "对于[金额]的值[12345678901.123],其小数部分超出允许范围！", 0},
        {"JE", "12a", "[金额]的值[12a]不是合法的数字！", 0},
        {"JE", "1.2.3", "[金额]的值[1.2.3]不是合法的数字！", 0},
        {"JE", "1e5", "[金额]的值[1e5]不是合法的数字！", 0},
        {"JE", " 12", "[金额]的值[ 12]不是合法的数字！", 0},
        {"JE", "-", "[金额]的值[-]不是合法的数字！", 0},
        {"JE", ".", "[金额]的值[.]不是合法的数字！", 0},
        {"JE", "-12.5", nullptr, -12.5},
        {"JE", "+3", nullptr, 3},
        {"JE", ".5", nullptr, 0.5},
        {"JE", "5.", nullptr, 5},
        // The sign is no integer digit: 12 - 9 = 3 digits fit.
        {"SL", "-456", nullptr, -456},
        {"SL", "-456.123456789", nullptr, -456.123456789},
        {"SL", "4567", "对于[数量]的值[4567],其整数部分超出允许范围！", 0},
    };
    for (const DecimalCase &c : cases) {
        SCOPED_TRACE(c.text);
        const QString text = QString::fromUtf8(c.text);
        db::Field &f = field(c.field);
        // No case stores 7, so finding 7 afterwards proves that a refused text left the field
        // alone.
        f.SetAsFloat(7);
        {
            // Each call gets a responder of its own, as each of the three must raise the warning
            // itself.
            ScriptedResponder responder;
            if (c.message)
                expectWarning(responder, QString::fromUtf8(c.message));
            SetDecimalFieldText(f, text, {});
        }
        if (c.message)
            EXPECT_DOUBLE_EQ(f.AsFloat(), 7) << "a refused text keeps the value";
        else
            EXPECT_DOUBLE_EQ(f.AsFloat(), c.stored);

        {
            ScriptedResponder responder;
            if (c.message)
                expectWarning(responder, QString::fromUtf8(c.message));
            // The result is true when the text was refused, not when it is fine.
            EXPECT_EQ(CheckDecimalText(f, text, {}), c.message != nullptr);
        }
        {
            ScriptedResponder responder;
            if (c.message)
                expectWarning(responder, QString::fromUtf8(c.message));
            // No accepted case parses to -1, so a -1 left over shows that a refused text does not
            // touch the output argument.
            double value = -1;
            EXPECT_EQ(ParseDecimalText(f, text, {}, value), c.message != nullptr);
            EXPECT_DOUBLE_EQ(value, c.message ? -1 : c.stored);
        }
        EXPECT_DOUBLE_EQ(f.AsFloat(), c.message ? 7 : c.stored) << "checking stores nothing";
    }
}

// Empty text is a valid entry, but it means different things: storing it makes the field null,
// while parsing it yields the number 0.
TEST_F(NumericEntryTest, EmptyDecimalTextStoresNullAndParsesAsZero)
{
    ScriptedResponder responder; // no message expected
    db::Field &f = field("JE");
    f.SetAsFloat(5);
    SetDecimalFieldText(f, QString(), {});
    EXPECT_TRUE(f.IsNull());

    EXPECT_FALSE(CheckDecimalText(f, QString(), {}));
    // Starts away from 0 so that the zero below must have been written by the call.
    double value = -1;
    EXPECT_FALSE(ParseDecimalText(f, QString(), {}, value));
    EXPECT_DOUBLE_EQ(value, 0);
}

// The labels of the fields are 金额 and 件数, yet the messages must quote the caller's label instead.
// The expectations are queued in the order of the two calls.
TEST_F(NumericEntryTest, CallerLabelReplacesTheDisplayLabel)
{
    ScriptedResponder responder;
    expectWarning(responder, QStringLiteral("[含税单价]的值[x]不是合法的数字！"));
    expectWarning(responder, QStringLiteral("[单价]的值[1.5]不是合法的整数！"));
    SetDecimalFieldText(field("JE"), QStringLiteral("x"), QStringLiteral("含税单价"));
    SetIntegerFieldText(field("JS"), QStringLiteral("1.5"), QStringLiteral("单价"));
}

// Separates two refusals: a text that is no integer, and one that is an integer but out of range.
// Even 1.0 counts as no integer, whole value or not.
TEST_F(NumericEntryTest, IntegerText)
{
    struct Case
    {
        const char *text;
        const char *message;
        qint64 stored;
    };
    // Two limits apply to the range, length and value. 2147483647 has ten characters and passes,
    // 9999999999 has ten as well but exceeds 32 bits, and -2147483648 would fit in 32 bits but is
    // refused at eleven characters.
    const Case cases[] = {
        {"123", nullptr, 123},
        {"-42", nullptr, -42},
        {"+5", nullptr, 5},
        {"2147483647", nullptr, 2147483647},
        {"12a", "[件数]的值[12a]不是合法的整数！", 0},
        {"1.0", "[件数]的值[1.0]不是合法的整数！", 0},
        {"-", "[件数]的值[-]不是合法的整数！", 0},
        {"12345678901", "[件数]的值[12345678901]超出允许范围！", 0},
        {"-2147483648", "[件数]的值[-2147483648]超出允许范围！", 0}, // 11 characters
        {"9999999999", "[件数]的值[9999999999]超出允许范围！", 0},   // beyond 32 bits
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        db::Field &f = field("JS");
        f.SetAsInteger(7);
        {
            ScriptedResponder responder;
            if (c.message)
                expectWarning(responder, QString::fromUtf8(c.message));
            SetIntegerFieldText(f, QString::fromUtf8(c.text), {});
        }
        EXPECT_EQ(f.AsLargeInt(), c.message ? 7 : c.stored);
    }
    // The last case above was refused and left 7 in the field, so the null found here comes from
    // the empty text.
    ScriptedResponder responder;
    SetIntegerFieldText(field("JS"), QString(), {});
    EXPECT_TRUE(field("JS").IsNull());
}

// Ties go away from zero and are judged on the decimal number as written. Negative counts of
// decimals are special: -1 cuts the fraction off, so 12.9 gives 12, and -2 returns the value
// unchanged.
TEST(Rounding, HalfAwayFromZeroAtTheGivenDecimals)
{
    struct Case
    {
        int decimals;
        double value;
        double expected;
    };
    // As a double 1.005 lies slightly below the tie, so scaling and rounding the bare binary value
    // could give 1.00; the expected 1.01 demands that it count as a tie. The same goes for 2.675,
    // which must give 2.68.
    const Case cases[] = {
        {2, 2.344, 2.34},   {2, 2.346, 2.35},  {2, -2.346, -2.35}, {2, 1.005, 1.01},
        {2, 2.675, 2.68},   {2, -1.005, -1.01}, {0, -2.5, -3},     {0, 12.5, 13},
        {0, -12.5, -13},    {0, 0.4, 0},        {3, 0.0005, 0.001}, {4, 1.23445, 1.2345},
        {-1, -12.9, -12},   {-1, 12.9, 12},     {-2, 1.23456, 1.23456},
        // Long texts with a point stay in range; only the length counts.
        {2, 123456789012.5, 123456789012.5},
        {2, 99999999999, 99999999999},
    };
    ScriptedResponder responder; // a label is given, yet nothing is out of range
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << c.value << " at " << c.decimals);
        EXPECT_DOUBLE_EQ(RoundValue(c.decimals, QStringLiteral("值"), c.value), c.expected);
        // RoundMoney has to agree with RoundValue at two decimals, so those cases run through
        // both.
        if (c.decimals == 2) {
            EXPECT_DOUBLE_EQ(RoundMoney(QStringLiteral("值"), c.value), c.expected);
        }
    }
}

// The range is judged by the length of the text, sign included: 99999999999 passes in the test
// above with eleven characters, but -99999999999 has twelve and is refused.
TEST(Rounding, OutOfRangeGivesZeroAndTellsOnlyWithALabel)
{
    {
        ScriptedResponder responder;
        expectWarning(responder, QStringLiteral("[金额]的值[123456789012]超出允许范围！"));
        expectWarning(responder, QStringLiteral("[金额]的值[-99999999999]超出允许范围！"));
        expectWarning(responder, QStringLiteral("[数量]的值[1000000000000]超出允许范围！"));
        expectWarning(responder, QStringLiteral("[数量]的值[0.123456789012345]超出允许范围！"));
        EXPECT_EQ(RoundMoney(QStringLiteral("金额"), 123456789012.0), 0);
        EXPECT_EQ(RoundMoney(QStringLiteral("金额"), -99999999999.0), 0);
        // The fraction is cut off before the range check, which is why the message shows
        // 1000000000000 without the .7.
        EXPECT_EQ(RoundValue(-1, QStringLiteral("数量"), 1000000000000.7), 0);
        EXPECT_EQ(RoundValue(15, QStringLiteral("数量"), 0.123456789012345), 0);
    }
    // Without a label the result is still 0 but no message may appear, hence a responder with
    // nothing queued. NaN and infinity also end as 0 instead of passing through.
    ScriptedResponder silent;
    EXPECT_EQ(RoundMoney(QString(), 123456789012.0), 0);
    EXPECT_EQ(RoundValue(0, QString(), 1e20), 0);
    EXPECT_EQ(RoundValue(2, QString(), std::numeric_limits<double>::quiet_NaN()), 0);
    EXPECT_EQ(RoundValue(2, QString(), std::numeric_limits<double>::infinity()), 0);
}

// Covers where 零 and 整 appear. 整 closes an amount without 分; 零 fills a gap between digits, as in
// 1005.07 with no 角, but does not lead an amount below one 元, so 0.05 is just 伍分. A run of zeros
// gives a single 零, as in 100010000. Amounts are rounded to two places first: 1.005 reads as 1.01,
// and -0.001 becomes zero and loses its 负.
TEST(AmountInWords, CapitalNumerals)
{
    struct Case
    {
        double amount;
        const char *words;
    };
    const Case cases[] = {
        {0, "零元整"},
        {0.05, "伍分"},
        {0.5, "伍角整"},
        {0.01, "壹分"},
        {10, "壹拾元整"},
        {100, "壹佰元整"},
        {1005.07, "壹仟零伍元零柒分"},
        {4567.89, "肆仟伍佰陆拾柒元捌角玖分"},
        {10000.5, "壹万元伍角整"},
        {-12.3, "负壹拾贰元叁角整"},
        {1.005, "壹元零壹分"},
        {100000000, "壹亿元整"},
        {100000000.5, "壹亿元伍角整"},
        {100010000, "壹亿零壹万元整"},
        {100005000, "壹亿零伍仟元整"},
        {10000000000.0, "壹佰亿元整"},
        {-0.001, "零元整"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.words);
        EXPECT_EQ(AmountInWords(c.amount), QString::fromUtf8(c.words)) << c.amount;
    }
}

// Width is counted in GBK bytes, where a Chinese character takes two, so 药品名称 is 8 wide. Text that
// is too long keeps its start for "L" and its end otherwise. Width 0 returns the text as it is and
// a negative width returns nothing.
TEST(TextRoutines, PadTextCountsGbkBytes)
{
    struct Case
    {
        const char *text;
        int width;
        const char *side;
        const char *expected;
    };
    const Case cases[] = {
        {"abcd", 8, "R", "    abcd"},
        {"abcd", 8, "L", "abcd    "},
        {"abcdef", 3, "L", "abc"},
        {"abcdef", 3, "R", "def"},
        {"abcd", 8, "r", "    abcd"}, // any side but "L" right-aligns
        {"药品名称", 6, "L", "药品名"},
        {"药品名称", 6, "R", "品名称"},
        // A character that would be cut in half gives way to a blank.
        {"药品名称", 5, "L", "药品 "},
        {"药品名称", 5, "R", " 名称"},
        {"a药", 4, "R", " a药"},
        {"abc", 0, "L", "abc"},
        {"abc", -1, "L", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << c.text << " " << c.width << c.side);
        const QString result = PadText(QString::fromUtf8(c.text), c.width, QString::fromUtf8(c.side));
        EXPECT_EQ(result, QString::fromUtf8(c.expected));
        // The exact width is promised for positive widths only: at width 0 the three bytes of
        // "abc" come back whole.
        if (c.width > 0) {
            EXPECT_EQ(text::gbkWidth(result), c.width);
        }
    }
}

// Takes what follows the last "=", or without one what follows the "?" or the last "/". A text
// with none of these is returned whole.
TEST(TextRoutines, LastUrlComponent)
{
    const std::pair<const char *, const char *> cases[] = {
        {"http://a.cn/t?code=8612345&ph=B2024", "B2024"},
        {"http://a.cn/trace/B2025", "B2025"},
        {"http://a.cn/trace?B2026", "B2026"},
        {"ph=B1/2", "B1/2"}, // "=" wins over a later "/"
        {"B2027", "B2027"},
        {"", ""},
    };
    for (const auto &[in, out] : cases)
        EXPECT_EQ(LastUrlComponent(QString::fromUtf8(in)), QString::fromUtf8(out)) << in;
}

TEST(TextRoutines, Recognisers)
{
    struct Case
    {
        // A function pointer lets one table serve all four recognisers; the name beside it is
        // there for the failure output, where a pointer would tell nothing.
        bool (*test)(const QString &);
        const char *name;
        const char *text;
        bool expected;
    };
    // The limits are tested from both sides. After the plus sign 12 digits pass and 13 fail; a
    // decimal text needs a point and passes with 12 characters but not with 13. Among the codes,
    // 20 digits starting with 8 and 16 digits pass, while 19 digits or a leading 9 on 20 digits
    // fail.
    const Case cases[] = {
        {IsNumber, "IsNumber", "-3.5", true},
        {IsNumber, "IsNumber", "", false},
        {IsNumber, "IsNumber", "abc", false},
        {IsPlusNumber, "IsPlusNumber", "+12", true},
        {IsPlusNumber, "IsPlusNumber", "+1.5", true},
        {IsPlusNumber, "IsPlusNumber", "12", false},
        {IsPlusNumber, "IsPlusNumber", "+", false},
        {IsPlusNumber, "IsPlusNumber", "+123456789012", true},
        {IsPlusNumber, "IsPlusNumber", "+1234567890123", false},
        {IsDecimalText, "IsDecimalText", "12", false},
        {IsDecimalText, "IsDecimalText", "12.5", true},
        {IsDecimalText, "IsDecimalText", "1.2.3", false},
        {IsDecimalText, "IsDecimalText", "12345678.123", true},
        {IsDecimalText, "IsDecimalText", "123456789.123", false},
        {IsSupervisionCode, "IsSupervisionCode", "81234567890123456789", true},
        {IsSupervisionCode, "IsSupervisionCode", "1234567890123456", true},
        {IsSupervisionCode, "IsSupervisionCode", "6901234567892", false},
        {IsSupervisionCode, "IsSupervisionCode", "91234567890123456789", false},
        {IsSupervisionCode, "IsSupervisionCode", "8123456789012345678", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.test(QString::fromUtf8(c.text)), c.expected) << c.name << "(" << c.text << ")";

    // Empty text, text that is no number and a number beyond the int range all fall back to the
    // default.
    EXPECT_EQ(StrToIntDefault(QString(), 7), 7);
    EXPECT_EQ(StrToIntDefault(QStringLiteral("x"), 7), 7);
    EXPECT_EQ(StrToIntDefault(QStringLiteral("99999999999"), 7), 7);
    EXPECT_EQ(StrToIntDefault(QStringLiteral("-42"), 7), -42);
}

TEST(TextRoutines, FormatNumberAndReplace)
{
    // A zero is shown as empty text unless the third argument asks for it. Rounding sends ties
    // away from zero, so -2.5 gives -3. Width 10 adds no blanks, whereas -8 fills up on the right:
    // "2.3" gets five blanks to reach eight characters.
    EXPECT_EQ(FormatNumber(10, 2, false, 0), QString());
    EXPECT_EQ(FormatNumber(10, 2, true, 0), QStringLiteral("0.00"));
    EXPECT_EQ(FormatNumber(10, 2, false, 3.14159), QStringLiteral("3.14"));
    EXPECT_EQ(FormatNumber(10, 2, false, 1.005), QStringLiteral("1.01"));
    EXPECT_EQ(FormatNumber(10, 0, false, -2.5), QStringLiteral("-3"));
    EXPECT_EQ(FormatNumber(-8, 1, false, 2.25), QStringLiteral("2.3     "));

    // The search respects case, so the capital A stays. An empty search text matches nothing and
    // returns the input.
    EXPECT_EQ(ReplaceAllText(QStringLiteral("aAa-a"), QStringLiteral("a"), QStringLiteral("xy")),
              QStringLiteral("xyAxy-xy"));
    EXPECT_EQ(ReplaceAllText(QStringLiteral("abc"), QString(), QStringLiteral("x")), QStringLiteral("abc"));
}

// Codes are found regardless of case, but only up to two characters long: XYZ is refused although
// such a row exists. A miss leaves the dataset on its current row.
TEST(TextRoutines, LocateShortCode)
{
    db::Dataset codes;
    codes.AddField(QStringLiteral("BM"), db::FieldType::String, 10);
    codes.CreateDataSet();
    for (const char *bm : {"A1", "b2", "XYZ", "Q"}) {
        codes.Append();
        codes.FieldByName(QStringLiteral("BM")).SetAsString(QLatin1String(bm));
        codes.Post();
    }
    // Appending left the dataset on the last row, so it is moved away first; the hits below then
    // have to move it themselves.
    codes.First();
    EXPECT_TRUE(LocateShortCode(QStringLiteral("B2"), codes));
    EXPECT_EQ(codes.FieldByName(QStringLiteral("BM")).AsString(), QStringLiteral("b2"));
    EXPECT_TRUE(LocateShortCode(QStringLiteral("q"), codes));
    EXPECT_EQ(codes.RecNo(), 4);
    EXPECT_FALSE(LocateShortCode(QStringLiteral("XYZ"), codes)); // longer than two
    EXPECT_FALSE(LocateShortCode(QStringLiteral("Z9"), codes));
    EXPECT_FALSE(LocateShortCode(QString(), codes));
    // Still on Q, the fourth row, after three misses in a row.
    EXPECT_EQ(codes.RecNo(), 4);
}

TEST(TextRoutines, ScrambleTextIsItsOwnInverse)
{
    // Each byte is XORed with its position counted from 1: 'a' is 0x61 and 0x61 ^ 1 = 0x60, 'b' ^
    // 2 and 'c' ^ 3 give 0x60 too, hence three backquotes. Any mode tested other than 0 and 1
    // returns nothing.
    EXPECT_EQ(ScrambleText(QByteArray("abc"), 0), QByteArray("```"));
    EXPECT_EQ(ScrambleText(QByteArray("abc"), 2), QByteArray());

    QByteArray all;
    // 600 bytes take the position past 256 twice, and steps of 7 run through all byte values, zero
    // included.
    for (int i = 0; i < 600; ++i)
        all.append(char(i * 7));
    const QByteArray once = ScrambleText(all, 1);
    EXPECT_NE(once, all);
    EXPECT_EQ(once.at(255), all.at(255)) << "position 256 XORs with 0";
    EXPECT_EQ(ScrambleText(once, 0), all);

    // Modes 0 and 1 undo each other in either order. Chinese text is scrambled as GBK bytes and
    // decoded only after the second pass, as the bytes in between need not be valid GBK.
    const QByteArray gbk = text::toGbk(QStringLiteral("密码abc123"));
    EXPECT_EQ(text::fromGbk(ScrambleText(ScrambleText(gbk, 0), 1)), QStringLiteral("密码abc123"));

    const QString ascii = QStringLiteral("Passw0rd!~");
    EXPECT_NE(ScrambleText(ascii, 0), ascii);
    EXPECT_EQ(ScrambleText(ScrambleText(ascii, 0), 1), ascii);
}

} // namespace
} // namespace lumora::core
