#pragma once

#include "core/session/texts.h"
#include "platform/db/dataset.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QWidget>

#include <functional>
#include <memory>

namespace lumora::db {
class Connection;
}

namespace lumora::core {

// The editing of a coded list held in a cached-updates dataset, shared by the master-data lists
// and the pickers that edit their table: the save with its row checks and one transaction, the
// save offer before a reload, the exit question, the new-row rule (tree refusals, NextCode,
// parent column, QY_FLAG), the refusal of a typed code that exists, pinyin initials from the
// name and the delete check. It shows messages through ShowMsgBox and owns no widget.
//
// The editor installs these handlers of its dataset (set them before constructing it to have
// them chained, or use the hooks below): BeforeInsert, OnNewRecord, BeforeDelete and AfterOpen;
// when the dataset opens, OnSetText of the code column and OnChange of the pinyin sources.
// Handlers already installed there are kept and run after the editor's own. The dataset must
// not be destroyed before the editor's owner stops using it; the editor may go first.

// The tree node a list hangs its new rows on.
struct ListNode
{
    QString code;        // the node's code: "%" or "*" at a root
    QString caption;     // the node's text, named in the refusals
    bool isRoot = false;
    bool hasChildren = false;
    // Not a category a row can belong to: "??", "@@", the command nodes.
    bool isPseudo = false;
};

// One check of a row for the save: the message for the dataset's current row, empty when the
// row passes it.
using RowRule = std::function<QString(db::Dataset &)>;

// The row messages of the lists: the long form "当前行的[…]还没有填呢！" and the short form
// "当前行[…]还没有填呢！" that the category windows and several editors use.
inline const QString kRowNotFilled = QStringLiteral("当前行的[%1]还没有填呢！");
inline const QString kRowNotFilledShort = QStringLiteral("当前行[%1]还没有填呢！");

// One "like" test of a filter over loaded rows: a prefix test (text + "%") or a test anywhere
// ("%" + text + "%"). The typed text keeps "%" and "_" as wildcards (SqlLikeMatch).
struct RowFilterTest
{
    QString column;
    bool prefix = false;
};

// Filters the dataset's loaded rows to those passing any of the tests for the text; an empty
// text removes the filter. Columns the dataset does not have are skipped.
void FilterLoadedRows(db::Dataset &dataset, const QList<RowFilterTest> &tests, const QString &text);

// Makes `list` a memory dataset of one text column holding the items, in their order, for a
// grid column's pick list keyed and shown by that column.
void FillPickList(db::Dataset &list, const QStringList &items, const QString &column = QStringLiteral("MC"));

class ListEditor
{
public:
    explicit ListEditor(db::Dataset &dataset, QWidget *window = nullptr);
    ~ListEditor();
    ListEditor(const ListEditor &) = delete;
    ListEditor &operator=(const ListEditor &) = delete;

    db::Dataset &dataset() const { return m_dataset; }
    // Owner of the messages.
    QWidget *window() const { return m_window; }
    void setWindow(QWidget *window) { m_window = window; }
    // The widget (the grid) whose painting stops while the save walks the rows.
    void setView(QWidget *view) { m_view = view; }

    // ---- Codes ---------------------------------------------------------------------------------
    // The table of the code column: CodeExists, NextCode.
    QString Table;
    QString CodeColumn = QStringLiteral("BM");
    // New codes: NextCode(last code, parent, CodePattern, Table, CodeFilterKind). An empty
    // pattern gives no code.
    QString CodePattern;
    QString CodeFilterKind;
    // The parent passed to NextCode; unset: the current node's code (none without a tree).
    std::function<QString()> CodeParent;
    // Replaces that NextCode call: the new row's code from the remembered last code (the later of
    // the list's last row and the code handed out last); empty leaves the code to the user.
    std::function<QString(const QString &lastCode)> MakeCode;
    // A typed code that the table holds already is refused (CodeExists) and the old one kept.
    // A typed code holding a control character is always refused ("编码中不能有控制字符！").
    bool RefuseExistingCode = true;

    // ---- New rows ------------------------------------------------------------------------------
    // The selected node; unset for a list without a tree.
    std::function<ListNode()> CurrentNode;
    // Refuse an insert at the root, at a pseudo node or at a node with children.
    bool RequireLeafNode = false;
    // The column that takes the node's code ("LB", "FL", "DQ" …); empty for none.
    QString ParentColumn;
    // Extra refusal of an insert after its own message; true refuses.
    std::function<bool()> RefuseInsert;
    // The editor's own defaults, after the code, the parent column and QY_FLAG := "T".
    std::function<void(db::Dataset &)> NewRowDefaults;
    // While importing (ImportScope) new rows get only these values: no checks, no code.
    std::function<void(db::Dataset &)> ImportRowDefaults;

    // ---- Pinyin initials -----------------------------------------------------------------------
    // Every change of a source column sets the initials column to GetPinyinInitials of the
    // sources joined; empty InitialsColumn: none.
    QString InitialsColumn;
    QStringList InitialsSources{QStringLiteral("MC")};

    // ---- Delete --------------------------------------------------------------------------------
    // True refuses the delete of the current row (after its own message).
    std::function<bool(db::Dataset &)> RefuseDelete;

    // ---- Save ----------------------------------------------------------------------------------
    // True refuses the whole save (a rights check with its message).
    std::function<bool()> RefuseSave;
    // Runs on every row that passed its checks (CC, paths); may change the row.
    std::function<void(db::Dataset &)> CompleteRow;
    // Checks and writes inside the save's transaction before the batch: one that throws fails
    // the save and nothing is written (checks against rows another connection may change).
    std::function<void(db::Connection &)> WriteFirst;
    // Further writes inside the save's transaction, after the batch.
    std::function<void(db::Connection &)> WriteExtra;
    // After a successful commit, before "保存成功！" (tree nodes rebuilt).
    std::function<void()> AfterSave;
    // Shown with "原因：" and the error when the save fails.
    QString SaveFailedText = kSaveFailed;
    // The filter was turned off so that a failing row hidden by it could become current.
    std::function<void()> FilterDropped;

    // ---- Reload and exit -----------------------------------------------------------------------
    // Whether a reload offers pending changes for saving; false drops them without asking.
    std::function<bool()> OfferSaveOnReload;
    QString ExitQuestion = QStringLiteral("数据还没有保存，您确信要退出吗？");

    // Puts the field handlers on an open dataset; needed only when CodeColumn, InitialsColumn
    // or InitialsSources change while it is open.
    void installFieldHandlers();

    // Row checks, in order; a row reports the message of the last rule it fails.
    void addRule(RowRule rule);
    // A rule: the column must hold more than blanks, else format with the caption.
    void addRequired(const QString &column, const QString &caption, const QString &format = kRowNotFilled);
    // The rules a tree of its own table applies below a parent (categories, regions …), in this
    // order: below a real parent a code that does not begin with it, then an empty code, then
    // the code "*". parent() is the selected node's code ("*" at the root).
    void addTreeCodeRules(std::function<QString()> parent);

    // Unsaved changes (a row being edited is posted first).
    bool hasPendingChanges();
    // Checks every row from the first; the first failing row becomes current and its message
    // is shown. True when every row passes.
    bool checkRows();
    // "保存[&S]": posts the row being edited, checks the rows, writes every pending change in
    // one transaction on the dataset's connection and reports "保存成功！"; on failure the
    // transaction is rolled back, the pending changes stay and the failure text is shown with
    // the reason. True when saved. A quiet save (a picker saving the row being typed before it
    // chooses) leaves out "保存成功！".
    bool save(bool reportSuccess = true);
    // Before a reload: pending changes are offered for saving ("数据没有保存，现在保存吗？",
    // Yes default); No drops them. False when a save was chosen and failed: keep the list.
    bool offerSave();
    // Before the window closes: with pending changes asks ExitQuestion (No default). True
    // when the window may close; the changes are then dropped.
    bool confirmClose();
    // "简拼[&J]": RegeneratePinyinInitials over the listed rows (first source column).
    bool regeneratePinyin();

    // The node refusals of a new row as the rule says; true (after the message) refuses.
    bool refuseNode(const ListNode &node) const;

    // The code handed out last since the list was opened.
    QString lastIssuedCode() const { return m_lastIssued; }

    bool importing() const { return m_importing > 0; }
    // New rows appended while it lives are imported rows.
    class ImportScope
    {
    public:
        explicit ImportScope(ListEditor &editor) : m_editor(editor) { ++m_editor.m_importing; }
        ~ImportScope() { --m_editor.m_importing; }
        ImportScope(const ImportScope &) = delete;
        ImportScope &operator=(const ImportScope &) = delete;

    private:
        ListEditor &m_editor;
    };

private:
    void install();
    void beforeInsert();
    void newRecord();
    QString rowMessage();
    void rememberCurrent();
    void restoreCurrent();
    QString laterCode(const QString &a, const QString &b) const;

    db::Dataset &m_dataset;
    // Null once the dataset is gone, so the destructor leaves it alone.
    QPointer<db::Dataset> m_datasetGuard;
    // Cleared by the destructor; the field handlers hold it.
    std::shared_ptr<ListEditor *> m_self;
    QPointer<QWidget> m_window;
    QPointer<QWidget> m_view;
    QList<RowRule> m_rules;
    QString m_lastIssued;
    QString m_rememberedCode;
    int m_importing = 0;
    QVariant m_currentKey;
    int m_currentRecNo = 0;

    db::Dataset::Event m_prevBeforeInsert, m_prevNewRecord, m_prevBeforeDelete, m_prevAfterOpen;
};

} // namespace lumora::core
