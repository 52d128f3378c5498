/*
 * Lets the user copy ticked tables of the account set out to files or back in. The constructor
 * builds the controls, and the start button leads through btnStartClick, which checks folder,
 * right and ticks and then hands over to runExport or runImport. Those two ask the user, call the
 * transfer functions and turn a DbError into a message. The chosen format and operation are kept
 * nowhere but in the radio buttons, so format() and operation() read them afresh. The folder
 * outlives the dialog through the settings.
 */
#include "shell/data/table_transfer_form.h"

#include "shell/admin/admin_guard.h"
#include "shell/data/table_tick_list.h"

#include "core/dm.h"
#include "core/pickers/picker.h"
#include "core/session/messages.h"
#include "core/session/rights.h"
#include "platform/db/error.h"
#include "platform/ini/ini_file.h"
#include "platform/sys/program_folder.h"
#include "platform/ui/messages.h"

#include <QButtonGroup>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace lumora::shell {

using namespace lumora::core;

namespace {

// Notes and warnings carry the caption with the colon, the yes/no questions the one without.
const QString kCaption = QStringLiteral("提示：");
const QString kAskCaption = QStringLiteral("提示");
// The constructor reads the folder under this section and key and done() writes it there, so both
// must use the same pair.
const QString kPublic = QStringLiteral("Public");
const QString kPathKey = QStringLiteral("InOutPath");

// Used when the settings hold no folder, and as the picker's starting point when the field is
// blank.
QString defaultFolder()
{
    return QDir(sys::programFolder()).filePath(QStringLiteral("Backup"));
}

// The parent matters beyond ownership: Qt makes radio buttons with the same parent exclude each
// other, so the file types and the operations stay two independent choices.
QRadioButton *radio(const QString &caption, const char *name, QWidget *parent)
{
    auto *button = new QRadioButton(caption, parent);
    button->setObjectName(QLatin1String(name));
    return button;
}

} // namespace

TFormZT_InOut::TFormZT_InOut(QWidget *owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("FormZT_InOut"));
    setWindowTitle(QStringLiteral("数据导入导出"));
    auto *layout = new QVBoxLayout(this);

    // The list must be filled before the progress bar is made, because the bar's range comes from
    // the number of tables.
    Tables = new TableTickList(QStringLiteral("数据类型"), TableKinds(true), this);
    // The same grid the list owns, not a second one.
    Grid = Tables->Grid;
    Tables->setTables(TransferTables(MainDb()));
    layout->addWidget(Tables, 1);

    auto *choices = new QHBoxLayout;
    auto *types = new QGroupBox(QStringLiteral("文件类型"), this);
    auto *typeColumn = new QVBoxLayout(types);
    rbDbf = radio(QStringLiteral("DBF 文件(dBASE)"), "rbDbf", types);
    rbXls = radio(QStringLiteral("XLS 文件(Excel)"), "rbXls", types);
    rbDat = radio(QStringLiteral("Dat 文件(Parodox)"), "rbDat", types);
    for (QRadioButton *b : {rbDbf, rbXls, rbDat})
        typeColumn->addWidget(b);
    // Agrees with format(), which also falls back to Dat.
    rbDat->setChecked(true);
    auto *operations = new QGroupBox(QStringLiteral("操作类型"), this);
    auto *operationColumn = new QVBoxLayout(operations);
    rbAppend = radio(QStringLiteral("导入(添加)"), "rbAppend", operations);
    rbReplace = radio(QStringLiteral("导入(替换)"), "rbReplace", operations);
    rbExport = radio(QStringLiteral("导出"), "rbExport", operations);
    for (QRadioButton *b : {rbAppend, rbReplace, rbExport})
        operationColumn->addWidget(b);
    // Export starts chosen, so pressing start without touching the choices cannot begin an import.
    rbExport->setChecked(true);
    choices->addWidget(types);
    choices->addWidget(operations);
    layout->addLayout(choices);

    auto *folderRow = new QHBoxLayout;
    folderRow->addWidget(new QLabel(QStringLiteral("文件存放位置："), this));
    edtPath = new QLineEdit(this);
    edtPath->setObjectName(QStringLiteral("edtPath"));
    // The default stays when there is no data module or settings file, and is also what ReadString
    // gets as its fallback.
    QString folder = defaultFolder();
    if (FormDM && FormDM->DefaultIni)
        folder = FormDM->DefaultIni->ReadString(kPublic, kPathKey, folder);
    // On Windows a saved D:\Data becomes D:/Data before its trailing separator is put on.
    edtPath->setText(TransferFolder(QDir::fromNativeSeparators(folder)));
    folderRow->addWidget(edtPath, 1);
    auto *pick = new QToolButton(this);
    pick->setObjectName(QStringLiteral("btnPath"));
    pick->setIcon(style()->standardIcon(QStyle::SP_DirOpenIcon));
    pick->setToolTip(QStringLiteral("选择文件存放位置"));
    folderRow->addWidget(pick);
    layout->addLayout(folderRow);

    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    // Positions count from 1: five tables give 1 to 5. The lower bound of 1 keeps the range valid
    // for an empty list.
    ProgressBar1->setRange(1, std::max<int>(1, int(Tables->tables().size())));
    ProgressBar1->setValue(1);
    layout->addWidget(ProgressBar1);

    auto *buttons = new QHBoxLayout;
    auto *start = new QPushButton(QStringLiteral("开始[&K]"), this);
    start->setObjectName(QStringLiteral("btnStart"));
    auto *exit = new QPushButton(QStringLiteral("退出[&E]"), this);
    exit->setObjectName(QStringLiteral("btnExit"));
    buttons->addStretch();
    buttons->addWidget(start);
    buttons->addWidget(exit);
    layout->addLayout(buttons);

    connect(pick, &QToolButton::clicked, this, [this] { btnPathClick(); });
    // The result of btnStartClick is dropped here, so the dialog stays open after a run and
    // another can follow.
    connect(start, &QPushButton::clicked, this, [this] { RunGuarded(this, [this] { btnStartClick(); }); });
    // reject() ends in done(), so leaving by this button saves the folder too.
    connect(exit, &QPushButton::clicked, this, &QDialog::reject);
    resize(640, 520);
}

TransferFormat TFormZT_InOut::format() const
{
    if (rbDbf->isChecked())
        return TransferFormat::Dbf;
    if (rbXls->isChecked())
        return TransferFormat::Xls;
    return TransferFormat::Dat;
}

// Checking one button unchecks its neighbours, so there is nothing to clear first.
void TFormZT_InOut::setFormat(TransferFormat format)
{
    (format == TransferFormat::Dbf ? rbDbf : format == TransferFormat::Xls ? rbXls : rbDat)->setChecked(true);
}

// Export is the fallback, so an import needs its own button checked.
TFormZT_InOut::Operation TFormZT_InOut::operation() const
{
    if (rbAppend->isChecked())
        return Operation::Append;
    if (rbReplace->isChecked())
        return Operation::Replace;
    return Operation::Export;
}

void TFormZT_InOut::setOperation(Operation operation)
{
    (operation == Operation::Append ? rbAppend : operation == Operation::Replace ? rbReplace : rbExport)->setChecked(true);
}

// Accepting, rejecting and closing the window all pass through here. The text is saved without a
// check that the folder exists, and before the base class ends the dialog.
void TFormZT_InOut::done(int result)
{
    if (FormDM && FormDM->DefaultIni)
        FormDM->DefaultIni->WriteString(kPublic, kPathKey, TransferFolder(edtPath->text()));
    QDialog::done(result);
}

void TFormZT_InOut::btnPathClick()
{
    QString start = edtPath->text().trimmed();
    if (start.isEmpty())
        start = defaultFolder();
    QFileDialog dialog(this, QStringLiteral("选择文件存放位置"), start);
    dialog.setObjectName(QStringLiteral("FolderDialog"));
    // Qt's own dialog is used instead of the system's, so it is an ordinary widget that can be
    // found by its object name.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    dialog.setFileMode(QFileDialog::Directory);
    // Cancelling leaves the field as it was.
    if (ui::runModal(dialog) == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
        edtPath->setText(TransferFolder(dialog.selectedFiles().first()));
}

// The bar shows the table's place in the whole list, not among the ticked ones: if the first
// ticked table has row index 2, the bar jumps straight to 3.
void TFormZT_InOut::showPosition(const QString &table)
{
    ProgressBar1->setValue(Tables->rowOf(table) + 1);
}

// The checks run in the order folder, right, ticked tables, and the first that fails shows its
// message and returns false with no table touched.
bool TFormZT_InOut::btnStartClick()
{
    const QString folder = TransferFolder(edtPath->text());
    // The field shows the folder in the form the run will really use.
    edtPath->setText(folder);
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) {
        ShowMsgBox(this, QStringLiteral("文件存放位置[") + folder + QStringLiteral("]不存在。请重新设置！"), kCaption,
                   MB_OK | MB_ICONWARNING);
        return false;
    }
    const Operation op = operation();
    // A true result means the user was refused. Export and import need different rights.
    if (CheckSpecialRight(this, op == Operation::Export ? QStringLiteral("SJOUT") : QStringLiteral("SJIN")))
        return false;
    const QStringList tables = Tables->tickedTables();
    if (tables.isEmpty()) {
        ShowMsgBox(this, op == Operation::Export ? QStringLiteral("请选择要导出的数据表！") : QStringLiteral("请选择要导入的数据表！"),
                   kCaption, MB_OK);
        return false;
    }
    if (op == Operation::Export)
        return runExport(folder, tables);
    return runImport(folder, tables, op == Operation::Replace);
}

bool TFormZT_InOut::runExport(const QString &folder, const QStringList &tables)
{
    // The refusals are looked for before any question, so the user is not asked to confirm an
    // export that cannot be done.
    for (const QString &t : tables)
        if (const QString refusal = TransferRefusal(MainDb(), t, format()); !refusal.isEmpty()) {
            ShowMsgBox(this, QStringLiteral("导出失败！原因：") + refusal, kCaption, MB_OK | MB_ICONWARNING);
            return false;
        }
    QString loss;
    try {
        // The wait cursor lives just inside the try block, so it is gone before a message box
        // opens, also after an exception.
        BusyCursor wait;
        loss = TransferLoss(MainDb(), tables, format());
    } catch (const db::DbError &e) {
        ShowMsgBox(this, QStringLiteral("导出失败！原因：") + e.driverText(), kCaption, MB_OK | MB_ICONWARNING);
        return false;
    }
    // Loss only warns; the user can still decline at the question that follows.
    if (!loss.isEmpty())
        ShowMsgBox(this, loss, kCaption, MB_OK | MB_ICONWARNING);
    // No is the default button, and any answer but Yes stops the export.
    if (ShowMsgBox(this, QStringLiteral("您确信要导出吗?"), kAskCaption, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) != IDYES)
        return false;
    try {
        BusyCursor wait;
        ExportTables(MainDb(), tables, folder, format(), [this, &tables](int i) { showPosition(tables.at(i)); });
    } catch (const db::DbError &e) {
        ShowMsgBox(this, QStringLiteral("导出失败！原因：") + e.driverText(), kCaption, MB_OK | MB_ICONWARNING);
        return false;
    }
    ShowMsgBox(this, QStringLiteral("导出成功！"), kCaption, MB_OK);
    return true;
}

bool TFormZT_InOut::runImport(const QString &folder, const QStringList &tables, bool replace)
{
    // Replacing deletes rows, so it asks for the administrator password before a file is opened;
    // appending goes without.
    if (replace && !AskAdministratorPassword(this, QStringLiteral("导入(替换)数据")))
        return false;
    QList<ImportItem> items;
    try {
        BusyCursor wait;
        // Tables without a file drop out here, so items can be shorter than the ticked list.
        items = PlanImport(MainDb(), tables, folder, format());
    } catch (const db::DbError &e) {
        ShowMsgBox(this, QStringLiteral("导入失败！原因：") + e.driverText(), kCaption, MB_OK | MB_ICONWARNING);
        return false;
    }
    if (items.isEmpty()) {
        ShowMsgBox(this, QStringLiteral("文件存放位置[") + folder + QStringLiteral("]中没有所选数据表的文件！"), kCaption, MB_OK);
        return false;
    }
    QString question = QStringLiteral("将导入以下数据表：\r");
    for (const ImportItem &item : std::as_const(items)) {
        // One line per table: 120 rows in the file and 80 in the table read "文件中120条，删除现有80条" when
        // replacing; appending shows only the first part.
        question += QStringLiteral("%1：文件中%2条").arg(item.table).arg(item.fileRows);
        if (replace)
            question += QStringLiteral("，删除现有%1条").arg(item.tableRows);
        question += QLatin1Char('\r');
    }
    question += QStringLiteral("\r您确信要导入吗?");
    if (ShowMsgBox(this, question, kAskCaption, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) != IDYES)
        return false;
    try {
        BusyCursor wait;
        // The index counts within items, not tables: with A, B and C ticked and no file for B,
        // index 1 is C.
        ImportTables(MainDb(), items, format(), replace, [this, &items](int i) { showPosition(items.at(i).table); });
    } catch (const db::DbError &e) {
        ShowMsgBox(this, QStringLiteral("导入失败！原因：") + e.driverText(), kCaption, MB_OK | MB_ICONWARNING);
        return false;
    }
    ShowMsgBox(this, QStringLiteral("导入成功！"), kCaption, MB_OK);
    return true;
}

} // namespace lumora::shell
