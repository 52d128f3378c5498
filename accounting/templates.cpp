/*
 * A dialog for maintaining voucher templates, with the templates in the left grid and the lines of
 * the current one in the right. SQL_PZMB holds the templates and SQL_MB the lines of the template
 * whose code is in m_shownCode; DBEdit_BMChange reloads the lines whenever that code changes.
 * Edits to both are cached and reach the database together, in one transaction, when the user
 * saves. Deleting a template writes at once. Both ways of closing the dialog share one question
 * about unsaved data, and m_closing keeps it from being asked twice.
 */
#include "accounting/templates.h"

#include "accounting/summaries.h"
#include "core/dm.h"
#include "core/figures/balances.h"
#include "core/figures/numeric.h"
#include "core/forms/form_frame.h"
#include "core/lists/grid_layout.h"
#include "core/lists/lookups.h"
#include "core/lists/paging.h"
#include "core/pickers/pickers.h"
#include "core/session/messages.h"
#include "core/session/texts.h"
#include "forms/documents/engine.h"
#include "forms/documents/fields.h"
#include "platform/db/connection.h"
#include "platform/db/dataset.h"
#include "platform/ui/data_grid.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QSplitter>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace lumora::accounting {

using namespace lumora::core;
using documents::FieldText;
using documents::SetFieldIfDifferent;

namespace {

const QString kCaption = QStringLiteral("提示：");

QToolButton *toolButton(QToolBar *bar, const QString &text, const QString &name)
{
    auto *b = new QToolButton(bar);
    b->setText(text);
    b->setObjectName(name);
    b->setToolButtonStyle(Qt::ToolButtonTextOnly);
    bar->addWidget(b);
    return b;
}

// Fills the three level columns from the top account down. Levels the path lacks are cleared, so
// nothing of an earlier, deeper account remains; levels past the third are not stored.
void setPath(db::Dataset &lines, const QStringList &path)
{
    const char *levels[] = {"KM1BM", "KM2BM", "KM3BM"};
    for (int i = 0; i < 3; ++i)
        SetFieldIfDifferent(lines, levels[i], i < path.size() ? path[i] : QString());
}

} // namespace

TFormZW_JzpzMB::TFormZW_JzpzMB(QWidget *owner)
    : QDialog(owner), SQL_PZMB(FormDM->MainConnection.get()), SQL_MB(FormDM->MainConnection.get()),
      SQL_KM(FormDM->MainConnection.get())
{
    setObjectName(QStringLiteral("FormZW_JzpzMB"));
    setWindowTitle(QStringLiteral("记账凭证模板管理"));
    resize(860, 480);

    auto *bar = new QToolBar(this);
    tbSave = toolButton(bar, QStringLiteral("保存[&S]"), QStringLiteral("tbSave"));
    tbADD = toolButton(bar, QStringLiteral("增加[&A]"), QStringLiteral("tbADD"));
    tbDelete = toolButton(bar, QStringLiteral("删除[&D]"), QStringLiteral("tbDelete"));
    tbExit = toolButton(bar, QStringLiteral("退出[&E]"), QStringLiteral("tbExit"));
    bar->addSeparator();
    const struct
    {
        const char *text, *hint, *name;
        void (db::Dataset::*move)();
    } moves[] = {{"|<", "首行", "btFirst", &db::Dataset::First},
                 {"<", "上行", "btPrior", &db::Dataset::Prior},
                 {">", "下行", "btNext", &db::Dataset::Next},
                 {">|", "尾行", "btLast", &db::Dataset::Last}};
    for (const auto &m : moves) {
        QToolButton *b = toolButton(bar, QString::fromUtf8(m.text), QLatin1String(m.name));
        b->setToolTip(QString::fromUtf8(m.hint));
        // Copied so the lambda can capture it by value; m and moves are gone once the constructor
        // returns, while the button lives on.
        auto move = m.move;
        connect(b, &QToolButton::clicked, this, [this, move] {
            // These buttons move through the lines on the right, not through the templates.
            if (SQL_MB.Active())
                RunGuarded(this, [&] { (SQL_MB.*move)(); });
        });
    }
    QToolButton *insert = toolButton(bar, QStringLiteral("+"), QStringLiteral("btInsert"));
    insert->setToolTip(QStringLiteral("增加"));
    connect(insert, &QToolButton::clicked, this, [this] {
        if (SQL_MB.Active())
            RunGuarded(this, [&] { SQL_MB.Append(); });
    });
    QToolButton *remove = toolButton(bar, QStringLiteral("-"), QStringLiteral("btDeleteLine"));
    remove->setToolTip(QStringLiteral("删除"));
    connect(remove, &QToolButton::clicked, this, [this] {
        if (SQL_MB.Active() && !SQL_MB.IsEmpty())
            RunGuarded(this, [&] { SQL_MB.Delete(); });
    });

    // Every account but the class rows, indented by level.
    SQL_KM.SetSQL(QStringLiteral("select ID,BM,MC,QC,CC from BM_KM where CC>=0 order by BM"));
    SQL_KM.Open();
    LoadAccountOpeningBalances(SQL_KM, QStringLiteral("fc"), QString());

    SQL_PZMB.SetSQL(QStringLiteral("select * from BM_PZMB order by BM"));
    SQL_PZMB.SetUpdateTable(QStringLiteral("BM_PZMB"));
    SQL_PZMB.SetCachedUpdates(true);
    // Only prepared here: DBEdit_BMChange supplies the template code and opens it.
    SQL_MB.SetSQL(QStringLiteral("select * from JZPZ_MB where BM=? order by XH"));
    SQL_MB.SetUpdateTable(QStringLiteral("JZPZ_MB"));
    SQL_MB.SetCachedUpdates(true);

    DBGridEh1 = new ui::DataGrid(this);
    DBGridEh1->setObjectName(QStringLiteral("DBGridEh1"));
    DBGridEh1->addColumn(QStringLiteral("BM"), QStringLiteral("模板编码"), 70);
    DBGridEh1->addColumn(QStringLiteral("MC"), QStringLiteral("模板名称"), 140);
    DBGridEh1->addColumn(QStringLiteral("ZY"), QStringLiteral("摘要"), 160).setAlwaysShowEditButton(true);
    DBGridEh1->addColumn(QStringLiteral("QY_FLAG"), QStringLiteral("启用"), 40).setCheckValues(QStringLiteral("T"), QStringLiteral("F"));
    DBGridEh2 = new ui::DataGrid(this);
    DBGridEh2->setObjectName(QStringLiteral("DBGridEh2"));
    DBGridEh2->setToolTip(QStringLiteral("双击 = > 选择科目"));
    DBGridEh2->addColumn(QStringLiteral("KMBM"), QStringLiteral("科目编码"), 160).setPickList(&SQL_KM, QStringLiteral("BM"), QStringLiteral("BM;MC"));
    DBGridEh2->addColumn(QStringLiteral("KMQC"), QStringLiteral("科目全称"), 220).setReadOnly(true);
    for (const char *column : {"JFJE", "DFJE"})
        DBGridEh2->addColumn(QLatin1String(column), QLatin1String(column) == QLatin1String("JFJE") ? QStringLiteral("借方金额")
                                                                                                   : QStringLiteral("贷方金额"),
                             90)
            .setDisplayFormat(QStringLiteral("0.00"));

    auto *splitter = new QSplitter(Qt::Horizontal, this);
    splitter->addWidget(DBGridEh1);
    splitter->addWidget(DBGridEh2);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(bar);
    layout->addWidget(splitter, 1);

    connect(tbSave, &QToolButton::clicked, this, [this] { RunGuarded(this, [this] { tbSaveClick(); }); });
    connect(tbADD, &QToolButton::clicked, this, [this] { RunGuarded(this, [this] { tbADDClick(); }); });
    connect(tbDelete, &QToolButton::clicked, this, [this] { RunGuarded(this, [this] { tbDeleteClick(); }); });
    connect(tbExit, &QToolButton::clicked, this, [this] { tbExitClick(); });
    connect(DBGridEh1, &ui::DataGrid::editButtonClicked, this, [this](int, int) {
        RunGuarded(this, [this] {
            QString code, name;
            // The empty check comes first, so the picker does not open when there is no template
            // to receive the phrase.
            if (!SQL_PZMB.IsEmpty() && ChooseCode(code, name, QStringLiteral("摘要"), QStringLiteral("BM_ZY"), QString())) {
                SQL_PZMB.Edit();
                SQL_PZMB.FieldByName(QStringLiteral("ZY")).SetAsString(name);
            }
        });
    });
    connect(DBGridEh2, &QAbstractItemView::doubleClicked, this, [this] { RunGuarded(this, [this] { ShowKM(); }); });
    connect(&SQL_PZMB, &db::Dataset::currentRowChanged, this, [this] { RunGuarded(this, [this] { DBEdit_BMChange(); }); });

    ApplyGridLayout(*DBGridEh2, QStringLiteral("JZPZ_MB"), QString());
    SQL_PZMB.Open();
    installHandlers();
    DBGridEh1->setDataset(&SQL_PZMB);
    DBGridEh2->setDataset(&SQL_MB);
    // If opening the templates already signalled a current row, its lines are loaded and this
    // returns at once; otherwise it loads them now.
    DBEdit_BMChange();
}

// The datasets are members and are destroyed before QDialog deletes its child widgets. Detaching
// the grids here keeps them from pointing at datasets that no longer exist.
TFormZW_JzpzMB::~TFormZW_JzpzMB()
{
    DBGridEh1->setDataset(nullptr);
    DBGridEh2->setDataset(nullptr);
}

void TFormZW_JzpzMB::installHandlers()
{
    db::Field &code = SQL_PZMB.FieldByName(QStringLiteral("BM"));
    // The handler decides whether the typed text is written at all. An unchanged code, or one
    // CodeExists reports, is not written, and the field keeps its old value.
    code.OnSetText = [this](db::Field &field, const QString &text) {
        const QString typed = text.trimmed();
        if (typed == field.AsString() || CodeExists(this, QStringLiteral("BM_PZMB"), typed))
            return;
        field.SetAsString(typed);
    };
    code.OnChange = [this](db::Field &) { DBEdit_BMChange(); };
    SQL_PZMB.FieldByName(QStringLiteral("ZY")).OnSetText = [this](db::Field &field, const QString &text) {
        QString summary;
        // False means the picker was cancelled; the field then keeps its summary.
        if (LookUpSummary(*FormDM->MainConnection, text, summary))
            field.SetAsString(summary);
    };
}

// Shows the lines of the current template. Both the row signal and a change of the code field lead
// here, so the call may come when nothing has changed; the same-code check then keeps the open
// lines and their unsaved edits, which reopening would drop.
void TFormZW_JzpzMB::DBEdit_BMChange()
{
    const QString code = SQL_PZMB.Active() && !SQL_PZMB.IsEmpty() ? FieldText(SQL_PZMB, "BM") : QString();
    if (SQL_MB.Active() && code == m_shownCode)
        return;
    // tbSaveClick writes this code into every line it keeps, so it must match the parameter the
    // lines are opened with.
    m_shownCode = code;
    SQL_MB.Close();
    SQL_MB.SetParams({code});
    SQL_MB.Open();
    // The field handlers are set again after each open. Without the one on KMBM, an account picked
    // from the drop-down would not get its name and path.
    for (const char *column : {"JFJE", "DFJE"})
        SQL_MB.FieldByName(QLatin1String(column)).OnSetText = [](db::Field &f, const QString &text) {
            SetDecimalFieldText(f, text);
        };
    SQL_MB.FieldByName(QStringLiteral("KMBM")).OnChange = [this](db::Field &) { accountChosen(); };
}

// The drop-down wrote the account's code: its full name and path follow.
void TFormZW_JzpzMB::accountChosen()
{
    const QString code = FieldText(SQL_MB, "KMBM");
    // Locate also moves SQL_KM to the account found, and the reads below rely on that row. An
    // unknown code leaves the line's name and path as they were.
    if (code.isEmpty() || !SQL_KM.Locate(QStringLiteral("BM"), {code}))
        return;
    SetFieldIfDifferent(SQL_MB, "KMQC", FieldText(SQL_KM, "QC"));
    // An ID of "1002,100201" puts 1002 in KM1BM and 100201 in KM2BM and clears KM3BM.
    setPath(SQL_MB, FieldText(SQL_KM, "ID").split(QLatin1Char(',')));
}

// Takes an account from the picker into the current line and returns true only when one was
// written. A cancelled picker or an empty path leaves the line alone, and path.last() below
// depends on that check.
bool TFormZW_JzpzMB::ShowKM()
{
    if (!SQL_MB.Active() || SQL_PZMB.IsEmpty())
        return false;
    QStringList path;
    QString fullName, auxKind;
    if (!ChooseAccountPath(QStringLiteral("1"), path, fullName, auxKind) || path.isEmpty())
        return false;
    // With no line yet, one is added; a line that is only being browsed is put into edit state
    // first. A line already being edited goes on as it is.
    if (SQL_MB.IsEmpty())
        SQL_MB.Append();
    else if (SQL_MB.State() == db::DatasetState::Browse)
        SQL_MB.Edit();
    // The handler is set aside while the code is written, because the picker has already supplied
    // the name and path and accountChosen need not look them up. It must be put back, or later
    // choices from the drop-down would fill in nothing but the code.
    auto chosen = SQL_MB.FieldByName(QStringLiteral("KMBM")).OnChange;
    SQL_MB.FieldByName(QStringLiteral("KMBM")).OnChange = nullptr;
    SetFieldIfDifferent(SQL_MB, "KMBM", path.last());
    SQL_MB.FieldByName(QStringLiteral("KMBM")).OnChange = chosen;
    SetFieldIfDifferent(SQL_MB, "KMQC", fullName);
    setPath(SQL_MB, path);
    return true;
}

void TFormZW_JzpzMB::tbADDClick()
{
    if (SQL_PZMB.State() != db::DatasetState::Browse && !SQL_PZMB.Post())
        return;
    // The last code is read before Append, which makes the new, still empty row the current one.
    // The templates are loaded in code order, so the last row is where the numbering goes on.
    QString last;
    if (!SQL_PZMB.IsEmpty()) {
        SQL_PZMB.Last();
        last = FieldText(SQL_PZMB, "BM");
    }
    SQL_PZMB.Append();
    QString code = last;
    // The code goes in as the last one in use, or empty when there are no templates, and is read
    // back as the new one.
    NextCode(code, QString(), QStringLiteral("01"), QStringLiteral("BM_PZMB"), QString());
    // Setting the code fires its OnChange, so the lines on the right switch to the new template.
    SQL_PZMB.FieldByName(QStringLiteral("BM")).SetAsString(code);
    SQL_PZMB.FieldByName(QStringLiteral("QY_FLAG")).SetAsString(QStringLiteral("T"));
}

// Checks and tidies everything in the cached rows before the database is touched. Returns true
// only once both tables are written; a row that cannot be posted or a template without a code
// stops it earlier.
bool TFormZW_JzpzMB::tbSaveClick()
{
    if (SQL_PZMB.State() != db::DatasetState::Browse && !SQL_PZMB.Post())
        return false;
    // Read in place: moving through the templates would reload the lines and drop the current
    // template's unsaved ones.
    const db::Field &code = SQL_PZMB.FieldByName(QStringLiteral("BM"));
    // ValueAt counts rows from 0 and SetRecNo from 1, hence row + 1 when the faulty row is made
    // current.
    for (int row = 0; row < SQL_PZMB.RecordCount(); ++row) {
        if (SQL_PZMB.ValueAt(row, code).toString().trimmed().isEmpty()) {
            SQL_PZMB.SetRecNo(row + 1);
            ShowMsgBox(this, QStringLiteral("当前行[编码]还没有填呢！"), kCaption, MB_OK | MB_ICONWARNING);
            return false;
        }
    }
    if (!SQL_MB.Active())
        return false;
    if (SQL_MB.State() != db::DatasetState::Browse && !SQL_MB.Post())
        return false;
    int row = 1;
    // Drops lines without an account and numbers the rest from 1. After a delete, row stays put
    // because the next line has moved into its place: of three lines with the second blank, the
    // third becomes row 2 and gets XH 2.
    while (row <= SQL_MB.RecordCount()) {
        SQL_MB.SetRecNo(row);
        if (FieldText(SQL_MB, "KMBM").trimmed().isEmpty()) {
            SQL_MB.Delete();
            continue;
        }
        SetFieldIfDifferent(SQL_MB, "XH", row);
        SetFieldIfDifferent(SQL_MB, "BM", m_shownCode);
        // Only a line whose number or code differed has left browse state and needs posting.
        if (SQL_MB.State() != db::DatasetState::Browse)
            SQL_MB.Post();
        ++row;
    }
    try {
        db::Transaction tx(*FormDM->MainConnection);
        // Templates are written before their lines, and the lines are not tried if the templates
        // fail. Abort skips the commit and ends the save without the failure message.
        if (!SQL_PZMB.ApplyUpdates(false) || !SQL_MB.ApplyUpdates(false))
            throw db::Abort();
        tx.commit();
        // The caches are marked as written only after the commit, so after a failure the edits are
        // still pending and can be saved again.
        SQL_PZMB.CommitUpdates();
        SQL_MB.CommitUpdates();
    } catch (const db::Abort &) {
        return false;
    } catch (const std::exception &e) {
        ShowMsgBox(this, QStringLiteral("保存失败！原因：") + documents::ReasonOf(e), kCaption, MB_OK | MB_ICONWARNING);
        return false;
    }
    ShowMsgBox(this, QStringLiteral("保存成功！"), kCaption, MB_OK | MB_ICONINFORMATION);
    return true;
}

void TFormZW_JzpzMB::tbDeleteClick()
{
    if (!SQL_PZMB.Active() || SQL_PZMB.IsEmpty())
        return;
    if (ShowMsgBox(this, QStringLiteral("您确信要删除当前行模板吗?"), kCaption, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2)
        != IDYES)
        return;
    // Read before the delete, which changes the current row.
    const QString code = FieldText(SQL_PZMB, "BM");
    // The template and its lines go together at once; the templates' other edits are written
    // with them.
    try {
        db::Transaction tx(*FormDM->MainConnection);
        FormDM->MainConnection->execute(QStringLiteral("delete from JZPZ_MB where BM=?"), {code});
        // The row leaves only the cache until ApplyUpdates writes it, which is why both failure
        // paths below cancel the cached updates to bring it back.
        if (!SQL_PZMB.Delete() || !SQL_PZMB.ApplyUpdates(false))
            throw db::Abort();
        tx.commit();
        SQL_PZMB.CommitUpdates();
    } catch (const db::Abort &) {
        SQL_PZMB.CancelUpdates();
        return;
    } catch (const std::exception &e) {
        SQL_PZMB.CancelUpdates();
        ShowMsgBoxWithReason(this, kDeleteFailed, documents::ReasonOf(e), kCaption, MB_OK | MB_ICONWARNING);
        return;
    }
    // A marker unlike the code of a template gets DBEdit_BMChange past its same-code check, so the
    // lines are read again and the deleted ones cannot stay on screen.
    m_shownCode = QStringLiteral("\x01");
    DBEdit_BMChange();
}

void TFormZW_JzpzMB::tbExitClick()
{
    close();
}

// Returns true when the dialog may close. A row still being edited counts as unsaved, as do posted
// changes not yet applied, in either dataset. The second button, No, is the default, so a stray
// Enter keeps the dialog open.
bool TFormZW_JzpzMB::FormCloseQuery()
{
    const bool editing = SQL_PZMB.State() != db::DatasetState::Browse || SQL_PZMB.UpdatesPending()
                         || (SQL_MB.Active() && (SQL_MB.State() != db::DatasetState::Browse || SQL_MB.UpdatesPending()));
    if (!editing)
        return true;
    return ShowMsgBox(this, QStringLiteral("数据还没有保存，您确信要退出吗？"), QStringLiteral("提示"),
                      MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2)
           == IDYES;
}

void TFormZW_JzpzMB::closeEvent(QCloseEvent *event)
{
    if (!m_closing && !FormCloseQuery()) {
        event->ignore();
        return;
    }
    // QDialog's own close handler rejects, which must not ask again over the closed datasets.
    m_closing = true;
    SQL_MB.Close();
    SQL_PZMB.Close();
    SQL_KM.Close();
    event->accept();
    QDialog::closeEvent(event);
}

// Escape comes here directly and gets the same question as the close button. When closeEvent has
// run first, m_closing is already set and the dialog goes straight through.
void TFormZW_JzpzMB::reject()
{
    if (m_closing || FormCloseQuery()) {
        m_closing = true;
        QDialog::reject();
    }
}

} // namespace lumora::accounting
