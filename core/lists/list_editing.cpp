/*
 * Hooks a dataset's insert, delete, open and field-edit events, and runs the row checks, the save
 * and the closing questions for the window that edits it. The editor's own step runs first on each
 * hooked event and then calls the handler that was there before; an abort stops both. An insert
 * passes through two events: the first notes the last code in use, the second derives the next
 * code from it and fills the new row. A save posts and checks the rows, writes them in one
 * transaction and marks them as saved only after the commit. Field handlers reach the editor
 * through a shared token, so they may outlive it.
 */
#include "core/lists/list_editing.h"

#include "core/session/document_data.h"
#include "core/text/codes.h"
#include "core/forms/form_frame.h"
#include "core/lists/lookups.h"
#include "core/session/messages.h"
#include "core/lists/paging.h"
#include "platform/db/connection.h"

#include <algorithm>
#include <memory>

namespace lumora::core {

namespace {

const QString kHintCaption = QStringLiteral("提示：");
const QString kQuestionCaption = QStringLiteral("提示");

// The handlers the editor puts on its fields. They hold the editor through a token that the
// editor clears when it goes, so a dataset that outlives it falls back to the handlers it had.
using Token = std::shared_ptr<ListEditor *>;

// Runs when text is entered in the code field: refuses control characters, then codes already in
// the table, and passes what is left to the earlier handler. Both refusals throw Abort, so the
// field keeps its value.
struct CodeTextHandler
{
    // Copies of the handler share one cell holding the editor pointer, so clearing that cell once
    // reaches all of them.
    Token self;
    std::function<void(db::Field &, const QString &)> previous;

    void operator()(db::Field &field, const QString &text) const
    {
        ListEditor *editor = *self;
        // A NUL or line break in a code cannot be looked up on PostgreSQL, nor typed again.
        if (editor && std::any_of(text.cbegin(), text.cend(), [](QChar c) { return c.category() == QChar::Other_Control; })) {
            ShowMsgBox(editor->window(), QStringLiteral("编码中不能有控制字符！"), kHintCaption, MB_OK | MB_ICONWARNING);
            throw db::Abort();
        }
        // Text equal to the field's present value is not looked up, otherwise retyping a saved
        // row's own code would be refused as a duplicate. An import skips the lookup too, and the
        // table is asked last, after the cheap tests.
        if (editor && editor->RefuseExistingCode && !editor->importing() && !editor->Table.isEmpty()
            && !text.isEmpty() && text != field.AsString()
            && CodeExists(editor->window(), editor->Table, text))
            throw db::Abort();
        if (previous)
            previous(field, text);
        else
            field.SetAsString(text);
    }
};

// Rebuilds the initials when a source column changes. The column names are read from the editor at
// the time of the change, not copied at installation.
struct InitialsHandler
{
    Token self;
    std::function<void(db::Field &)> previous;

    void operator()(db::Field &field) const
    {
        if (ListEditor *editor = *self; editor && !editor->InitialsColumn.isEmpty()) {
            db::Dataset &ds = field.DataSet();
            if (db::Field *initials = ds.FindField(editor->InitialsColumn)) {
                QString source;
                // The sources are joined in list order before conversion, so the initials cover
                // all of them; a column the dataset lacks adds nothing.
                for (const QString &column : editor->InitialsSources)
                    if (const db::Field *f = ds.FindField(column))
                        source += f->AsString();
                const QString value = FitColumnWidth(GetPinyinInitials(source), editor->Table, *initials);
                // Equal initials are not assigned again, which spares the field a needless change.
                if (initials->AsString() != value)
                    initials->SetAsString(value);
            }
        }
        if (previous)
            previous(field);
    }
};

// No painting while the rows are walked, also when a check throws.
class PaintPause
{
public:
    // Keeps the earlier painting state instead of assuming it was on, so a pause inside another
    // one does not switch painting back on early. A null view is allowed and makes the pause do
    // nothing.
    explicit PaintPause(QWidget *view) : m_view(view)
    {
        if (m_view) {
            m_wasEnabled = m_view->updatesEnabled();
            m_view->setUpdatesEnabled(false);
        }
    }
    ~PaintPause()
    {
        if (m_view)
            m_view->setUpdatesEnabled(m_wasEnabled);
    }
    PaintPause(const PaintPause &) = delete;
    PaintPause &operator=(const PaintPause &) = delete;

private:
    // Becomes null if the widget is destroyed during the pause, so the destructor does not touch a
    // dead view.
    QPointer<QWidget> m_view;
    bool m_wasEnabled = true;
};

} // namespace

// Shows the rows where at least one test matches. With the text "AB" a prefix test uses the
// pattern "AB%" and any other test "%AB%". Columns the dataset lacks are skipped, so when none of
// them exists no row is shown.
void FilterLoadedRows(db::Dataset &dataset, const QList<RowFilterTest> &tests, const QString &text)
{
    if (text.isEmpty()) {
        dataset.SetFiltered(false);
        return;
    }
    // Tests and text are captured by value because the filter is still used after this function
    // has returned.
    dataset.SetFilter([tests, text](db::Dataset &rows) {
        for (const RowFilterTest &test : tests) {
            const db::Field *field = rows.FindField(test.column);
            if (!field)
                continue;
            const QString pattern = test.prefix ? text + QLatin1Char('%') : QLatin1Char('%') + text + QLatin1Char('%');
            if (SqlLikeMatch(field->AsString(), pattern))
                return true;
        }
        return false;
    });
    dataset.SetFiltered(true);
}

void FillPickList(db::Dataset &list, const QStringList &items, const QString &column)
{
    // The list can be refilled: the column is added only the first time, and the cursor ends on
    // the first item.
    list.Close();
    if (!list.FindField(column))
        list.AddField(column, db::FieldType::String, 50);
    list.CreateDataSet();
    for (const QString &item : items) {
        list.Append();
        list.FieldByName(column).SetAsString(item);
        list.Post();
    }
    list.First();
}

ListEditor::ListEditor(db::Dataset &dataset, QWidget *window) : m_dataset(dataset), m_window(window)
{
    // The token has to exist before install(), which may hand copies of it to field handlers at
    // once.
    m_self = std::make_shared<ListEditor *>(this);
    install();
}

ListEditor::~ListEditor()
{
    *m_self = nullptr;
    // Puts back the events found at installation, which also drops anything hooked on afterwards.
    // Two editors on one dataset therefore have to go in reverse order of creation. Field handlers
    // stay in place and merely pass through to the earlier ones.
    if (m_datasetGuard) {
        m_dataset.BeforeInsert = m_prevBeforeInsert;
        m_dataset.OnNewRecord = m_prevNewRecord;
        m_dataset.BeforeDelete = m_prevBeforeDelete;
        m_dataset.AfterOpen = m_prevAfterOpen;
    }
}

void ListEditor::install()
{
    m_datasetGuard = &m_dataset;
    m_prevBeforeInsert = m_dataset.BeforeInsert;
    m_prevNewRecord = m_dataset.OnNewRecord;
    m_prevBeforeDelete = m_dataset.BeforeDelete;
    m_prevAfterOpen = m_dataset.AfterOpen;

    m_dataset.BeforeInsert = [this](db::Dataset &ds) {
        beforeInsert();
        if (m_prevBeforeInsert)
            m_prevBeforeInsert(ds);
    };
    m_dataset.OnNewRecord = [this](db::Dataset &ds) {
        newRecord();
        if (m_prevNewRecord)
            m_prevNewRecord(ds);
    };
    m_dataset.BeforeDelete = [this](db::Dataset &ds) {
        if (RefuseDelete && RefuseDelete(ds))
            throw db::Abort();
        if (m_prevBeforeDelete)
            m_prevBeforeDelete(ds);
    };
    // Opening starts a new set of rows, so the last issued code is forgotten and the fields are
    // given their handlers again where these are missing.
    m_dataset.AfterOpen = [this](db::Dataset &ds) {
        m_lastIssued.clear();
        installFieldHandlers();
        if (m_prevAfterOpen)
            m_prevAfterOpen(ds);
    };
    // A dataset that is already open raises no AfterOpen now, so its fields are hooked here, using
    // the column names as they stand at this moment.
    if (m_dataset.Active())
        installFieldHandlers();
}

void ListEditor::installFieldHandlers()
{
    if (db::Field *code = m_dataset.FindField(CodeColumn)) {
        // A handler with this editor's token is left alone; wrapping it again on each open would
        // repeat its checks. One from another editor counts as foreign and is wrapped, so both
        // run.
        const auto *mine = code->OnSetText.target<CodeTextHandler>();
        if (!mine || mine->self != m_self)
            code->OnSetText = CodeTextHandler{m_self, code->OnSetText};
    }
    if (InitialsColumn.isEmpty())
        return;
    for (const QString &column : InitialsSources) {
        db::Field *source = m_dataset.FindField(column);
        if (!source)
            continue;
        const auto *mine = source->OnChange.target<InitialsHandler>();
        if (!mine || mine->self != m_self)
            source->OnChange = InitialsHandler{m_self, source->OnChange};
    }
}

void ListEditor::addRule(RowRule rule)
{
    // Empty rules are dropped here because rowMessage() calls each rule without testing it, and
    // calling an empty std::function throws.
    if (rule)
        m_rules << std::move(rule);
}

void ListEditor::addRequired(const QString &column, const QString &caption, const QString &format)
{
    // The message is built once, when the rule is added. A value of spaces alone counts as empty.
    addRule([column, message = format.arg(caption)](db::Dataset &ds) {
        return ds.FieldByName(column).AsString().trimmed().isEmpty() ? message : QString();
    });
}

// The order of these rules matters, since rowMessage() keeps the last failure: a blank code also
// fails the prefix rule, but the user reads that it is not filled in.
void ListEditor::addTreeCodeRules(std::function<QString()> parent)
{
    addRule([this, parent](db::Dataset &ds) {
        const QString p = parent ? parent() : QString();
        const QString code = ds.FieldByName(CodeColumn).AsString();
        // With parent "0102" the code "010203" passes, while "010305" fails because its first 4
        // characters are "0103". No parent, or the top-level mark, sets no prefix.
        if (p.isEmpty() || p == kNodeTopLevel || code.left(p.size()) == p)
            return QString();
        return QStringLiteral("当前行[编码]的前%1位必须是[%2]！").arg(p.size()).arg(p);
    });
    addRule([this](db::Dataset &ds) {
        return ds.FieldByName(CodeColumn).AsString().trimmed().isEmpty() ? kRowNotFilledShort.arg(QStringLiteral("编码"))
                                                                         : QString();
    });
    addRule([this](db::Dataset &ds) {
        return ds.FieldByName(CodeColumn).AsString() == kNodeTopLevel ? QStringLiteral("当前行[编码]不能为[*]！")
                                                                      : QString();
    });
}

// Runs all the rules and returns the message of the last one that fails, or an empty string when
// the row is good. Rules added later therefore take precedence.
QString ListEditor::rowMessage()
{
    QString message;
    for (const RowRule &rule : m_rules) {
        const QString m = rule(m_dataset);
        if (!m.isEmpty())
            message = m;
    }
    return message;
}

bool ListEditor::hasPendingChanges()
{
    return HasPendingChanges(m_dataset);
}

void ListEditor::rememberCurrent()
{
    // The row number is only the fallback for restoreCurrent(); the code finds the row even when
    // its position has changed.
    m_currentRecNo = m_dataset.RecNo();
    const db::Field *code = m_dataset.FindField(CodeColumn);
    m_currentKey = code && !m_dataset.IsEmpty() ? code->Value() : QVariant();
}

void ListEditor::restoreCurrent()
{
    // With no rows the upper bound below would be 0, under the lower bound of 1, which qBound does
    // not allow.
    if (m_dataset.IsEmpty())
        return;
    if (m_currentKey.isValid() && m_dataset.FindField(CodeColumn)
        && m_dataset.Locate(CodeColumn, {m_currentKey}))
        return;
    // Reached when there is no usable code. A remembered row 12 in a list of 8 becomes row 8.
    m_dataset.SetRecNo(qBound(1, m_currentRecNo, m_dataset.RecordCount()));
}

// Walks all loaded rows, applying the rules and then CompleteRow. Success restores the filter and
// the current row; a failing rule leaves the cursor on its row and shows the message.
bool ListEditor::checkRows()
{
    db::Dataset &ds = m_dataset;
    if (!ds.Active())
        return true;
    // The row being edited is posted first, so that its new values are checked along with the
    // others.
    if (!ds.Post())
        return false;
    rememberCurrent();
    const bool filtered = ds.Filtered();
    QString message;
    {
        // The pause ends with this block, before the message box opens, so the view can paint the
        // failing row behind it.
        PaintPause pause(m_view);
        // Rows hidden by a filter of the loaded rows are saved too, so they are checked too.
        if (filtered)
            ds.SetFiltered(false);
        for (int recNo = 1; recNo <= ds.RecordCount(); ++recNo) {
            ds.SetRecNo(recNo);
            if (ds.RecNo() != recNo)
                return false; // leaving the row before was refused
            message = rowMessage();
            if (!message.isEmpty())
                break;
            if (CompleteRow) {
                // Called only for a row that passed the rules. It may change the row, hence the
                // second post.
                CompleteRow(ds);
                if (!ds.Post())
                    return false;
            }
        }
        if (message.isEmpty()) {
            // The filter returns before the cursor does, so the remembered row is looked up among
            // the rows the user will see.
            if (filtered)
                ds.SetFiltered(true);
            restoreCurrent();
        }
    }
    if (message.isEmpty())
        return true;
    // The failing row stays current; when the filter had to go for that, the form is told.
    if (filtered && FilterDropped)
        FilterDropped();
    ShowMsgBox(m_window, message, kHintCaption, MB_OK | MB_ICONWARNING);
    return false;
}

// Returns true only when the rows are committed. A refusal, a closed dataset, a failed check or a
// failed write returns false.
bool ListEditor::save(bool reportSuccess)
{
    db::Dataset &ds = m_dataset;
    if (RefuseSave && RefuseSave())
        return false;
    if (!ds.Active())
        return false;
    if (!checkRows())
        return false;

    QString failure;
    bool failed = false;
    db::Connection *conn = ds.GetConnection();
    try {
        if (!conn)
            throw db::DbError(QStringLiteral("数据库未连接"));
        // WriteFirst, the row updates and WriteExtra share this transaction; an exception from any
        // of them skips the commit. The transaction object is gone before a message is shown, so
        // none is held open while a box waits.
        db::Transaction tx(*conn);
        if (WriteFirst)
            WriteFirst(*conn);
        if (!ds.ApplyUpdates(false))
            throw db::DbError(QStringLiteral("当前行不能保存"));
        if (WriteExtra)
            WriteExtra(*conn);
        tx.commit();
    } catch (const std::exception &e) {
        failed = true;
        failure = QString::fromUtf8(e.what());
    }
    FlushDeferredMessages();
    if (failed) {
        ShowMsgBoxWithReason(m_window, SaveFailedText, failure, kHintCaption, MB_OK | MB_ICONWARNING);
        return false;
    }
    // A failed save returns before this point, so the changes are not marked as saved and can be
    // tried again.
    ds.CommitUpdates();
    if (AfterSave)
        AfterSave();
    if (reportSuccess)
        ShowMsgBox(m_window, QStringLiteral("保存成功！"), kHintCaption, MB_OK | MB_ICONINFORMATION);
    return true;
}

// Returns true when the caller may go on. Answering no discards the changes, and so does an
// OfferSaveOnReload that returns false, without a question; a failed save returns false.
bool ListEditor::offerSave()
{
    if (!hasPendingChanges())
        return true;
    if ((!OfferSaveOnReload || OfferSaveOnReload())
        && ShowMsgBox(m_window, QStringLiteral("数据没有保存，现在保存吗？"), kQuestionCaption,
                      MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON1)
               == IDYES)
        return save();
    // The open edit of the current row is dropped first, then the changes already posted.
    m_dataset.Cancel();
    m_dataset.CancelUpdates();
    return true;
}

bool ListEditor::confirmClose()
{
    bool pending = true;
    try {
        pending = hasPendingChanges();
    } catch (const std::exception &) {
        // A row that cannot even be posted is a pending change as well.
    }
    if (!pending)
        return true;
    // Yes here means leaving without saving, unlike in offerSave(), so the default button is No.
    if (ShowMsgBox(m_window, ExitQuestion, kQuestionCaption, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) != IDYES)
        return false;
    if (m_dataset.Active()) {
        m_dataset.Cancel();
        m_dataset.CancelUpdates();
    }
    return true;
}

bool ListEditor::regeneratePinyin()
{
    if (InitialsColumn.isEmpty() || InitialsSources.isEmpty() || !m_dataset.Active())
        return false;
    return RegeneratePinyinInitials(InitialsSources.first(), InitialsColumn, m_dataset, m_window);
}

// Returns true after telling the user that the node cannot take rows. Root and pseudo nodes are
// tested first; of the others, only those without children are accepted.
bool ListEditor::refuseNode(const ListNode &node) const
{
    QString message;
    if (node.isRoot || node.isPseudo)
        message = QStringLiteral("请先在左侧窗口中选择具体的[%1]！").arg(node.caption);
    else if (node.hasChildren)
        message = QStringLiteral("请先在左侧窗口中选择[%1]的最下一级类别！").arg(node.caption);
    if (message.isEmpty())
        return false;
    ShowMsgBox(m_window, message, kHintCaption, MB_OK | MB_ICONWARNING);
    return true;
}

QString ListEditor::laterCode(const QString &a, const QString &b) const
{
    // The order NextCode uses: longer, or later in byte order.
    if (a.isEmpty())
        return b;
    if (b.isEmpty())
        return a;
    // Length decides first, so "100" is later than "99", although plain text order would say the
    // opposite. At equal length "0110" is later than "0109".
    if (a.size() != b.size())
        return a.size() > b.size() ? a : b;
    return a.toUtf8() >= b.toUtf8() ? a : b;
}

// Runs while the new row does not exist yet, so the last row is still an existing one whose code
// can be noted. Imported rows skip these checks.
void ListEditor::beforeInsert()
{
    if (importing())
        return;
    if (RequireLeafNode && CurrentNode && refuseNode(CurrentNode()))
        throw db::Abort();
    if (RefuseInsert && RefuseInsert())
        throw db::Abort();
    m_rememberedCode.clear();
    // Reads the last row by its zero-based index without moving the cursor.
    if (const db::Field *code = m_dataset.FindField(CodeColumn); code && m_dataset.RecordCount() > 0)
        m_rememberedCode = m_dataset.ValueAt(m_dataset.RecordCount() - 1, *code).toString();
    // A code handed out to a row that is gone again is not skipped.
    if (!m_lastIssued.isEmpty() && !m_dataset.Lookup(CodeColumn, {m_lastIssued}, CodeColumn).isValid())
        m_lastIssued.clear();
}

void ListEditor::newRecord()
{
    db::Dataset &ds = m_dataset;
    if (importing()) {
        if (ImportRowDefaults)
            ImportRowDefaults(ds);
        return;
    }
    const ListNode node = CurrentNode ? CurrentNode() : ListNode{};
    if (MakeCode || (!CodePattern.isEmpty() && !Table.isEmpty())) {
        // The last row need not hold the latest code, for instance when a new row was inserted
        // above it. With "005" in the last row and "006" just issued, numbering goes on from
        // "006".
        const QString last = laterCode(m_rememberedCode, m_lastIssued);
        const QString code = MakeCode ? MakeCode(last)
                                      : NextCode(last, CodeParent ? CodeParent() : node.code, CodePattern, Table,
                                                 CodeFilterKind);
        // When no code results, the field is left as it is and the last issued code stays.
        if (!code.isEmpty()) {
            m_lastIssued = code;
            ds.FieldByName(CodeColumn).SetAsString(code);
        }
    }
    if (!ParentColumn.isEmpty())
        ds.FieldByName(ParentColumn).SetAsString(node.code);
    if (db::Field *enabled = ds.FindField(QStringLiteral("QY_FLAG")))
        enabled->SetAsString(QStringLiteral("T"));
    // Called last, so the form's defaults can replace the values set above.
    if (NewRowDefaults)
        NewRowDefaults(ds);
}

} // namespace lumora::core
