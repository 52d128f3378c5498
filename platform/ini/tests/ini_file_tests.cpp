/*
 * Exercises IniFile against real files in a temporary folder that each test gets afresh. Tests
 * typically put exact bytes on disk, act through IniFile, then check what it reads and what the
 * file holds. A second IniFile on the same path stands for another program or a later start, since
 * it knows only what it loaded from disk. Names are often spelled in another case than in the
 * file, which exercises the case-insensitive lookup along the way.
 */
#include "platform/ini/ini_file.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

namespace lumora::ini {
namespace {

class IniFileTest : public ::testing::Test
{
protected:
    QString path(const QString &name = QStringLiteral("Default.ini")) const { return m_dir.filePath(name); }

    // Bypasses IniFile so a test controls the exact bytes. They are flushed when the QFile is
    // destroyed, before the caller opens an IniFile. A failed ASSERT_TRUE leaves just this helper,
    // not the calling test.
    void writeRaw(const QByteArray &content, const QString &name = QStringLiteral("Default.ini")) const
    {
        QFile file(path(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }

    QByteArray readRaw(const QString &name = QStringLiteral("Default.ini")) const
    {
        QFile file(path(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QTemporaryDir m_dir;
};

TEST_F(IniFileTest, MissingFileOrKeyGivesDefaultsAndCreatesNothing)
{
    IniFile ini(path(QStringLiteral("sub/none.ini")));
    EXPECT_EQ(ini.ReadString("A", "k", "dflt"), "dflt");
    EXPECT_EQ(ini.ReadInteger("A", "k", 42), 42);
    EXPECT_TRUE(ini.ReadBool("A", "k", true));
    EXPECT_DOUBLE_EQ(ini.ReadFloat("A", "k", 2.5), 2.5);
    EXPECT_FALSE(ini.SectionExists("A"));
    EXPECT_TRUE(ini.ReadSections().isEmpty());
    // Nothing is there to delete, so neither call saves; a save would create the "sub" folder and
    // the file.
    ini.EraseSection("A");
    ini.DeleteKey("A", "k");
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("sub/none.ini"))));

    writeRaw("[A]\nempty=\nother=1\n[Blank]\n");
    IniFile existing(path());
    EXPECT_EQ(existing.ReadString("A", "missing", "dflt"), "dflt");
    EXPECT_EQ(existing.ReadString("Nope", "other", "dflt"), "dflt");
    // Present but empty: the empty text, yet no number.
    EXPECT_EQ(existing.ReadString("A", "empty", "dflt"), "");
    EXPECT_EQ(existing.ReadInteger("A", "empty", 7), 7);
    EXPECT_TRUE(existing.ValueExists("A", "empty"));
    EXPECT_FALSE(existing.ValueExists("A", "missing"));
    // A section without keys does not count as existing.
    EXPECT_FALSE(existing.SectionExists("Blank"));
    EXPECT_EQ(existing.ReadSections(), QStringList({"A", "Blank"}));
}

TEST_F(IniFileTest, ParsesIntegersAndBooleansLikeTheForms)
{
    // Rows probe the edges of the integer parser. Decimal has to fit an int, so 2147483648 is
    // refused, yet its negative is accepted because the limit is one higher after a minus.
    // Hexadecimal may fill 32 bits: $FFFFFFFF wraps to -1, while $100000000 is one too many. A
    // sign or prefix with no digits after it is no number.
    const struct
    {
        const char *text;
        std::optional<int> integer; // nullopt: the default applies
    } cases[] = {
        {"12", 12},
        {"0", 0},
        {"1", 1},
        {"-7", -7},
        {"+3", 3},
        {"  5  ", 5},
        {"0x1F", 31},
        {"$10", 16},
        {"-$10", -16},
        {"$FFFFFFFF", -1},
        {"2147483647", 2147483647},
        {"-2147483648", -2147483647 - 1},
        {"2147483648", std::nullopt},
        {"$100000000", std::nullopt},
        {"abc", std::nullopt},
        {"12abc", std::nullopt},
        {"1.5", std::nullopt},
        {"True", std::nullopt},
        {"-", std::nullopt},
        {"0x", std::nullopt},
        {"１２", std::nullopt}, // full-width digits
    };
    QByteArray content = "[T]\n";
    for (size_t i = 0; i < std::size(cases); ++i)
        content += "k" + QByteArray::number(qulonglong(i)) + "=" + cases[i].text + "\n";
    writeRaw(content);

    IniFile ini(path());
    for (size_t i = 0; i < std::size(cases); ++i) {
        const QString key = "K" + QString::number(i);
        const auto &c = cases[i];
        // -99 is no row's expected value, so getting it back proves the default was used.
        EXPECT_EQ(ini.ReadInteger("t", key, -99), c.integer.value_or(-99)) << c.text;
        // With both defaults tried, refused text must follow the default and a number must ignore
        // it.
        for (bool dflt : {false, true})
            EXPECT_EQ(ini.ReadBool("t", key, dflt), c.integer ? *c.integer != 0 : dflt) << c.text;
    }
}

TEST_F(IniFileTest, ParsesAndWritesFloats)
{
    writeRaw("[F]\na=1.5\nb=-0.25\nc=1e3\nd=abc\ne=\nf=1,5\ng=inf\n");
    IniFile ini(path());
    EXPECT_DOUBLE_EQ(ini.ReadFloat("F", "a", 9), 1.5);
    EXPECT_DOUBLE_EQ(ini.ReadFloat("F", "b", 9), -0.25);
    EXPECT_DOUBLE_EQ(ini.ReadFloat("F", "c", 9), 1000);
    // "inf" converts without error and is turned away by the finite check; "1,5" fails because the
    // comma is not taken as a decimal separator.
    for (const char *bad : {"d", "e", "f", "g"})
        EXPECT_DOUBLE_EQ(ini.ReadFloat("F", bad, 9), 9) << bad;

    // Fifteen significant digits give "0.1"; seventeen would give 0.10000000000000001.
    ini.WriteFloat("F", "h", 0.1);
    ini.WriteFloat("F", "i", 1234567.125);
    EXPECT_EQ(ini.ReadString("F", "h"), "0.1");
    EXPECT_DOUBLE_EQ(IniFile(path()).ReadFloat("F", "i", 0), 1234567.125);
}

TEST_F(IniFileTest, WritesReachDiskAtOnceAndMergeWithOtherWriters)
{
    const QString file = path(QStringLiteral("new/folder/Default.ini"));
    IniFile first(file);
    // Its remembered stamp says the file does not exist, so the read after the first write sees a
    // different stamp and loads.
    IniFile second(file); // opened before anything exists
    first.WriteString("Main", "Till", "01");
    EXPECT_TRUE(QFile::exists(file));
    EXPECT_EQ(second.ReadString("Main", "Till"), "01");

    // Same length each time: only the file's identity tells the versions apart.
    first.WriteString("Main", "Till", "02");
    EXPECT_EQ(second.ReadString("Main", "Till"), "02");
    first.WriteString("Main", "Till", "03");
    EXPECT_EQ(second.ReadString("Main", "Till"), "03");

    // The second writer must not put back its older picture of the file.
    second.WriteBool("Main", "Sound", true);
    second.WriteInteger("Other", "Port", 3);
    EXPECT_EQ(first.ReadString("Main", "Till"), "03");
    EXPECT_TRUE(first.ReadBool("Main", "Sound", false));
    EXPECT_EQ(first.ReadString("Main", "Sound"), "1");
    EXPECT_EQ(first.ReadInteger("Other", "Port", 0), 3);
    second.WriteBool("Main", "Sound", false);
    EXPECT_EQ(first.ReadString("Main", "Sound"), "0");
}

TEST_F(IniFileTest, ChineseAndOuterBlanksRoundTrip)
{
    {
        IniFile ini(path());
        ini.WriteString("打印设置", "标题", "药品零售单（门店）");
        ini.WriteString("打印设置", "Padded", "  左右有空格  ");
        ini.WriteString("打印设置", "Quoted", "\"x\"");
    }
    EXPECT_TRUE(readRaw().contains(QStringLiteral("标题=药品零售单（门店）").toUtf8()));
    EXPECT_FALSE(readRaw().startsWith("\xEF\xBB\xBF"));

    IniFile again(path());
    EXPECT_EQ(again.ReadSections(), QStringList({"打印设置"}));
    EXPECT_EQ(again.ReadString("打印设置", "标题"), "药品零售单（门店）");
    EXPECT_EQ(again.ReadString("打印设置", "Padded"), "  左右有空格  ");
    EXPECT_EQ(again.ReadString("打印设置", "Quoted"), "\"x\"") << "quotes are part of the value as written";
}

TEST_F(IniFileTest, LinesTheReaderCannotTakeAndQuotedValuesSurviveAWrite)
{
    // The length is given because the text would otherwise end at the NUL.
    const QByteArray damaged("bad\0line=1", 10);
    // Lines the parser would drop are carried through it as encoded comments. "[unclosed" is one
    // of these, so it opens no section and k2 still belongs to B. The last line begins with the
    // program's own marker and must be encoded too, or saving would decode it as if it were
    // sheltered text.
    writeRaw("[A]\n"
             "before=1\n"
             + damaged + "\n"
             "after=\"quoted value\"\n"
             "empty=\"\"\n"
             "count=\"5\"\n"
             "padded=\"  kept  \"\n"
             "a line without an equals sign\n"
             "[B]\n"
             "k=2\n"
             "[unclosed\n"
             "k2=3\n"
             ";\x01kept:not what this program wrote\n");
    // Values on both sides of the quoting rule. The one with blanks just inside its quotes is
    // stored with a second pair, of which reading takes off exactly one; a lone quote or an empty
    // pair is stored unchanged.
    const QStringList quotedValues{"\"x\"", "\"", "\"\"", "\" in \"", "\"\"  a  \"\"", "'y'", "  \"  "};

    IniFile ini(path());
    const auto check = [&](const IniFile &file) {
        EXPECT_EQ(file.ReadString("A", "before"), "1");
        EXPECT_EQ(file.ReadString("A", "after"), "\"quoted value\"");
        EXPECT_EQ(file.ReadString("A", "empty", "dflt"), "\"\"");
        EXPECT_EQ(file.ReadInteger("A", "count", -1), -1) << "a quoted number is text";
        EXPECT_EQ(file.ReadString("A", "padded"), "  kept  ") << "quotes around outer blanks keep them";
        EXPECT_EQ(file.ReadString("B", "k"), "2") << "keys after a NUL are read";
        EXPECT_EQ(file.ReadString("B", "k2"), "3");
        // Only the first two, because the second check runs after section Q has been added.
        EXPECT_EQ(file.ReadSections().mid(0, 2), QStringList({"A", "B"}));
    };
    check(ini);

    ini.WriteString("B", "new", "v");
    for (int i = 0; i < quotedValues.size(); ++i)
        ini.WriteString("Q", QStringLiteral("v%1").arg(i), quotedValues.at(i));

    const QByteArray text = readRaw();
    // The line breaks on both sides demand the whole line, so a changed or partly kept one fails.
    for (const QByteArray &line : {damaged, QByteArray("after=\"quoted value\""), QByteArray("empty=\"\""),
                                   QByteArray("padded=\"  kept  \""), QByteArray("a line without an equals sign"),
                                   QByteArray("[unclosed"), QByteArray(";\x01kept:not what this program wrote"),
                                   QByteArray("v0=\"x\"")})
        EXPECT_TRUE(text.contains("\n" + line + "\n")) << "lost " << line.toStdString() << " in:\n" << text.toStdString();

    IniFile again(path());
    check(again);
    EXPECT_EQ(again.ReadString("B", "new"), "v");
    for (int i = 0; i < quotedValues.size(); ++i)
        EXPECT_EQ(again.ReadString("Q", QStringLiteral("v%1").arg(i)), quotedValues.at(i));

    // A second save writes the kept lines back once, not twice or encoded.
    again.WriteString("B", "new", "w");
    EXPECT_EQ(readRaw().count(damaged), 1);
    EXPECT_EQ(readRaw().count("a line without an equals sign"), 1);
}

TEST_F(IniFileTest, WriteKeepsCommentsOrderAndByteOrderMark)
{
    // The byte order mark and the comment after the last key do not pass through the parser:
    // loading takes them off and saving puts them back.
    writeRaw("\xEF\xBB\xBF; file comment\r\n"
             "\r\n"
             "[Zeta]\r\n"
             "; key comment\r\n"
             "b=2\r\n"
             "a=1\r\n"
             "\r\n"
             "# section comment\r\n"
             "[alpha]\r\n"
             "x=old\r\n"
             "; trailing comment\r\n"
             "\r\n");
    IniFile ini(path());
    // Finds the existing [alpha] and x despite the case, so the value changes in place and the
    // spelling stays.
    ini.WriteString("ALPHA", "X", "new");
    ini.WriteString("zeta", "c", "3");
    ini.WriteString("New", "k", "v");

    const QByteArray text = readRaw();
    EXPECT_TRUE(text.startsWith("\xEF\xBB\xBF"));
    qsizetype at = 0;
    // The new key c closes the Zeta section, before the comment that belongs to [alpha], and the
    // trailing comment follows even the new section.
    for (const char *piece : {"; file comment", "[Zeta]", "; key comment", "b=2", "a=1", "c=3",
                              "# section comment", "[alpha]", "x=new", "[New]", "k=v", "; trailing comment"}) {
        // Searching from the last match makes a piece that stands earlier give -1 and fail; the
        // max keeps that -1 from moving the start back.
        const qsizetype found = text.indexOf(piece, at);
        EXPECT_GE(found, at) << piece << " missing or out of order in:\n" << text.toStdString();
        at = std::max(at, found);
    }
    EXPECT_FALSE(text.contains("old"));

    IniFile again(path());
    EXPECT_EQ(again.ReadSections(), QStringList({"Zeta", "alpha", "New"}));
    EXPECT_EQ(again.ReadSection("zeta"), QStringList({"b", "a", "c"}));
}

TEST_F(IniFileTest, NamesAreCaseInsensitive)
{
    writeRaw("[Section]\nKey=v\n");
    IniFile ini(path());
    EXPECT_EQ(ini.ReadString("SECTION", "key"), "v");
    EXPECT_TRUE(ini.SectionExists("section"));
    EXPECT_TRUE(ini.ValueExists("sEcTiOn", "KEY"));
    ini.WriteString("section", "KEY", "w");
    EXPECT_EQ(ini.ReadSection("Section"), QStringList({"Key"}));
    EXPECT_EQ(IniFile(path()).ReadString("Section", "Key"), "w");
}

TEST_F(IniFileTest, EraseSectionAndDeleteKey)
{
    writeRaw("[A]\nk=1\nj=2\n[B]\nk=1\n");
    IniFile ini(path());
    // Emptying a section key by key leaves its header, whereas EraseSection takes the header as
    // well.
    ini.DeleteKey("a", "K");
    ini.DeleteKey("A", "J");
    ini.EraseSection("b");

    IniFile again(path());
    EXPECT_FALSE(again.ValueExists("A", "k"));
    EXPECT_FALSE(again.SectionExists("A"));
    EXPECT_EQ(again.ReadSections(), QStringList({"A"})); // the emptied section's header stays
    EXPECT_FALSE(again.SectionExists("B"));
}

TEST_F(IniFileTest, FailedOrRefusedWritesLeaveTheFileAlone)
{
    writeRaw("[A]\nk=1\n");
    const QByteArray before = readRaw();
    IniFile ini(path());
    // Names and values are checked before the file or the data in memory is touched. "bad=key"
    // would read back as key "bad", a line break would start a new line, and "A]" would end the
    // header early.
    EXPECT_THROW(ini.WriteString("A", "bad=key", "v"), IniError);
    EXPECT_THROW(ini.WriteString("A", "k", "two\nlines"), IniError);
    EXPECT_THROW(ini.WriteString("", "k", "v"), IniError);
    EXPECT_THROW(ini.WriteString("A]", "k", "v"), IniError);
    EXPECT_EQ(readRaw(), before);
    EXPECT_EQ(ini.ReadString("A", "k"), "1");

    // The folder cannot be made: a file stands where it should be.
    IniFile blocked(path() + QStringLiteral("/inside.ini"));
    EXPECT_THROW(blocked.WriteString("A", "k", "v"), IniError);
    EXPECT_EQ(readRaw(), before);
}

TEST_F(IniFileTest, UnreadableFileIsNeverOverwritten)
{
    writeRaw("[A]\nk=1\n");
    // Without the read right the file can still be found but not opened, which sets it apart from
    // a missing one: reads give defaults and writes throw, as saving would replace contents never
    // loaded.
    QFile::setPermissions(path(), QFileDevice::WriteOwner);
    if (QFile(path()).open(QIODevice::ReadOnly))
        GTEST_SKIP() << "running with rights that read any file";
    IniFile ini(path());
    EXPECT_EQ(ini.ReadString("A", "k", "dflt"), "dflt");
    EXPECT_THROW(ini.WriteString("A", "j", "2"), IniError);
    QFile::setPermissions(path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    EXPECT_EQ(readRaw(), "[A]\nk=1\n");
    ini.Reload();
    EXPECT_EQ(ini.ReadString("A", "k"), "1");
}

} // namespace
} // namespace lumora::ini
