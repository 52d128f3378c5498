// Dataset behaviour that needs no database: memory datasets.
#include "platform/db/dataset.h"
#include "platform/db/error.h"

#include <gtest/gtest.h>

#include <QDateTime>

using namespace lumora;
using db::Dataset;
using db::DatasetState;
using db::FieldType;

namespace {

// One row for fill. The two text members are read as UTF-8, and sl is a QVariant so that a row can
// carry an int, a double or null.
struct Goods
{
    const char *bm;
    const char *mc;
    QVariant sl;
};

// BM, MC, SL (Float, 2 decimals), RQ; rows appended in the order given.
void fill(Dataset &ds, std::initializer_list<Goods> rows)
{
    // The fields go in before CreateDataSet because AddField throws on an open dataset. A caller
    // that wants further fields, such as calculated ones, therefore adds them before calling fill.
    ds.AddField(QStringLiteral("BM"), FieldType::String, 10);
    ds.AddField(QStringLiteral("MC"), FieldType::String, 40);
    ds.AddField(QStringLiteral("SL"), FieldType::Float, 12, 2);
    ds.AddField(QStringLiteral("RQ"), FieldType::DateTime);
    ds.CreateDataSet();
    for (const Goods &g : rows) {
        ds.Append();
        ds.FieldByName(QStringLiteral("BM")).SetAsString(QString::fromUtf8(g.bm));
        ds.FieldByName(QStringLiteral("MC")).SetAsString(QString::fromUtf8(g.mc));
        // SetValue passes the variant on as it is, so a row given QVariant() ends up with a null
        // SL; the sort and filter tests depend on that.
        ds.FieldByName(QStringLiteral("SL")).SetValue(g.sl);
        ds.Post();
    }
    // Appending leaves the cursor on the last row added. Going back to the first lets each test
    // start from RecNo 1, or 0 when no rows were given.
    ds.First();
}

// Joins one field's text over the rows visible under the current filter and sort, in view order. A
// null adds an empty piece, so a null in the last row shows as a trailing comma. Walking moves the
// cursor, which posts a pending edit; callers use it once they are done editing.
QString column(Dataset &ds, const char *field)
{
    QStringList out;
    const int keep = ds.RecNo();
    for (ds.First(); !ds.Eof(); ds.Next())
        out << ds.FieldByName(QString::fromLatin1(field)).AsString();
    // Puts the cursor back by position, which is the same row as long as the walk did not change
    // the view.
    ds.SetRecNo(keep);
    return out.join(QLatin1Char(','));
}

TEST(DatasetValues, ConversionsOnRead)
{
    Dataset ds;
    ds.AddField(QStringLiteral("V"), FieldType::String);
    ds.AddField(QStringLiteral("F"), FieldType::Float);
    ds.CreateDataSet();
    ds.Append();
    db::Field &v = ds.FieldByName(QStringLiteral("V"));
    db::Field &f = ds.FieldByName(QStringLiteral("F"));

    // Only T, Y, yes and true count as true, in upper or lower case. The text is not trimmed, so "
    // T" is false, and "1" is false as well.
    const struct
    {
        QVariant text;
        bool boolean;
    } flags[] = {{QStringLiteral("T"), true},  {QStringLiteral("t"), true},   {QStringLiteral("Y"), true},
                 {QStringLiteral("yes"), true}, {QStringLiteral("True"), true}, {QStringLiteral("F"), false},
                 {QStringLiteral("N"), false}, {QStringLiteral("1"), false},   {QStringLiteral(" T"), false},
                 {QStringLiteral(""), false},  {QVariant(), false}};
    for (const auto &c : flags) {
        v.SetValue(c.text);
        EXPECT_EQ(v.AsBoolean(), c.boolean) << c.text.toString().toStdString();
    }

    // Floats must read as plain decimal text without an exponent, trailing zeros or a negative
    // zero. 0.1 + 0.2 is really 0.30000000000000004 and has to come out as 0.3, while the twelve
    // digits of 1234567890.12 must all survive, so rounding may only drop the noise at the end.
    const struct
    {
        double value;
        const char *text;
    } floats[] = {{0.1 + 0.2, "0.3"}, {2.50, "2.5"}, {1234567890.12, "1234567890.12"}, {-0.0, "0"},
                  {1e-7, "0.0000001"}, {1e20, "100000000000000000000"}, {-12.345, "-12.345"}, {100, "100"}};
    for (const auto &c : floats) {
        f.SetAsFloat(c.value);
        EXPECT_EQ(f.AsString(), QLatin1String(c.text)) << c.value;
    }

    // A date without a time reads as midnight. Text that is no calendar day, such as 30 February,
    // gives an invalid QDateTime rather than an exception or a day rolled over into March.
    const struct
    {
        const char *text;
        QDateTime when;
    } dates[] = {{"2026-03-04 13:14:15", QDateTime(QDate(2026, 3, 4), QTime(13, 14, 15))},
                 {"2026-03-04", QDateTime(QDate(2026, 3, 4), QTime(0, 0))},
                 {"2026-03-04T13:14:15", QDateTime(QDate(2026, 3, 4), QTime(13, 14, 15))},
                 {"2026-02-30", QDateTime()},
                 {"yesterday", QDateTime()}};
    for (const auto &c : dates) {
        v.SetAsString(QLatin1String(c.text));
        EXPECT_EQ(v.AsDateTime(), c.when) << c.text;
    }

    // Reading is lenient: text that is no number reads as 0. Setting such text on a numeric field
    // throws instead, see TextEntryByType.
    v.SetAsString(QStringLiteral("abc"));
    EXPECT_EQ(v.AsFloat(), 0);
    EXPECT_EQ(v.AsInteger(), 0);
    // Spaces around a number are ignored on read, and AsInteger rounds rather than truncates: 12.5
    // gives 13.
    v.SetAsString(QStringLiteral(" 12.5 "));
    EXPECT_EQ(v.AsFloat(), 12.5);
    EXPECT_EQ(v.AsInteger(), 13);

    // A null reads as the neutral value of the type asked for, so callers that must tell null from
    // 0 or empty text have to ask IsNull.
    v.Clear();
    f.Clear();
    EXPECT_TRUE(v.IsNull());
    EXPECT_EQ(v.AsString(), QString());
    EXPECT_EQ(f.AsFloat(), 0);
    EXPECT_FALSE(f.AsDateTime().isValid());
}

TEST(DatasetValues, TextEntryByType)
{
    Dataset ds;
    ds.AddField(QStringLiteral("I"), FieldType::Integer);
    ds.AddField(QStringLiteral("F"), FieldType::Float);
    ds.AddField(QStringLiteral("D"), FieldType::DateTime);
    ds.AddField(QStringLiteral("S"), FieldType::String);
    ds.CreateDataSet();
    ds.Append();
    db::Field &i = ds.FieldByName(QStringLiteral("I"));
    db::Field &f = ds.FieldByName(QStringLiteral("F"));
    db::Field &d = ds.FieldByName(QStringLiteral("D"));
    db::Field &s = ds.FieldByName(QStringLiteral("S"));

    // The value is converted when it is set, not when it is read. The checks below look at the
    // stored variant's own type: a 64-bit integer, a double, a date at midnight, and for the
    // string field the text 7.5.
    i.SetAsString(QStringLiteral("42"));
    f.SetAsString(QStringLiteral("3.25"));
    d.SetAsString(QStringLiteral("2026-05-06"));
    s.SetAsFloat(7.5);
    EXPECT_EQ(i.Value().typeId(), QMetaType::LongLong);
    EXPECT_EQ(i.AsInteger(), 42);
    EXPECT_EQ(f.Value().typeId(), QMetaType::Double);
    EXPECT_EQ(f.AsFloat(), 3.25);
    EXPECT_EQ(d.Value().toDateTime(), QDateTime(QDate(2026, 5, 6), QTime(0, 0)));
    EXPECT_EQ(s.Value(), QVariant(QStringLiteral("7.5")));

    // Text that does not fit the type is refused and the old value stays.
    for (db::Field *field : {&i, &f, &d}) {
        // Copied before the refused set, so the comparison afterwards shows that the throw came
        // before anything was stored.
        const QVariant before = field->Value();
        EXPECT_THROW(field->SetAsString(QStringLiteral("x1")), db::DbError) << field->Name().toStdString();
        EXPECT_EQ(field->Value(), before);
    }
    // An integer field refuses a fraction on entry, although AsInteger on a text field rounds one.
    EXPECT_THROW(i.SetAsString(QStringLiteral("1.5")), db::DbError);

    // Empty text stores null in every type.
    for (db::Field *field : {&i, &f, &d, &s}) {
        field->SetAsString(QString());
        EXPECT_TRUE(field->IsNull()) << field->Name().toStdString();
    }
}

// Bound edits set a date field's text directly: the forms a clerk types are taken, anything
// else is refused naming the field's label, and the old date stays.
TEST(DatasetValues, DateFieldsTakeTypedDates)
{
    Dataset ds;
    ds.AddField(QStringLiteral("SCRQ"), FieldType::DateTime).SetDisplayLabel(QStringLiteral("生产日期"));
    // No display label is set here, so the refusal message below has to fall back on the field's
    // name.
    ds.AddField(QStringLiteral("YXQZ"), FieldType::DateTime);
    ds.CreateDataSet();
    ds.Append();
    db::Field &scrq = ds.FieldByName(QStringLiteral("SCRQ"));
    // The accepted forms include eight digits without separators and a month or day without its
    // leading zero; all four must give midnight on the same day.
    for (const char *typed : {"20261001", "2026/10/1", "2026.10.01", "2026年10月01日"}) {
        scrq.SetText(QString::fromUtf8(typed));
        EXPECT_EQ(scrq.AsDateTime(), QDateTime(QDate(2026, 10, 1), QTime(0, 0))) << typed;
    }
    const struct
    {
        db::Field *field;
        const char *message;
    } refusals[] = {
        {&scrq, "[生产日期]不是有效的日期，请按 2026-10-01 或 20261001 的格式输入。"},
        {&ds.FieldByName(QStringLiteral("YXQZ")), "[YXQZ]不是有效的日期，请按 2026-10-01 或 20261001 的格式输入。"},
    };
    for (const auto &r : refusals) {
        // Stores a known date first, so that the last check in the loop can tell a kept value from
        // a cleared or overwritten one.
        r.field->SetAsString(QStringLiteral("2026-10-01"));
        try {
            // Six digits would leave the century open, so this form is refused instead of being
            // read as 2026.
            r.field->SetText(QStringLiteral("261001"));
            // ADD_FAILURE records the failure and carries on, so the second field is still checked
            // when the first one wrongly accepts the text.
            ADD_FAILURE() << "accepted";
        } catch (const db::DbError &e) {
            EXPECT_EQ(QString::fromUtf8(e.what()), QString::fromUtf8(r.message));
        }
        EXPECT_EQ(r.field->AsDateTime().date(), QDate(2026, 10, 1));
    }
}

TEST(DatasetFields, LookupByNameAndMetadata)
{
    Dataset ds;
    ds.AddField(QStringLiteral("YPBM"), FieldType::String, 20);
    ds.CreateDataSet();
    for (const char *name : {"YPBM", "ypbm", "YpBm"})
        EXPECT_EQ(&ds.FieldByName(QLatin1String(name)), &ds.Fields(0)) << name;
    // FindField reports an unknown name with a null pointer, whereas FieldByName throws, so only
    // FindField suits a field that may be absent.
    EXPECT_EQ(ds.FindField(QStringLiteral("NOPE")), nullptr);
    try {
        ds.FieldByName(QStringLiteral("NOPE"));
        FAIL() << "no error";
    } catch (const db::DbError &e) {
        EXPECT_EQ(e.driverText(), QStringLiteral("字段[NOPE]不存在"));
    }
    db::Field &f = ds.FieldByName(QStringLiteral("ypbm"));
    // Until a label is set, DisplayLabel returns the name as it was given to AddField, not as it
    // was spelled in the lookup.
    EXPECT_EQ(f.DisplayLabel(), QStringLiteral("YPBM"));
    f.SetDisplayLabel(QStringLiteral("药品编码"));
    EXPECT_EQ(f.DisplayLabel(), QStringLiteral("药品编码"));
    EXPECT_EQ(f.Size(), 20);
    EXPECT_THROW(ds.AddField(QStringLiteral("X"), FieldType::String), db::DbError); // open
    // Close keeps the field list, so a name differing only in case still collides with YPBM.
    // Closing first also rules out the open-dataset refusal as the cause of the next throw.
    ds.Close();
    EXPECT_THROW(ds.AddField(QStringLiteral("yPbM"), FieldType::String), db::DbError); // duplicate
}

// Each step: an operation and the expected RecNo, Bof, Eof afterwards.
TEST(DatasetNavigation, BofEofRecNo)
{
    enum Op { Open, First, Next, Prior, Last, MoveBy5, MoveByMinus2, RecNo2 };
    struct Step
    {
        Op op;
        int recNo;
        bool bof, eof;
    };
    // With no rows RecNo stays 0 and both flags stay true whatever is called, even SetRecNo(2).
    const std::vector<Step> empty = {{Open, 0, true, true}, {Next, 0, true, true}, {Prior, 0, true, true},
                                     {Last, 0, true, true}, {RecNo2, 0, true, true}};
    // Bof and Eof say that a move hit the end, not that the cursor stands on the first or last
    // row. Next from 2 to 3 leaves Eof false; only the following Next sets it. MoveBy(5) from row
    // 1 stops at 3 with Eof set, but MoveBy(-2) from 3 lands exactly on 1, so Bof stays false.
    // First and Last set their flag outright, and SetRecNo(2) clears both.
    const std::vector<Step> three = {{Open, 1, true, false},  {Prior, 1, true, false},
                                     {Next, 2, false, false}, {Next, 3, false, false},
                                     {Next, 3, false, true},  {Next, 3, false, true},
                                     {Prior, 2, false, false}, {First, 1, true, false},
                                     {MoveBy5, 3, false, true}, {MoveByMinus2, 1, false, false},
                                     {Last, 3, false, true},  {RecNo2, 2, false, false}};
    // The loop runs over the addresses of the two lists, so comparing a pointer with &empty tells
    // which rows to load.
    for (const auto *steps : {&empty, &three}) {
        Dataset ds;
        if (steps == &empty)
            fill(ds, {});
        else
            fill(ds, {{"A", "a", 1}, {"B", "b", 2}, {"C", "c", 3}});
        EXPECT_EQ(ds.IsEmpty(), steps == &empty);
        for (size_t i = 0; i < steps->size(); ++i) {
            const Step &s = (*steps)[i];
            switch (s.op) {
            // fill has already gone to the first row; Open repeats First so that the starting
            // state is checked as step 0.
            case Open: ds.First(); break;
            case First: ds.First(); break;
            case Next: ds.Next(); break;
            case Prior: ds.Prior(); break;
            case Last: ds.Last(); break;
            case MoveBy5: ds.MoveBy(5); break;
            case MoveByMinus2: ds.MoveBy(-2); break;
            case RecNo2: ds.SetRecNo(2); break;
            }
            EXPECT_EQ(ds.RecNo(), s.recNo) << "step " << i;
            EXPECT_EQ(ds.Bof(), s.bof) << "step " << i;
            EXPECT_EQ(ds.Eof(), s.eof) << "step " << i;
        }
    }
}

TEST(DatasetNavigation, DeleteWhileNotEofLoopEnds)
{
    Dataset ds;
    fill(ds, {{"A", "x", 1}, {"B", "y", 2}, {"C", "x", 3}, {"D", "x", 4}});
    int steps = 0;
    // Delete makes the following row current, so the loop calls Next only for rows it keeps. Here
    // A goes, B is kept and passed, then C and D go. Deleting the last row must set Eof although B
    // remains, otherwise the loop would not end; the limit of 20 turns that into a failed check
    // instead of a hang.
    for (ds.First(); !ds.Eof() && steps < 20; ++steps) {
        if (ds.FieldByName(QStringLiteral("MC")).AsString() == QLatin1String("x"))
            ds.Delete();
        else
            ds.Next();
    }
    EXPECT_LT(steps, 20);
    EXPECT_EQ(column(ds, "BM"), QStringLiteral("B"));
    // B is the only row left, so this delete empties the dataset, and a further Delete has no
    // current row and throws.
    ds.Delete();
    EXPECT_TRUE(ds.IsEmpty());
    EXPECT_TRUE(ds.Bof() && ds.Eof());
    EXPECT_THROW(ds.Delete(), db::DbError);
}

TEST(DatasetSearch, LocateAndLookup)
{
    Dataset ds;
    fill(ds, {{"A1", "Amoxicillin", 1}, {"A2", "amoxicillin", 2}, {"B1", "阿莫西林胶囊", 2}, {"B2", "阿莫西林", 3}});
    using db::LocateOption;
    // Several fields are separated by semicolons, in any letter case, and each value is matched to
    // the field at the same place. Values are compared by the field's type: the text 2.00 finds SL
    // 2, and text that is no number simply finds nothing. Without PartialKey the whole text must
    // match, so 阿莫西林 finds row 4 and not the longer name in row 3.
    const struct
    {
        const char *fields;
        QVariantList values;
        db::LocateOptions options;
        int recNo; // 0: not found
    } cases[] = {
        {"MC", {QStringLiteral("amoxicillin")}, {}, 2},
        {"MC", {QStringLiteral("AMOXICILLIN")}, LocateOption::CaseInsensitive, 1},
        {"MC", {QStringLiteral("AMOXI")}, LocateOption::CaseInsensitive, 0},
        {"MC", {QStringLiteral("AMOXI")}, LocateOption::CaseInsensitive | LocateOption::PartialKey, 1},
        {"MC", {QStringLiteral("阿莫西林")}, LocateOption::PartialKey, 3},
        {"MC", {QStringLiteral("阿莫西林")}, {}, 4},
        {"SL;MC", {2, QStringLiteral("阿莫西林胶囊")}, {}, 3},
        {"sl;bm", {QStringLiteral("2.00"), QStringLiteral("A2")}, {}, 2},
        {"SL;BM", {2, QStringLiteral("A1")}, {}, 0},
        {"SL", {QStringLiteral("not a number")}, {}, 0},
    };
    for (const auto &c : cases) {
        // Starting on the last row shows two things: the search begins at the top, since rows 1 to
        // 3 are found from here, and a failed search leaves the cursor where it was.
        ds.SetRecNo(4);
        const bool found = ds.Locate(QLatin1String(c.fields), c.values, c.options);
        EXPECT_EQ(found, c.recNo != 0) << c.fields << " " << c.values.last().toString().toStdString();
        EXPECT_EQ(ds.RecNo(), c.recNo ? c.recNo : 4) << c.fields;
    }
    // Two fields with a single value is a caller's mistake and throws, unlike a search that finds
    // nothing.
    EXPECT_THROW(ds.Locate(QStringLiteral("SL;BM"), {2}), db::DbError);

    ds.First();
    // One result field gives the bare value, several give a list in the order asked for, and no
    // match gives null. Lookup leaves the cursor alone, as the RecNo check at the end confirms.
    EXPECT_EQ(ds.Lookup(QStringLiteral("BM"), {QStringLiteral("B2")}, QStringLiteral("MC")).toString(),
              QStringLiteral("阿莫西林"));
    EXPECT_EQ(ds.Lookup(QStringLiteral("BM"), {QStringLiteral("B2")}, QStringLiteral("MC;SL")).toList(),
              (QVariantList{QStringLiteral("阿莫西林"), 3.0}));
    EXPECT_TRUE(ds.Lookup(QStringLiteral("BM"), {QStringLiteral("Z")}, QStringLiteral("MC")).isNull());
    EXPECT_EQ(ds.RecNo(), 1);
}

TEST(DatasetView, FilterAndStableSort)
{
    Dataset ds;
    // Loaded order decides ties. U+FF01 sorts before U+1F600 by code point (not by UTF-16 unit).
    fill(ds, {{"1", "b", 2}, {"2", "a", 10}, {"3", "b", QVariant()}, {"4", "a", 2}, {"5", "\xF0\x9F\x98\x80", 1},
              {"6", "\xEF\xBC\x81", 1}, {"7", "B", 2}});
    // Each order lists BM. For SL the null row 3 comes first, then 5 and 6 with 1, then 1, 4 and 7
    // with 2, then 2 with 10; compared as text, 10 would come before 2. DESC turns the values
    // round, so null goes last, but not the ties. Field names and DESC may be in either case, and
    // keys are separated by a semicolon or a comma.
    const struct
    {
        const char *sort;
        const char *order;
    } cases[] = {
        {"SL", "3,5,6,1,4,7,2"},            // numbers numerically, null first
        {"SL DESC", "2,1,4,7,5,6,3"},       // ties keep loaded order
        {"MC;SL DESC", "7,2,4,1,3,6,5"},    // text by code point
        {"mc desc, sl", "5,6,3,1,4,2,7"},
        {"", "1,2,3,4,5,6,7"},
    };
    for (const auto &c : cases) {
        // The sorts follow one another on the same dataset, so ties must fall back on the loaded
        // order and not on the order left by the previous sort. An empty sort restores the loaded
        // order.
        ds.SetSort(QLatin1String(c.sort));
        EXPECT_EQ(column(ds, "BM"), QLatin1String(c.order)) << c.sort;
    }
    // An unknown field or direction word throws and leaves the sort as it was, here the empty one
    // set last in the loop.
    EXPECT_THROW(ds.SetSort(QStringLiteral("NOPE")), db::DbError);
    EXPECT_THROW(ds.SetSort(QStringLiteral("SL UP")), db::DbError);
    EXPECT_EQ(ds.Sort(), QString());

    // The current row stays current when it passes the filter.
    ds.Locate(QStringLiteral("BM"), {QStringLiteral("4")});
    // The null SL of row 3 reads as 0 and fails the test, as do rows 5 and 6 with 1, which leaves
    // 1, 2, 4 and 7. SetFilter only supplies the test; SetFiltered switches it on and off.
    ds.SetFilter([](Dataset &d) { return d.FieldByName(QStringLiteral("SL")).AsFloat() >= 2; });
    ds.SetFiltered(true);
    ds.SetSort(QStringLiteral("MC;BM DESC"));
    EXPECT_EQ(ds.RecordCount(), 4);
    EXPECT_EQ(ds.FieldByName(QStringLiteral("BM")).AsString(), QStringLiteral("4"));
    EXPECT_EQ(column(ds, "BM"), QStringLiteral("7,4,2,1"));
    EXPECT_FALSE(ds.Locate(QStringLiteral("BM"), {QStringLiteral("3")})); // filtered out
    ds.SetFiltered(false);
    EXPECT_EQ(ds.RecordCount(), 7);
}

// A sort reads each value once; every pair must order as compare orders it, mixed kinds too.
TEST(DatasetView, SortKeysOrderAsCompare)
{
    // The list mixes cases where a shortcut key could go wrong: an unsigned value beyond the
    // signed 64-bit range, 3 as integer and as double, the same day as date, date-time and text, a
    // character beyond the 16-bit range, and byte arrays of different length.
    const QList<QVariant> values = {QVariant(),
                                    QVariant(QString()),
                                    QVariant(3),
                                    QVariant(qint64(-7)),
                                    QVariant(quint64(18446744073709551615ULL)),
                                    QVariant(2.5),
                                    QVariant(3.0),
                                    QVariant(true),
                                    QVariant(QDateTime(QDate(2026, 6, 1), QTime(10, 0))),
                                    QVariant(QDateTime(QDate(2026, 6, 1), QTime(0, 0))),
                                    QVariant(QDate(2026, 6, 1)),
                                    QVariant(QStringLiteral("2026-06-01")),
                                    QVariant(QStringLiteral("10")),
                                    QVariant(QStringLiteral("9")),
                                    QVariant(QString(QChar(0xFF21))),
                                    QVariant(QString::fromUcs4(U"\U0001F600")),
                                    QVariant(QByteArray("ab")),
                                    QVariant(QByteArray("b"))};
    // Each pair runs in both orders, and each value against itself, so a lopsided comparison shows
    // up too. The results must be equal as numbers, not merely in sign.
    for (const QVariant &a : values)
        for (const QVariant &b : values)
            EXPECT_EQ(db::convert::compareKeys(db::convert::sortKey(a), db::convert::sortKey(b)),
                      db::convert::compare(a, b))
                << a.toString().toStdString() << " / " << b.toString().toStdString();
}

TEST(DatasetEditing, StatesModifiedAndCancel)
{
    Dataset ds;
    fill(ds, {{"A", "a", 1}, {"B", "b", 2}});
    EXPECT_EQ(ds.State(), DatasetState::Browse);
    // Entering Edit alone does not count as a change; Modified turns true with the first value
    // set, and Cancel brings the old value back.
    EXPECT_TRUE(ds.Edit());
    EXPECT_EQ(ds.State(), DatasetState::Edit);
    EXPECT_FALSE(ds.Modified());
    ds.FieldByName(QStringLiteral("MC")).SetAsString(QStringLiteral("changed"));
    EXPECT_TRUE(ds.Modified());
    EXPECT_TRUE(ds.Cancel());
    EXPECT_EQ(ds.FieldByName(QStringLiteral("MC")).AsString(), QStringLiteral("a"));

    // A set in Browse state edits; moving away posts.
    ds.FieldByName(QStringLiteral("MC")).SetAsString(QStringLiteral("posted"));
    EXPECT_EQ(ds.State(), DatasetState::Edit);
    ds.Next();
    EXPECT_EQ(ds.State(), DatasetState::Browse);
    ds.First();
    EXPECT_EQ(ds.FieldByName(QStringLiteral("MC")).AsString(), QStringLiteral("posted"));

    // Insert goes before the current row; cancelling it returns to that row.
    ds.SetRecNo(2);
    EXPECT_TRUE(ds.Insert());
    EXPECT_EQ(ds.State(), DatasetState::Insert);
    EXPECT_EQ(ds.RecNo(), 2);
    EXPECT_EQ(ds.RecordCount(), 3);
    EXPECT_TRUE(ds.FieldByName(QStringLiteral("BM")).IsNull());
    ds.Cancel();
    EXPECT_EQ(ds.RecordCount(), 2);
    EXPECT_EQ(ds.FieldByName(QStringLiteral("BM")).AsString(), QStringLiteral("B"));
    ds.Insert();
    ds.FieldByName(QStringLiteral("BM")).SetAsString(QStringLiteral("N"));
    ds.Post();
    EXPECT_EQ(column(ds, "BM"), QStringLiteral("A,N,B"));

    // Required fields are checked on Post, and the row stays in its state.
    ds.FieldByName(QStringLiteral("MC")).SetRequired(true);
    ds.FieldByName(QStringLiteral("MC")).SetDisplayLabel(QStringLiteral("品名"));
    // MC of the new row is null, so Post must refuse it, with the display label rather than the
    // field name in the message.
    ds.Append();
    try {
        ds.Post();
        FAIL() << "no error";
    } catch (const db::DbError &e) {
        EXPECT_EQ(e.driverText(), QStringLiteral("[品名]不能为空"));
    }
    EXPECT_EQ(ds.State(), DatasetState::Insert);
    // Moving away posts first, so the same required check throws here and the cursor cannot leave
    // the unfinished row.
    EXPECT_THROW(ds.Next(), db::DbError);
    // Drops the row that cannot be posted, so the read-only checks start from Browse.
    ds.Cancel();

    ds.SetReadOnly(true);
    EXPECT_THROW(ds.Edit(), db::DbError);
    EXPECT_THROW(ds.FieldByName(QStringLiteral("MC")).SetAsString(QStringLiteral("x")), db::DbError);
}

TEST(DatasetEditing, BeforeHandlersAbort)
{
    Dataset ds;
    fill(ds, {{"A", "a", 1}, {"B", "b", 2}});
    std::vector<std::string> calls;
    // Throwing Abort from a Before handler is a silent refusal: the operation catches it and
    // returns false, whereas a DbError reaches the caller.
    auto refuse = [](Dataset &) { throw db::Abort(); };

    ds.BeforeInsert = refuse;
    EXPECT_FALSE(ds.Append());
    EXPECT_FALSE(ds.Insert());
    EXPECT_EQ(ds.RecordCount(), 2);
    EXPECT_EQ(ds.State(), DatasetState::Browse);
    ds.BeforeInsert = nullptr;

    ds.BeforeEdit = refuse;
    EXPECT_FALSE(ds.Edit());
    // Setting a field in Browse has to enter Edit first. When BeforeEdit refuses, the setter lets
    // Abort through to the caller, unlike Edit itself, which returns false.
    EXPECT_THROW(ds.FieldByName(QStringLiteral("MC")).SetAsString(QStringLiteral("x")), db::Abort);
    EXPECT_EQ(ds.State(), DatasetState::Browse);
    ds.BeforeEdit = nullptr;

    ds.BeforeDelete = refuse;
    EXPECT_FALSE(ds.Delete());
    EXPECT_EQ(ds.RecordCount(), 2);
    ds.BeforeDelete = nullptr;

    // A refused post keeps the row in Edit and the cursor where it is.
    ds.BeforePost = refuse;
    ds.FieldByName(QStringLiteral("MC")).SetAsString(QStringLiteral("x"));
    EXPECT_FALSE(ds.Post());
    EXPECT_EQ(ds.State(), DatasetState::Edit);
    // Next tries to post first. The refusal leaves the cursor on row 1 without an exception, so
    // code that loops on Next must not take it for granted that the cursor moved.
    ds.Next();
    EXPECT_EQ(ds.RecNo(), 1);
    ds.BeforePost = nullptr;

    ds.BeforeCancel = refuse;
    EXPECT_FALSE(ds.Cancel());
    EXPECT_EQ(ds.State(), DatasetState::Edit);
    ds.BeforeCancel = nullptr;
    EXPECT_TRUE(ds.Cancel());

    // OnNewRecord fills defaults without making the row modified; the events run in order.
    ds.OnNewRecord = [&](Dataset &d) {
        calls.push_back("new");
        d.FieldByName(QStringLiteral("SL")).SetAsFloat(1);
    };
    ds.AfterInsert = [&](Dataset &) { calls.push_back("afterInsert"); };
    ds.BeforePost = [&](Dataset &) { calls.push_back("beforePost"); };
    ds.AfterPost = [&](Dataset &) { calls.push_back("afterPost"); };
    ds.AfterScroll = [&](Dataset &) { calls.push_back("scroll"); };
    // ASSERT stops the test here, since the checks below would mean nothing without the new row.
    ASSERT_TRUE(ds.Append());
    EXPECT_FALSE(ds.Modified());
    EXPECT_EQ(ds.FieldByName(QStringLiteral("SL")).AsFloat(), 1);
    ds.Post();
    EXPECT_EQ(calls, (std::vector<std::string>{"new", "afterInsert", "scroll", "beforePost", "afterPost"}));

    // A new row whose OnNewRecord fails is dropped.
    ds.OnNewRecord = [](Dataset &) { throw db::DbError(QStringLiteral("boom")); };
    EXPECT_THROW(ds.Append(), db::DbError);
    EXPECT_EQ(ds.RecordCount(), 3);
    EXPECT_EQ(ds.State(), DatasetState::Browse);
}

TEST(DatasetEditing, FieldEvents)
{
    Dataset ds;
    fill(ds, {{"A", "a", 1}});
    db::Field &sl = ds.FieldByName(QStringLiteral("SL"));
    db::Field &mc = ds.FieldByName(QStringLiteral("MC"));
    QStringList changes;
    // The handler already sees the new value when it reads the field. Throwing puts the old value
    // back and skips OnChange, so after the refused -1 the field is still 5 and changes holds only
    // "5".
    sl.OnValidate = [](db::Field &f) {
        if (f.AsFloat() < 0)
            throw db::DbError(QStringLiteral("数量不能为负数"));
    };
    sl.OnChange = [&](db::Field &f) { changes << f.AsString(); };
    sl.SetAsFloat(5);
    EXPECT_THROW(sl.SetAsFloat(-1), db::DbError);
    EXPECT_EQ(sl.AsFloat(), 5);
    EXPECT_EQ(changes, QStringList{QStringLiteral("5")});

    // Text entry goes through the hook; plain setters do not.
    mc.OnSetText = [](db::Field &f, const QString &text) { f.SetAsString(text.trimmed().toUpper()); };
    mc.SetText(QStringLiteral("  abc "));
    EXPECT_EQ(mc.AsString(), QStringLiteral("ABC"));
    mc.SetAsString(QStringLiteral("  abc "));
    EXPECT_EQ(mc.AsString(), QStringLiteral("  abc "));
    // SL has no OnSetText, so SetText converts the text by the field's type.
    sl.SetText(QStringLiteral("7.5"));
    EXPECT_EQ(sl.AsFloat(), 7.5);
}

TEST(DatasetFields, CalculatedAndLookup)
{
    // ds holds a pointer to units. Declared first, units is destroyed last, so the pointer stays
    // valid for as long as ds exists.
    Dataset units;
    units.AddField(QStringLiteral("BM"), FieldType::String);
    units.AddField(QStringLiteral("DW"), FieldType::String);
    units.CreateDataSet();
    for (const char *row : {"A:盒", "B:瓶"}) {
        const QStringList parts = QString::fromUtf8(row).split(QLatin1Char(':'));
        units.Append();
        units.FieldByName(QStringLiteral("BM")).SetAsString(parts[0]);
        units.FieldByName(QStringLiteral("DW")).SetAsString(parts[1]);
        units.Post();
    }

    Dataset ds;
    // Both fields are added before fill opens the dataset. The look-up names its key BM although
    // that field is added only later by fill, so the name cannot be resolved at this point.
    ds.AddCalculatedField(QStringLiteral("JE"), FieldType::Float);
    db::Field &dw = ds.AddLookupField(QStringLiteral("DWMC"), QStringLiteral("BM"), &units,
                                      QStringLiteral("bm"), QStringLiteral("DW"));
    int calcs = 0;
    ds.OnCalcFields = [&](Dataset &d) {
        ++calcs;
        d.FieldByName(QStringLiteral("JE")).SetAsFloat(d.FieldByName(QStringLiteral("SL")).AsFloat() * 2);
    };
    fill(ds, {{"A", "a", 1.5}, {"B", "b", 2}, {"C", "c", 3}});
    EXPECT_EQ(column(ds, "JE"), QStringLiteral("3,4,6"));
    // C has no row in units, so its look-up value is null and appears as the empty piece after the
    // last comma. The field takes its type from DW, the result field.
    EXPECT_EQ(column(ds, "DWMC"), QStringLiteral("盒,瓶,"));
    EXPECT_EQ(dw.DataType(), FieldType::String);
    EXPECT_TRUE(dw.ReadOnly());
    EXPECT_THROW(dw.SetAsString(QStringLiteral("x")), db::DbError);

    // A value change recalculates the row without touching its state.
    ds.SetRecNo(2);
    // JE must read 20 at once, before the post. The Edit state comes from setting SL; the
    // handler's own write to JE must neither start nor end an edit.
    ds.FieldByName(QStringLiteral("SL")).SetAsFloat(10);
    EXPECT_EQ(ds.FieldByName(QStringLiteral("JE")).AsFloat(), 20);
    EXPECT_EQ(ds.State(), DatasetState::Edit);
    ds.Post();
    // Changing the key refreshes the look-up at once as well: row 2 now reads the unit of A while
    // still unposted.
    ds.FieldByName(QStringLiteral("BM")).SetAsString(QStringLiteral("A"));
    EXPECT_EQ(dw.AsString(), QStringLiteral("盒"));

    // Calculated and look-up fields take part in locate and sort.
    EXPECT_TRUE(ds.Locate(QStringLiteral("JE"), {6}));
    // The null unit of C sorts first. The two A rows share a unit, so JE decides, with 20 ahead of
    // 3.
    ds.SetSort(QStringLiteral("DWMC;JE DESC"));
    EXPECT_EQ(column(ds, "BM"), QStringLiteral("C,A,A"));
    // Only a lower bound of one calculation per row is fixed, which leaves the dataset free to
    // recalculate more often.
    EXPECT_GE(calcs, 3);
}

TEST(DatasetMemory, CreateEmptyAndCachedChanges)
{
    Dataset ds;
    EXPECT_THROW(ds.CreateDataSet(), db::DbError); // no fields
    EXPECT_THROW(ds.Open(), db::DbError);          // no connection
    ds.SetCachedUpdates(true);
    fill(ds, {{"A", "a", 1}, {"B", "b", 2}, {"C", "c", 3}});
    // Makes the three loaded rows the baseline. Otherwise they would themselves be pending
    // inserts, and CancelUpdates below could not return to them.
    ds.CommitUpdates();
    EXPECT_FALSE(ds.UpdatesPending());

    ds.FieldByName(QStringLiteral("MC")).SetAsString(QStringLiteral("x"));
    EXPECT_TRUE(ds.UpdatesPending()); // not posted yet, but modified
    // Moving on posts the change to A, then B is deleted and D appended, so one edit, one delete
    // and one insert are pending together. D has no MC, hence the trailing comma in the expected
    // text.
    ds.Next();
    ds.Delete();
    ds.Append();
    ds.FieldByName(QStringLiteral("BM")).SetAsString(QStringLiteral("D"));
    ds.Post();
    EXPECT_EQ(column(ds, "BM") + QLatin1Char('|') + column(ds, "MC"), QStringLiteral("A,C,D|x,c,"));
    EXPECT_THROW(ds.ApplyUpdates(), db::DbError);
    // Caching cannot be switched off while changes are pending; they have to be committed or
    // cancelled first.
    EXPECT_THROW(ds.SetCachedUpdates(false), db::DbError);

    ds.CancelUpdates();
    EXPECT_EQ(column(ds, "BM") + QLatin1Char('|') + column(ds, "MC"), QStringLiteral("A,B,C|a,b,c"));
    EXPECT_FALSE(ds.UpdatesPending());

    // EmptyDataSet removes the rows but leaves the dataset open, while Close makes it inactive.
    // Both keep the four fields.
    ds.EmptyDataSet();
    EXPECT_TRUE(ds.IsEmpty());
    EXPECT_TRUE(ds.Active());
    EXPECT_EQ(ds.FieldCount(), 4);
    ds.Close();
    EXPECT_EQ(ds.State(), DatasetState::Inactive);
    EXPECT_EQ(ds.FieldCount(), 4);
}

TEST(DatasetTarget, UpdateTableDetection)
{
    // The table is found only for a select on one plain table and keeps the spelling of the
    // statement. A "from" inside a subquery or a quoted text does not count. Joins, table lists,
    // grouping, distinct, union, a subquery as source and a quoted name all give an empty result,
    // as rows from these do not map simply to one table by this detection.
    const struct
    {
        const char *sql;
        const char *table;
    } cases[] = {
        {"select * from T_YP", "T_YP"},
        {"SELECT a.YPBM, a.MC FROM t_yp a WHERE a.YPBM = :bm ORDER BY a.MC", "t_yp"},
        {"select * from T_YP as y where y.SL > (select min(SL) from T_KC)", "T_YP"},
        {"select (select count(*) from T_MX m where m.YPBM=y.YPBM) as N, y.* from T_YP y", "T_YP"},
        {"select * from T_YP where MC like 'a, from b'", "T_YP"},
        {"select * from T_YP limit 10", "T_YP"},
        {"select * from T_YP a, T_MX b", ""},
        {"select * from T_YP a join T_MX b on b.ID=a.ID", ""},
        {"select * from T_YP a left outer join T_MX b on b.ID=a.ID", ""},
        {"select YPBM, sum(SL) from T_MX group by YPBM", ""},
        {"select distinct YPBM from T_MX", ""},
        {"select * from T_YP union select * from T_YP2", ""},
        {"select * from (select * from T_YP) x", ""},
        {"select * from \"T_YP\"", ""},
        {"update T_YP set MC=''", ""},
        {"select 1", ""},
    };
    for (const auto &c : cases) {
        Dataset ds;
        ds.SetSQL(QString::fromUtf8(c.sql));
        EXPECT_EQ(ds.UpdateTable(), QLatin1String(c.table)) << c.sql;
    }
    Dataset ds;
    ds.SetSQL(QStringLiteral("select * from T_YP a join T_MX b on b.ID=a.ID"));
    // Naming the table by hand overrides the detection, which finds none for this join. Only a
    // plain name is taken; text with anything after it throws.
    ds.SetUpdateTable(QStringLiteral("T_MX"));
    EXPECT_EQ(ds.UpdateTable(), QStringLiteral("T_MX"));
    EXPECT_THROW(ds.SetUpdateTable(QStringLiteral("T_MX; drop table T_YP")), db::DbError);
    // Key fields are split at semicolons and the spaces around each name are dropped.
    ds.SetKeyFields(QStringLiteral("ID; XH"));
    EXPECT_EQ(ds.KeyFields(), (QStringList{QStringLiteral("ID"), QStringLiteral("XH")}));
}

} // namespace
