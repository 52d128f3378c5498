/*
 * Checks the dBASE reader and writer against real files in a temporary folder. Tables the writer
 * can make are written, compared byte by byte and read back. Layouts it refuses, such as memo
 * fields and Visual FoxPro tables, are assembled by rawDbf, memoFile and memoPointer, which have
 * to agree on block numbers and field widths. Damaged input comes from patching bytes of a
 * finished file in place, at the same length, so that the rest of the table still parses. Error
 * tests compare parts of the message, which must name the file and, where one is at fault, the
 * record and field.
 */
#include "platform/files/dbase.h"
#include "platform/text/gbk.h"

#include <gtest/gtest.h>

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>

using namespace lumora;
using files::DbfField;

namespace {

// GoogleTest builds a new fixture for each test, so tests do not see one another's files; cases
// looped inside one test do share the folder.
class DbaseTest : public ::testing::Test
{
protected:
    QString path(const QString &name) const { return m_dir.filePath(name); }
    // Hidden files are listed too, so that a leftover temporary file shows up even under a dot
    // name. The result holds bare names, not paths.
    QStringList files() const { return QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden); }

    // Takes a full path, as path() returns it. A file that cannot be opened gives an empty array,
    // so a search in the result then yields -1.
    static QByteArray contents(const QString &file)
    {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // The assertions need a void method, and a failed one leaves only put(), not the test that
    // called it.
    void put(const QString &name, const QByteArray &bytes) const
    {
        QFile f(path(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(bytes), bytes.size());
    }
    // Changes bytes in place from offset at. ReadWrite matters: QFile empties an existing file
    // opened with WriteOnly alone. Replacements should be as long as what they cover, or they run
    // into the next field.
    static void overwrite(const QString &file, qsizetype at, const QByteArray &bytes)
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.seek(at));
        f.write(bytes);
    }

private:
    // Deletes the folder and all it holds when the fixture is destroyed.
    QTemporaryDir m_dir;
};

// Tables and memo files written byte by byte, in the layouts our writer never makes.
struct RawField
{
    const char *name;
    char type;
    int width;
};

// Builds a whole table in memory: header, field descriptors, then the records exactly as given.
// Cells must already be padded to their field's width, since nothing is converted or aligned here.
QByteArray rawDbf(uchar version, const QList<RawField> &fields, const QList<QList<QByteArray>> &records)
{
    const bool visualFoxPro = version == 0x30;
    // Starts at 1 for the deletion flag that precedes the fields of every record. Fields of 4 and
    // 10 bytes thus make records of 15.
    int recordLength = 1;
    for (const RawField &f : fields)
        recordLength += f.width;
    QByteArray out(32, '\0');
    out[0] = char(version);
    out[1] = 126;
    out[2] = 3;
    out[3] = 1;
    qToLittleEndian<quint32>(records.size(), out.data() + 4);
    // The offset of the first record: the fixed header, 32 bytes per field and the closing
    // carriage return. Two fields give 32 + 64 + 1 = 97, or 360 with Visual FoxPro's extra 263
    // bytes. It has to match what is appended below, or records would be read from the wrong
    // place.
    qToLittleEndian<quint16>(32 + 32 * fields.size() + 1 + (visualFoxPro ? 263 : 0), out.data() + 8);
    qToLittleEndian<quint16>(recordLength, out.data() + 10);
    out[29] = 0x4D;
    // Offsets count from the start of the record, so the first field lies at 1, behind the
    // deletion flag.
    int displacement = 1;
    for (const RawField &f : fields) {
        QByteArray descriptor(32, '\0');
        // Replaces as many bytes as the name has, so the descriptor stays 32 bytes long and the
        // zeros left behind it end the name.
        descriptor.replace(0, int(qstrlen(f.name)), f.name);
        descriptor[11] = f.type;
        qToLittleEndian<quint32>(displacement, descriptor.data() + 12);
        descriptor[16] = char(f.width);
        out += descriptor;
        displacement += f.width;
    }
    out += '\r';
    if (visualFoxPro)
        out += QByteArray(263, '\0'); // the database container's name
    for (const QList<QByteArray> &record : records) {
        // A blank deletion flag marks a live record; an asterisk would mark a deleted one.
        out += ' ';
        for (qsizetype i = 0; i < fields.size(); ++i) {
            // A cell of the wrong width would shift everything after it and make later failures
            // misleading. EXPECT rather than ASSERT, because ASSERT cannot be used in a function
            // that returns a value.
            EXPECT_EQ(record.at(i).size(), fields.at(i).width) << fields.at(i).name;
            out += record.at(i);
        }
    }
    // 0x1A is the end-of-file mark after the last record.
    return out + '\x1A';
}

enum class MemoLayout { DBase3, DBase4, FoxPro };

// What memoFile returns: blocks runs parallel to the memos passed in, and its numbers are what
// memoPointer puts into a record.
struct MemoFileBytes
{
    QByteArray bytes;
    QList<quint32> blocks; // where each memo starts
};

// dBASE III in 512-byte blocks, the others in 64-byte blocks after the 512-byte header.
MemoFileBytes memoFile(MemoLayout layout, const QList<QByteArray> &memos, bool foxProText = true)
{
    const int blockSize = layout == MemoLayout::DBase3 ? 512 : 64;
    MemoFileBytes memo{QByteArray(512, '\0'), {}};
    for (const QByteArray &data : memos) {
        // Taken before the memo is appended. With the 512-byte header in front, the first memo is
        // block 1 in dBASE III and block 8 in the 64-byte layouts.
        memo.blocks << quint32(memo.bytes.size() / blockSize);
        QByteArray block;
        switch (layout) {
        case MemoLayout::DBase3:
            // This layout stores no length; the two 0x1A bytes end the text. Data that contains
            // such a pair itself needs one of the other layouts.
            block = data + "\x1A\x1A";
            break;
        case MemoLayout::DBase4:
            block = QByteArray("\xFF\xFF\x08\x00", 4) + QByteArray(4, '\0') + data;
            // The dBASE IV length counts its own 8-byte prefix, so "abc" is stored as 11. FoxPro
            // below counts the data alone and would store 3, high byte first.
            qToLittleEndian<quint32>(data.size() + 8, block.data() + 4);
            break;
        case MemoLayout::FoxPro:
            block = QByteArray(8, '\0') + data;
            // The mark is the same for all memos of one file. The picture in the memo test
            // therefore carries the text mark 1 as well, and only its field's type tells it from
            // text.
            qToBigEndian<quint32>(foxProText ? 1 : 0, block.data());
            qToBigEndian<quint32>(data.size(), block.data() + 4);
            break;
        }
        // Fills up to the next block boundary so that the following memo starts on a whole block.
        // "abc" in FoxPro takes 8 + 3 = 11 bytes and gets 53 more. The outer remainder turns a
        // full block of padding into none when the data already ends on a boundary.
        memo.bytes += block + QByteArray((blockSize - block.size() % blockSize) % blockSize, '\0');
    }
    if (layout == MemoLayout::FoxPro) {
        // The header starts with the next free block, which is the file's size in blocks once all
        // memos are in. FoxPro stores its header numbers high byte first, the dBASE layouts low
        // byte first.
        qToBigEndian<quint32>(memo.bytes.size() / blockSize, memo.bytes.data());
        qToBigEndian<quint16>(blockSize, memo.bytes.data() + 6);
    } else {
        qToLittleEndian<quint32>(memo.bytes.size() / blockSize, memo.bytes.data());
        if (layout == MemoLayout::DBase4)
            qToLittleEndian<quint16>(blockSize, memo.bytes.data() + 20);
    }
    return memo;
}

// A memo field's block number: ten digits, or four bytes in Visual FoxPro; 0 for none.
QByteArray memoPointer(quint32 block, int width)
{
    // The width alone selects the form. Block 8 becomes the bytes 08 00 00 00 at width 4, and nine
    // blanks followed by "8" at width 10. No memo is four zero bytes in the first form and all
    // blanks in the second.
    if (width == 4) {
        QByteArray bytes(4, '\0');
        qToLittleEndian<quint32>(block, bytes.data());
        return bytes;
    }
    return block ? QByteArray::number(block).rightJustified(width, ' ') : QByteArray(width, ' ');
}

// The date and logical fields give width 0 and leave it to the writer, which stores 8 and 1; the
// round trip test checks this in its layout table.
const QList<DbfField> kFields{
    {"BM", 'C', 10, 0}, {"MC", 'C', 30, 0}, {"SL", 'N', 10, 0}, {"DJ", 'N', 12, 4}, {"YXQ", 'D', 0, 0}, {"SFCF", 'L', 0, 0},
};

TEST_F(DbaseTest, RoundTripKeepsChineseTextAndTypes)
{
    const QString file = path("drugs.dbf");
    const QList<QVariantList> records{
        {"0001", QStringLiteral("阿莫西林胶囊"), 12, 3.14159, QDate(2026, 3, 1), true},
        // As SQLite hands them back: numbers, dates and flags as text.
        {"0002", QStringLiteral("板蓝根颗粒 10g×20袋"), "-3", "2.5", "2026-12-31 00:00:00", "F"},
        {"  x", QVariant(), QVariant(), -0.00001, QVariant(), QVariant()},
        {},
    };
    files::writeDbf(file, kFields, records);
    EXPECT_EQ(files(), QStringList{"drugs.dbf"}) << "no code page file and no temporary file";

    const QByteArray raw = contents(file);
    EXPECT_EQ(quint8(raw.at(29)), 0x4D) << "language driver: simplified Chinese";
    EXPECT_TRUE(raw.contains(text::toGbk(QStringLiteral("阿莫西林胶囊"))));
    EXPECT_FALSE(raw.contains(QStringLiteral("阿莫西林胶囊").toUtf8()));
    // Fields follow one another without separators, so one string covers four of them: 12 in ten
    // places, 3.14159 rounded to 3.1416 in twelve, then the date and the flag.
    EXPECT_TRUE(raw.contains("        12      3.141620260301T")) << "numbers right-aligned with their decimals";
    EXPECT_TRUE(raw.contains("      0.0000")) << "a value that rounds to zero loses its minus sign";
    EXPECT_FALSE(raw.contains("-0.0000"));

    const files::DbfTable table = files::readDbf(file);
    ASSERT_EQ(table.fields.size(), kFields.size());
    // The fields as they must come back, in the order of kFields. The size check above keeps the
    // loop within this array.
    const struct
    {
        char type;
        int width, decimals;
    } layout[] = {{'C', 10, 0}, {'C', 30, 0}, {'N', 10, 0}, {'N', 12, 4}, {'D', 8, 0}, {'L', 1, 0}};
    for (int i = 0; i < table.fields.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(table.fields.at(i).name, kFields.at(i).name);
        EXPECT_EQ(table.fields.at(i).type, layout[i].type);
        EXPECT_EQ(table.fields.at(i).width, layout[i].width);
        EXPECT_EQ(table.fields.at(i).decimals, layout[i].decimals);
    }
    EXPECT_EQ(table.indexOf("yxq"), 4);
    EXPECT_EQ(table.indexOf("none"), -1);

    ASSERT_EQ(table.records.size(), 4);
    EXPECT_EQ(table.records.at(0), (QVariantList{"0001", QStringLiteral("阿莫西林胶囊"), qlonglong(12), 3.1416, QDate(2026, 3, 1), true}));
    // QVariants holding different number types compare equal when their values do, so the
    // comparison above would also accept a double 12.0. The type needs its own check.
    EXPECT_EQ(table.records.at(0).at(2).typeId(), QMetaType::LongLong);
    EXPECT_EQ(table.records.at(1), (QVariantList{"0002", QStringLiteral("板蓝根颗粒 10g×20袋"), qlonglong(-3), 2.5, QDate(2026, 12, 31), false}));
    EXPECT_EQ(table.records.at(2), (QVariantList{"  x", "", {}, 0.0, {}, {}})) << "leading spaces stay; blank text is empty, not null";
    EXPECT_TRUE(table.records.at(2).at(2).isNull());
    // A record shorter than the field list is filled up: text fields read back as empty strings,
    // the others as null.
    EXPECT_EQ(table.records.at(3), (QVariantList{"", "", {}, {}, {}, {}}));
}

TEST_F(DbaseTest, NumbersKeepDigitsADoubleWouldLoseAndTimesTheirMilliseconds)
{
    const QString file = path("exact.dbf");
    const QList<DbfField> fields{{"JE", 'N', 20, 4}, {"SJ", 'C', 23, 0}};
    // One value on its way through the file: as handed to the writer, as the characters in the
    // field before padding, and as the reader returns it. The first two cases have 18 significant
    // digits, more than a double holds, and must come back as text; "+007.5" loses its sign and
    // zeros and comes back as the number 7.5.
    struct Case
    {
        QVariant written;
        QByteArray field;
        QVariant read;
    } const cases[] = {
        {QStringLiteral("12345678901234.5678"), "12345678901234.5678", QStringLiteral("12345678901234.5678")},
        {QStringLiteral("-98765432109876.5432"), "-98765432109876.5432", QStringLiteral("-98765432109876.5432")},
        {QStringLiteral("+007.5"), "7.5000", 7.5},
        {QStringLiteral("-0.00"), "0.0000", 0.0},
        // More places than the field's are rounded as a number.
        {QStringLiteral("1.23456"), "1.2346", 1.2346},
        {1.25, "1.2500", 1.25},
    };
    QList<QVariantList> records;
    for (const Case &c : cases)
        records << QVariantList{c.written, QDateTime(QDate(2026, 3, 1), QTime(8, 9, 10, 123))};
    files::writeDbf(file, fields, records);

    const files::DbfTable table = files::readDbf(file);
    ASSERT_EQ(table.records.size(), qsizetype(std::size(cases)));
    const QByteArray bytes = contents(file);
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        const QVariantList &record = table.records.at(qsizetype(i));
        // The timestamp follows the number directly, so this pins the alignment in 20 places and
        // the full 23 characters of date, time and milliseconds together.
        EXPECT_TRUE(bytes.contains(cases[i].field.rightJustified(20, ' ') + "2026-03-01 08:09:10.123")) << cases[i].field.constData();
        EXPECT_EQ(record.at(0), cases[i].read) << qPrintable(record.at(0).toString());
        EXPECT_EQ(record.at(1), QVariant(QStringLiteral("2026-03-01 08:09:10.123")));
    }
}

TEST_F(DbaseTest, WriteRefusesWhatDoesNotFitAndKeepsTheOldFile)
{
    const QString file = path("keep.dbf");
    // The file that has to survive every failed write below, most of which aim at this same path.
    files::writeDbf(file, kFields, {{"0001", QStringLiteral("旧")}});
    const QByteArray before = contents(file);

    // Some cases fail only at the second record, after a good one was accepted: with width 5 and 2
    // decimals, 99.99 fits exactly while 100 becomes 100.00 and needs 6. The old file must survive
    // those too, not just field lists refused at the start.
    struct Case
    {
        const char *name;
        QString path;
        QList<DbfField> fields;
        QList<QVariantList> records;
        QString expected;
    } cases[] = {
        // Six Chinese characters are twelve GBK bytes.
        {"text wider than its field", file, {{"MC", 'C', 10}}, {{QStringLiteral("阿莫西")}, {QStringLiteral("阿莫西林胶囊")}},
         QStringLiteral("第2条记录字段“MC”：“阿莫西林胶囊”长12字节，超出宽度10")},
        {"number wider than its field", file, {{"SL", 'N', 5, 2}}, {{99.99}, {100}}, QStringLiteral("第2条记录字段“SL”：100.00超出宽度5")},
        {"text in a number field", file, {{"SL", 'N', 5}}, {{"abc"}}, QStringLiteral("“abc”不是数字")},
        {"not a date", file, {{"RQ", 'D'}}, {{"2026-13-01"}}, QStringLiteral("“2026-13-01”不是日期")},
        {"not a logical", file, {{"F", 'L'}}, {{"maybe"}}, QStringLiteral("“maybe”不是逻辑值")},
        {"record wider than the fields", file, {{"A", 'C', 1}}, {{"a", "b"}}, QStringLiteral("第1条记录有2个值，多于1个字段")},
        {"name too long", file, {{"ABCDEFGHIJK", 'C', 1}}, {}, QStringLiteral("名称须为1至10字节")},
        {"Chinese name too long", file, {{QStringLiteral("药品名称编码"), 'C', 1}}, {}, QStringLiteral("名称须为1至10字节")},
        {"duplicate name", file, {{"BM", 'C', 1}, {"bm", 'C', 1}}, {}, QStringLiteral("字段“bm”重复")},
        {"unknown type", file, {{"M", 'M', 10}}, {}, QStringLiteral("类型须为C、N、D或L")},
        {"text width", file, {{"A", 'C', 255}}, {}, QStringLiteral("宽度须为1至254")},
        {"number width", file, {{"A", 'N', 21}}, {}, QStringLiteral("宽度须为1至20")},
        {"decimals", file, {{"A", 'N', 4, 3}}, {}, QStringLiteral("小数位数与宽度不符")},
        {"no fields", file, {}, {}, QStringLiteral("没有字段")},
        {"not a .dbf name", path("keep.txt"), kFields, {}, QStringLiteral("文件名须以.dbf结尾")},
        {"missing folder", path("no/such/x.dbf"), kFields, {}, QStringLiteral("不存在")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Only DbfError is caught. An exception of another type ends the test as a failure instead
        // of passing for a refusal.
        try {
            files::writeDbf(c.path, c.fields, c.records);
            ADD_FAILURE() << "no error";
        } catch (const files::DbfError &e) {
            EXPECT_TRUE(e.message().contains(c.expected)) << qPrintable(e.message());
            EXPECT_TRUE(e.message().contains(c.path));
        }
    }
    EXPECT_EQ(contents(file), before);
    EXPECT_EQ(files(), QStringList{"keep.dbf"});
}

TEST_F(DbaseTest, StreamingWriterAndReaderGoARecordAtATime)
{
    const QString file = path("s.dbf");
    {
        // The inner block destroys the writer without a commit, before the folder is listed.
        files::DbfWriter writer(file, kFields);
        writer.write({"0001", QStringLiteral("甲")});
        // Eighteen Chinese characters take 36 GBK bytes, more than the 30 of field MC.
        EXPECT_THROW(writer.write({"0002", QStringLiteral("阿莫西林胶囊阿莫西林胶囊阿莫西林胶囊")}), files::DbfError);
    }
    // A writer that failed leaves no file behind, not even its temporary one.
    EXPECT_TRUE(files().isEmpty()) << qPrintable(files().join(QLatin1Char(',')));
    {
        // Uses the same path again, which also shows that the dropped writer left nothing in the
        // way.
        files::DbfWriter writer(file, kFields);
        for (int i = 1; i <= 3; ++i)
            writer.write({QStringLiteral("%1").arg(i, 4, 10, QLatin1Char('0')), QStringLiteral("药%1").arg(i), i});
        writer.commit();
    }
    files::DbfReader reader(file);
    EXPECT_EQ(reader.fields().size(), kFields.size());
    QVariantList record;
    QStringList codes;
    while (reader.next(record))
        codes << record.at(0).toString() + QLatin1Char(':') + QString::number(reader.recordNumber());
    // recordNumber() counts from 1 and refers to the record that next() has just delivered.
    EXPECT_EQ(codes, (QStringList{"0001:1", "0002:2", "0003:3"}));
    EXPECT_EQ(files(), QStringList{"s.dbf"});
}

TEST_F(DbaseTest, ReadSkipsDeletedRecordsAndHonoursACodePageFile)
{
    const QString file = path("peer.dbf");
    files::writeDbf(file, {{"MC", 'C', 6}, {"SL", 'N', 4}}, {{"abcdef", 1}, {"ghijkl", 2}, {QStringLiteral("中文"), 3}});
    QByteArray raw = contents(file);
    // One byte before the first field's text, where the record's deletion flag lies.
    const qsizetype first = raw.indexOf("abcdef") - 1;
    // This offset is the field itself. The two characters take six bytes in UTF-8 and fill the
    // width of 6 exactly, so the next field is untouched.
    const qsizetype second = raw.indexOf("ghijkl");
    overwrite(file, first, "*"); // the deletion flag of the first record
    overwrite(file, second, QStringLiteral("药品").toUtf8());

    files::DbfTable table = files::readDbf(file);
    // Three records were written and the first is now flagged as deleted, so index 0 is the second
    // one, with quantity 2.
    ASSERT_EQ(table.records.size(), 2);
    EXPECT_EQ(table.records.at(0).at(1), QVariant(qlonglong(2)));
    EXPECT_NE(table.records.at(0).at(0), QVariant(QStringLiteral("药品"))) << "UTF-8 bytes are not GBK";
    EXPECT_EQ(table.records.at(1).at(0), QVariant(QStringLiteral("中文")));

    {
        // The file is closed at the end of this block, which puts its text on disk before the
        // table is read again. The name ends in a newline, which the reader has to cope with.
        QFile cpg(path("peer.cpg"));
        ASSERT_TRUE(cpg.open(QIODevice::WriteOnly));
        cpg.write("UTF-8\n");
    }
    table = files::readDbf(file);
    // Only this record is checked: the other one still holds GBK bytes, which the code page file
    // now declares to be UTF-8.
    EXPECT_EQ(table.records.at(0).at(0), QVariant(QStringLiteral("药品")));

    // Rewriting in GBK takes the stale code page file away with the old table.
    files::writeDbf(file, {{"MC", 'C', 6}}, {{QStringLiteral("中文")}});
    EXPECT_FALSE(QFile::exists(path("peer.cpg")));
    // The text only reads back correctly if the UTF-8 setting no longer applies to the new GBK
    // bytes.
    EXPECT_EQ(files::readDbf(file).records, (QList<QVariantList>{{QStringLiteral("中文")}}));
}

TEST_F(DbaseTest, MemoFieldsComeFromTheirMemoFile)
{
    // Over 512 GBK bytes, so that it runs on into the next blocks.
    const QString instructions = QStringLiteral("用法用量：口服，一次2粒，一日3次，饭后服用。").repeated(30);
    // Holds a zero byte and a pair of 0x1A, so a reader that stopped at either instead of using
    // the stored length would return a shortened picture.
    const QByteArray picture("\x89PNG\x1A\x00\x1A\x1A\xFF", 9);
    const struct
    {
        const char *name;
        uchar version;
        const char *memoName;
        MemoLayout layout;
        int width;
        char binaryType; // 0: the table has no binary memo
    } cases[] = {
        {"dBASE III", 0x83, "m.dbt", MemoLayout::DBase3, 10, 0},
        {"dBASE IV with a binary memo", 0x8B, "m.dbt", MemoLayout::DBase4, 10, 'B'},
        {"FoxPro 2, memo file in capitals", 0xF5, "m.FPT", MemoLayout::FoxPro, 10, 'G'},
        {"Visual FoxPro", 0x30, "m.fpt", MemoLayout::FoxPro, 4, 'G'},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // All cases share the base name "m", so a memo file left by the previous case could be
        // picked up in place of the current one.
        for (const QString &old : files())
            QFile::remove(path(old));
        QList<QByteArray> memos{text::toGbk(instructions), text::toGbk(QStringLiteral("饭后"))};
        if (c.binaryType)
            memos << picture;
        // The long text is 44 GBK bytes repeated 30 times, 1320 in all. In dBASE III it fills
        // blocks 1 to 3 and the short one starts at 4; in the 64-byte layouts it takes 21 blocks
        // from 8, so the short one starts at 29 and the picture at 30.
        const MemoFileBytes memo = memoFile(c.layout, memos);
        QList<RawField> fields{{"BM", 'C', 4}, {"SM", 'M', c.width}};
        if (c.binaryType)
            fields.append({"PIC", c.binaryType, c.width});
        // Builds a record that matches the case's field list; the binary block number is ignored
        // when the table has no such field.
        const auto record = [&](const char *code, quint32 text, quint32 binary) {
            QList<QByteArray> r{code, memoPointer(text, c.width)};
            if (c.binaryType)
                r << memoPointer(binary, c.width);
            return r;
        };
        const quint32 none = 0;
        // The third memo exists only when the case has a binary field, so its block is looked up
        // only then. The second record points to no memo at all.
        put("m.dbf", rawDbf(c.version, fields,
                            {record("0001", memo.blocks.at(0), c.binaryType ? memo.blocks.at(2) : none),
                             record("0002", none, none), record("0003", memo.blocks.at(1), none)}));
        put(QString::fromLatin1(c.memoName), memo.bytes);

        const files::DbfTable table = files::readDbf(path("m.dbf"));
        ASSERT_EQ(table.fields.size(), fields.size());
        EXPECT_EQ(table.fields.at(1).type, 'M');
        // A missing text memo reads as an empty string, a missing binary one as a null value.
        QList<QVariantList> expected{{"0001", instructions}, {"0002", ""}, {"0003", QStringLiteral("饭后")}};
        if (c.binaryType) {
            expected[0] << picture;
            expected[1] << QVariant();
            expected[2] << QVariant();
        }
        EXPECT_EQ(table.records, expected);
        if (c.binaryType) {
            EXPECT_EQ(table.records.at(0).at(2).typeId(), QMetaType::QByteArray);
        }
    }
}

TEST_F(DbaseTest, MemoFieldWithoutItsMemoFileIsRefusedByName)
{
    // Read as text, the field would import its block number.
    for (const auto &[version, width, memoName] : {std::tuple{uchar(0x83), 10, "peer.dbt"}, {uchar(0x30), 4, "peer.fpt"}}) {
        SCOPED_TRACE(memoName);
        // No memo file is written in this test. The block number is a plausible 1, so the refusal
        // has to come from the missing file and not from the pointer.
        put("peer.dbf", rawDbf(version, {{"BM", 'C', 4}, {"SM", 'M', width}}, {{"0001", memoPointer(1, width)}}));
        try {
            files::readDbf(path("peer.dbf"));
            ADD_FAILURE() << "no error";
        } catch (const files::DbfError &e) {
            EXPECT_TRUE(e.message().contains(QStringLiteral("字段“SM”是备注字段，找不到备注文件") + path(memoName)))
                << qPrintable(e.message());
        }
    }
}

TEST_F(DbaseTest, ReadFailuresSayWhy)
{
    const QString notDbf = path("text.dbf");
    {
        QFile f(notDbf);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("BM,MC\n");
    }
    const QString badDate = path("baddate.dbf");
    files::writeDbf(badDate, {{"RQ", 'D'}}, {{QDate(2026, 3, 1)}});
    // The writer refuses an impossible date, so a valid one is written first and then overwritten
    // with month 13, day 41, at the same length.
    overwrite(badDate, contents(badDate).indexOf("20260301"), "20261341");
    const QString badNumber = path("badnumber.dbf");
    files::writeDbf(badNumber, {{"SL", 'N', 4}}, {{12}});
    // The number stands right-aligned in its four places, so the search finds the start of the
    // field. The message is expected to quote the value without the trailing blank.
    overwrite(badNumber, contents(badNumber).indexOf("  12"), "1x2 ");

    put("integer.dbf", rawDbf(0x30, {{"BM", 'C', 4}, {"SL", 'I', 4}}, {{"0001", QByteArray("\x01\0\0\0", 4)}}));
    // Visual FoxPro's B of width 8 is a binary double, no memo.
    put("double.dbf", rawDbf(0x30, {{"JG", 'B', 8}}, {{QByteArray(8, '\0')}}));
    // One memo at block 8 in a file of 576 bytes. Block 99 would start at byte 6336, well past the
    // end.
    const MemoFileBytes memo = memoFile(MemoLayout::FoxPro, {"abc"});
    put("past.fpt", memo.bytes);
    put("past.dbf", rawDbf(0xF5, {{"SM", 'M', 10}}, {{memoPointer(99, 10)}}));
    QByteArray cut = memo.bytes;
    // Overwrites the length of the first memo, 4 bytes into the block after the header. It now
    // claims 1000 bytes where only 56 follow, while the block number itself stays valid.
    qToBigEndian<quint32>(1000, cut.data() + 512 + 4);
    put("cut.fpt", cut);
    put("cut.dbf", rawDbf(0xF5, {{"SM", 'M', 10}}, {{memoPointer(memo.blocks.at(0), 10)}}));
    // The memo file is in order here, which leaves the letters in the block number as the only
    // cause of the failure.
    put("letters.dbt", memoFile(MemoLayout::DBase3, {"abc"}).bytes);
    put("letters.dbf", rawDbf(0x83, {{"SM", 'M', 10}}, {{"      1x2 "}}));

    // Neither missing.dbf nor drugs.xls exists, yet the second must be refused for its name, so
    // the ending has to be checked before the file is looked for.
    struct Case
    {
        QString file;
        QString expected;
    } cases[] = {
        {path("missing.dbf"), QStringLiteral("文件不存在")},
        {path("integer.dbf"), QStringLiteral("字段“SL”的类型I无法读取")},
        {path("double.dbf"), QStringLiteral("字段“JG”的类型B无法读取")},
        {path("past.dbf"), QStringLiteral("第1条记录字段“SM”的备注块99不在备注文件中")},
        {path("cut.dbf"), QStringLiteral("第1条记录字段“SM”的备注块8已损坏")},
        {path("letters.dbf"), QStringLiteral("第1条记录字段“SM”的备注块号“1x2”无效")},
        {path("drugs.xls"), QStringLiteral("文件名须以.dbf结尾")},
        {notDbf, QStringLiteral("无法打开，或不是dBASE文件")},
        {badDate, QStringLiteral("第1条记录字段“RQ”的值“20261341”不是日期")},
        {badNumber, QStringLiteral("第1条记录字段“SL”的值“1x2”不是数字")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(qPrintable(c.file));
        try {
            files::readDbf(c.file);
            ADD_FAILURE() << "no error";
        } catch (const files::DbfError &e) {
            EXPECT_TRUE(e.message().contains(c.expected)) << qPrintable(e.message());
            EXPECT_TRUE(e.message().contains(c.file));
        }
    }
}

} // namespace
