/*
 * Checks the hot keys of the document forms from three sides: translating between stored key codes
 * and Qt keys, choosing the rows that apply to a form, and editing those rows in a dialog. A
 * stored key is a modifier sum plus a virtual-key code, and a key press becomes a command number
 * by converting the event to that pair and finding it in a loaded dataset. The mapping tests need
 * no database. The database tests either empty the tables and insert their own rows or leave the
 * shipped rows in place to check them. Dialog tests script the expected messages before triggering
 * them.
 */
#include "core/forms/form_frame.h"
#include "core/forms/hotkeys.h"
#include "core/session/document_data.h"
#include "testing/core_fixture.h"
#include "platform/db/dataset_model.h"
#include "platform/files/row_file.h"
#include "testing/responder.h"

#include <QAbstractItemDelegate>
#include <QCoreApplication>
#include <QComboBox>
#include <QHash>
#include <QHeaderView>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMouseEvent>
#include <QPushButton>
#include <QSet>
#include <QStyleOptionViewItem>
#include <QSqlQuery>
#include <QTableView>

#include <algorithm>
#include <iterator>
#include <memory>

using namespace lumora;
using namespace lumora::core;
using lumora::testing::MatchMode;
using lumora::testing::ScriptedResponder;
using lumora::ui::Answer;

namespace {

constexpr auto Ctrl = Qt::ControlModifier;
constexpr auto Alt = Qt::AltModifier;
constexpr auto Shift = Qt::ShiftModifier;
constexpr auto Pad = Qt::KeypadModifier;

// Runs one table in both directions, so each pair must convert without loss. The modifier part is
// a sum of Alt 1, Ctrl 2 and Shift 4: 3 is Ctrl+Alt and 7 is all three. Number pad keys carry the
// keypad modifier on the Qt side only, which is what keeps 96 (pad 0) apart from 48 (the 0 in the
// digit row).
TEST(HotKeyMapping, StoredKeysAndQtKeysBothWays)
{
    const struct
    {
        int mod;
        int vk;
        QKeyCombination qt;
    } cases[] = {
        {0, 116, QKeyCombination(Qt::Key_F5)},
        {3, 116, QKeyCombination(Ctrl | Alt, Qt::Key_F5)},
        {2, 83, QKeyCombination(Ctrl, Qt::Key_S)},
        {7, 65, QKeyCombination(Ctrl | Alt | Shift, Qt::Key_A)},
        {4, 49, QKeyCombination(Shift, Qt::Key_1)},
        {2, 48, QKeyCombination(Ctrl, Qt::Key_0)},
        {0, 13, QKeyCombination(Qt::Key_Return)},
        {0, 27, QKeyCombination(Qt::Key_Escape)},
        {0, 8, QKeyCombination(Qt::Key_Backspace)},
        {0, 33, QKeyCombination(Qt::Key_PageUp)},
        {0, 40, QKeyCombination(Qt::Key_Down)},
        {0, 46, QKeyCombination(Qt::Key_Delete)},
        {0, 96, QKeyCombination(Pad, Qt::Key_0)},
        {2, 105, QKeyCombination(Ctrl | Pad, Qt::Key_9)},
        {0, 106, QKeyCombination(Pad, Qt::Key_Asterisk)},
        {0, 107, QKeyCombination(Pad, Qt::Key_Plus)},
        {0, 109, QKeyCombination(Pad, Qt::Key_Minus)},
        {0, 110, QKeyCombination(Pad, Qt::Key_Period)},
        {0, 111, QKeyCombination(Pad, Qt::Key_Slash)},
        {0, 112, QKeyCombination(Qt::Key_F1)},
        {0, 135, QKeyCombination(Qt::Key_F24)},
        {0, 186, QKeyCombination(Qt::Key_Semicolon)},
        {0, 187, QKeyCombination(Qt::Key_Equal)},
        {0, 189, QKeyCombination(Qt::Key_Minus)},
        {0, 191, QKeyCombination(Qt::Key_Slash)},
        {0, 192, QKeyCombination(Qt::Key_QuoteLeft)},
        {0, 220, QKeyCombination(Qt::Key_Backslash)},
        {0, 222, QKeyCombination(Qt::Key_Apostrophe)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(::testing::Message() << c.mod << "+" << c.vk);
        EXPECT_EQ(StoredKeyToQt({c.mod, c.vk}), c.qt);
        EXPECT_EQ(StoredKeyFromQt(c.qt), (StoredKey{c.mod, c.vk}));
    }

    // Failure differs by direction: a code without a Qt key gives Key_unknown, while a Qt key
    // without a code gives code 0 and keeps its modifiers, here Ctrl as 2.
    EXPECT_EQ(StoredKeyToQt({2, 7}).key(), Qt::Key_unknown);
    EXPECT_EQ(StoredKeyFromQt(QKeyCombination(Ctrl, Qt::Key_Launch0)), (StoredKey{2, 0}));

    // Every code with a Qt key comes back as itself: no two codes share a Qt key.
    for (int vk = 1; vk < 256; ++vk) {
        // Passing the modifiers back matters, because pad keys and main keys share Qt::Key values:
        // 109 and 189 are both Key_Minus and differ only in the keypad modifier.
        const QKeyCombination qt = QtKeyFromVirtualKey(vk);
        if (qt.key() != Qt::Key_unknown) {
            EXPECT_EQ(VirtualKeyFromQt(qt.key(), qt.keyboardModifiers()), vk) << vk;
        }
    }
}

// A shifted character has to lead back to its unshifted key: Shift+1 arrives as Key_Exclam and
// must give {4, 49}, the same pair as Shift with Key_1. The modifiers also decide between keys
// that type the same character, so Key_Plus gives 187 with Shift but 107 with the keypad modifier.
// That keypad modifier never reaches the stored sum, as pad Enter shows with {0, 13}.
TEST(HotKeyMapping, KeyEventsGiveTheCodeOfTheKeyPressed)
{
    // Qt reports what the key types; the stored code names the key.
    const struct
    {
        int key;
        Qt::KeyboardModifiers modifiers;
        StoredKey stored;
    } cases[] = {
        {Qt::Key_Exclam, Shift, {4, 49}},
        {Qt::Key_ParenRight, Shift, {4, 48}},
        {Qt::Key_Asterisk, Shift, {4, 56}},
        {Qt::Key_Plus, Shift, {4, 187}},
        {Qt::Key_Question, Ctrl | Shift, {6, 191}},
        {Qt::Key_Backtab, Shift, {4, 9}},
        {Qt::Key_Enter, Pad, {0, 13}},
        {Qt::Key_Home, Pad, {0, 36}}, // number pad without Num Lock
        {Qt::Key_Plus, Pad, {0, 107}},
        {Qt::Key_S, Ctrl, {2, 83}},
        {Qt::Key_Control, Qt::NoModifier, {2, 17}}, // Qt adds the key's own modifier
    };
    for (const auto &c : cases) {
        const QKeyEvent event(QEvent::KeyPress, c.key, c.modifiers);
        EXPECT_EQ(StoredKeyFromEvent(event), c.stored) << c.key;
    }
}

// The order of the names is Ctrl, Alt, Shift, key, whatever was pressed first. Without a key name
// the text is empty even if a modifier is set, so a half-defined hot key shows nothing.
TEST(HotKeyMapping, ShownKeyText)
{
    EXPECT_EQ(HotKeyText(true, true, true, QStringLiteral("F5")), QStringLiteral("Ctrl+Alt+Shift+F5"));
    EXPECT_EQ(HotKeyText(false, true, false, QStringLiteral("A")), QStringLiteral("Alt+A"));
    EXPECT_EQ(HotKeyText(false, false, false, QStringLiteral("Enter")), QStringLiteral("Enter"));
    EXPECT_EQ(HotKeyText(true, false, false, QString()), QString());
}

TEST(HotKeyMapping, FindHotKeyMatchesModifiersExactly)
{
    db::Dataset keys;
    for (const char *name : {"XH", "MOD_VALUE", "KEY_VALUE"})
        keys.AddField(QLatin1String(name), db::FieldType::Integer);
    // A form may look up a key before its rows are loaded; a closed dataset has to answer 0,
    // meaning no command, rather than fail.
    EXPECT_EQ(FindHotKey(116, Ctrl | Alt, keys), 0); // not open yet
    keys.CreateDataSet();
    // Each row is command number, modifier sum, key code. Three rows share code 116, so only the
    // modifiers can tell them apart.
    const int rows[][3] = {{1, 3, 116}, {2, 2, 116}, {3, 0, 116}, {4, 4, 49}};
    for (const auto &r : rows) {
        keys.Append();
        keys.FieldByName(QStringLiteral("XH")).SetAsInteger(r[0]);
        keys.FieldByName(QStringLiteral("MOD_VALUE")).SetAsInteger(r[1]);
        keys.FieldByName(QStringLiteral("KEY_VALUE")).SetAsInteger(r[2]);
        keys.Post();
    }

    EXPECT_EQ(FindHotKey(116, Ctrl | Alt, keys), 1);
    EXPECT_EQ(FindHotKey(116, Ctrl, keys), 2);
    EXPECT_EQ(FindHotKey(116, {}, keys), 3);
    // A lookup accepts neither missing nor extra modifiers: Shift alone has no row, and
    // Ctrl+Alt+Shift must not fall back to the Ctrl+Alt row.
    EXPECT_EQ(FindHotKey(116, Shift, keys), 0);
    EXPECT_EQ(FindHotKey(116, Ctrl | Alt | Shift, keys), 0);
    EXPECT_EQ(FindHotKey(0, {}, keys), 0);
    // The event overload converts first and then searches: Key_Exclam with Shift becomes {4, 49},
    // which is row 4.
    EXPECT_EQ(FindHotKey(QKeyEvent(QEvent::KeyPress, Qt::Key_Exclam, Shift), keys), 4);
    EXPECT_EQ(FindHotKey(QKeyEvent(QEvent::KeyPress, Qt::Key_F5, Ctrl | Alt), keys), 1);
}

// The key names the user can choose from must all be usable: a code without a Qt key could be
// stored but never matched to a key press.
TEST(HotKeyMapping, ShippedKeyNamesAllHaveQtKeys)
{
    const QList<QVariantMap> rows =
        files::readRowFile(lumora::testing::shareDataFolder() + QStringLiteral("/GG_KEY_LIST.jsonl"));
    ASSERT_FALSE(rows.isEmpty());
    QSet<int> codes;
    QSet<QString> names;
    for (const QVariantMap &row : rows) {
        const int vk = row.value(QStringLiteral("KEY_VALUE")).toInt();
        EXPECT_NE(QtKeyFromVirtualKey(vk).key(), Qt::Key_unknown) << vk;
        codes.insert(vk);
        names.insert(row.value(QStringLiteral("KEY_NAME")).toString());
    }
    // Sets drop duplicates, so equal sizes prove that no code and no name occurs twice. The name
    // must be unique too, since the dialog's key editor is a list of names.
    EXPECT_EQ(codes.size(), rows.size());
    EXPECT_EQ(names.size(), rows.size());
    // Samples the ends of the usual ranges: A to Z is 65 to 90, 0 to 9 is 48 to 57, and F1 to F12
    // is 112 to 123.
    for (int vk : {13, 27, 32, 65, 90, 48, 57, 112, 123})
        EXPECT_TRUE(codes.contains(vk)) << vk;
}

// The command numbers LoadHotKeys gives the form, in number order; q keeps them loaded.
QList<int> loadedCommands(const QString &formName, db::Dataset &q)
{
    // The numbers are sorted here so that callers don't depend on the row order of the query. The
    // loop leaves q at its end, so a caller that walks the rows again must call First() before it
    // does.
    LoadHotKeys(formName, q);
    QList<int> xh;
    for (q.First(); !q.Eof(); q.Next())
        xh << q.FieldByName(QStringLiteral("XH")).AsInteger();
    std::sort(xh.begin(), xh.end());
    return xh;
}

// Gives each test empty hot key and document kind tables and a logged-in user who lacks the right
// to save hot keys. Rows are inserted through main(), the connection LoadHotKeys also uses, while
// results are read back through conn().
class HotKeyDbTest : public lumora::coretest::CoreTest
{
protected:
    void SetUp() override
    {
        // The base class may skip the test or fail while it prepares the database. Return then,
        // because the statements below need a working connection and login.
        lumora::coretest::CoreTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        loginAs(QStringLiteral("0007"), QStringLiteral("0007"), QStringLiteral("李四"), QStringLiteral("li"));
        // The account set comes with shipped rows. They would mix with the rows a test inserts and
        // break its exact lists of command numbers.
        main().execute(QStringLiteral("delete from GG_KEY_HOT"));
        main().execute(QStringLiteral("delete from GG_PZ"));
    }

    // Inserts one command row. The range lists the short names of the forms it applies to, and a
    // null keyValue makes a command without a key. CTRL and mod are written independently, so a
    // test that passes only mod gets a row whose flags and sum disagree; that is enough for
    // lookups, which go by MOD_VALUE.
    void key(int xh, const QString &item, const QVariant &range, const QVariant &keyValue = 112, int mod = 0,
             const QString &ctrl = QStringLiteral("F"))
    {
        main().execute(QStringLiteral("insert into GG_KEY_HOT(XH,ITEM,CTRL,ALT,SHIFT,KEY_VALUE,MOD_VALUE,KEY_LIST,RANGE) "
                                      "values(?,?,?,'F','F',?,?,?,?)"),
                       {xh, item, ctrl, keyValue, mod, QVariant(), range});
    }

    // Inserts a document kind, which the dialog offers as a scope. A null attribute is stored as
    // NULL and not as an empty string.
    void kind(int id, const QString &shortName, const QString &fullName, const QString &attribute = QString())
    {
        main().execute(QStringLiteral("insert into GG_PZ(ID,ShortName,FullName,Attribute) values(?,?,?,?)"),
                       {id, shortName, fullName, attribute.isNull() ? QVariant() : QVariant(attribute)});
    }

    QList<int> loaded(const QString &formName)
    {
        db::Dataset q;
        return loadedCommands(formName, q);
    }

    // Reads the row from the table and not from the dialog's dataset, so edits that were not saved
    // don't show up. Values become strings so that the column types of different engines compare
    // alike, and NULL stays an invalid QVariant. A missing row gives an empty list.
    QVariantList stored(int xh)
    {
        QSqlQuery q = conn().query(
            QStringLiteral("select CTRL,ALT,SHIFT,KEY_VALUE,MOD_VALUE,KEY_LIST from GG_KEY_HOT where XH=?"), {xh});
        QVariantList values;
        if (q.next())
            for (int i = 0; i < 6; ++i)
                values << (q.value(i).isNull() ? QVariant() : QVariant(q.value(i).toString()));
        return values;
    }

    // Builds the expected value in the shape stored() returns. For example, ("T", "F", "F", 116,
    // 2, "Ctrl+F5") gives the strings T, F, F, 116, 2 and Ctrl+F5, and a null argument stays an
    // invalid QVariant.
    static QVariantList row(const char *ctrl, const char *alt, const char *shift, QVariant keyValue, int mod,
                            QVariant keyList)
    {
        return {QString::fromLatin1(ctrl), QString::fromLatin1(alt), QString::fromLatin1(shift),
                keyValue.isNull() ? QVariant() : QVariant(keyValue.toString()), QString::number(mod),
                keyList.isNull() ? QVariant() : QVariant(keyList.toString())};
    }

    // Sets a cell through the grid's model, as typing into the grid does.
    static void setCell(TFormHotKeyDef &d, int xh, const char *field, const QString &value)
    {
        // Locate makes the row current, which is also what lets field() read it afterwards.
        // RecNo() counts from 1 and model rows from 0, hence the minus 1. A failed ASSERT leaves
        // only this helper, and the calling test goes on.
        ASSERT_TRUE(d.HotKeys().Locate(QStringLiteral("XH"), {xh}));
        const int column = d.Model()->columnOf(QLatin1String(field));
        ASSERT_GE(column, 0) << field;
        ASSERT_TRUE(d.Model()->setData(d.Model()->index(d.HotKeys().RecNo() - 1, column), value)) << field;
    }

    // Reads the current record, so it must follow a setCell() or another move to the wanted row. A
    // NULL reads as an empty string here; use IsNull() where the difference matters.
    static QString field(TFormHotKeyDef &d, const char *name)
    {
        return d.HotKeys().FieldByName(QLatin1String(name)).AsString();
    }
};

// A range is a comma-separated list compared name by name, not as text. "RKD," contains the
// letters "KD,", yet form KD must not get row 10, and XSD_POS must not get rows that name just
// XSD. A "%" entry applies to all forms, alone as in row 11 or within a list as in row 18.
TEST_P(HotKeyDbTest, RangesMatchWholeFormNames)
{
    key(10, QStringLiteral("a"), QStringLiteral("RKD,XSD,"), 112);
    key(11, QStringLiteral("b"), QStringLiteral("%"), 113);
    key(12, QStringLiteral("c"), QStringLiteral("XSD_POS,"), 114);
    key(13, QStringLiteral("d"), QStringLiteral("XSDXPOS,"), 115); // "_" is no wildcard
    key(14, QStringLiteral("e"), QStringLiteral("rkd, xsd"), 116);  // letter case, spaces, no last ","
    key(15, QStringLiteral("f"), QVariant(), 117);
    key(16, QStringLiteral("g"), QStringLiteral("KD,"), QVariant()); // no key: never loaded
    key(17, QStringLiteral("h"), QStringLiteral("XSD,XSD_POS,"), 118);
    key(18, QStringLiteral("i"), QStringLiteral("JZPZ,%,"), 119);

    // Row 16 names KD outright and is still absent from its list, because it has no key. Row 13
    // would join XSD_POS if the underscore were treated as a LIKE wildcard.
    const struct
    {
        const char *form;
        QList<int> xh;
    } cases[] = {
        {"KD", {11, 18}},
        {"RKD", {10, 11, 14, 18}},
        {"XSD", {10, 11, 14, 17, 18}},
        {"XSD_POS", {11, 12, 17, 18}},
        {"POS", {11, 18}},
        {"JZPZ", {11, 18}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(loaded(QLatin1String(c.form)), c.xh) << c.form;
}

TEST_P(HotKeyDbTest, LoadedKeysAreFoundByKeyAndModifiers)
{
    // The CTRL and ALT flags of these rows are all "F"; the lookups below succeed through the sums
    // 3 and 2 alone.
    key(101, QStringLiteral("单据号"), QStringLiteral("RKD,"), 116, 3);
    key(102, QStringLiteral("日期"), QStringLiteral("RKD,"), 116, 2);
    key(103, QStringLiteral("部门"), QStringLiteral("XSD,"), 117, 0);
    db::Dataset q;
    LoadHotKeys(QStringLiteral("RKD"), q);
    EXPECT_EQ(q.GetConnection(), &main());
    EXPECT_EQ(FindHotKey(116, Ctrl | Alt, q), 101);
    EXPECT_EQ(FindHotKey(116, Ctrl, q), 102);
    // Code 117 exists, but only for XSD, so it must not be found in the keys loaded for RKD.
    EXPECT_EQ(FindHotKey(117, {}, q), 0);
}

TEST_P(HotKeyDbTest, ShippedRowsLoad)
{
    main().execute(QStringLiteral("delete from GG_KEY_HOT"));
    files::loadRowFile(main(), QStringLiteral("GG_KEY_HOT"),
                       lumora::testing::shareDataFolder() + QStringLiteral("/GG_KEY_HOT.jsonl"));
    db::Dataset q;
    LoadHotKeys(QStringLiteral("XSD_POS"), q);
    EXPECT_EQ(FindHotKey(QKeyEvent(QEvent::KeyPress, Qt::Key_S, Ctrl), q), 435);
    // Loading into the same dataset again replaces the earlier form's rows. Ctrl+S, found a moment
    // ago for XSD_POS, is gone for RKD.
    LoadHotKeys(QStringLiteral("RKD"), q);
    EXPECT_EQ(FindHotKey(83, Ctrl, q), 0);
}

TEST_P(HotKeyDbTest, DialogListsTheDocumentKindsAsScopes)
{
    // Inserted out of order on purpose of the check: the scopes are expected by ascending id,
    // after the entry for all forms. Kinds 2, 3 and 4 are expected although no row is inserted for
    // them, and kind 85 is expected to be left out.
    kind(7, QStringLiteral("XSD"), QStringLiteral("销售出库单"), QStringLiteral("(批发)"));
    kind(1, QStringLiteral("RKD"), QStringLiteral("采购入库单"));
    kind(5, QStringLiteral("CLD"), QStringLiteral("拆零单"), QString());
    kind(85, QStringLiteral("YPTM"), QStringLiteral("药品条码"));

    {
        // Opened from the point-of-sale form, the dialog gives kind 5 the short name CLD_POS, so
        // the scope matches the form that asked. Opened for RKD further down, the same kind keeps
        // its own name CLD.
        TFormHotKeyDef d(QStringLiteral("CLD_POS"));
        QStringList scopes;
        for (const TFormHotKeyDef::Scope &s : d.Scopes())
            scopes << QStringLiteral("%1 %2 %3").arg(s.id).arg(s.shortName, s.caption);
        EXPECT_EQ(scopes, QStringList({QStringLiteral("0 % 全部"), QStringLiteral("1 RKD 采购入库单"),
                                       QStringLiteral("2 QCKCD 期初库存单"), QStringLiteral("3 QCWLD 期初往来单"),
                                       QStringLiteral("4 QCKMD 期初科目单"), QStringLiteral("5 CLD_POS 拆零单"),
                                       QStringLiteral("7 XSD 销售出库单(批发)")}));
        EXPECT_EQ(d.windowTitle(), QStringLiteral("热键(快捷键)定义"));
        EXPECT_EQ(d.CurrentScope(), QStringLiteral("CLD_POS"));
        EXPECT_EQ(d.ScopeBox()->currentText(), QStringLiteral("拆零单"));
        EXPECT_EQ(d.ScopeBox()->count(), 7);
        EXPECT_TRUE(d.ExportButton()->isEnabled());
        EXPECT_TRUE(d.PrintButton()->isEnabled());
    }
    TFormHotKeyDef d(QStringLiteral("RKD"));
    // Position 5 counts from 0: the all-forms entry, RKD and the three opening kinds come before
    // it.
    EXPECT_EQ(d.ScopeBox()->findData(QStringLiteral("CLD")), 5);
    EXPECT_EQ(d.ScopeBox()->currentText(), QStringLiteral("采购入库单"));
}

TEST_P(HotKeyDbTest, DialogShowsTheRowsOfTheChosenScope)
{
    kind(1, QStringLiteral("RKD"), QStringLiteral("采购入库单"));
    kind(7, QStringLiteral("XSD"), QStringLiteral("销售出库单"));
    // The rows go in as 3, 1, 2, 4, and shown() below doesn't sort, so the expected lists also
    // prove that the dialog orders its rows by command number.
    key(3, QStringLiteral("c"), QStringLiteral("XSD,"));
    key(1, QStringLiteral("a"), QStringLiteral("RKD,XSD,"));
    key(2, QStringLiteral("b"), QStringLiteral("RKD,"), QVariant());
    key(4, QStringLiteral("d"), QStringLiteral("XTD,"));

    TFormHotKeyDef d(QStringLiteral("RKD"));
    auto shown = [&] {
        QList<int> xh;
        for (d.HotKeys().First(); !d.HotKeys().Eof(); d.HotKeys().Next())
            xh << d.HotKeys().FieldByName(QStringLiteral("XH")).AsInteger();
        return xh;
    };
    // Rows without a key are shown too: that is where a key is given.
    EXPECT_EQ(shown(), QList<int>({1, 2}));
    // Choosing a scope in the box has to refresh the rows at once. Row 1 lists both forms and
    // appears in both scopes; the "%" scope shows all four rows, even row 4, whose form has no
    // kind here.
    d.ScopeBox()->setCurrentIndex(d.ScopeBox()->findData(QStringLiteral("XSD")));
    EXPECT_EQ(d.CurrentScope(), QStringLiteral("XSD"));
    EXPECT_EQ(shown(), QList<int>({1, 3}));
    d.ScopeBox()->setCurrentIndex(d.ScopeBox()->findData(QStringLiteral("%")));
    EXPECT_EQ(shown(), QList<int>({1, 2, 3, 4}));

    // The grid shows the command and key columns only.
    QStringList headers;
    for (int c = 0; c < d.Model()->columnCount(); ++c)
        headers << d.Model()->headerData(c, Qt::Horizontal).toString();
    EXPECT_EQ(headers, QStringList({QStringLiteral("序号"), QStringLiteral("命令"), QStringLiteral("Ctrl"),
                                    QStringLiteral("Alt"), QStringLiteral("Shift"), QStringLiteral("按键"),
                                    QStringLiteral("热键")}));
    // The dataset itself refuses new and deleted rows, so the set of commands stays as it is and
    // only their keys change. The command name is read-only for the same reason.
    EXPECT_FALSE(d.HotKeys().Append());
    EXPECT_FALSE(d.HotKeys().Delete());
    EXPECT_EQ(d.HotKeys().RecordCount(), 4);
    EXPECT_FALSE(d.Model()->flags(d.Model()->index(0, d.Model()->columnOf(QStringLiteral("ITEM")))) & Qt::ItemIsEditable);
}

TEST_P(HotKeyDbTest, TheCommandColumnShowsTheWholeCommandName)
{
    kind(1, QStringLiteral("RKD"), QStringLiteral("采购入库单"));
    key(1, QStringLiteral("光标定位到[单据明细]中当前行药品的[生产批号]"), QStringLiteral("RKD,"));
    key(2, QStringLiteral("打印"), QStringLiteral("RKD,"));
    TFormHotKeyDef d(QStringLiteral("RKD"));
    // Column and viewport widths are only final once the dialog has been shown and its pending
    // layout events have run.
    d.show();
    QCoreApplication::processEvents();
    const int item = d.Model()->columnOf(QStringLiteral("ITEM"));
    // The cast is needed because QTableView declares sizeHintForColumn as protected, while it is
    // public in QAbstractItemView. The call is virtual, so the table's own version still runs.
    EXPECT_GE(d.Grid()->columnWidth(item), static_cast<QAbstractItemView *>(d.Grid())->sizeHintForColumn(item));
    // The dialog is wide enough that nothing needs scrolling sideways.
    EXPECT_LE(d.Grid()->horizontalHeader()->length(), d.Grid()->viewport()->width());
}

// MOD_VALUE and KEY_LIST are derived from the other cells and must follow each edit. The sum goes
// 2 for Ctrl, 3 with Alt added, then 5 once Shift is added and Ctrl removed (1 + 4).
TEST_P(HotKeyDbTest, EditingTheModifiersAndTheKeyRecomputesTheStoredKey)
{
    key(1, QStringLiteral("单据号"), QStringLiteral("RKD,"), QVariant());
    TFormHotKeyDef d(QStringLiteral("RKD"));

    setCell(d, 1, "CTRL", QStringLiteral("T"));
    EXPECT_EQ(field(d, "MOD_VALUE"), QStringLiteral("2"));
    EXPECT_EQ(field(d, "KEY_LIST"), QString()); // no key yet
    setCell(d, 1, "KEY_VALUE", QStringLiteral("116"));
    EXPECT_EQ(field(d, "KEY_LIST"), QStringLiteral("Ctrl+F5"));
    setCell(d, 1, "ALT", QStringLiteral("T"));
    EXPECT_EQ(field(d, "MOD_VALUE"), QStringLiteral("3"));
    EXPECT_EQ(field(d, "KEY_LIST"), QStringLiteral("Ctrl+Alt+F5"));
    setCell(d, 1, "SHIFT", QStringLiteral("T"));
    setCell(d, 1, "CTRL", QStringLiteral("F"));
    EXPECT_EQ(field(d, "MOD_VALUE"), QStringLiteral("5"));
    EXPECT_EQ(field(d, "KEY_LIST"), QStringLiteral("Alt+Shift+F5"));
    // Clearing the key sets its text to NULL but leaves the modifiers, so a key chosen later
    // combines with them again.
    setCell(d, 1, "KEY_VALUE", QString());
    EXPECT_TRUE(d.HotKeys().FieldByName(QStringLiteral("KEY_LIST")).IsNull());
    EXPECT_EQ(field(d, "MOD_VALUE"), QStringLiteral("5"));

    // The grid's own editors: a click toggles a modifier, the key is chosen by name.
    QTableView *grid = d.Grid();
    const QModelIndex ctrl = d.Model()->index(0, d.Model()->columnOf(QStringLiteral("CTRL")));
    QStyleOptionViewItem option;
    option.rect = grid->visualRect(ctrl);
    // The delegate gets the event directly, without the grid's own mouse handling. It is a button
    // release in the middle of the cell, so it lies within the cell's rectangle.
    QMouseEvent click(QEvent::MouseButtonRelease, QPointF(option.rect.center()), QPointF(option.rect.center()),
                      Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    EXPECT_TRUE(grid->itemDelegateForColumn(ctrl.column())->editorEvent(&click, d.Model(), option, ctrl));
    EXPECT_EQ(field(d, "CTRL"), QStringLiteral("T"));

    const QModelIndex keyCell = d.Model()->index(0, d.Model()->columnOf(QStringLiteral("KEY_VALUE")));
    QAbstractItemDelegate *keys = grid->itemDelegateForColumn(keyCell.column());
    // Called outside the grid's editing cycle, the delegate's editor is not cleaned up by the
    // view, so the test owns it.
    std::unique_ptr<QWidget> editor(keys->createEditor(grid->viewport(), option, keyCell));
    auto *box = qobject_cast<QComboBox *>(editor.get());
    ASSERT_NE(box, nullptr);
    // The list shows names and the model stores codes: F9 is written as 120, which is F1's 112
    // plus 8. Ctrl was just switched back on and Alt and Shift were still set, so the text has all
    // three modifiers. setEditorData then has to turn 120 back into F9.
    box->setCurrentIndex(box->findText(QStringLiteral("F9")));
    keys->setModelData(box, d.Model(), keyCell);
    EXPECT_EQ(field(d, "KEY_VALUE"), QStringLiteral("120"));
    EXPECT_EQ(field(d, "KEY_LIST"), QStringLiteral("Ctrl+Alt+Shift+F9"));
    EXPECT_EQ(d.Model()->data(keyCell).toString(), QStringLiteral("120"));
    keys->setEditorData(box, keyCell);
    EXPECT_EQ(box->currentText(), QStringLiteral("F9"));
}

// One save must carry different kinds of change together: row 1 gains a modifier and a key, while
// row 2 loses its key.
TEST_P(HotKeyDbTest, SavingNeedsTheRightOnceAndStoresEveryChange)
{
    key(1, QStringLiteral("单据号"), QStringLiteral("RKD,"), QVariant());
    key(2, QStringLiteral("日期"), QStringLiteral("RKD,"), 113);
    TFormHotKeyDef d(QStringLiteral("RKD"));
    setCell(d, 1, "CTRL", QStringLiteral("T"));
    setCell(d, 1, "KEY_VALUE", QStringLiteral("116"));
    setCell(d, 2, "KEY_VALUE", QString());

    {
        ScriptedResponder responder;
        responder
            .expectMessage(QStringLiteral("对不起，您没有[热键设置权]！\n\n请在[系统维护->权限设置->其它]中设置！"), Answer::Ok)
            .withCaption(QStringLiteral("提示："));
        d.tbSaveClick();
    }
    // A refused save must not touch the table and must keep the edits pending, so the user can
    // save them after getting the right.
    EXPECT_EQ(stored(1), row("F", "F", "F", QVariant(), 0, QVariant()));
    EXPECT_TRUE(HasPendingChanges(d.HotKeys()));

    // The rights are one string of quoted names separated by commas; the entry that matters here
    // is 'SetupHotKey'.
    Session().OtherRights = QStringLiteral("'SEE_CB','SetupHotKey'");
    {
        ScriptedResponder responder;
        responder.expectMessage(QStringLiteral("保存成功！"), Answer::Ok)
            .withCaption(QStringLiteral("提示："))
            .withIcon(ui::Icon::Information);
        d.tbSaveClick();
    }
    EXPECT_EQ(stored(1), row("T", "F", "F", 116, 2, QStringLiteral("Ctrl+F5")));
    EXPECT_EQ(stored(2), row("F", "F", "F", QVariant(), 0, QVariant()));
    EXPECT_FALSE(HasPendingChanges(d.HotKeys()));

    // The right was checked for this dialog already.
    Session().OtherRights.clear();
    setCell(d, 2, "SHIFT", QStringLiteral("T"));
    {
        ScriptedResponder responder;
        responder.expectMessage(QStringLiteral("保存成功！"), Answer::Ok);
        d.tbSaveClick();
    }
    // A modifier without a key is saved as it is: the sum is 4, while the key code and its text
    // stay NULL.
    EXPECT_EQ(stored(2), row("F", "F", "T", QVariant(), 4, QVariant()));
}

TEST_P(HotKeyDbTest, FailedSaveWritesNothingAndKeepsTheChanges)
{
    // Logging in as administrator gets the save past the check of the right, so it reaches the
    // database and fails there.
    loginAsAdmin();
    key(1, QStringLiteral("单据号"), QStringLiteral("RKD,"), 112);
    key(2, QStringLiteral("日期"), QStringLiteral("RKD,"), 113);
    TFormHotKeyDef d(QStringLiteral("RKD"));
    // Two edits are needed: the one to row 1 could be stored by itself, and the one to row 2 fails
    // because its row is gone. That shows whether a save is all or nothing.
    setCell(d, 1, "CTRL", QStringLiteral("T"));
    setCell(d, 2, "ALT", QStringLiteral("T"));
    // Someone else removes the second row meanwhile.
    conn().execute(QStringLiteral("delete from GG_KEY_HOT where XH=2"));
    {
        ScriptedResponder responder;
        responder.expectMessage(QStringLiteral("保存失败！原因："), Answer::Ok, MatchMode::Contains)
            .withCaption(QStringLiteral("提示："))
            .withIcon(ui::Icon::Warning);
        d.tbSaveClick();
        ASSERT_EQ(responder.prompts().size(), 1);
        EXPECT_TRUE(responder.prompts().first().text.startsWith(QStringLiteral("保存失败！原因：")));
    }
    // Row 1 must be unchanged in the table although its own update had nothing wrong with it. The
    // transaction has to be closed too, and the edits kept so that saving can be tried again.
    EXPECT_EQ(stored(1), row("F", "F", "F", 112, 0, QVariant()));
    EXPECT_FALSE(main().inTransaction());
    EXPECT_TRUE(HasPendingChanges(d.HotKeys()));
}

TEST_P(HotKeyDbTest, ExitAsksAboutUnsavedChangesAndTheFormsQueryIsReloaded)
{
    loginAsAdmin();
    key(1, QStringLiteral("单据号"), QStringLiteral("RKD,"), QVariant());
    db::Dataset formKeys;
    // Loaded before the dialog opens, while the command has no key. The same dataset is checked
    // again at the end to see that EditHotKeys reloaded it.
    LoadHotKeys(QStringLiteral("RKD"), formKeys);
    EXPECT_EQ(FindHotKey(116, {}, formKeys), 0);

    ScriptedResponder responder;
    // The callback runs while EditHotKeys has the dialog open, so the messages it provokes must be
    // scripted before that call. They come in this order: the question for the first exit, the
    // success message, and the question for Escape. The last exit asks nothing.
    responder.expectDialog(QStringLiteral("TFormHotKeyDef"), [&](QDialog &dialog) {
        auto &d = static_cast<TFormHotKeyDef &>(dialog);
        EXPECT_EQ(d.CurrentScope(), QStringLiteral("RKD"));
        setCell(d, 1, "KEY_VALUE", QStringLiteral("116"));
        d.tbExitClick(); // answered No: stays open
        EXPECT_TRUE(d.isVisible());
        d.tbSaveClick();
        setCell(d, 1, "CTRL", QStringLiteral("T"));
        QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QCoreApplication::sendEvent(&d, &esc); // answered No again
        EXPECT_TRUE(d.isVisible());
        // Drops the pending Ctrl edit. That is why the last exit raises no question, and why the
        // row ends up as plain F5 with CTRL still "F".
        d.HotKeys().CancelUpdates();
        d.tbExitClick(); // nothing unsaved: no question
        EXPECT_FALSE(d.isVisible());
        return d.result();
    });
    const QString question = QStringLiteral("数据还没有保存，您确信要退出吗？");
    responder.expectMessage(question, Answer::No)
        .withCaption(QStringLiteral("提示"))
        .withButtons(ui::Buttons::YesNo);
    responder.expectMessage(QStringLiteral("保存成功！"), Answer::Ok);
    responder.expectMessage(question, Answer::No);
    EditHotKeys(QStringLiteral("RKD"), &formKeys);

    ASSERT_FALSE(responder.prompts().isEmpty());
    EXPECT_EQ(responder.prompts().at(1).defaultButton, Answer::No);
    // The lookup that gave 0 before the dialog now gives command 1, without the form loading its
    // keys again.
    EXPECT_EQ(FindHotKey(116, {}, formKeys), 1);
    EXPECT_EQ(stored(1), row("F", "F", "F", 116, 0, QStringLiteral("F5")));
}

TEST_P(HotKeyDbTest, ExitConfirmedDropsTheChanges)
{
    key(1, QStringLiteral("单据号"), QStringLiteral("RKD,"), 112);
    ScriptedResponder responder;
    responder.expectDialog(QStringLiteral("TFormHotKeyDef"), [&](QDialog &dialog) {
        auto &d = static_cast<TFormHotKeyDef &>(dialog);
        setCell(d, 1, "SHIFT", QStringLiteral("T"));
        d.tbExitClick();
        EXPECT_FALSE(d.isVisible());
        return d.result();
    });
    responder.expectMessage(QStringLiteral("数据还没有保存，您确信要退出吗？"), Answer::Yes);
    // A null dataset is allowed and means there is no form query to reload after the dialog
    // closes.
    EditHotKeys(QStringLiteral("RKD"), nullptr);
    EXPECT_EQ(stored(1), row("F", "F", "F", 112, 0, QVariant()));
}

// TEST_P bodies run only for suites that are instantiated, so a new fixture in this style needs
// such a line as well.
LUMORA_INSTANTIATE_ENGINES(HotKeyDbTest);

// What a new account set brings: the document forms' hot keys as shipped.
class ShippedHotKeyTest : public lumora::coretest::CoreTest {};

TEST_P(ShippedHotKeyTest, TheReceivingNoteHasAKeyForEveryCommandItMaps)
{
    db::Dataset q;
    // The list is exact: giving a shipped RKD command a key, or taking one away, means changing it
    // here too.
    EXPECT_EQ(loadedCommands(QStringLiteral("RKD"), q),
              (QList<int>{101, 102, 111, 121, 161, 181, 191, 192, 301, 311, 322, 341, 352, 361, 401, 402, 404, 405,
                          406, 409, 421, 501, 502, 701, 702, 801}));
    const struct
    {
        // Plain keys are joined with NoModifier so that they become key combinations like the
        // others. A command of 0 means that the press must find nothing.
        QKeyCombination key;
        int command;
    } cases[] = {
        {Ctrl | Qt::Key_1, 101}, {Qt::Key_F4 | Qt::NoModifier, 402}, {Qt::Key_F8 | Qt::NoModifier, 801},
        {Qt::Key_F10 | Qt::NoModifier, 501}, {Ctrl | Qt::Key_F10, 502}, {Ctrl | Qt::Key_PageDown, 702},
        {Alt | Qt::Key_3, 322},
        // Ctrl+S belongs to the sales slip only.
        {Ctrl | Qt::Key_S, 0},
    };
    for (const auto &c : cases) {
        const QKeyEvent press(QEvent::KeyPress, c.key.key(), c.key.keyboardModifiers());
        EXPECT_EQ(FindHotKey(press, q), c.command) << QKeySequence(c.key).toString().toStdString();
    }
}

TEST_P(ShippedHotKeyTest, EveryShippedCommandHasItsName)
{
    QList<int> shipped;
    // Reads the table directly instead of using LoadHotKeys, which would leave out the commands
    // without a key. The lists are compared element by element, so kCommands must stay in
    // ascending order and match the shipped rows exactly.
    QSqlQuery rows = main().query(QStringLiteral("select XH from GG_KEY_HOT order by XH"));
    while (rows.next())
        shipped << rows.value(0).toInt();
    const QList<int> named(std::begin(HotKey::kCommands), std::end(HotKey::kCommands));
    EXPECT_EQ(named, shipped);
}

TEST_P(ShippedHotKeyTest, RowsAreConsistentAndNoFormHasAKeyTwice)
{
    QHash<int, QString> names;
    QSqlQuery keyList = main().query(QStringLiteral("select KEY_VALUE,KEY_NAME from GG_KEY_LIST"));
    while (keyList.next())
        names.insert(keyList.value(0).toInt(), keyList.value(1).toString());
    // An empty name table would make each lookup below fail, so stop here with a clear message
    // instead.
    ASSERT_FALSE(names.isEmpty()) << "the key names ship too";

    QSqlQuery rows = main().query(
        QStringLiteral("select XH,CTRL,ALT,SHIFT,MOD_VALUE,KEY_VALUE,KEY_LIST,ITEM from GG_KEY_HOT order by XH"));
    while (rows.next()) {
        const int xh = rows.value(0).toInt();
        const bool ctrl = rows.value(1).toString() == QLatin1String("T");
        const bool alt = rows.value(2).toString() == QLatin1String("T");
        const bool shift = rows.value(3).toString() == QLatin1String("T");
        // A command shipped without a key waits for the user to give it one.
        if (rows.value(5).isNull()) {
            EXPECT_FALSE(ctrl || alt || shift) << xh;
            EXPECT_TRUE(rows.value(4).isNull()) << xh;
            EXPECT_TRUE(rows.value(6).toString().isEmpty()) << xh;
            EXPECT_FALSE(rows.value(7).toString().isEmpty()) << xh;
            continue;
        }
        // The flags, the sum and the text describe the same key three times and must agree: Ctrl
        // and Alt set give 2 + 1 = 3, and with F5 the text must read Ctrl+Alt+F5.
        EXPECT_EQ(rows.value(4).toInt(), (alt ? HK_ALT : 0) | (ctrl ? HK_CTRL : 0) | (shift ? HK_SHIFT : 0)) << xh;
        const int vk = rows.value(5).toInt();
        ASSERT_TRUE(names.contains(vk)) << xh;
        EXPECT_EQ(rows.value(6).toString(), HotKeyText(ctrl, alt, shift, names.value(vk))) << xh;
        EXPECT_FALSE(rows.value(7).toString().isEmpty()) << xh;
    }

    for (const char *form : {"DHD", "SHD", "YSD", "RKD", "THD", "XDD", "BHD", "XSD", "XTD", "XSD_POS"}) {
        db::Dataset q;
        EXPECT_FALSE(loadedCommands(QLatin1String(form), q).isEmpty()) << form;
        // FindHotKey returns a single command, so two rows with the same modifiers and code in one
        // form would leave one of them out of reach. The set merges equal pairs, so a duplicate
        // makes it smaller than the record count. Different forms may share a key.
        QSet<QPair<int, int>> keys;
        for (q.First(); !q.Eof(); q.Next())
            keys.insert({q.FieldByName(QStringLiteral("MOD_VALUE")).AsInteger(),
                         q.FieldByName(QStringLiteral("KEY_VALUE")).AsInteger()});
        EXPECT_EQ(keys.size(), q.RecordCount()) << form;
    }
}

// Runs the checks of the shipped rows on the engines too, since the rows pass through each
// database before they are read.
LUMORA_INSTANTIATE_ENGINES(ShippedHotKeyTest);

} // namespace
