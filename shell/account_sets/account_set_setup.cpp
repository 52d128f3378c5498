/*
 * Lets the user edit the list of account sets in GG_ZT and create, compact or upgrade the database
 * that a row describes. Typing goes through setField into a dataset with cached updates;
 * postPending posts it and writeRows sends the cached changes to the registry in one transaction.
 * The action buttons post first, then work on the copy of the row that currentRow returns.
 * Creation, upgrade and login maintenance close the main connection and reopen it on the chosen
 * set, while compaction uses a connection of its own. DBType 0 leads to a SQLite file, any other
 * value to a PostgreSQL server.
 */
#include "shell/account_sets/account_set_setup.h"

#include "core/session/date_format.h"
#include "core/session/errors.h"
#include "core/dm.h"
#include "core/forms/form_frame.h"
#include "core/session/messages.h"
#include "core/printing/print_format.h"
#include "platform/db/dataset.h"
#include "platform/db/field.h"
#include "platform/sys/secrets.h"
#include "shell/account_sets/database_upgrade.h"
#include "shell/login/login.h"
#include "shell/account_sets/user_manager.h"
#include "platform/sys/host_info.h"
#include "platform/sys/program_folder.h"
#include "platform/ui/data_grid.h"
#include "platform/ui/messages.h"

#include <QDialogButtonBox>
#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QScopeGuard>
#include <QTimer>
#include <QToolButton>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

namespace lumora::shell {

using namespace lumora::core;

namespace {

const QString kCaption = QStringLiteral("提示：");

// XH is read-only for the user; only the dialog numbers the rows.
void setPosition(db::Dataset &rows, int xh)
{
    db::Field &field = rows.FieldByName(QStringLiteral("XH"));
    // The read-only flag is lifted for this one assignment and then set again, so XH stays closed
    // to typing in the grid between two calls.
    field.SetReadOnly(false);
    field.SetAsInteger(xh);
    field.SetReadOnly(true);
}

} // namespace

// Builds the widgets first, then opens the rows, then shows the page of the current row. initRows
// needs m_grid, and ShowSetPage needs the pages, the bound edits and m_maintain, so these calls
// stay behind the widget code.
TFormZT_Setup::TFormZT_Setup(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("账套管理"));
    // Read once per dialog and handed to CreateCatalogTables, where a value above 0 adds the extra
    // line columns. A missing key reads as 0, which adds none.
    if (FormDM && FormDM->DefaultIni)
        m_cmMax = FormDM->DefaultIni->ReadInteger(QStringLiteral("Public"), QStringLiteral("CM_MAX"), 0);

    auto *layout = new QVBoxLayout(this);
    m_grid = new ui::DataGrid(this);
    m_grid->setObjectName(QStringLiteral("DBGridEh1"));
    layout->addWidget(m_grid);
    auto *navigator = new QHBoxLayout;
    // The moves and the insert post the row being edited before the cursor leaves it. m_rows is
    // tested at click time because the buttons exist before initRows runs, and initRows creates no
    // dataset when there is no registry connection.
    const struct
    {
        const char *name;
        const char *text;
        std::function<void()> act;
    } navButtons[] = {
        {"NavFirst", "|<", [this] { if (m_rows && m_rows->Active()) { postPending(); m_rows->First(); } }},
        {"NavPrior", "<", [this] { if (m_rows && m_rows->Active()) { postPending(); m_rows->Prior(); } }},
        {"NavNext", ">", [this] { if (m_rows && m_rows->Active()) { postPending(); m_rows->Next(); } }},
        {"NavLast", ">|", [this] { if (m_rows && m_rows->Active()) { postPending(); m_rows->Last(); } }},
        {"NavInsert", "+", [this] { if (m_rows && m_rows->Active()) { postPending(); m_rows->Append(); } }},
        {"NavDelete", "-", [this] { DeleteCurrentRow(); }},
    };
    for (const auto &b : navButtons) {
        auto *button = new QToolButton(this);
        button->setObjectName(QString::fromLatin1(b.name));
        button->setText(QString::fromLatin1(b.text));
        // connect stores its own copy of the function, so the local table may end with the
        // constructor.
        connect(button, &QToolButton::clicked, this, b.act);
        navigator->addWidget(button);
    }
    navigator->addStretch();
    layout->addLayout(navigator);

    m_pages = new QTabWidget(this);
    auto *filePage = new QWidget;
    auto *fileLayout = new QVBoxLayout(filePage);
    m_dbName1 = new QLineEdit(filePage);
    fileLayout->addWidget(new QLabel(QStringLiteral("数据库文件："), filePage));
    m_dbName1->setObjectName(QStringLiteral("Edit_DBName1"));
    auto *fileRow = new QHBoxLayout;
    fileRow->addWidget(m_dbName1, 1);
    auto *browse = new QPushButton(QStringLiteral("浏览..."), filePage);
    browse->setObjectName(QStringLiteral("btnBrowse"));
    connect(browse, &QPushButton::clicked, this, [this] { btnBrowseClick(); });
    fileRow->addWidget(browse);
    fileLayout->addLayout(fileRow);
    // The text now follows the current row's DBName1: typing goes to the field through setField,
    // and refreshEdits brings the field's value back.
    bindEdit(m_dbName1, QStringLiteral("DBName1"));
    m_storage = new QLabel(QStringLiteral("系统默认的数据库存放位置是 ") + sys::programPath(QStringLiteral("DATA")),
                           filePage);
    fileLayout->addWidget(m_storage);
    m_pages->addTab(filePage, QStringLiteral("Access"));

    auto *serverPage = new QWidget;
    auto *serverLayout = new QVBoxLayout(serverPage);
    const QStringList addresses = sys::hostAddresses(sys::computerName());
    auto *hostBox = new QPlainTextEdit(serverPage);
    hostBox->setReadOnly(true);
    // value() returns an empty string past the end of the list, so a computer with fewer than two
    // addresses shows a blank instead of failing.
    hostBox->setPlainText(QStringLiteral("计算机名：") + sys::computerName() + QLatin1Char('\n')
                          + QStringLiteral("本  地IP：") + addresses.value(0) + QLatin1Char('\n')
                          + QStringLiteral("互联网IP：") + addresses.value(1));
    // An empty field name leaves the edit unbound. The password uses this, because binding it
    // would show the sealed value and store the typed text unsealed.
    auto addServerEdit = [&](const QString &caption, const QString &name, const QString &field) {
        auto *row = new QHBoxLayout;
        row->addWidget(new QLabel(caption, serverPage));
        auto *edit = new QLineEdit(serverPage);
        edit->setObjectName(name);
        row->addWidget(edit, 1);
        serverLayout->addLayout(row);
        if (!field.isEmpty())
            bindEdit(edit, field);
        return edit;
    };
    addServerEdit(QStringLiteral("服务器："), QStringLiteral("Edit_ServerName"), QStringLiteral("ServerName"))
        ->setToolTip(QStringLiteral("-> 请填服务器名称、IP或IP伺服器帐号"));
    addServerEdit(QStringLiteral("数据库："), QStringLiteral("Edit_DBName2"), QStringLiteral("DBName2"));
    addServerEdit(QStringLiteral("用户名："), QStringLiteral("Edit_UserID"), QStringLiteral("UserID"));
    // The stored value is sealed: the field starts empty and only what is typed is sealed and stored.
    m_userPass = addServerEdit(QStringLiteral("密  码："), QStringLiteral("Edit_UserPass"), QString());
    m_userPass->setEchoMode(QLineEdit::Password);
    // textEdited reports typing but not clear() or setText(), so when refreshEdits empties the box
    // the stored password is not overwritten. If sealing throws, setField is not reached and the
    // row keeps its earlier value.
    connect(m_userPass, &QLineEdit::textEdited, this, [this](const QString &text) {
        try {
            setField(QStringLiteral("UserPass"), sys::encryptSecret(text));
        } catch (const std::exception &e) {
            ShowMsgBoxWithReason(this, QStringLiteral("密码保存失败！"), QString::fromUtf8(e.what()), kCaption, MB_OK);
        }
    });
    serverLayout->addWidget(hostBox);
    auto *logins = new QPushButton(QStringLiteral("SQLServer数据库登录用户维护"), serverPage);
    logins->setObjectName(QStringLiteral("btnUserManager"));
    connect(logins, &QPushButton::clicked, this, [this] { btnUserManagerClick(); });
    serverLayout->addWidget(logins);
    m_pages->addTab(serverPage, QStringLiteral("SQLServer"));

    auto *help = new QPlainTextEdit;
    help->setReadOnly(true);
    help->setPlainText(QStringLiteral(
        "按“+”新建账套，按“-”删除账套；填写账套名称和数据库类型后，正式使用请按“创建正式数据库”，"
        "演示请按“创建演示数据库”。Access用于单机，SQLServer用于网络。"));
    m_pages->addTab(help, QStringLiteral("操作方法"));
    layout->addWidget(m_pages);

    auto *buttons = new QHBoxLayout;
    auto *formal = new QPushButton(QStringLiteral("创建正式数据库"), this);
    auto *demo = new QPushButton(QStringLiteral("创建演示数据库"), this);
    m_maintain = new QPushButton(QStringLiteral("压缩修复数据库"), this);
    auto *upgrade = new QPushButton(QStringLiteral("升级数据库"), this);
    upgrade->setObjectName(QStringLiteral("btnUpgrade"));
    formal->setObjectName(QStringLiteral("btnCreateFormal"));
    demo->setObjectName(QStringLiteral("btnCreateDemo"));
    m_maintain->setObjectName(QStringLiteral("btnMaintain"));
    for (QPushButton *b : {formal, demo, m_maintain, upgrade})
        buttons->addWidget(b);
    layout->addLayout(buttons);
    // Posting writes the row being edited to the registry. currentRow then returns a copy, so the
    // creation does not depend on where the dataset's cursor goes afterwards.
    connect(formal, &QPushButton::clicked, this, [this] {
        postPending();
        CreateAccountSet(currentRow(), false);
    });
    connect(demo, &QPushButton::clicked, this, [this] {
        postPending();
        CreateAccountSet(currentRow(), true);
    });
    connect(m_maintain, &QPushButton::clicked, this, [this] {
        postPending();
        CompactAccountSet(currentRow());
    });
    connect(upgrade, &QPushButton::clicked, this, [this] { btnUpgradeClick(); });
    initRows();
    ShowSetPage();

    // Comes last because findChildren returns just the widgets that exist at this moment; one
    // added later would not get the filter. The grid and the widgets inside it are left out, so
    // Enter in a cell remains the grid's own business.
    for (QWidget *w : findChildren<QWidget *>())
        if (w != m_grid && !m_grid->isAncestorOf(w))
            w->installEventFilter(this);
}

// Offers Return and Enter to EnterToNextControl. When it takes the key, true stops the event here,
// before QDialog could answer it by pressing its default button. Push buttons are exempt, so Enter
// on a focused one still reaches it.
bool TFormZT_Setup::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress && !qobject_cast<QPushButton *>(watched)) {
        const auto *key = static_cast<QKeyEvent *>(event);
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && EnterToNextControl(this, *key, 0))
            return true;
    }
    return QDialog::eventFilter(watched, event);
}

// Covers a dialog that is destroyed without passing through done(). The dataset was created with
// this dialog as parent, so it still exists while this body runs; errors stay silent because no
// message box should open from a destructor.
TFormZT_Setup::~TFormZT_Setup()
{
    postPending(false);
}

// QDialog's accept and reject both end here, so pending edits are written whichever way the dialog
// is closed. A failed write is not shown and does not keep the dialog open.
void TFormZT_Setup::done(int result)
{
    postPending(false);
    QDialog::done(result);
}


// Opens the registry rows and attaches them to the grid. Without a registry connection it returns
// early and m_rows stays unset, which is why the other methods test it. The handlers are in place
// before Open; the field settings follow it, when the fields can be looked up.
void TFormZT_Setup::initRows()
{
    if (!FormDM || !FormDM->ZTConnection)
        return;
    m_rows = new db::Dataset(FormDM->ZTConnection.get(), this);
    m_rows->SetSQL(QStringLiteral("select * from GG_ZT order by XH"));
    m_rows->SetUpdateTable(QStringLiteral("GG_ZT"));
    m_rows->SetKeyFields(QStringLiteral("XH"));
    // Rows are written by writeRows, so a post and the statements that go with it share one
    // transaction.
    m_rows->SetCachedUpdates(true);
    // Counted before the insert begins, so the number does not depend on whether RecordCount
    // includes the new row while it is being filled. With three rows stored, the new one gets XH
    // 4.
    m_rows->BeforeInsert = [this](db::Dataset &ds) { m_countBeforeInsert = ds.RecordCount(); };
    m_rows->OnNewRecord = [this](db::Dataset &ds) {
        const QDate today = QDate::currentDate();
        // The date stamp gives a new row a usable file name and a PostgreSQL name that starts with
        // a letter. Rows added on the same day get the same names; unless they are changed,
        // creating the second set leads to the question about replacing the first.
        const QString stamp = QStringLiteral("MyDB") + today.toString(QStringLiteral("yyyyMMdd"));
        setPosition(ds, m_countBeforeInsert + 1);
        // The time is set to midnight, so RQ holds a plain date.
        ds.FieldByName(QStringLiteral("RQ")).SetAsDateTime(QDateTime(today, QTime(0, 0)));
        ds.FieldByName(QStringLiteral("DBType")).SetAsInteger(0);
        ds.FieldByName(QStringLiteral("TimeOut")).SetAsInteger(15);
        ds.FieldByName(QStringLiteral("LineNo")).SetAsInteger(1);
        ds.FieldByName(QStringLiteral("Default")).SetAsInteger(0);
        ds.FieldByName(QStringLiteral("ZTType")).SetAsInteger(0);
        ds.FieldByName(QStringLiteral("DBName1")).SetAsString(stamp + QStringLiteral(".db"));
        ds.FieldByName(QStringLiteral("DBName2")).SetAsString(stamp);
        ds.FieldByName(QStringLiteral("ServerName")).SetAsString(QStringLiteral("127.0.0.1"));
        ds.FieldByName(QStringLiteral("UserID")).SetAsString(QStringLiteral("sa"));
    };
    m_rows->AfterPost = [this](db::Dataset &ds) {
        // Renumbering rows changes no mark.
        if (m_batch)
            return;
        // Remembers the row just posted as default, by number and name, so that writeRows can
        // clear the mark on the others. The note survives a failed write and is used again when
        // postPending retries.
        if (ds.FieldByName(QStringLiteral("Default")).AsInteger() == 1)
            m_newDefault = std::make_pair(ds.FieldByName(QStringLiteral("XH")).Value(),
                                          ds.FieldByName(QStringLiteral("MC")).AsString());
        writeRows();
    };
    m_rows->AfterScroll = [this](db::Dataset &) { ShowSetPage(); };
    m_rows->Open();
    m_rows->FieldByName(QStringLiteral("XH")).SetReadOnly(true);
    const std::pair<const char *, const char *> captions[] = {
        {"XH", "序号"},           {"MC", "账套名称"},      {"RQ", "建账日期"}, {"DBType", "数据库类型"},
        {"TimeOut", "链接超时(秒)"}, {"LineNo", "解析线路"},   {"Default", "黙认账套"}, {"ZTType", "总店账套"},
        {"Detail", "说明"}};
    // FindField is tested, so a column that this registry's table does not have is skipped instead
    // of raising an error.
    for (const auto &[name, caption] : captions)
        if (db::Field *f = m_rows->FindField(QString::fromLatin1(name)))
            f->SetDisplayLabel(QString::fromUtf8(caption));
    // A change of name or kind updates the tab title and the visible page while the row is still
    // being edited, without waiting for the post.
    if (db::Field *f = m_rows->FindField(QStringLiteral("MC")))
        f->OnChange = [this](db::Field &) { ShowSetPage(); };
    if (db::Field *f = m_rows->FindField(QStringLiteral("DBType")))
        f->OnChange = [this](db::Field &) { ShowSetPage(); };

    {
        // The inner block ends this layout update before the dataset is attached to the finished
        // set of columns.
        ui::DataGrid::LayoutUpdate update(*m_grid);
        m_grid->addColumn(QStringLiteral("XH"));
        m_grid->addColumn(QStringLiteral("MC"));
        ui::DataGridColumn &rq = m_grid->addColumn(QStringLiteral("RQ"));
        rq.setDisplayFormat(core::DateFormat());
        rq.setEditMask(QStringLiteral("9999-99-99;1;_"));
        // One field, two boxes: ticking either kind unticks the other.
        m_grid->addColumn(QStringLiteral("DBType"), QStringLiteral("数据库类型\nAccess"))
            .setCheckValues(QStringLiteral("0"), QStringLiteral("1"));
        m_grid->addColumn(QStringLiteral("DBType"), QStringLiteral("数据库类型\nSQLServer"))
            .setCheckValues(QStringLiteral("1"), QStringLiteral("0"));
        m_grid->addColumn(QStringLiteral("TimeOut"));
        m_grid->addColumn(QStringLiteral("LineNo"))
            .setPickItems({QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("4"),
                           QStringLiteral("5")},
                          true);
        m_grid->addColumn(QStringLiteral("Default")).setCheckValues(QStringLiteral("1"), QStringLiteral("0"));
        // Ticked means a head-office set, stored as 0.
        m_grid->addColumn(QStringLiteral("ZTType")).setCheckValues(QStringLiteral("0"), QStringLiteral("1"));
        m_grid->addColumn(QStringLiteral("Detail"));
    }
    m_grid->setDataset(m_rows);
}

// Writes the cached changes, together with the clearing of old default marks, as one transaction.
// An exception leaves through the transaction before CommitUpdates, so the changes stay cached and
// the next postPending tries them again. It is called from AfterPost, from postPending and from
// DeleteCurrentRow.
void TFormZT_Setup::writeRows()
{
    if (!m_rows || !m_rows->Active())
        return;
    // With no changes left, a remembered default mark has nothing to go with and is dropped, so
    // that it cannot act on a later write.
    if (!m_rows->UpdatesPending()) {
        m_newDefault.reset();
        return;
    }
    db::Connection &zt = *FormDM->ZTConnection;
    // A copy, because the member is reset below while the number is still needed to find the row
    // again.
    const std::optional<std::pair<QVariant, QString>> newDefault = m_newDefault;
    {
        db::Transaction tx(zt);
        // Takes the mark from rows that differ from the new default in both number and name. If
        // row 3 named B becomes the default, row 1 named A loses its mark, while another row named
        // B would keep it. The column name is quoted because DEFAULT is an SQL keyword.
        if (newDefault)
            zt.execute(QStringLiteral("update GG_ZT set %1=0 where %1=1 and XH<>? and (MC is null or MC<>?)")
                           .arg(db::Dialect::quote(QStringLiteral("Default"))),
                       {newDefault->first, newDefault->second});
        m_rows->ApplyUpdates(false);
        tx.commit();
    }
    // Follows the commit: the cache may forget its changes only when the database has them for
    // good.
    m_rows->CommitUpdates();
    m_newDefault.reset();
    if (!newDefault)
        return;
    // The grid shows the cleared marks once the post that wrote them has finished.
    const QVariant xh = newDefault->first;
    // A zero timer fires after control returns to the event loop, outside the AfterPost call that
    // may have led here. With this dialog as context, the call is dropped if the dialog is
    // destroyed first.
    QTimer::singleShot(0, this, [this, xh] {
        // If the user has already begun another edit, the refresh is skipped, since a requery
        // would disturb it.
        if (!m_rows || m_rows->State() != db::DatasetState::Browse || m_rows->UpdatesPending())
            return;
        m_rows->Requery();
        // The requery reads the rows anew, so the cursor is put back on the new default by its
        // number.
        m_rows->Locate(QStringLiteral("XH"), {xh});
    });
}

// Removes the current row from the list and closes the gap in XH; the database that the row
// describes is not touched. A row still being inserted was never stored, so cancelling it is
// enough. Returns false when there is no row or the write fails.
bool TFormZT_Setup::DeleteCurrentRow()
{
    if (!m_rows || !m_rows->Active() || m_rows->IsEmpty())
        return false;
    if (m_rows->State() == db::DatasetState::Insert) {
        m_rows->Cancel();
        ShowSetPage();
        return true;
    }
    try {
        const int position = m_rows->RecNo();
        {
            // Keeps AfterPost from writing after each renumbered row, so the deletion and the new
            // numbers reach the registry together in the writeRows below. The scope guard lowers
            // the flag even when a Post throws.
            m_batch = true;
            const auto unbatch = qScopeGuard([this] { m_batch = false; });
            m_rows->Delete();
            // After deleting row 2 of 5, the old rows 3, 4 and 5 stand at positions 2, 3 and 4 and
            // take those numbers. Going upwards, each number has already been freed by the deleted
            // row or by the row before. Rows above the deleted one keep theirs.
            for (int i = position; i <= m_rows->RecordCount(); ++i) {
                m_rows->SetRecNo(i);
                if (m_rows->FieldByName(QStringLiteral("XH")).AsInteger() == i)
                    continue;
                m_rows->Edit();
                setPosition(*m_rows, i);
                m_rows->Post();
            }
        }
        writeRows();
        // The cursor goes to the row that took the deleted one's place, or to the last row: after
        // deleting row 5 of 5, the smaller of 5 and 4 gives row 4.
        if (!m_rows->IsEmpty())
            m_rows->SetRecNo(qMin(position, m_rows->RecordCount()));
    } catch (const db::DbError &e) {
        // Nothing was written: show the stored rows again.
        try {
            // A second failure while restoring is swallowed, so that the message below reports the
            // error that stopped the deletion.
            m_rows->CancelUpdates();
            m_rows->Requery();
        } catch (const std::exception &) {
        }
        // The remembered mark belonged to changes that have just been dropped.
        m_newDefault.reset();
        ShowMsgBoxWithReason(this, QStringLiteral("删除账套失败！"), e.driverText(), kCaption, MB_OK);
        return false;
    }
    ShowSetPage();
    return true;
}

void TFormZT_Setup::bindEdit(QLineEdit *edit, const QString &field)
{
    m_boundEdits.append({edit, field});
    connect(edit, &QLineEdit::textEdited, this, [this, field](const QString &text) { setField(field, text); });
}

// Puts one value into the current row without posting it. The first input in an empty list appends
// a row, whose defaults are filled in before the value is set, so the input wins over the default.
// A row already being edited or inserted simply continues.
void TFormZT_Setup::setField(const QString &field, const QVariant &value)
{
    if (!m_rows || !m_rows->Active())
        return;
    if (m_rows->IsEmpty())
        m_rows->Append();
    else if (m_rows->State() == db::DatasetState::Browse)
        m_rows->Edit();
    m_rows->FieldByName(field).SetValue(value);
}

// Brings the edits in line with the current row, or empties them when there is none. setText does
// not emit textEdited, so nothing flows back into the dataset from here.
void TFormZT_Setup::refreshEdits()
{
    for (const auto &[edit, field] : m_boundEdits) {
        const QString value = m_rows && m_rows->Active() && !m_rows->IsEmpty() ? m_rows->FieldByName(field).AsString()
                                                                              : QString();
        // Equal text is left alone, because setText would move the cursor to the end while the
        // user is typing.
        if (edit->text() != value)
            edit->setText(value);
    }
    if (m_userPass) {
        const bool stored = m_rows && m_rows->Active() && !m_rows->IsEmpty()
                            && !m_rows->FieldByName(QStringLiteral("UserPass")).AsString().isEmpty();
        // Typed password text stays just as long as the user remains on the row it was typed for,
        // remembered in the "row" property. Text typed on row 2 survives a refresh on row 2, but
        // is cleared when the current row becomes 3. The stored value is shown by the placeholder
        // alone.
        if (!m_userPass->isModified() || m_userPass->property("row").toInt() != (m_rows ? m_rows->RecNo() : 0)) {
            m_userPass->clear();
            m_userPass->setModified(false);
        }
        m_userPass->setProperty("row", m_rows ? m_rows->RecNo() : 0);
        m_userPass->setPlaceholderText(stored ? QStringLiteral("（已保存，不显示）") : QString());
    }
}

// Saves the edit in progress. It lets no standard exception out, so callers go on after a failed
// save and the destructor can use it. With showErrors false the failure stays silent, as the
// closing paths need.
void TFormZT_Setup::postPending(bool showErrors)
{
    if (!m_rows || !m_rows->Active())
        return;
    try {
        // Posting a changed row already writes it through AfterPost. The writeRows after it then
        // finds nothing pending and returns.
        m_rows->Post();
        // Changes whose write failed before are tried again.
        writeRows();
    } catch (const std::exception &e) {
        if (!showErrors)
            return;
        const auto *dbError = dynamic_cast<const db::DbError *>(&e);
        ShowMsgBoxWithReason(this, QStringLiteral("保存账套失败！"),
                             dbError ? dbError->driverText() : QString::fromUtf8(e.what()), kCaption, MB_OK);
    }
}

// Returns a copy of the current record, or a default row when there is none. userPass holds the
// opened password, not the sealed text stored in the field, so the result should go to connections
// and not to the screen.
AccountSetRow TFormZT_Setup::currentRow() const
{
    AccountSetRow row;
    if (m_rows && m_rows->Active() && !m_rows->IsEmpty()) {
        row.dbType = m_rows->FieldByName(QStringLiteral("DBType")).AsInteger();
        row.mc = m_rows->FieldByName(QStringLiteral("MC")).AsString();
        row.dbName1 = m_rows->FieldByName(QStringLiteral("DBName1")).AsString();
        row.dbName2 = m_rows->FieldByName(QStringLiteral("DBName2")).AsString();
        row.serverName = m_rows->FieldByName(QStringLiteral("ServerName")).AsString();
        row.userId = m_rows->FieldByName(QStringLiteral("UserID")).AsString();
        // A value this installation cannot open counts as no password.
        sys::decryptSecret(m_rows->FieldByName(QStringLiteral("UserPass")).AsString(), row.userPass);
        row.timeOut = m_rows->FieldByName(QStringLiteral("TimeOut")).AsInteger();
        row.lineNo = m_rows->FieldByName(QStringLiteral("LineNo")).AsInteger();
    }
    return row;
}

void TFormZT_Setup::ShowSetPage()
{
    if (!m_pages)
        return;
    const AccountSetRow row = currentRow();
    // Any DBType other than 0 counts as a server set. The result also serves as tab index, so the
    // file page must stay the first tab added and the server page the second.
    m_kind = row.dbType == 0 ? 0 : 1;
    m_pages->setTabVisible(0, m_kind == 0);
    m_pages->setTabVisible(1, m_kind == 1);
    // Also leaves the help tab, so after a change of row the settings of that row are in front.
    m_pages->setCurrentIndex(m_kind);
    m_pages->setTabText(m_kind, QStringLiteral("请配置[") + row.mc + QStringLiteral("]数据库"));
    m_maintain->setText(m_kind == 0 ? QStringLiteral("压缩修复数据库") : QStringLiteral("清除数据库日志"));
    refreshEdits();
}

// Runs while CreateAccountSet shows the busy cursor. Qt keeps override cursors on a stack, so one
// is taken off for the question and one put back, which leaves the count right for the BusyCursor
// still in scope. No is the preselected answer.
bool TFormZT_Setup::askContinue(const QString &question)
{
    QGuiApplication::restoreOverrideCursor();
    const bool yes = ShowMsgBox(this, question, QStringLiteral("提示"), MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2)
                     == IDYES;
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    return yes;
}

QString TFormZT_Setup::askAdminPassword(const QString &setName)
{
    QDialog dialog(this);
    dialog.setWindowTitle(QStringLiteral("管理员密码"));
    auto *layout = new QVBoxLayout(&dialog);
    layout->addWidget(new QLabel(QStringLiteral("请输入账套[") + setName + QStringLiteral("]的管理员密码："), &dialog));
    auto *edit = new QLineEdit(&dialog);
    edit->setObjectName(QStringLiteral("AdminPassword"));
    edit->setEchoMode(QLineEdit::Password);
    layout->addWidget(edit);
    auto *box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    connect(box, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    connect(box, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(box);
    // Cancel is not reported as such: the caller's password check fails and shows the same message
    // as for a wrong password.
    if (ui::runModal(dialog) != QDialog::Accepted)
        return QString(QChar(0)); // no typed password can match this
    return edit->text();
}

// Clears the way for a new file and returns true when the path is free. The questions, the
// inspection and the password check come before the first change on disk, so a refusal leaves the
// old file as it was. CreateAccountSet has closed the main connection beforehand, so this program
// does not hold the file open through it.
bool TFormZT_Setup::prepareSqliteFile(const QString &file)
{
    if (!QFileInfo::exists(file))
        return true;
    if (ShowMsgBox(this, QStringLiteral("数据库") + file + QStringLiteral("已存在，您确信要重新创建吗?"), kCaption,
                   MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2)
        != IDYES)
        return false;
    db::ConnectionParams p;
    p.engine = db::Engine::SQLite;
    p.file = file;
    // A file on a network drive, or one that cannot be read, is refused before the password is asked.
    const ExistingSet what = inspectExistingSet(p);
    if (what.kind == ExistingSet::Unreachable) {
        ShowMsgBoxWithReason(this, QStringLiteral("数据库链接失败！"), what.reason, kCaption, MB_OK);
        return false;
    }
    // What is no account set may still be another program's: it is kept under another name.
    const QString aside = what.kind == ExistingSet::NotAnAccountSet ? asideFileName(file) : QString();
    // An empty aside name stands for a real account set, which will be deleted, not kept. The name
    // is made once, before the question, so the user agrees to the same name that the rename uses.
    if (!aside.isEmpty()
        && !confirmNotAnAccountSet(file, what.reason,
                                   QStringLiteral("重新创建时原文件将改名保存为") + aside))
        return false;
    // No server login is passed, so for a file the password alone decides. The prompt shows the
    // name without folder and last suffix: "a.b.db" appears as "a.b".
    if (!mayReplaceAccountSet(p, askAdminPassword(QFileInfo(file).completeBaseName()), FallbackAdminPassword())) {
        ShowMsgBox(this, QStringLiteral("管理员密码不正确，不能重新创建数据库！"), kCaption, MB_OK | MB_ICONWARNING);
        return false;
    }
    const bool moved = aside.isEmpty() ? QFile::remove(file) : QFile::rename(file, aside);
    if (!moved) {
        ShowMsgBoxWithReason(this, QStringLiteral("创建数据库失败！"),
                             (aside.isEmpty() ? QStringLiteral("无法删除") : QStringLiteral("无法改名")) + file,
                             kCaption, MB_OK | MB_ICONERROR);
        return false;
    }
    // SQLite looks for the write-ahead log under the database's name plus "-wal", and committed
    // changes may still be in it. It therefore moves with the file it belongs to.
    if (!aside.isEmpty())
        QFile::rename(file + QStringLiteral("-wal"), aside + QStringLiteral("-wal"));
    // Left in place, these would be found beside the new database of the same name, though they
    // belong to the old one. Removing a file that does not exist just returns false, which is
    // ignored.
    QFile::remove(file + QStringLiteral("-wal"));
    QFile::remove(file + QStringLiteral("-shm"));
    return true;
}

QString TFormZT_Setup::asideFileName(const QString &file)
{
    const QString stem = file + QStringLiteral(".replaced-")
                         + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddhhmmss"));
    QString aside = stem;
    // The log's name must be free as well, because it is renamed along with the file and
    // QFile::rename does not overwrite. If the stamped name is taken, the tries go on with "-2",
    // then "-3".
    for (int n = 2; QFileInfo::exists(aside) || QFileInfo::exists(aside + QStringLiteral("-wal")); ++n)
        aside = stem + QLatin1Char('-') + QString::number(n);
    return aside;
}

// Shared by both engines; the caller supplies the consequence because the file is kept under
// another name while the server database is dropped. No is the preselected answer.
bool TFormZT_Setup::confirmNotAnAccountSet(const QString &database, const QString &reason,
                                           const QString &consequence)
{
    return ShowMsgBox(this,
                      QStringLiteral("数据库") + database + QStringLiteral("不是有效的账套数据库（") + reason
                          + QStringLiteral("），") + consequence + QStringLiteral("。继续吗？"),
                      kCaption, MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2)
           == IDYES;
}

db::ConnectionParams TFormZT_Setup::serverParams(const AccountSetRow &row, const QString &database) const
{
    // The database is a parameter of its own and row.dbName2 is not used, so the same login can
    // reach the "postgres" database as well as the set.
    db::ConnectionParams p = AccountSetParams(1, row.dbName1, database, row.serverName, row.userId,
                                              row.userPass, row.timeOut);
    return p;
}

bool TFormZT_Setup::serverFieldsFilled(const AccountSetRow &row)
{
    // The server is named first, then the user, then the database.
    const QString field = row.serverName.trimmed().isEmpty() ? QStringLiteral("服务器")
                          : row.userId.trimmed().isEmpty()   ? QStringLiteral("用户名")
                          : row.dbName2.trimmed().isEmpty()  ? QStringLiteral("数据库")
                                                             : QString();
    if (field.isEmpty())
        return true;
    // Names the first empty field alone; blanks count as empty. The password is not checked, so a
    // login without one is still tried.
    ShowMsgBox(this, QStringLiteral("[") + field + QStringLiteral("]没有填写！"), kCaption, MB_OK);
    return false;
}

// Gets an empty database ready on the server. The checks that need no connection come first, then
// the login, its rights and the questions; the server is changed at the very end. *setParams is
// written on success alone.
bool TFormZT_Setup::preparePostgresDatabase(const AccountSetRow &row, db::ConnectionParams *setParams)
{
    const QString name = row.dbName2.trimmed();
    if (!serverFieldsFilled(row))
        return false;
    if (!isValidDatabaseName(name)) {
        ShowMsgBox(this, QStringLiteral("数据库名称[") + name + QStringLiteral("]不合法！"), kCaption, MB_OK);
        return false;
    }
    std::unique_ptr<db::Connection> server;
    try {
        // Logs in to "postgres" because the set's database may not exist yet, and PostgreSQL
        // cannot drop a database from a session connected to it.
        server = db::Connection::open(serverParams(row, QStringLiteral("postgres")));
    } catch (const db::DbError &e) {
        ShowMsgBoxWithReason(this, QStringLiteral("数据库链接失败！"), e.driverText(), kCaption, MB_OK);
        return false;
    }
    if (!isPostgresSuperuser(*server)) {
        ShowMsgBox(this, QStringLiteral("创建数据库需要PostgreSQL超级用户登录！"), kCaption, MB_OK | MB_ICONWARNING);
        return false;
    }
    if (ShowMsgBox(this, QStringLiteral("您确信要新建数据库吗?"), kCaption, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2)
        != IDYES)
        return false;
    const bool exists = databaseExists(*server, name);
    if (exists) {
        if (ShowMsgBox(this, QStringLiteral("数据库") + name + QStringLiteral("已存在，您确信要重新创建吗?"), kCaption,
                       MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2)
            != IDYES)
            return false;
        // The superuser login is the guard here; it is still told when the database is no account set.
        const ExistingSet what = inspectExistingSet(serverParams(row, name));
        // This kind alone adds a second question. A database that cannot be reached goes on like
        // an account set, after the one confirmation above.
        if (what.kind == ExistingSet::NotAnAccountSet
            && !confirmNotAnAccountSet(name, what.reason, QStringLiteral("重新创建将删除它")))
            return false;
    }
    try {
        // Declared inside the try block, so the busy cursor is gone before the catch below shows
        // its message.
        BusyCursor wait;
        // Passing exists as the replace argument means that a drop is asked for just when the
        // database was found and the user agreed to recreate it.
        createPostgresDatabase(*server, name, exists);
    } catch (const db::DbError &e) {
        ShowMsgBoxWithReason(this, QStringLiteral("创建数据库失败！"), e.driverText(), kCaption, MB_OK);
        return false;
    }
    *setParams = serverParams(row, name);
    return true;
}

DemonstrationFiller &demonstrationFiller()
{
    // A static inside the function is created on first use, so a filler can be registered even
    // while other globals are still being initialised. It starts empty, and CreateAccountSet tests
    // for that.
    static DemonstrationFiller filler;
    return filler;
}

void SetDemonstrationFiller(DemonstrationFiller filler)
{
    // Replaces the filler set before; an empty one turns the step off.
    demonstrationFiller() = std::move(filler);
}

// Prepares the target, opens it as the main connection, then builds tables, loads rows and, for a
// demonstration, runs the filler. There is no overall rollback: a stop halfway returns false and
// leaves the database with what was built so far.
bool TFormZT_Setup::CreateAccountSet(const AccountSetRow &row, bool demonstration)
{
    if (!FormDM || !FormDM->ZTConnection)
        return false;
    // The set to be replaced may be the one now open. An open session would block PostgreSQL's
    // DROP DATABASE and, on Windows, the deletion of a SQLite file.
    FormDM->CloseMainConnection();
    db::ConnectionParams params;
    QString owner;
    if (row.dbType == 0) {
        QString error;
        const QString file = accountSetFile(row.dbName1, &error);
        if (file.isEmpty()) {
            ShowMsgBox(this, error, kCaption, MB_OK);
            return false;
        }
        if (!prepareSqliteFile(file))
            return false;
        params.engine = db::Engine::SQLite;
        params.file = file;
        // prepareSqliteFile has left no file at this path, so opening must create one. The
        // compaction and upgrade paths set this to false, so a wrong name there does not produce
        // an empty database.
        params.createIfMissing = true;
        // SQLite creates the file but not its folder. mkpath adds missing parents too and succeeds
        // when the folder exists; if it fails, the open below reports the problem.
        QFileInfo(file).absoluteDir().mkpath(QStringLiteral("."));
    } else {
        if (!preparePostgresDatabase(row, &params))
            return false;
        owner = ownerRoleName(row.dbName2.trimmed());
    }
    try {
        FormDM->OpenMainConnection(params);
    } catch (const db::DbError &e) {
        ShowMsgBoxWithReason(this, QStringLiteral("数据库链接失败！"), e.driverText(), kCaption, MB_OK);
        return false;
    }

    bool built = false;
    try {
        BusyCursor wait;
        auto ask = [this](const QString &q) { return askContinue(q); };
        // Rows are loaded only when the table step returned true. Both steps share the same
        // question callback, and a No in either makes built false and skips the rest.
        built = CreateCatalogTables(*FormDM->ZTConnection, *FormDM->MainConnection, m_cmMax, ask, owner)
                && LoadSampleRows(*FormDM->ZTConnection, *FormDM->MainConnection, demonstration,
                                  sys::programPath(QStringLiteral("ShareDATA")), ask,
                                  sys::programPath(QStringLiteral("DemoDATA")));
        // Runs after the sample rows are in, so the filler can build on them; without a registered
        // filler the set keeps just those rows.
        if (built && demonstration && demonstrationFiller())
            demonstrationFiller()(*FormDM->MainConnection);
    } catch (const db::DbError &e) {
        ShowMsgBoxWithReason(this, QStringLiteral("创建数据库失败！"), e.driverText(), kCaption, MB_OK);
        return false;
    } catch (const core::BusinessError &e) {
        ShowMsgBoxWithReason(this, QStringLiteral("创建数据库失败！"), QString::fromUtf8(e.what()), kCaption, MB_OK);
        return false;
    }
    if (built) {
        // The shipped templates become the set's global print formats, so both print modes work
        // at once; a set without them still works and gets them from the format managers.
        try {
            StoreShippedPrintFormats(*FormDM->MainConnection);
        } catch (const std::exception &) {
        }
        ShowMsgBox(this,
                   (demonstration ? QStringLiteral("创建演示数据库") : QStringLiteral("创建正式数据库"))
                       + QStringLiteral("成功！"),
                   kCaption, MB_OK | MB_ICONINFORMATION);
    }
    // False at this point means that the user answered No to a question, so no further message is
    // shown. The failures above have already returned with their own.
    return built;
}

// Compacts the set through a connection of its own. Once the user has agreed, the main connection
// is closed and not reopened here, whatever the outcome.
bool TFormZT_Setup::CompactAccountSet(const AccountSetRow &row)
{
    if (!FormDM)
        return false;
    const bool sqlite = row.dbType == 0;
    const QString question = sqlite ? QStringLiteral("您确信要压缩修复数据库吗？") : QStringLiteral("您确信客户端已经全部退出了吗?");
    if (ShowMsgBox(this, question, QStringLiteral("提示"), MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) != IDYES)
        return false;
    const QString done = sqlite ? QStringLiteral("压缩修复数据库") : QStringLiteral("清除数据库日志");
    // SQLite's VACUUM needs the database's lock, which this program's own main connection might
    // otherwise hold.
    FormDM->CloseMainConnection();
    try {
        db::ConnectionParams p;
        if (sqlite) {
            QString error;
            p.engine = db::Engine::SQLite;
            p.file = accountSetFile(row.dbName1, &error);
            p.createIfMissing = false;
            // An empty path means that the name was refused, and error holds the reason; otherwise
            // the message names the missing file.
            if (p.file.isEmpty() || !QFileInfo::exists(p.file)) {
                ShowMsgBox(this, p.file.isEmpty() ? error : QStringLiteral("数据库") + p.file + QStringLiteral("不存在！"),
                           kCaption, MB_OK);
                return false;
            }
        } else {
            // An empty name is refused here too, since a valid one starts with a letter.
            if (!isValidDatabaseName(row.dbName2.trimmed())) {
                ShowMsgBox(this, QStringLiteral("数据库名称[") + row.dbName2 + QStringLiteral("]不合法！"), kCaption, MB_OK);
                return false;
            }
            p = serverParams(row, row.dbName2.trimmed());
        }
        BusyCursor wait;
        // The connection lives inside the try block, so it is closed before the success message
        // appears.
        auto set = db::Connection::open(p);
        compactAccountSet(*set);
    } catch (const db::DbError &e) {
        ShowMsgBoxWithReason(this, done + QStringLiteral("失败！"), e.driverText(), kCaption, MB_OK);
        return false;
    }
    ShowMsgBox(this, done + QStringLiteral("成功！"), kCaption, MB_OK | MB_ICONINFORMATION);
    return true;
}

void TFormZT_Setup::btnBrowseClick()
{
    QFileDialog dialog(this, QStringLiteral("选择数据库"), sys::programPath(QStringLiteral("DATA")),
                       QStringLiteral("SQLite files (*.db)"));
    dialog.setObjectName(QStringLiteral("OpenDialog1"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setDefaultSuffix(QStringLiteral("db"));
    if (ui::runModal(dialog) != QDialog::Accepted)
        return;
    const QString file = dialog.selectedFiles().value(0);
    if (file.isEmpty())
        return;
    // The path goes into the row as an edit that is not yet posted. DBName1 has no change handler
    // that refreshes the page, hence the explicit refreshEdits after it.
    setField(QStringLiteral("DBName1"), QDir::toNativeSeparators(file));
    refreshEdits();
}

// Opens an existing SQLite set as the main connection; the caller has already tested FormDM and
// closed the previous connection. Each refusal shows its own message, so the caller can just
// return.
bool TFormZT_Setup::openSetForUpgrade(const AccountSetRow &row)
{
    if (row.dbName1.trimmed().isEmpty()) {
        ShowMsgBox(this, QStringLiteral("[数据库]没有填写！"), kCaption, MB_OK);
        return false;
    }
    QString error;
    const QString file = accountSetFile(row.dbName1, &error);
    if (file.isEmpty()) {
        ShowMsgBox(this, error, kCaption, MB_OK);
        return false;
    }
    if (!QFileInfo::exists(file)) {
        ShowMsgBox(this, QStringLiteral("数据库") + file + QStringLiteral("不存在！"), kCaption, MB_OK);
        return false;
    }
    db::ConnectionParams p;
    p.engine = db::Engine::SQLite;
    p.file = file;
    p.createIfMissing = false;
    // Zero or a negative timeout becomes 15 seconds, the same value that a new row starts with.
    p.connectTimeoutSec = row.timeOut > 0 ? row.timeOut : 15;
    try {
        BusyCursor wait;
        FormDM->OpenMainConnection(p);
    } catch (const db::DbError &e) {
        ShowMsgBoxWithReason(this, QStringLiteral("数据库链接失败！"), e.driverText(), kCaption, MB_OK);
        return false;
    }
    return true;
}

// Opens a server set as the main connection, for the upgrade and for the login maintenance. Both
// callers test FormDM and close the old connection first.
bool TFormZT_Setup::connectServerSet(const AccountSetRow &row)
{
    const QString name = row.dbName2.trimmed();
    if (!serverFieldsFilled(row))
        return false;
    // Set before the attempt and not restored, so the session keeps this row's line number even if
    // the connection fails.
    Session().ServiceLineNo = row.lineNo;
    try {
        BusyCursor wait;
        FormDM->OpenMainConnection(serverParams(row, name));
    } catch (const db::DbError &e) {
        ShowMsgBoxWithReason(this, QStringLiteral("数据库链接失败！"), e.driverText(), kCaption, MB_OK);
        return false;
    }
    return true;
}

// The order matters: post the edits, copy the row, close the old connection, then open the set by
// its kind. The upgrade dialog starts only on an open main connection.
void TFormZT_Setup::btnUpgradeClick()
{
    if (!FormDM)
        return;
    postPending();
    const AccountSetRow row = currentRow();
    FormDM->CloseMainConnection();
    if (!(row.dbType == 0 ? openSetForUpgrade(row) : connectServerSet(row)))
        return;
    // Set once the connection stands and before the upgrade dialog is constructed, so a failed
    // open leaves the session's kind unchanged.
    Session().DatabaseKind = row.dbType;
    TFormZT_UpdateDB upgrade(this, 1);
    ui::runModal(upgrade);
}

// Does not test DBType, because its button is on the server page, which ShowSetPage hides for file
// sets.
void TFormZT_Setup::btnUserManagerClick()
{
    if (!FormDM)
        return;
    postPending();
    const AccountSetRow row = currentRow();
    FormDM->CloseMainConnection();
    if (!connectServerSet(row))
        return;
    // The manager receives a reference to the main connection, so that connection must not be
    // closed or replaced while the dialog runs.
    TFormUserManager manager(this, *FormDM->MainConnection);
    ui::runModal(manager);
}

} // namespace lumora::shell
