/*
 * Lets users pick, design and store print templates, in two forms. The manager lists a family's
 * rows in a grid, keeps the edits in cached updates and writes them in Save, together with the
 * bytes of each template file it finds. The modal dialog handles one ShortName: it fills its
 * fields from the row and the ini, and stores them after it closes, to the ini for an ordinary
 * operator and to the row for the administrator. Storing a template also renews AddDate, which is
 * what makes the cached copies of the global format count as outdated. In both forms a bare file
 * name is looked up in the custom folder under the row's FullName.
 */
#include "core/printing/print_format_managers.h"
#include "core/printing/template_design.h"

#include "core/dm.h"
#include "core/session/errors.h"
#include "core/session/texts.h"
#include "platform/ui/data_grid.h"
#include "platform/ui/messages.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace lumora::core {

namespace {

// The reports' filter below is the same without the receipt format *.qtf.
const QString kDocFilters = QStringLiteral(
    "FastReport files (*.frf);;ReportMachine files (*.rmf);;小票打印格式文件 (*.qtf)");
const QString kReportFilters = QStringLiteral("FastReport files (*.frf);;ReportMachine files (*.rmf)");

bool isFile(const QString &path)
{
    // A folder does not count as a file, so a path that stops at the row's folder is refused.
    return !path.isEmpty() && QFileInfo(path).isFile();
}

QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    // Throws where an empty result would let the callers store an empty blob over a good template.
    if (!file.open(QIODevice::ReadOnly))
        throw BusinessError(QStringLiteral("无法读取打印格式文件：") + path);
    return file.readAll();
}

// A bare name lives in `folder`; a name with a folder is used as it is.
QString resolveAgainst(const QString &folder, const QString &stored)
{
    const QString name = StoredFileName(stored);
    // An empty name must stay empty: joined with the folder it would turn into a path to the
    // folder itself.
    if (name.isEmpty())
        return {};
    return HoldsFolder(name) ? name : folder + name;
}

QString chooseTemplateFile(QWidget *parent, const QString &fullName, const QString &folder, const QString &filters)
{
    QFileDialog dialog(parent, QStringLiteral("选择“") + fullName + QStringLiteral("”打印格式文件"));
    dialog.setObjectName(QStringLiteral("OpenDialog1"));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setDirectory(folder);
    dialog.setDefaultSuffix(QStringLiteral("frf"));
    dialog.setNameFilter(filters);
    if (ui::runModal(dialog) != QDialog::Accepted)
        return {};
    // value(0) gives an empty string for an empty list, so the callers have one test for both no
    // choice and a cancelled dialog.
    return dialog.selectedFiles().value(0);
}

QString managerCaption(PrintFamily family)
{
    switch (family) {
    case PrintFamily::DJ:
        return QStringLiteral("单据打印格式设置 ( 全局打印格式 )");
    case PrintFamily::BB:
        return QStringLiteral("业务报表打印格式设置 ( 全局打印格式 )");
    case PrintFamily::GSP:
        // GSP takes the return after the switch, which also gives the function a result on every
        // path.
        break;
    }
    return QStringLiteral("GSP报表打印格式设置 ( 全局打印格式 )");
}

// A plain char array, so it has to be decoded with fromUtf8 before it is shown.
const char kHelpText[] =
    "1、设计打印格式：选好打印格式文件后，点击[设计]按钮进入设计窗口。\n"
    "2、选择打印格式文件：点击[浏览]按钮，选择已有的打印格式文件。\n"
    "3、小票类型的打印格式文件(*.qtf)用于无需驱动的小票打印机，直接由端口打印。\n"
    "4、每页打印行数只对固定行数的打印格式有效。\n"
    "5、设计窗口中：双击对象编辑其内容，拖动鼠标移动或改变对象大小，Ctrl+方向键微调位置，"
    "Shift+方向键微调大小，Delete键删除选中的对象。";

} // namespace

// ---- global managers ----------------------------------------------------------------------

PrintFormatManager::PrintFormatManager(PrintFamily family, QWidget *parent)
    : QWidget(parent), m_family(family), m_rows(FormDM->MainConnection.get())
{
    // The window deletes itself once a close is accepted, so a pointer to it must not be used
    // after that.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(managerCaption(family));
    const PrintFamilyInfo &info = PrintFamilyOf(family);
    const bool documents = family == PrintFamily::DJ;
    setObjectName(documents ? QStringLiteral("FormPrintFormat_DJ")
                            : family == PrintFamily::BB ? QStringLiteral("FormPrintFormat_BB")
                                                        : QStringLiteral("FormPrintFormat_GSP"));

    // Post only reaches the cache. The database sees the edits when Save calls ApplyUpdates, and
    // closing the window without that drops them.
    m_rows.SetCachedUpdates(true);
    if (documents) {
        m_rows.SetSQL(QStringLiteral("select * from GG_PZ where IsPrint=? order by ID"));
        m_rows.SetParams({QStringLiteral("T")});
        // The grid shows FullName and Attribute as one name, since rows may share a FullName. The
        // column exists only in the dataset and is worked out again from the two fields.
        m_rows.AddCalculatedField(QStringLiteral("DJMC"), db::FieldType::String, 64);
        m_rows.OnCalcFields = [](db::Dataset &ds) {
            ds.FieldByName(QStringLiteral("DJMC"))
                .SetAsString(ds.FieldByName(QStringLiteral("FullName")).AsString()
                             + ds.FieldByName(QStringLiteral("Attribute")).AsString());
        };
    } else {
        m_rows.SetSQL(QStringLiteral("select * from %1 order by ID").arg(db::Dialect::quote(info.table)));
    }
    // The rows are made with the account set; this screen only edits them.
    m_rows.BeforeInsert = [](db::Dataset &) { throw db::Abort(); };
    m_rows.BeforeDelete = [](db::Dataset &) { throw db::Abort(); };
    // Opened last, when the calculated field and the handlers are in place.
    m_rows.Open();

    m_grid = new ui::DataGrid(this);
    m_grid->setDataset(&m_rows);
    {
        // The enclosing block limits the life of this object to the adding of the columns.
        ui::DataGrid::LayoutUpdate update(*m_grid);
        if (documents) {
            m_grid->addColumn(QStringLiteral("DJMC"), QStringLiteral("单据名称"), 160).setReadOnly(true);
        } else {
            m_grid->addColumn(QStringLiteral("FullName"), QStringLiteral("报表名称"), 160).setReadOnly(true);
        }
        // The button in the cell leads to ChooseRowFile through editButtonClicked below.
        m_grid->addColumn(QStringLiteral("FileName"), QStringLiteral("打印格式文件"), 260).setAlwaysShowEditButton(true);
        if (documents) {
            m_grid->addColumn(QStringLiteral("AllCopies"), QStringLiteral("打印份数"), 60);
            m_grid->addColumn(QStringLiteral("AllRows"), QStringLiteral("每页行数"), 60);
        }
        // The same letters that the row's Preview is read with when a print is resolved.
        m_grid->addColumn(QStringLiteral("Preview"), QStringLiteral("预览"), 40)
            .setCheckValues(QStringLiteral("T"), QStringLiteral("F"));
        // Read-only because Save sets the date itself; a date typed by hand would upset the age
        // check of the cached files.
        m_grid->addColumn(QStringLiteral("AddDate"), QStringLiteral("添加日期"), 130).setReadOnly(true);
    }
    connect(m_grid, &ui::DataGrid::editButtonClicked, this, [this](int, int) { ChooseRowFile(); });
    // Insert and Delete of the grid are left to the form: refused here by doing nothing.

    m_design = new QPushButton(QStringLiteral("设计[&D]"), this);
    connect(m_design, &QPushButton::clicked, this, [this] { Design(); });
    connect(m_grid, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex &) { Design(); });
    m_save = new QPushButton(QStringLiteral("保存[&S]"), this);
    m_exit = new QPushButton(QStringLiteral("退出[&E]"), this);
    connect(m_save, &QPushButton::clicked, this, [this] { Save(); });
    connect(m_exit, &QPushButton::clicked, this, &QWidget::close);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_design);
    buttons->addWidget(m_save);
    buttons->addWidget(m_exit);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_grid);
    layout->addLayout(buttons);
}

PrintFormatManager::~PrintFormatManager() = default;

QString PrintFormatManager::RootFolder(PrintFamily family)
{
    // The folder that the custom mode searches first, so a template placed here also serves
    // operators who print with their own format.
    return PrintCustomFolder(family);
}

QString PrintFormatManager::RowFolder() const
{
    // Goes by the dataset's current row, so the result changes as Save moves through the rows.
    return RootFolder(m_family) + PlainPathName(m_rows.FieldByName(QStringLiteral("FullName")).AsString())
        + QLatin1Char('/');
}

QString PrintFormatManager::RowFile() const
{
    return resolveAgainst(RowFolder(), m_rows.FieldByName(QStringLiteral("FileName")).AsString());
}

bool PrintFormatManager::ChooseRowFile()
{
    if (m_rows.IsEmpty())
        return false;
    const QString file = chooseTemplateFile(this, m_rows.FieldByName(QStringLiteral("FullName")).AsString(),
                                            RowFolder(), m_family == PrintFamily::DJ ? kDocFilters : kReportFilters);
    if (file.isEmpty())
        return false;
    // The chosen file is kept with its full path. It then holds a folder, and RowFile uses it
    // unchanged instead of looking in the row's folder.
    m_rows.FieldByName(QStringLiteral("FileName")).SetAsString(file);
    return true;
}

void PrintFormatManager::Design()
{
    if (!m_rows.Active() || m_rows.IsEmpty())
        return;
    // A cell still being edited is posted to the cache first, so the designer is opened for the
    // values as they now stand.
    if (m_rows.State() == db::DatasetState::Edit)
        m_rows.Post();
    // Without a file name there is no path to design, so the button and the double click do
    // nothing.
    if (m_rows.FieldByName(QStringLiteral("FileName")).AsString().trimmed().isEmpty())
        return;
    DesignPrintFormat(this, m_family, m_rows.FieldByName(QStringLiteral("ShortName")).AsString(),
                      m_rows.FieldByName(QStringLiteral("FullName")).AsString(), RowFile());
}

bool PrintFormatManager::Save()
{
    try {
        // Fetched once and first: all rows stored in this run share one date, and a failure here
        // leaves the rows untouched.
        const QDateTime now = GetServerDate();
        if (m_rows.State() == db::DatasetState::Edit)
            m_rows.Post();
        // Keeps the user out of the grid while the loop moves the current row. Both the normal way
        // and the catch have to enable it again.
        m_grid->setEnabled(false);
        // Every row, first to last: a format stored again gets a new date even when it is not
        // the focused row, so no computer keeps an old cached copy.
        m_rows.First();
        while (!m_rows.Eof()) {
            const QString file = RowFile();
            // A row whose file is not on this computer keeps its stored template and date; its
            // other edits are still saved.
            if (isFile(file)) {
                // Read before the row is changed. An unreadable file throws from here and ends the
                // save before ApplyUpdates, so nothing is sent to the database.
                const QByteArray bytes = fileBytes(file);
                // A cached copy dated 10:00:04 is older than a new date of 11:30:00, so the next
                // print in global mode extracts the template again.
                m_rows.FieldByName(QStringLiteral("AddDate")).SetAsDateTime(now);
                m_rows.FieldByName(QStringLiteral("FileData")).SetValue(bytes);
                m_rows.Post();
            }
            m_rows.Next();
        }
        // The walk ends on the first row; the row that was focused before is not restored.
        m_rows.First();
        m_grid->setEnabled(true);
        m_rows.ApplyUpdates();
    } catch (const std::exception &e) {
        // The rows posted so far remain in the cache, so the user can correct the cause and save
        // again.
        m_grid->setEnabled(true);
        ShowMsgBoxWithReason(this, kSaveFailed, QString::fromUtf8(e.what()), QStringLiteral("提示："),
                             MB_OK | MB_ICONWARNING);
        return false;
    }
    ShowMsgBox(this, QStringLiteral("保存成功！"), QStringLiteral("提示："), MB_OK);
    return true;
}

void PrintFormatManager::closeEvent(QCloseEvent *event)
{
    // No is the default button, so pressing Enter by habit keeps the window and the edits.
    if (m_rows.Active() && HasPendingChanges(m_rows)
        && ShowMsgBox(this, QStringLiteral("数据还没有保存，您确信要退出吗？"), QStringLiteral("提示"),
                      MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2)
               != IDYES) {
        event->ignore();
        return;
    }
    // Reached only when the close goes ahead. After ignore() the dataset has to stay open, as the
    // window goes on using it.
    m_rows.Close();
    RemoveFormTab(this);
    event->accept();
}

// ---- per-kind dialog ----------------------------------------------------------------------

TFormPrintFormat_ALL::TFormPrintFormat_ALL(QWidget *owner, const QString &shortName, PrintFamily family)
    : QDialog(owner), m_shortName(shortName), m_family(family)
{
    setObjectName(QStringLiteral("FormPrintFormat_ALL"));
    const PrintFamilyInfo &info = PrintFamilyOf(family);
    db::Dataset &q = FormDM->SQL_1;
    q.Close();
    // ResolveDocPrintFormat turns cached updates on for this same dataset. They must be off here,
    // or the Post in Store would stop at the cache and never reach the table.
    q.SetCachedUpdates(false);
    q.SetSQL(QStringLiteral("select * from %1 where ShortName=?").arg(db::Dialect::quote(info.table)));
    q.SetParams({shortName});
    q.Open();
    // Without a row the fields start out empty, and for the administrator Store then has nothing
    // to write to.
    const bool found = !q.IsEmpty();
    auto column = [&](const char *name) {
        return found ? q.FieldByName(QLatin1String(name)).AsString() : QString();
    };

    m_fullName = column("FullName");
    m_root = PrintCustomFolder(family) + PlainPathName(m_fullName) + QLatin1Char('/');

    QString rows, copies;
    if (family == PrintFamily::DJ && IsFixedRowKind(shortName)) {
        rows = column("AllRows");
        copies = column("AllCopies");
        // Set before the ini is read, so a local AllCopies still takes its place.
        if (copies.isEmpty())
            copies = QStringLiteral("1");
        // These flags also decide in Store which numbers are written, so a kind without the
        // setting gets no such value.
        m_rowsShown = true;
        m_copiesShown = HasCopiesSetting(shortName);
    }
    QString fileName = column("FileName");
    bool preview = column("Preview").compare(QStringLiteral("T"), Qt::CaseInsensitive) == 0;
    ini::IniFile *ini = FormDM->PrintFormatIni.get();
    const bool admin = IsAdminLogin();
    // The administrator sees the row's own name and flag, because those are what Store writes
    // back. Other operators see their local choice, with the row's values where the ini has none.
    if (!admin && ini) {
        fileName = ini->ReadString(shortName, QStringLiteral("FileName"), fileName);
        // Store writes this key as "1" or "0", so only "1" counts as ticked.
        if (ini->ValueExists(shortName, QStringLiteral("Preview")))
            preview = ini->ReadString(shortName, QStringLiteral("Preview")).trimmed() == QStringLiteral("1");
    }
    // The local rows and copies show for the administrator as well.
    if (ini) {
        rows = ini->ReadString(shortName, QStringLiteral("AllRows"), rows);
        copies = ini->ReadString(shortName, QStringLiteral("AllCopies"), copies);
    }

    setWindowTitle(QStringLiteral("<<") + m_fullName + QStringLiteral(">>打印格式设置")
                   + (admin ? QStringLiteral(" ( 全局打印格式 )") : QStringLiteral(" ( 自定义打印格式 )")));

    m_fileName = new QLineEdit(fileName, this);
    m_fileName->setObjectName(QStringLiteral("Edit_FileName"));
    m_preview = new QCheckBox(QStringLiteral("打印前先预览"), this);
    m_preview->setChecked(preview);
    // Both number fields are created for each kind, so the code can use them without a null test;
    // those that do not apply are just hidden.
    m_rows = new QLineEdit(rows, this);
    m_rows->setObjectName(QStringLiteral("Edit_AllRows"));
    m_copies = new QLineEdit(copies, this);
    m_copies->setObjectName(QStringLiteral("Edit_AllCopies"));
    m_rowsLabel = new QLabel(QStringLiteral("每页打印行数："), this);
    m_copiesLabel = new QLabel(QStringLiteral("打印份数："), this);
    m_rows->setVisible(m_rowsShown);
    m_rowsLabel->setVisible(m_rowsShown);
    m_copies->setVisible(m_copiesShown);
    m_copiesLabel->setVisible(m_copiesShown);

    m_design = new QPushButton(QStringLiteral("设计[&D]"), this);
    connect(m_design, &QPushButton::clicked, this, [this] { Design(); });
    m_browse = new QPushButton(QStringLiteral("浏览[&B]"), this);
    m_exit = new QPushButton(QStringLiteral("退出[&E]"), this);
    connect(m_browse, &QPushButton::clicked, this, [this] { Browse(); });
    // Exit rejects the dialog, yet the fields are still stored, since Execute does not look at the
    // result.
    connect(m_exit, &QPushButton::clicked, this, &QDialog::reject);

    m_help = new QPlainTextEdit(QString::fromUtf8(kHelpText), this);
    m_help->setReadOnly(true);

    auto *fields = new QGridLayout;
    fields->addWidget(new QLabel(QStringLiteral("打印格式文件："), this), 0, 0);
    fields->addWidget(m_fileName, 0, 1, 1, 3);
    fields->addWidget(m_preview, 1, 1);
    fields->addWidget(m_rowsLabel, 2, 0);
    fields->addWidget(m_rows, 2, 1);
    fields->addWidget(m_copiesLabel, 2, 2);
    fields->addWidget(m_copies, 2, 3);
    // Tells the user where a bare file name is looked for.
    auto *root = new QLabel(QStringLiteral("系统默认的打印格式存放位置是：") + m_root, this);
    root->setWordWrap(true);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_design);
    buttons->addWidget(m_browse);
    buttons->addWidget(m_exit);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(fields);
    layout->addWidget(root);
    layout->addLayout(buttons);
    layout->addWidget(m_help);
}

TFormPrintFormat_ALL::~TFormPrintFormat_ALL() = default;

int TFormPrintFormat_ALL::Execute()
{
    const int result = ui::runModal(*this);
    // Runs however the dialog was closed, so there is no way to leave it without storing. An
    // exception from Store passes through to the caller.
    Store();
    return result;
}

bool TFormPrintFormat_ALL::Browse()
{
    // Offers the document filters for all families, unlike the manager, which leaves *.qtf out for
    // reports.
    const QString file = chooseTemplateFile(this, m_fullName, m_root, kDocFilters);
    if (file.isEmpty())
        return false;
    m_fileName->setText(file);
    return true;
}

void TFormPrintFormat_ALL::Design()
{
    if (m_fileName->text().trimmed().isEmpty())
        return;
    // Takes the name as typed, before it is stored, and resolves it in the same way as Store does.
    DesignPrintFormat(this, m_family, m_shortName, m_fullName, resolveAgainst(m_root, m_fileName->text()));
}

void TFormPrintFormat_ALL::Store()
{
    if (!IsAdminLogin()) {
        ini::IniFile *ini = FormDM->PrintFormatIni.get();
        if (!ini)
            return;
        // Written as typed. Spaces and backslashes are dealt with on reading, by StoredFileName.
        ini->WriteString(m_shortName, QStringLiteral("FileName"), m_fileName->text());
        ini->WriteString(m_shortName, QStringLiteral("Preview"),
                         m_preview->isChecked() ? QStringLiteral("1") : QStringLiteral("0"));
        // A hidden field is left out, so the section gets no number that the kind does not use.
        if (m_rowsShown)
            ini->WriteString(m_shortName, QStringLiteral("AllRows"), m_rows->text());
        if (m_copiesShown)
            ini->WriteString(m_shortName, QStringLiteral("AllCopies"), m_copies->text());
        // The row opened by the constructor was only needed to fill the fields; an operator's
        // choice never changes it.
        FormDM->SQL_1.Close();
        return;
    }

    db::Dataset &q = FormDM->SQL_1;
    if (!q.Active() || q.IsEmpty()) {
        q.Close();
        return;
    }
    try {
        q.FieldByName(QStringLiteral("FileName")).SetAsString(m_fileName->text());
        q.FieldByName(QStringLiteral("Preview"))
            .SetAsString(m_preview->isChecked() ? QStringLiteral("T") : QStringLiteral("F"));
        bool ok = false;
        if (m_rowsShown) {
            // Text that is not a whole number keeps the stored value: "12" sets 12, "12a" or an
            // empty field changes nothing. 0 is accepted, and DocPrintRows later reads it as 7.
            const int rows = m_rows->text().trimmed().toInt(&ok);
            if (ok)
                q.FieldByName(QStringLiteral("AllRows")).SetAsInteger(rows);
        }
        if (m_copiesShown) {
            const int copies = m_copies->text().trimmed().toInt(&ok);
            if (ok)
                q.FieldByName(QStringLiteral("AllCopies")).SetAsInteger(copies);
        }
        const QString file = resolveAgainst(m_root, m_fileName->text());
        // When the file is not found, the new name and flag are still stored while FileData and
        // AddDate stay, so the global format goes on using the template stored earlier.
        if (isFile(file)) {
            // Read ahead of the two fields below, so date and bytes change together or, if reading
            // fails, not at all.
            const QByteArray bytes = fileBytes(file);
            q.FieldByName(QStringLiteral("AddDate")).SetAsDateTime(GetServerDate());
            q.FieldByName(QStringLiteral("FileData")).SetValue(bytes);
        }
        // A row without a positive ID is not written; its changes are thrown away.
        if (q.FieldByName(QStringLiteral("ID")).AsInteger() > 0)
            q.Post();
        else
            q.Cancel();
    } catch (...) {
        // SQL_1 is shared, so it must not be left open in the middle of an edit. The exception
        // then goes on to the caller, which has to report it.
        q.Close();
        throw;
    }
    q.Close();
}

} // namespace lumora::core
