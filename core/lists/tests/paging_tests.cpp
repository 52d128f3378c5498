/*
 * Exercises the helpers behind paged catalogue lists: SQL conditions and page queries, search
 * filters, category trees, code numbering and the check that a code is still referenced. The first
 * group needs no database and calls the text and widget helpers directly. The second runs on the
 * fixture below, where a test stores rows, lets a builder produce an SqlCondition, opens m_list
 * with it and compares the codes in order. PagedList ties these steps to footer buttons and a
 * search edit, and a scripted responder answers the message boxes they raise. Trees are tested
 * both freshly built and after expanding, since children load on demand.
 */
#include "core/lists/paging.h"

#include "testing/core_fixture.h"
#include "testing/list_support.h"
#include "platform/db/dataset.h"
#include "testing/responder.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlQuery>
#include <QTreeWidget>
#include <QVariantMap>

#include <functional>
#include <vector>

namespace lumora::core {
namespace {

using ::lumora::coretest::codesOf;
using ::lumora::coretest::findNode;
using ::lumora::testing::MatchMode;
using ::lumora::testing::ScriptedResponder;
using ui::Answer;

// Decodes as UTF-8 whatever the platform's 8-bit encoding is, so Chinese captions and characters
// beyond the first plane compare equal to the widget texts and stored values.
QString u(const char *text) { return QString::fromUtf8(text); }

// Keeps the combo's order, so comparing the result checks the sequence of captions too. Other
// tests select columns by index and depend on that sequence.
QStringList comboItems(const QComboBox &combo)
{
    QStringList out;
    for (int i = 0; i < combo.count(); ++i)
        out << combo.itemText(i);
    return out;
}

// "text|code" of the top-level nodes, or of a node's children.
QStringList nodes(const QTreeWidget &tree)
{
    QStringList out;
    for (int i = 0; i < tree.topLevelItemCount(); ++i)
        out << tree.topLevelItem(i)->text(0) + QLatin1Char('|') + TreeNodeCode(tree.topLevelItem(i));
    return out;
}

// Sees only direct children that are already loaded. A node that merely shows an expander gives an
// empty list until it has been expanded.
QStringList nodes(const QTreeWidgetItem *parent)
{
    QStringList out;
    for (int i = 0; i < parent->childCount(); ++i)
        out << parent->child(i)->text(0) + QLatin1Char('|') + TreeNodeCode(parent->child(i));
    return out;
}

// ---- without a database ----------------------------------------------------------------------

TEST(PagingText, PrependWhereDropsALeadingAnd)
{
    // A blank condition leaves the clause untouched. Otherwise the condition is trimmed and a
    // leading "and" is cut in any letter case, but the blank behind it stays: "  and BM='01' "
    // becomes " BM='01'" and then " where  BM='01'" with two blanks, while "And(BM='01')" has none
    // to keep and gets one.
    const struct
    {
        const char *condition;
        const char *before;
        const char *after;
    } cases[] = {
        {"", "kept", "kept"},
        {"   ", "kept", "kept"},
        {"BM='01'", "", " where BM='01'"},
        {"  and BM='01' ", "", " where  BM='01'"},
        {"AND BM='01'", "", " where  BM='01'"},
        {"And(BM='01')", "", " where (BM='01')"},
    };
    for (const auto &c : cases) {
        // PrependWhere edits its second argument in place, so each case starts from a fresh copy
        // of its "before" text.
        QString clause = u(c.before);
        PrependWhere(u(c.condition), clause);
        EXPECT_EQ(clause, u(c.after)) << c.condition;
    }
}

TEST(PagingText, ConditionsKeepAnOrInside)
{
    // Both sides get parentheses. Without them "A=? or B=? and C=?" would bind the "and" first and
    // let through rows with A=1 whatever C is. The values are appended in the order of their
    // placeholders, which positional binding relies on.
    SqlCondition c(QStringLiteral("A=? or B=?"), {1, 2});
    c.andAlso(QStringLiteral("C=?"), {3});
    EXPECT_EQ(c.sql, QStringLiteral("(A=? or B=?) and (C=?)"));
    EXPECT_EQ(c.params, (QVariantList{1, 2, 3}));

    // Empty and blank conditions are skipped on either side, so no dangling "and" appears, and a
    // single remaining part stays without parentheses.
    SqlCondition empty;
    empty.andAlso(SqlCondition()).andAlso(QStringLiteral("D=?"), {4}).andAlso(SqlCondition(QStringLiteral("  ")));
    EXPECT_EQ(empty.sql, QStringLiteral("D=?"));
    EXPECT_EQ(empty.params, (QVariantList{4}));
}

TEST(PagingText, PageInfoSetsLabelAndButtons)
{
    // Size 0 means paging is off: the label is hidden and the buttons are disabled even though 5
    // pages are passed. With paging on, first and prior need a page above 1, next and last a page
    // below the page count. 45 records at 20 a page make 3 pages, and an empty result still shows
    // its label, with 0 pages.
    const struct
    {
        int size, page, pages, records;
        bool labelShown;
        const char *text;
        bool first, prior, next, last;
    } cases[] = {
        {0, 1, 5, 90, false, "", false, false, false, false},
        {20, 1, 0, 0, true, "第1页 共0页 记录总数：0", false, false, false, false},
        {20, 1, 1, 20, true, "第1页 共1页 记录总数：20", false, false, false, false},
        {20, 1, 3, 45, true, "第1页 共3页 记录总数：45", false, false, true, true},
        {20, 2, 3, 45, true, "第2页 共3页 记录总数：45", true, true, true, true},
        {20, 3, 3, 45, true, "第3页 共3页 记录总数：45", true, true, false, false},
    };
    for (const auto &c : cases) {
        // Declared before its children, host is destroyed after them. In the reverse order it
        // would delete widgets that live on the stack.
        QWidget host;
        QPushButton first(&host), prior(&host), next(&host), last(&host);
        QLabel label(&host);
        // Starts the label in the opposite state, so the check below passes only if ShowPageInfo
        // sets the visibility itself.
        label.setVisible(!c.labelShown);
        ShowPageInfo(&first, &prior, &next, &last, &label, c.size, c.page, c.pages, c.records);
        const std::string at = std::to_string(c.size) + "/" + std::to_string(c.page) + "/" + std::to_string(c.pages);
        // Asks isHidden() because host is never shown: isVisible() would be false for its children
        // in every case.
        EXPECT_EQ(!label.isHidden(), c.labelShown) << at;
        if (c.labelShown) {
            EXPECT_EQ(label.text(), u(c.text)) << at;
        }
        EXPECT_EQ(first.isEnabled(), c.first) << at;
        EXPECT_EQ(prior.isEnabled(), c.prior) << at;
        EXPECT_EQ(next.isEnabled(), c.next) << at;
        EXPECT_EQ(last.isEnabled(), c.last) << at;
    }
    ShowPageInfo(nullptr, nullptr, nullptr, nullptr, nullptr, 20, 2, 3, 45); // nothing to update
}

TEST(PagingText, PageSizeFromTypedText)
{
    // Surrounding blanks are accepted. Text that is no whole number, as well as a negative one,
    // gives 0, the value that turns paging off.
    const std::pair<const char *, int> cases[] = {{"20", 20}, {" 15 ", 15}, {"0", 0}, {"", 0},
                                                  {"abc", 0}, {"-5", 0},    {"1.5", 0}};
    for (const auto &[text, size] : cases)
        EXPECT_EQ(PageSizeFromText(u(text)), size) << text;
}

TEST(PagingText, LikeMatchingOfLoadedRows)
{
    // The pattern must cover the whole text, so "a_" does not match "abc". Letter case is ignored,
    // "%" takes any run including an empty one or a line break, and "_" takes exactly one
    // character. Everything else is literal: "a.c" matches "a.c" but not "abc", as it would if the
    // dot reached a regular expression unescaped.
    const struct
    {
        const char *text, *pattern;
        bool match;
    } cases[] = {
        {"Vitamin C片", "%vitamin%", true}, {"abc", "a_c", true},     {"abc", "a_", false},
        {"a.c", "a.c", true},               {"abc", "a.c", false},    {"O'Hara", "%'%", true},
        {"", "%", true},                    {"two\nlines", "%lines", true}, {"ab", "%c%", false},
        // Code points beyond the first plane: "_" takes one of them whole.
        {"咳嗽😀糖浆", "%😀%", true},          {"𠀀草", "_草", true},         {"𠀀草", "__草", false},
        {"a😀b", "a_b", true},               {"😀", "%😁%", false},
        // The matcher's direct shapes beside the general one.
        {"VITAMIN c", "vit%", true},         {"avit", "vit%", false},  {"x", "%%", true},
        {"a%b", "%a%b%", true},              {"ab", "%", true},        {"ab", "ab", true},
    };
    for (const auto &c : cases) {
        // The one-shot function and the prepared matcher have to agree on each case, because
        // callers may use either.
        EXPECT_EQ(SqlLikeMatch(u(c.text), u(c.pattern)), c.match) << c.text << " " << c.pattern;
        EXPECT_EQ(SqlLikeMatcher(u(c.pattern)).matches(u(c.text)), c.match) << c.text << " " << c.pattern;
    }
}

TEST(PagingText, FilterColumnCaptions)
{
    const QStringList partner = {u("全部"), u("编码"), u("名称"), u("地址"), u("电话"), u("手机"), u("传真"), u("简拼")};
    QComboBox combo;
    // This entry must be gone after the fill: the captions replace the combo's content instead of
    // being appended to it.
    combo.addItem(QStringLiteral("stale"));
    FillPartnerFilterColumns(&combo, 0);
    EXPECT_EQ(comboItems(combo), partner);
    EXPECT_EQ(combo.currentIndex(), 0);
    // The kind decides which captions follow the common eight: 1 adds card number and state, 2
    // adds the birthday. Each refill starts from the eight again, so nothing of the previous kind
    // is left over.
    FillPartnerFilterColumns(&combo, 1);
    EXPECT_EQ(comboItems(combo), partner + (QStringList{u("卡号"), u("状态")}));
    FillPartnerFilterColumns(&combo, 2);
    EXPECT_EQ(comboItems(combo), partner + QStringList{u("生日")});
    // Reuses the combo last filled for partners, which shows that the drug captions replace those
    // as well and that the selection returns to the first entry.
    FillDrugFilterColumns(&combo);
    const QStringList drug = {u("全部"), u("编码"), u("条码"), u("名称"), u("简拼"), u("规格"),
                              u("剂型"), u("通用名称"), u("生产厂家"), u("批准文号"), u("货位编号")};
    EXPECT_EQ(comboItems(combo), drug);
    EXPECT_EQ(combo.currentIndex(), 0);
}

// ---- on both engines -------------------------------------------------------------------------

class PagingTest : public ::lumora::coretest::CoreTest
{
protected:
    // The base set-up has to come first, since main() is its connection. If it skipped or failed,
    // the test body does not run, and the list is left without a connection.
    void SetUp() override
    {
        CoreTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        m_list.SetConnection(&main());
    }

    // Kind 1 is a supplier and 2 a distributor in these tests. Without a category argument LB
    // receives an invalid QVariant, and the tree test then expects such a partner under the
    // unclassified node.
    void addPartner(const QString &code, const QString &name, int kind, const QVariant &category = {})
    {
        insert(QStringLiteral("BM_WLDW"), {{QStringLiteral("BM"), code},
                                           {QStringLiteral("MC"), name},
                                           {QStringLiteral("DWLX"), kind},
                                           {QStringLiteral("LB"), category}});
    }

    // The given values are laid over the defaults, so a test can replace the name or disable the
    // drug by passing MC or QY_FLAG. Keys must be spelled in the same case as here, because a
    // QVariantMap would keep "mc" beside "MC".
    void addDrug(const QString &code, const QVariantMap &values = {})
    {
        QVariantMap row{{QStringLiteral("BM"), code}, {QStringLiteral("MC"), QStringLiteral("drug ") + code},
                        {QStringLiteral("QY_FLAG"), QStringLiteral("T")}};
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            row.insert(it.key(), it.value());
        insert(QStringLiteral("BM_YP"), row);
    }

    // The parent "*" marks a top-level category. The tests extend the parent's code by two digits
    // for a child, but nothing here checks that code and parent fit together.
    void addDrugCategory(const QString &code, const QString &name, const QString &parent, bool enabled = true)
    {
        insert(QStringLiteral("BM_YPLB"), {{QStringLiteral("BM"), code},
                                           {QStringLiteral("MC"), name},
                                           {QStringLiteral("FL"), parent},
                                           {QStringLiteral("QY_FLAG"), enabled ? QStringLiteral("T") : QStringLiteral("F")}});
    }

    // The name is derived from the code, so 10101 shows up in a tree as "10101.类10101". By
    // convention the first digit of a code is its kind; the kind itself is stored separately in
    // LX.
    void addPartnerCategory(const QString &code, int kind, const QString &parent, bool enabled = true)
    {
        insert(QStringLiteral("BM_DWLB"), {{QStringLiteral("BM"), code},
                                           {QStringLiteral("MC"), QStringLiteral("类") + code},
                                           {QStringLiteral("LX"), kind},
                                           {QStringLiteral("FL"), parent},
                                           {QStringLiteral("QY_FLAG"), enabled ? QStringLiteral("T") : QStringLiteral("F")}});
    }

    // 45 suppliers whose names hold a quote, with codes 3 apart, stored in reverse code order;
    // between them suppliers without a quote and distributors with one.
    QStringList addQuotedSuppliers()
    {
        // Holds the 45 matching codes in ascending order, "00003" to "00135", ready to be cut into
        // pages with mid().
        QStringList expected;
        // Storing from 45 down to 1 means that a query without a proper order by code could not
        // return the expected pages by chance.
        for (int i = 45; i >= 1; --i) {
            const QString code = QStringLiteral("%1").arg(i * 3, 5, 10, QLatin1Char('0'));
            addPartner(code, QStringLiteral("O'Neil 药房 %1").arg(i), 1);
            expected.prepend(code);
            // Nine of the 45 rounds add two neighbours. For i = 5 these are 00016, a supplier
            // without a quote, and 00017, a distributor with one. Steps of 3 leave room for both
            // codes. In all there are 54 suppliers, 45 of them with a quote, and both numbers
            // return in the tests below.
            if (i % 5 == 0) {
                addPartner(QStringLiteral("%1").arg(i * 3 + 1, 5, 10, QLatin1Char('0')), QStringLiteral("普通药房"), 1);
                addPartner(QStringLiteral("%1").arg(i * 3 + 2, 5, 10, QLatin1Char('0')), QStringLiteral("D'Arcy"), 2);
            }
        }
        return expected;
    }

    // The kind is bound first and the name filter's value after it. An empty text adds no second
    // part, so the result would then be the kind alone.
    SqlCondition suppliersNamed(const QString &text)
    {
        return SqlCondition(QStringLiteral("DWLX=?"), {1}).andAlso(BuildPartnerFilter(u("名称"), text));
    }

    // The one dataset a test works on: each open replaces its rows, so codes have to be compared
    // before the next call.
    db::Dataset m_list;
};

TEST_P(PagingTest, KeySetPagesOfAFilteredList)
{
    const QStringList expected = addQuotedSuppliers();
    const SqlCondition condition = suppliersNamed(QStringLiteral("'"));
    // Page n must hold the slice that starts at (n - 1) * 20. For page 3 that is index 40, where
    // mid(40, 20) returns just the five codes left, 00123 to 00135.
    for (int page = 1; page <= 3; ++page) {
        // Starting from -1 shows that each call writes both counts, and not just the one for the
        // first page.
        int pages = -1, records = -1;
        OpenPagedQuery(m_list, QStringLiteral("BM_WLDW"), QStringLiteral("BM"), QStringLiteral("*"), condition, 20,
                       page, pages, records);
        EXPECT_EQ(codesOf(m_list), expected.mid((page - 1) * 20, 20)) << "page " << page;
        EXPECT_EQ(pages, 3);
        EXPECT_EQ(records, 45);
        if (page == 3) {
            QWidget host;
            QPushButton first(&host), prior(&host), next(&host), last(&host);
            QLabel label(&host);
            ShowPageInfo(&first, &prior, &next, &last, &label, 20, page, pages, records);
            EXPECT_EQ(label.text(), u("第3页 共3页 记录总数：45"));
            EXPECT_TRUE(first.isEnabled() && prior.isEnabled());
            EXPECT_FALSE(next.isEnabled() || last.isEnabled());
        }
    }

    // A page past the end opens an empty list and reports 0 pages and 0 records, although the
    // condition still matches 45 rows. A caller cannot read the true total from such a call.
    int pages = -1, records = -1;
    OpenPagedQuery(m_list, QStringLiteral("BM_WLDW"), QStringLiteral("BM"), QStringLiteral("*"), condition, 20, 4,
                   pages, records);
    EXPECT_TRUE(m_list.IsEmpty());
    EXPECT_EQ(pages, 0);
    EXPECT_EQ(records, 0);
}

TEST_P(PagingTest, UnpagedListsAndCounts)
{
    const QStringList expected = addQuotedSuppliers();
    // Asks for two columns only, which the field count below relies on, and opens page 1 in each
    // case.
    const auto open = [this](const SqlCondition &condition, int size, int &pages, int &records) {
        OpenPagedQuery(m_list, QStringLiteral("BM_WLDW"), QStringLiteral("BM"), QStringLiteral("BM,MC"), condition,
                       size, 1, pages, records);
    };

    // 7 and 9 are markers that no query here produces. An unpaged open that finds rows must leave
    // them alone, so the caller's old counts survive.
    int pages = 7, records = 9;
    open(suppliersNamed(QStringLiteral("'")), 0, pages, records);
    EXPECT_EQ(codesOf(m_list), expected);
    EXPECT_EQ(m_list.FieldCount(), 2);
    EXPECT_EQ(pages, 7) << "without paging the counts stay";
    EXPECT_EQ(records, 9);

    // An empty result is the exception: both counts become 0 even without paging. The markers are
    // set again for each size, otherwise the zeros of the first round would satisfy the second.
    for (int size : {0, 20}) {
        pages = 7, records = 9;
        open(suppliersNamed(QStringLiteral("no such name")), size, pages, records);
        EXPECT_EQ(pages, 0) << size;
        EXPECT_EQ(records, 0) << size;
    }

    // Exactly one full page: suppliers 01..20 by name.
    pages = records = -1;
    // Code 00060 belongs to i = 20, so exactly 20 rows match. The page count must stay 1;
    // computing it as 20 / 20 + 1 would give an empty second page.
    open(suppliersNamed(QStringLiteral("'")).andAlso(QStringLiteral("BM<=?"), {QStringLiteral("00060")}), 20, pages,
         records);
    EXPECT_EQ(m_list.RecordCount(), 20);
    EXPECT_EQ(pages, 1);
    EXPECT_EQ(records, 20);

    // A failing statement leaves the dataset closed, so the rows of the previous open cannot be
    // taken for its result.
    EXPECT_THROW(open(SqlCondition(QStringLiteral("NO_SUCH_COLUMN=1")), 20, pages, records), db::DbError);
    EXPECT_FALSE(m_list.Active());
    // Table name and column list become part of the statement text and cannot be bound as values.
    // A semicolon in the one, or a from clause with a comment mark in the other, has to end in a
    // DbError.
    EXPECT_THROW(OpenPagedQuery(m_list, QStringLiteral("BM_WLDW;"), QStringLiteral("BM"), QStringLiteral("*"), {}, 20,
                                1, pages, records),
                 db::DbError);
    EXPECT_THROW(OpenPagedQuery(m_list, QStringLiteral("BM_WLDW"), QStringLiteral("BM"),
                                QStringLiteral("BM, MC from BM_YG --"), {}, 20, 1, pages, records),
                 db::DbError);
}

TEST_P(PagingTest, PagedListFollowsTheProtocol)
{
    const QStringList expected = addQuotedSuppliers();
    ScriptedResponder responder;
    QWidget host;
    PagingFooter footer(&host);
    QComboBox columns(&host);
    QLineEdit search(&host);
    FillPartnerFilterColumns(&columns, 0);

    PagedList list(m_list, QStringLiteral("BM_WLDW"));
    // The form's own condition holds for each load, and what the user types is joined to it with
    // "and". That is why a search can narrow the suppliers but not reach the distributors.
    list.BuildCondition = [] { return SqlCondition(QStringLiteral("DWLX=?"), {1}); };
    list.BuildFilter = [](const QString &caption, const QString &text) { return BuildPartnerFilter(caption, text); };
    // Counts the Enter presses that the list hands on to the form. It does so only while paging is
    // off; with paging on, Enter starts the search.
    int enters = 0;
    list.EnterAction = [&] { ++enters; };
    list.attachFooter(&footer);
    list.attachFilter(&columns, &search);
    list.setPageSize(20);
    EXPECT_EQ(footer.pageSizeEdit()->text(), QStringLiteral("20"));
    columns.setCurrentIndex(2); // 名称
    ASSERT_TRUE(list.reloadFirstPage());
    // The search text is still empty and adds no condition, so all 54 suppliers are counted: 45
    // with a quote and 9 without.
    EXPECT_EQ(footer.pageLabel()->text(), u("第1页 共3页 记录总数：54"));

    // With paging on, typing does not reload; Enter does, from page 1.
    search.setText(QStringLiteral("'"));
    EXPECT_EQ(list.state().recordCount, 54);
    // Moves off page 1 first, so that the return to it on Enter can be observed.
    footer.nextButton()->click();
    EXPECT_EQ(list.state().pageNo, 2);
    // The signal is emitted directly because the edit is not shown and gets no key events.
    emit search.returnPressed();
    EXPECT_EQ(list.state().pageNo, 1);
    EXPECT_EQ(list.state().recordCount, 45);
    EXPECT_EQ(enters, 0);

    // Page 3 starts at index 40 and holds 5 rows. Going on from there, prior gives the full slice
    // from 20 and first the one from 0.
    footer.lastButton()->click();
    EXPECT_EQ(codesOf(m_list), expected.mid(40));
    EXPECT_EQ(footer.pageLabel()->text(), u("第3页 共3页 记录总数：45"));
    EXPECT_FALSE(footer.nextButton()->isEnabled());
    footer.priorButton()->click();
    EXPECT_EQ(codesOf(m_list), expected.mid(20, 20));
    footer.firstButton()->click();
    EXPECT_EQ(codesOf(m_list), expected.mid(0, 20));

    // Another column clears the text.
    columns.setCurrentIndex(1);
    EXPECT_TRUE(search.text().isEmpty());

    // Leaving the page-size edit with text that is no number turns paging off and reloads.
    footer.nextButton()->click();
    // "abc" reads as size 0, which is then written back into the edit as "0". All 54 suppliers
    // return on one page because the column change above had cleared the quote.
    footer.pageSizeEdit()->setText(QStringLiteral("abc"));
    emit footer.pageSizeEdit()->editingFinished();
    EXPECT_EQ(list.pageSize(), 0);
    EXPECT_EQ(footer.pageSizeEdit()->text(), QStringLiteral("0"));
    EXPECT_EQ(list.state().pageNo, 1);
    EXPECT_EQ(m_list.RecordCount(), 54);
    EXPECT_TRUE(footer.pageLabel()->isHidden());
    EXPECT_FALSE(footer.firstButton()->isEnabled() || footer.lastButton()->isEnabled());

    // With paging off every change of the text reloads, and Enter is the form's own.
    columns.setCurrentIndex(2);
    // Only the distributors named D'Arcy match this text, and the condition on kind 1 excludes
    // them. Searching "o'n" afterwards finds O'Neil, since letter case does not count.
    search.setText(QStringLiteral("D'"));
    EXPECT_EQ(m_list.RecordCount(), 0) << "distributors are outside the form's condition";
    search.setText(QStringLiteral("o'n"));
    EXPECT_EQ(m_list.RecordCount(), 45);
    emit search.returnPressed();
    EXPECT_EQ(enters, 1);

    // Pending changes are offered for saving; a failed save keeps the page.
    list.setPageSize(20);
    // The text "o'n" still applies, so the list is back at 45 rows on page 1 of 3, the starting
    // point for the two save prompts.
    list.reloadFirstPage();
    int saves = 0;
    // Captured by reference and left false, so Save reports a failure when it is called.
    bool saved = false;
    list.HasPendingChanges = [] { return true; };
    list.Save = [&] {
        ++saves;
        return saved;
    };
    // Answering No goes on without saving: the page turns from 1 to 2 and Save is not called.
    responder.expectMessage(u("数据没有保存，现在保存吗？"), Answer::No).withCaption(u("提示"));
    footer.nextButton()->click();
    EXPECT_EQ(list.state().pageNo, 2);
    EXPECT_EQ(saves, 0);
    // Answering Yes calls Save once. As it returns false the move is dropped, and both the page
    // number and the loaded rows stay those of page 2.
    responder.expectMessage(u("数据没有保存，现在保存吗？"), Answer::Yes);
    footer.nextButton()->click();
    EXPECT_EQ(saves, 1);
    EXPECT_EQ(list.state().pageNo, 2);
    EXPECT_EQ(codesOf(m_list), expected.mid(20, 20));

    // An error while a button reloads is shown, and the page stays.
    list.HasPendingChanges = [] { return false; };
    // The unknown column makes the reload fail on the way from page 2 to 3. The list has to catch
    // the error itself and show it, as nothing above a button's click handler would, and the page
    // number must not run ahead of the rows.
    list.BuildCondition = [] { return SqlCondition(QStringLiteral("no_such_column=?"), {1}); };
    responder.expectMessage(QStringLiteral("no_such_column"), Answer::Ok, MatchMode::Contains);
    footer.nextButton()->click();
    EXPECT_EQ(list.state().pageNo, 2);
}

TEST_P(PagingTest, FiltersMatchTypedTextLiterally)
{
    // SearchDrugs takes the rights of the logged-in user into account, so somebody has to be
    // logged in before it is called.
    loginAsAdmin();
    // The rows carry the characters that are hard to pass through a LIKE pattern: a quote, a
    // backslash in the middle and at the end, an exclamation mark, and characters made of
    // surrogate pairs.
    addDrug(QStringLiteral("0001"), {{"MC", u("Vitamin C片")}, {"TYMC", u("维生素C")}});
    addDrug(QStringLiteral("0002"), {{"MC", u("阿莫西林")}, {"SCCJ", u("O'Hara制药")}});
    addDrug(QStringLiteral("0003"), {{"MC", u("back\\slash")}});
    addDrug(QStringLiteral("0004"), {{"MC", u("bang!")}});
    addDrug(QStringLiteral("0005"), {{"MC", u("trailing\\")}});
    addDrug(QStringLiteral("0006"), {{"PZWH", u("国药准字H123")}, {"HWBH", u("A-01")}});
    // Emoji and Ext-B characters take two UTF-16 units each.
    addDrug(QStringLiteral("0007"), {{"MC", u("😀止咳糖浆")}});
    addDrug(QStringLiteral("0008"), {{"MC", u("𠀀草颗粒")}, {"TYMC", u("𪚥片")}});
    const QStringList all = {"0001", "0002", "0003", "0004", "0005", "0006", "0007", "0008"};

    // Quote, backslash and "!" stand for themselves: "\" finds 0003 and 0005 only. The underscore
    // keeps its meaning of any one character, so "_草" finds 0008 and "0_" finds all codes. The
    // first caption searches several columns at once, which is how "准字h" reaches the approval
    // number of 0006. An empty text or an unknown caption sets no filter.
    const struct
    {
        const char *caption, *text;
        QStringList codes;
    } cases[] = {
        {"全部", "vitamin", {"0001"}},
        {"通用名称", "生素", {"0001"}},
        {"名称", "'", {}},
        {"生产厂家", "'", {"0002"}},
        {"名称", "\\", {"0003", "0005"}},
        {"名称", "slash", {"0003"}},
        {"名称", "g!", {"0004"}},
        {"全部", "准字h", {"0006"}},
        {"货位编号", "a-0", {"0006"}},
        {"名称", "😀", {"0007"}},
        {"名称", "😀止咳", {"0007"}},
        {"名称", "𠀀", {"0008"}},
        {"全部", "𪚥", {"0008"}},
        {"名称", "_草", {"0008"}},
        {"编码", "0_", all},
        {"规格", "", all},
        {"未知", "x", all},
    };
    for (const auto &c : cases) {
        SearchDrugs(u(c.caption), u(c.text), m_list, 0);
        EXPECT_EQ(codesOf(m_list), c.codes) << c.caption << " " << c.text;
    }

    // Mode 1 tests the loaded rows the same way and leaves the query as loaded.
    SearchDrugs(QString(), QString(), m_list, 0);
    // Nothing is reloaded between the cases, so each call has to replace the filter before it. A
    // quote in the name leaves no row, and the next case must still find 0002 by its manufacturer.
    for (const auto &c : cases) {
        SearchDrugs(u(c.caption), u(c.text), m_list, 1);
        EXPECT_EQ(codesOf(m_list), c.codes) << "mode 1: " << c.caption << " " << c.text;
    }
    // An empty text takes the filter off and brings back the loaded rows.
    SearchDrugs(u("名称"), QString(), m_list, 1);
    EXPECT_EQ(codesOf(m_list), all);
    // In mode 1 a closed dataset has no rows to test. The call must neither fail nor open it.
    m_list.Close();
    SearchDrugs(u("名称"), QStringLiteral("x"), m_list, 1);
    EXPECT_FALSE(m_list.Active());

    // An alias qualifies every column.
    const SqlCondition clause = BuildDrugFilter(u("全部"), QStringLiteral("vitamin"), QStringLiteral("y"));
    // One value for each of the ten column captions, that is, the drug list without its first
    // entry for all columns.
    EXPECT_EQ(clause.params.size(), 10);
    // The condition comes without a leading "where", so it can be appended as it is. Its values go
    // in before Open(), in the order of their placeholders.
    m_list.SetSQL(QStringLiteral("select y.BM from BM_YP y where ") + clause.sql);
    m_list.SetParams(clause.params);
    m_list.Open();
    EXPECT_EQ(codesOf(m_list), QStringList{"0001"});
}

TEST_P(PagingTest, AnOverlongFilterTextIsRefusedWithAMessage)
{
    addPartner(QStringLiteral("0001"), u("华北医药"), 1);
    // One character above the limit. The same text cut to kMaxFilterText is accepted further down,
    // so the limit itself is still allowed.
    const QString tooLong(kMaxFilterText + 1, QChar(0x534E)); // 华
    const QString message = u("查找的内容不能超过1000个字符！");
    // Each lambda has a type of its own, and the loop's braced list needs a single one, hence
    // std::function.
    for (const auto &build : {std::function<SqlCondition()>([&] { return BuildPartnerFilter(u("名称"), tooLong); }),
                              std::function<SqlCondition()>([&] { return BuildDrugFilter(u("全部"), tooLong); })}) {
        // Written out instead of EXPECT_THROW because the text of the refusal is compared too.
        try {
            build();
            ADD_FAILURE() << "no refusal";
        } catch (const db::DbError &e) {
            EXPECT_EQ(e.driverText(), message);
        }
    }
    EXPECT_THROW(SearchDrugs(u("名称"), tooLong, m_list, 0), db::DbError);
    EXPECT_FALSE(BuildPartnerFilter(u("名称"), tooLong.left(kMaxFilterText)).isEmpty());

    // Typed into a list's search text (which takes up to 32 767 characters), the refusal is
    // shown and the list stays as it was.
    ScriptedResponder responder;
    QWidget host;
    QComboBox columns(&host);
    QLineEdit search(&host);
    FillPartnerFilterColumns(&columns, 0);
    PagedList list(m_list, QStringLiteral("BM_WLDW"));
    list.BuildFilter = [](const QString &caption, const QString &text) { return BuildPartnerFilter(caption, text); };
    list.attachFilter(&columns, &search);
    list.setPageSize(20);
    columns.setCurrentIndex(2); // 名称
    ASSERT_TRUE(list.reloadFirstPage());
    // Long enough to be refused but short enough for the edit to accept it whole. With paging on,
    // setting it loads nothing; the refusal comes with Enter.
    search.setText(QString(20000, QChar(0x534E)));
    responder.expectMessage(message, Answer::Ok);
    // BuildFilter throws inside the list's handler. The list turns the error into a message, and
    // the row loaded before is still there.
    emit search.returnPressed();
    EXPECT_EQ(codesOf(m_list), QStringList{QStringLiteral("0001")});
}

TEST_P(PagingTest, DrugSearchHidesDrugsAndStopsAtFifty)
{
    // 55 drugs leave more than 50 after the hidden ones are taken out, 54 in mode 0 and 53 in mode
    // 2, so a count of 50 can only come from the limit.
    for (int i = 1; i <= 55; ++i) {
        QVariantMap values;
        // Drug 0003 is hidden by its mark in BJ from a user without the matching right. Drug 0004
        // is merely disabled, and the two modes treat that differently.
        if (i == 3)
            values.insert(QStringLiteral("BJ"), QStringLiteral("*"));
        if (i == 4)
            values.insert(QStringLiteral("QY_FLAG"), QStringLiteral("F"));
        addDrug(QStringLiteral("%1").arg(i, 4, 10, QLatin1Char('0')), values);
    }
    loginAs(QStringLiteral("0101"), QStringLiteral("01"), QStringLiteral("李四"), QStringLiteral("li"));

    const auto first = [this](int count) { return codesOf(m_list).mid(0, count); };
    SearchDrugs(u("全部"), QString(), m_list, 0);
    EXPECT_EQ(m_list.RecordCount(), 50);
    // Mode 0 leaves out the marked 0003 but keeps the disabled 0004. Mode 2, tested next, drops
    // both.
    EXPECT_EQ(first(4), (QStringList{"0001", "0002", "0004", "0005"}));
    SearchDrugs(u("全部"), QString(), m_list, 2);
    EXPECT_EQ(first(3), (QStringList{"0001", "0002", "0005"}));
    EXPECT_EQ(m_list.RecordCount(), 50);

    // Rights are held as quoted names in a string. With this one set, 0003 appears. The text "000"
    // matches 0001 to 0009 but not 0010, so the result stays far below the limit and can be
    // compared whole.
    Session().OtherRights = QStringLiteral("'SEE_ALL_YP'");
    SearchDrugs(u("编码"), QStringLiteral("000"), m_list, 0);
    EXPECT_EQ(codesOf(m_list), (QStringList{"0001", "0002", "0003", "0004", "0005", "0006", "0007", "0008", "0009"}));
}

TEST_P(PagingTest, PartnerListOfAKind)
{
    // Stored out of order, as the list must come back sorted by code. 0003 has a matching name but
    // the wrong kind, 0004 the right kind but another name.
    addPartner(QStringLiteral("0002"), u("华东医药"), 2);
    addPartner(QStringLiteral("0001"), u("华北医药"), 2);
    addPartner(QStringLiteral("0003"), u("华南医药"), 1);
    addPartner(QStringLiteral("0004"), u("西部药房"), 2);
    OpenPartnerList(u("名称"), u("华"), m_list, 2);
    EXPECT_EQ(codesOf(m_list), (QStringList{"0001", "0002"}));
    OpenPartnerList(u("全部"), QString(), m_list, 2);
    EXPECT_EQ(codesOf(m_list), (QStringList{"0001", "0002", "0004"}));

    // The number of values equals the number of columns searched: 7 common ones, plus the birthday
    // for kind 2, or plus card number and state for kind 1. A single caption gives one value.
    EXPECT_EQ(BuildPartnerFilter(u("全部"), QStringLiteral("x"), {}, 0).params.size(), 7);
    EXPECT_EQ(BuildPartnerFilter(u("全部"), QStringLiteral("x"), {}, 2).params.size(), 8);
    const SqlCondition cards = BuildPartnerFilter(u("全部"), QStringLiteral("x"), QStringLiteral("h"), 1);
    EXPECT_EQ(cards.params.size(), 9);
    // The blank after each name ends the match there, so a longer column name that merely begins
    // the same way would not pass.
    EXPECT_TRUE(cards.sql.contains(QStringLiteral("h.CARD ")) && cards.sql.contains(QStringLiteral("h.STATE ")));
    EXPECT_EQ(BuildPartnerFilter(u("卡号"), QStringLiteral("x")).params.size(), 1);
    EXPECT_TRUE(BuildPartnerFilter(u("名称"), QString()).isEmpty());
    EXPECT_TRUE(BuildPartnerFilter(u("未知"), QStringLiteral("x")).isEmpty());
    // The alias goes into the statement text, so anything beyond a plain name has to be refused
    // instead of being put in front of the columns.
    EXPECT_THROW(BuildPartnerFilter(u("名称"), QStringLiteral("x"), QStringLiteral("h;")), db::DbError);
}

TEST_P(PagingTest, CategoryConditionSelectsTheNodesRows)
{
    addDrug(QStringLiteral("A"), {{"LB", "01"}});
    addDrug(QStringLiteral("B"), {{"LB", "0101"}});
    addDrug(QStringLiteral("C"), {{"LB", "02"}});
    // D has no LB at all and E an empty one. Both must be found under the code for unclassified
    // rows.
    addDrug(QStringLiteral("D"));
    addDrug(QStringLiteral("E"), {{"LB", QStringLiteral("")}});
    addDrug(QStringLiteral("F"), {{"LB", "%"}});
    addDrug(QStringLiteral("G"), {{"LB", "0X01"}});
    const std::pair<const char *, QStringList> cases[] = {
        {"%", {"A", "B", "C", "D", "E", "F", "G"}}, {"01", {"A", "B"}}, {"0101", {"B"}},
        {"??", {"D", "E"}},                          {"@@", {"F"}},      {"0_", {}},
    };
    for (const auto &[code, expected] : cases) {
        int pages = 0, records = 0;
        OpenPagedQuery(m_list, QStringLiteral("BM_YP"), QStringLiteral("BM"), QStringLiteral("*"),
                       CategoryCondition(u(code)), 0, 1, pages, records);
        EXPECT_EQ(codesOf(m_list), expected) << code;
    }
}

TEST_P(PagingTest, CodeTreeListsCategoriesAndUnclassifiedDrugs)
{
    addDrugCategory(QStringLiteral("01"), u("西药"), QStringLiteral("*"));
    addDrugCategory(QStringLiteral("02"), u("中药"), QStringLiteral("*"), false);
    addDrugCategory(QStringLiteral("03"), u("器械"), QStringLiteral("*"));
    addDrugCategory(QStringLiteral("0101"), u("抗生素"), QStringLiteral("01"));
    addDrug(QStringLiteral("0001"), {{"LB", "0101"}});
    addDrug(QStringLiteral("0002"), {{"LB", "09"}}); // its category was deleted
    addDrug(QStringLiteral("0003"));
    addDrug(QStringLiteral("0004"), {{"LB", "%"}});
    addDrug(QStringLiteral("0005"), {{"LB", "09"}});

    QTreeWidget tree;
    std::vector<std::pair<bool, QString>> changes;
    // Records the rebuilding flag with each selection change, as a form's handler would see it. It
    // has to be connected before the build to catch the selection of the root.
    QObject::connect(&tree, &QTreeWidget::currentItemChanged, [&](QTreeWidgetItem *current) {
        changes.emplace_back(TreeRebuilding(&tree), TreeNodeCode(current));
    });
    BuildCodeTree(&tree, QStringLiteral("%"), u("药品类别"), QStringLiteral("*"), true, true, QStringLiteral("BM_YPLB"));

    EXPECT_EQ(nodes(tree), (QStringList{u("药品类别|%"), u("??.请归类|??"), u("%.请归类|@@"), u("09.请归类|09"),
                                        u("新增类别|AddNewCode"), u("刷新列表|RefreshTreeView")}));
    QTreeWidgetItem *root = tree.topLevelItem(0);
    // 02 is missing because the tree was built for enabled categories only, and 0101 because just
    // the first level is loaded.
    EXPECT_EQ(nodes(root), (QStringList{u("01.西药|01"), u("03.器械|03")}));
    EXPECT_EQ(root->child(0)->data(0, kNodeImageRole).toInt(), 3);
    EXPECT_EQ(root->child(0)->data(0, kNodeSelectedImageRole).toInt(), 4);
    EXPECT_TRUE(root->isExpanded());
    EXPECT_EQ(tree.currentItem(), root);
    EXPECT_FALSE(TreeRebuilding(&tree));
    ASSERT_FALSE(changes.empty());
    // The flag is already down when the root is selected, so a handler that ignores changes during
    // a rebuild still gets this one and loads its list.
    EXPECT_EQ(changes.back(), std::make_pair(false, QStringLiteral("%"))) << "selecting the root may reload";

    // Nodes are added while the tree says it is being rebuilt.
    changes.clear();
    // Both counters must end up equal: an insert seen with the flag down would look to a handler
    // like an ordinary change.
    int inserts = 0, insertsWhileRebuilding = 0;
    QObject::connect(tree.model(), &QAbstractItemModel::rowsInserted, [&] {
        ++inserts;
        insertsWhileRebuilding += TreeRebuilding(&tree) ? 1 : 0;
    });
    BuildCodeTree(&tree, QStringLiteral("*"), u("药品类别"), QStringLiteral("*"), false, false, QStringLiteral("BM_YPLB"));
    EXPECT_GT(inserts, 0);
    EXPECT_EQ(insertsWhileRebuilding, inserts);
    ASSERT_FALSE(changes.empty());
    EXPECT_EQ(changes.back(), std::make_pair(false, QStringLiteral("*")));
    EXPECT_EQ(nodes(tree), QStringList{u("药品类别|*")});
    EXPECT_EQ(nodes(tree.topLevelItem(0)), (QStringList{u("01.西药|01"), u("02.中药|02"), u("03.器械|03")}));

    // The extra condition contains an "or" and needs parentheses when it is joined to the parent
    // filter. Without them the query would read "parent is * and BM<>03, or BM=0101", and 0101
    // would show up on the top level.
    BuildCodeTree(&tree, QStringLiteral("*"), u("药品类别"), QStringLiteral("*"), false, false, QStringLiteral("BM_YPLB"),
                  SqlCondition(QStringLiteral("BM<>? or BM=?"), {QStringLiteral("03"), QStringLiteral("0101")}));
    EXPECT_EQ(nodes(tree.topLevelItem(0)), (QStringList{u("01.西药|01"), u("02.中药|02")}));
}

TEST_P(PagingTest, ExpandingByClickLoadsChildrenOnce)
{
    addDrugCategory(QStringLiteral("01"), u("西药"), QStringLiteral("*"));
    addDrugCategory(QStringLiteral("0101"), u("抗生素"), QStringLiteral("01"));
    addDrugCategory(QStringLiteral("0102"), u("停用"), QStringLiteral("01"), false);
    QTreeWidget tree;
    BuildCodeTree(&tree, QStringLiteral("%"), u("药品类别"), QStringLiteral("*"), true, false, QStringLiteral("BM_YPLB"));
    QTreeWidgetItem *node = tree.topLevelItem(0)->child(0);
    // ExpandCodeTreeNode fills the current node, so the selection has to match the code that is
    // passed.
    tree.setCurrentItem(node);

    // Passing the tree as the first argument stands for a click, which loads children only if
    // there are none yet.
    ExpandCodeTreeNode(&tree, &tree, QStringLiteral("01"), true, QStringLiteral("BM_YPLB"));
    EXPECT_EQ(nodes(node), QStringList{u("0101.抗生素|0101")});
    EXPECT_TRUE(node->isExpanded());
    // Stored after the first load, so a second query would show up as a second child.
    addDrugCategory(QStringLiteral("0103"), u("新增"), QStringLiteral("01"));
    ExpandCodeTreeNode(&tree, &tree, QStringLiteral("01"), true, QStringLiteral("BM_YPLB"));
    EXPECT_EQ(node->childCount(), 1) << "a second click loads nothing";
    // A null first argument forces a fresh load. The old children are replaced, not doubled, and
    // with disabled categories allowed 0102 now appears beside the new 0103.
    ExpandCodeTreeNode(nullptr, &tree, QStringLiteral("01"), false, QStringLiteral("BM_YPLB"));
    EXPECT_EQ(nodes(node), (QStringList{u("0101.抗生素|0101"), u("0102.停用|0102"), u("0103.新增|0103")}));

    // Partner categories the same way, per kind.
    addPartnerCategory(QStringLiteral("101"), 1, QStringLiteral("*"));
    addPartnerCategory(QStringLiteral("10101"), 1, QStringLiteral("101"));
    addPartnerCategory(QStringLiteral("10102"), 1, QStringLiteral("101"), false);
    // Has the same parent but another kind, so it must stay out of the supplier tree.
    addPartnerCategory(QStringLiteral("20101"), 2, QStringLiteral("101"));
    BuildPartnerCategoryTree(&tree, u("供货商类别"), 1, 2);
    // The tree was rebuilt from another table, so the node has to be looked up again; the old
    // pointer belongs to the former tree.
    node = tree.topLevelItem(0)->child(0);
    ASSERT_EQ(TreeNodeCode(node), QStringLiteral("101"));
    tree.setCurrentItem(node);
    ExpandPartnerCategoryNode(&tree, &tree, 1, QStringLiteral("101"), 2);
    EXPECT_EQ(nodes(node), QStringList{u("10101.类10101|10101")});
    // Mode 0 would include the disabled 10102, but a click on a loaded node does not query again.
    // The call with a null first argument below does.
    ExpandPartnerCategoryNode(&tree, &tree, 1, QStringLiteral("101"), 0);
    EXPECT_EQ(node->childCount(), 1);
    ExpandPartnerCategoryNode(nullptr, &tree, 1, QStringLiteral("101"), 0);
    EXPECT_EQ(nodes(node), (QStringList{u("10101.类10101|10101"), u("10102.类10102|10102")}));
}

TEST_P(PagingTest, NodesWithChildrenShowAnExpanderThatLoadsThemAsTheTreeWasBuilt)
{
    // Checks the indicator policy instead of the child count, because a node can announce children
    // that are not loaded yet. A null node counts as showing none, so results of findNode can be
    // passed directly.
    const auto expander = [](const QTreeWidgetItem *node) {
        return node && node->childIndicatorPolicy() == QTreeWidgetItem::ShowIndicator;
    };
    addDrugCategory(QStringLiteral("01"), u("西药"), QStringLiteral("*"));
    addDrugCategory(QStringLiteral("0101"), u("抗生素"), QStringLiteral("01"));
    addDrugCategory(QStringLiteral("010101"), u("头孢"), QStringLiteral("0101"));
    addDrugCategory(QStringLiteral("02"), u("中药"), QStringLiteral("*"));
    // The only child of 02 is disabled, so whether 02 gets an expander depends on the flag the
    // tree was built with. 03 has no children in either case.
    addDrugCategory(QStringLiteral("0201"), u("停用"), QStringLiteral("02"), false);
    addDrugCategory(QStringLiteral("03"), u("器械"), QStringLiteral("*"));

    struct Case
    {
        bool enabledOnly;
        QList<bool> expanders; // of 01, 02, 03
    };
    const Case cases[] = {{true, {true, false, false}}, {false, {true, true, false}}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.enabledOnly);
        QTreeWidget tree;
        BuildCodeTree(&tree, QStringLiteral("*"), u("药品类别"), QStringLiteral("*"), c.enabledOnly, false,
                      QStringLiteral("BM_YPLB"));
        QTreeWidgetItem *root = tree.topLevelItem(0);
        ASSERT_EQ(root->childCount(), 3);
        QList<bool> shown;
        for (int i = 0; i < 3; ++i)
            shown << expander(root->child(i));
        EXPECT_EQ(shown, c.expanders);
        EXPECT_EQ(root->child(0)->childCount(), 0) << "children still come on demand";

        // The expander alone loads the children, without selecting the node.
        tree.expandItem(root->child(1));
        // Expanding applies the same rule as the build: with enabled categories only, nothing is
        // loaded below 02, otherwise its one disabled child is.
        EXPECT_EQ(nodes(root->child(1)).size(), c.enabledOnly ? 0 : 1);
        tree.expandItem(root->child(0));
        ASSERT_EQ(nodes(root->child(0)), QStringList{u("0101.抗生素|0101")});
        // A child loaded on demand announces its own children in turn: 010101 lies below it.
        EXPECT_TRUE(expander(root->child(0)->child(0)));
        // The root must stay current, since a changed selection would make a form reload its list.
        EXPECT_EQ(tree.currentItem(), root);
        // The click that follows finds them there and adds none.
        tree.setCurrentItem(root->child(0));
        ExpandCodeTreeNode(&tree, &tree, QStringLiteral("01"), c.enabledOnly, QStringLiteral("BM_YPLB"));
        EXPECT_EQ(root->child(0)->childCount(), 1);
    }

    // A refresh that finds the children gone takes the expander away.
    QTreeWidget tree;
    BuildCodeTree(&tree, QStringLiteral("*"), u("药品类别"), QStringLiteral("*"), false, false, QStringLiteral("BM_YPLB"));
    QTreeWidgetItem *chinese = findNode(&tree, QStringLiteral("02"));
    ASSERT_TRUE(expander(chinese));
    // Removes the row behind the tree's back, so the node keeps its outdated expander until the
    // forced load below.
    main().execute(QStringLiteral("delete from BM_YPLB where BM='0201'"));
    tree.setCurrentItem(chinese);
    ExpandCodeTreeNode(nullptr, &tree, QStringLiteral("02"), false, QStringLiteral("BM_YPLB"));
    EXPECT_FALSE(expander(chinese));

    // Partner categories: per kind, enabled ones only above mode 0.
    addPartnerCategory(QStringLiteral("101"), 1, QStringLiteral("*"));
    // Disabled and the only child of 101, so 101 shows an expander in mode 0 but not in mode 2.
    addPartnerCategory(QStringLiteral("10101"), 1, QStringLiteral("101"), false);
    addPartnerCategory(QStringLiteral("102"), 1, QStringLiteral("*"));
    addPartnerCategory(QStringLiteral("10201"), 1, QStringLiteral("102"));
    addPartnerCategory(QStringLiteral("103"), 1, QStringLiteral("*"));
    addPartnerCategory(QStringLiteral("20101"), 2, QStringLiteral("103"));
    for (int mode : {0, 2}) {
        SCOPED_TRACE(mode);
        BuildPartnerCategoryTree(&tree, u("供货商类别"), 1, mode);
        EXPECT_EQ(expander(findNode(&tree, QStringLiteral("101"))), mode == 0);
        EXPECT_TRUE(expander(findNode(&tree, QStringLiteral("102"))));
        EXPECT_FALSE(expander(findNode(&tree, QStringLiteral("103")))) << "another kind's category";
        // Looked up in each round, because BuildPartnerCategoryTree has just filled the tree anew.
        QTreeWidgetItem *node = findNode(&tree, QStringLiteral("102"));
        tree.expandItem(node);
        EXPECT_EQ(nodes(node), QStringList{u("10201.类10201|10201")});
    }
}

TEST_P(PagingTest, PartnerCategoryTreeOfAKind)
{
    ScriptedResponder responder; // no prompt is expected
    QTreeWidget tree;

    // A kind without categories gets its first one.
    addPartner(QStringLiteral("0001"), u("会员甲"), 3, QStringLiteral("399"));
    addPartner(QStringLiteral("0002"), u("会员乙"), 3, QStringLiteral("%"));
    addPartner(QStringLiteral("0003"), u("会员丙"), 3, QStringLiteral("301"));
    addPartner(QStringLiteral("0004"), u("供货商"), 1);           // no category, other kind
    addPartner(QStringLiteral("0005"), u("供货商"), 1, QStringLiteral("188"));
    BuildPartnerCategoryTree(&tree, u("VIP会员类别"), 3, 1);
    EXPECT_EQ(nodes(tree), (QStringList{u("VIP会员类别|%"), u("%.请归类|@@"), u("399.请归类|399"),
                                        u("新增类别|AddNewCode"), u("刷新列表|RefreshTreeView")}))
        << "partners of other kinds stay out";
    EXPECT_EQ(nodes(tree.topLevelItem(0)), QStringList{u("301.第一类|301")});
    EXPECT_EQ(tree.currentItem(), tree.topLevelItem(0));
    // The new row takes the kind's digit followed by "01" as its code and is stored as an enabled
    // top-level category.
    QSqlQuery row = main().query(QStringLiteral("select MC,LX,FL,QY_FLAG from BM_DWLB where BM=?"), {QStringLiteral("301")});
    ASSERT_TRUE(row.next());
    EXPECT_EQ(row.value(0).toString(), u("第一类"));
    EXPECT_EQ(row.value(1).toInt(), 3);
    EXPECT_EQ(row.value(2).toString(), QStringLiteral("*"));
    EXPECT_EQ(row.value(3).toString(), QStringLiteral("T"));

    BuildPartnerCategoryTree(&tree, u("供货商类别"), 1, 1);
    EXPECT_EQ(nodes(tree), (QStringList{u("供货商类别|%"), u("??.请归类|??"), u("188.请归类|188"),
                                        u("新增类别|AddNewCode"), u("刷新列表|RefreshTreeView")}));
    addPartnerCategory(QStringLiteral("102"), 1, QStringLiteral("*"), false);
    // Mode 0 builds the plain tree: the root has the code "*", the nodes for unclassified partners
    // and commands are left out, and the disabled 102 is listed.
    BuildPartnerCategoryTree(&tree, u("供货商类别"), 1, 0);
    EXPECT_EQ(nodes(tree), QStringList{u("供货商类别|*")});
    EXPECT_EQ(nodes(tree.topLevelItem(0)), (QStringList{u("101.第一类|101"), u("102.类102|102")}));

    // When the first category cannot be saved the tree starts empty, without a message.
    addPartnerCategory(QStringLiteral("401"), 4, QStringLiteral("40"));
    BuildPartnerCategoryTree(&tree, u("普通客户类别"), 4, 2);
    EXPECT_EQ(nodes(tree), QStringList{u("普通客户类别|%")});
    EXPECT_EQ(tree.topLevelItem(0)->childCount(), 0);
    // The existing row must be neither doubled nor overwritten: there is still one category of the
    // kind, with its old parent.
    EXPECT_EQ(main().scalar(QStringLiteral("select count(*) from BM_DWLB where LX=?"), {4}).toInt(), 1);
    EXPECT_EQ(main().scalar(QStringLiteral("select FL from BM_DWLB where BM=?"), {QStringLiteral("401")}).toString(),
              QStringLiteral("40"));
}

TEST_P(PagingTest, NextCodeCases)
{
    using Rows = std::vector<QVariantMap>;
    const auto category = [](const char *code, const char *parent) {
        return QVariantMap{{"BM", code}, {"MC", code}, {"FL", parent}};
    };
    // The highest code within the filter is raised by one and keeps its width: 0109 gives 0110.
    // Under a parent only the part behind the prefix counts, so 0199 below 01 gives 01100, not
    // 0200, which would leave the parent. Without any row the result is parent plus pattern, "01"
    // and "01" giving 0101. A code that is not numeric, or not longer than its parent, gives an
    // empty result.
    const struct
    {
        const char *table;
        Rows rows;
        // "kind" names the column compared with "parent", in any letter case; when it is empty no
        // filter applies. For lb and bmbm rows of subcategories count too: a partner in 0101
        // belongs to 01. If the computed code exists outside the filter the result is empty
        // instead of the next free number. "last" is compared as a number, so 100 beats a stored
        // 09.
        const char *last, *parent, *pattern, *kind, *expected;
    } cases[] = {
        {"BM_YPLB", {category("01", "*"), category("0101", "01"), category("0102", "01"), category("0103", "01"),
                     category("0104", "01"), category("0105", "01"), category("0106", "01"), category("0107", "01"),
                     category("0108", "01"), category("0109", "01")},
         "", "01", "01", "fl", "0110"},
        {"BM_YPLB", {category("01", "*")}, "", "01", "01", "fl", "0101"},
        {"BM_YPLB", {category("01", "*"), category("02", "*"), category("03", "*"), category("0301", "03")},
         "", "*", "01", "FL", "04"},
        {"BM_YPLB", {category("0099", "*")}, "", "*", "01", "fl", "0100"},
        {"BM_YPLB", {category("99", "*")}, "", "*", "01", "fl", "100"},
        {"BM_YPLB", {category("0199", "01")}, "", "01", "01", "fl", "01100"},
        {"BM_YPLB", {category("0A", "*")}, "", "*", "01", "fl", ""},
        {"BM_YPLB", {category("01", "01")}, "", "01", "01", "fl", ""},
        // The caller's last code stands for unsaved rows when it is above the stored maximum.
        {"BM_YPLB", {category("0101", "01")}, "0105", "01", "01", "fl", "0106"},
        {"BM_YPLB", {category("0107", "01")}, "0105", "01", "01", "fl", "0108"},
        {"BM_YPLB", {}, "0103", "01", "01", "fl", "0104"},
        {"BM_YPLB", {category("09", "*")}, "100", "*", "01", "fl", "101"},
        // Taken by a row outside the filter.
        {"BM_WLDW", {{{"BM", "0105"}, {"LB", "01"}}, {{"BM", "0106"}, {"LB", "02"}}}, "", "01", "0001", "lb", ""},
        {"BM_WLDW", {{{"BM", "0003"}, {"LB", "0101"}}, {{"BM", "0009"}, {"LB", "02"}}}, "", "01", "0001", "lb", "0004"},
        {"BM_WLDW", {{{"BM", "0007"}, {"DWLX", 2}}, {{"BM", "0100"}, {"DWLX", 1}}}, "", "2", "0001", "dwlx", "0008"},
        {"BM_DWLB", {{{"BM", "301"}, {"LX", 3}}, {{"BM", "302"}, {"LX", 3}}, {{"BM", "401"}, {"LX", 4}}},
         "", "3", "01", "lx", "303"},
        {"BM_DWLB", {{{"BM", "401"}, {"LX", 4}}}, "", "3", "01", "lx", "301"},
        {"BM_DWLB", {}, "", "x", "01", "lx", ""},
        {"BM_CK", {{{"BM", "01"}, {"BMBM", "01"}}, {{"BM", "02"}, {"BMBM", "0101"}}, {{"BM", "05"}, {"BMBM", "02"}}},
         "", "01", "01", "bmbm", "03"},
        {"BM_HYJB", {}, "", "*", "1", "", "1"},
        {"BM_HYJB", {{{"BM", "1"}}, {{"BM", "2"}}}, "", "*", "1", "", "3"},
    };
    for (const auto &c : cases) {
        const QString table = u(c.table);
        // Rows of the case before would raise the maximum or occupy the expected code, so each
        // case starts from an empty table.
        main().execute(QStringLiteral("delete from ") + table);
        for (const QVariantMap &row : c.rows)
            insert(table, row);
        EXPECT_EQ(NextCode(u(c.last), u(c.parent), u(c.pattern), table, u(c.kind)), u(c.expected))
            << c.table << " " << c.kind << " parent " << c.parent << " last " << c.last;
    }

    // This overload takes the last code from its first argument and writes the new one back to it.
    // No partner of category 01 is stored at this point, so 0004 alone decides the result.
    QString code = QStringLiteral("0004");
    NextCode(code, QStringLiteral("01"), QStringLiteral("0001"), QStringLiteral("BM_WLDW"), QStringLiteral("lb"));
    EXPECT_EQ(code, QStringLiteral("0005"));
    // An unknown filter column is an error in the call and throws, unlike unusable data, which
    // gives an empty code.
    EXPECT_THROW(NextCode(QString(), QStringLiteral("01"), QStringLiteral("01"), QStringLiteral("BM_YPLB"),
                          QStringLiteral("xx")),
                 db::DbError);
}

TEST_P(PagingTest, CheckCodeInUseWalksTheCatalogue)
{
    // One receipt refers to partner 0001 and one stock row to drug 0009; the checks below look for
    // exactly these codes.
    insert(QStringLiteral("RKD_ZB"), {{"ID", "R0001"}, {"DWBM", "0001"}});
    insert(QStringLiteral("KC_KCDTB"), {{"BMBM", "01"}, {"CKBM", "01"}, {"YPBM", "0009"}, {"SCPH", "A1"}});
    ScriptedResponder responder;

    // A hit returns true and names the table by its caption in a warning. A code that is not found
    // returns false without a message, so the caller need not report anything itself.
    responder.expectMessage(u("该[往来单位]在[采购入库单主表]中已使用，不能删除！"), Answer::Ok)
        .withCaption(u("提示："))
        .withIcon(ui::Icon::Warning);
    EXPECT_TRUE(CheckCodeInUse(QStringLiteral("DWBM"), QStringLiteral("0001"), u("往来单位")));
    EXPECT_FALSE(CheckCodeInUse(QStringLiteral("DWBM"), QStringLiteral("0002"), u("往来单位")));

    responder.expectMessage(u("该[药品]在[库存动态表]中已使用，不能删除！"), Answer::Ok);
    // The column is given in lower case and still found. The next check looks for the same value
    // under another column and must not report the drug.
    EXPECT_TRUE(CheckCodeInUse(QStringLiteral("ypbm"), QStringLiteral("0009"), u("药品")));
    EXPECT_FALSE(CheckCodeInUse(QStringLiteral("JBBM"), QStringLiteral("0009"), u("疾病")));
    // The column name becomes part of the statement, so an expression in its place has to be
    // refused instead of run.
    EXPECT_THROW(CheckCodeInUse(QStringLiteral("YPBM=YPBM or 1"), QStringLiteral("0009"), u("药品")), db::DbError);

    // A skipped table is not looked at, whatever the case of its name; the others still are.
    insert(QStringLiteral("YP_FB"), {{"YPBM", "0010"}});
    // Drug 0009 is now in two tables. With YP_FB skipped, the check has to go on and report the
    // stock table, while 0010 is in YP_FB alone and counts as unused.
    insert(QStringLiteral("YP_FB"), {{"YPBM", "0009"}});
    responder.expectMessage(u("该[药品]在[药品附加资料]中已使用，不能删除！"), Answer::Ok);
    EXPECT_TRUE(CheckCodeInUse(QStringLiteral("YPBM"), QStringLiteral("0010"), u("药品")));
    EXPECT_FALSE(CheckCodeInUse(QStringLiteral("YPBM"), QStringLiteral("0010"), u("药品"), {QStringLiteral("yp_fb")}));
    responder.expectMessage(u("该[药品]在[库存动态表]中已使用，不能删除！"), Answer::Ok);
    EXPECT_TRUE(CheckCodeInUse(QStringLiteral("YPBM"), QStringLiteral("0009"), u("药品"), {QStringLiteral("YP_FB")}));
}

TEST_P(PagingTest, ListPageSizeUnderForcedPaging)
{
    // Without forced paging the stored size is used as it is, and a missing key means 0, paging
    // off. With it, the setting is the upper limit: 50 becomes 30 and 10 stays 10, while a missing
    // or zero size becomes 30, so paging cannot be turned off.
    const struct
    {
        int stored; // -1: no key
        bool force;
        int setting, expected;
    } cases[] = {
        {-1, false, 30, 0}, {50, false, 30, 50}, {-1, true, 30, 30},
        {0, true, 30, 30},  {50, true, 30, 30},  {10, true, 30, 10},
    };
    const QString form = QStringLiteral("TFormZL_YP");
    for (const auto &c : cases) {
        // Removes the size stored by the case before; otherwise the cases without a key would read
        // that one.
        FormDM->DefaultIni->EraseSection(form);
        if (c.stored >= 0)
            WriteListPageSize(form, c.stored);
        Settings().ForcePaging = c.force;
        EXPECT_EQ(ReadListPageSize(form, c.setting), c.expected) << c.stored << " " << c.force;
    }
    // The last case stored 10, and the setting of 30 must not have been written over it. A result
    // of -1 would mean that the size is kept under another key.
    EXPECT_EQ(FormDM->DefaultIni->ReadInteger(form, QStringLiteral("PageSize"), -1), 10);
}

// Runs the PagingTest cases once per database engine. Parameterized tests do not run at all
// without such an instantiation.
LUMORA_INSTANTIATE_ENGINES(PagingTest);

} // namespace
} // namespace lumora::core
