/*
 * Shared helpers for the forms: they lock a form for viewing, step through records, fill combo
 * boxes, run SQL, extract resources, start programs and read colour options. Locking starts in
 * MakeFormReadOnly, which sends each tagged control to the grid or the panel routine. Database
 * work without a dataset of its own goes through one accessor that throws when there is no
 * connection; the two "Catch" functions turn exceptions into false plus an error text, while the
 * other callers let them pass.
 */
#include "core/forms/form_routines.h"

#include "core/dm.h"
#include "core/forms/form_frame.h"
#include "core/lists/lookups.h"
#include "core/session/messages.h"
#include "core/figures/numeric.h"
#include "core/lists/paging.h"
#include "core/figures/rounding.h"
#include "core/session/texts.h"
#include "platform/db/dataset.h"
#include "platform/db/field.h"
#include "platform/db/dialect.h"
#include "platform/sys/launcher.h"
#include "platform/sys/program_folder.h"
#include "platform/ui/data_grid.h"
#include "platform/ui/messages.h"
#include "platform/ui/tool_bars.h"
#include "schema/catalog.h"

#include <optional>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateTimeEdit>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QLineEdit>
#include <QMainWindow>
#include <QMdiSubWindow>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QResource>
#include <QSaveFile>
#include <QScreen>
#include <QStandardPaths>
#include <QTabBar>
#include <QTableView>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <cmath>
#include <iterator>

namespace lumora::core {

namespace {

// Throws instead of returning null, so callers can use the reference unchecked. The connection is
// looked up at every call and not kept, so a replaced one is picked up.
db::Connection &mainConnection()
{
    if (!FormDM || !FormDM->MainConnection)
        throw db::DbError(QStringLiteral("数据库没有连接"));
    return *FormDM->MainConnection;
}

} // namespace

// --- Form routines -------------------------------------------------------------------------

void SetDBEditEditable(QWidget *edit, bool editable)
{
    if (!edit)
        return;
    // Only an editable combo box has a line edit; one without it matches no branch and merely
    // changes colour.
    if (auto *e = qobject_cast<QLineEdit *>(edit))
        e->setReadOnly(!editable);
    else if (auto *t = qobject_cast<QTextEdit *>(edit))
        t->setReadOnly(!editable);
    else if (auto *p = qobject_cast<QPlainTextEdit *>(edit))
        p->setReadOnly(!editable);
    else if (auto *s = qobject_cast<QAbstractSpinBox *>(edit))
        s->setReadOnly(!editable);
    else if (auto *c = qobject_cast<QComboBox *>(edit); c && c->lineEdit())
        c->lineEdit()->setReadOnly(!editable);
    // The normal colour comes from the application's palette, because the widget's own may still
    // hold the grey set by an earlier lock and could not restore it.
    const QPalette standard = QApplication::palette(edit);
    QPalette palette = edit->palette();
    palette.setColor(QPalette::Base, editable ? standard.color(QPalette::Base) : standard.color(QPalette::Button));
    edit->setPalette(palette);
}

namespace {

// Parts of compound controls (a combo box's edit, a tab bar's scroll buttons) are not controls
// of the panel themselves.
bool insideCompound(const QWidget *widget, const QWidget *panel)
{
    // The walk starts at the parent and stops at the panel, so a combo box is not inside itself,
    // while the edit within it is.
    for (const QWidget *p = widget->parentWidget(); p && p != panel; p = p->parentWidget()) {
        if (qobject_cast<const QComboBox *>(p) || qobject_cast<const QAbstractSpinBox *>(p)
            || qobject_cast<const QTabBar *>(p) || qobject_cast<const QAbstractItemView *>(p))
            return true;
    }
    return false;
}

// A cell editor sits in the grid's viewport, so the climb reaches the grid and gives true; the
// grid itself gives false unless it is nested in another view.
bool insideItemView(const QWidget *widget, const QWidget *form)
{
    for (const QWidget *p = widget->parentWidget(); p && p != form; p = p->parentWidget())
        if (qobject_cast<const QAbstractItemView *>(p))
            return true;
    return false;
}

// Spin boxes and date-time edits are both covered by QAbstractSpinBox.
bool isEditControl(const QWidget *w)
{
    return qobject_cast<const QLineEdit *>(w) || qobject_cast<const QTextEdit *>(w)
           || qobject_cast<const QPlainTextEdit *>(w) || qobject_cast<const QComboBox *>(w)
           || qobject_cast<const QAbstractSpinBox *>(w);
}

// Any tool button counts, with or without an icon; a push button needs one. Plain text buttons
// therefore survive tag 222.
bool isBitmapButton(const QWidget *w)
{
    if (qobject_cast<const QToolButton *>(w))
        return true;
    const auto *b = qobject_cast<const QPushButton *>(w);
    return b && !b->icon().isNull();
}

bool isButton(const QWidget *w)
{
    return qobject_cast<const QPushButton *>(w) || qobject_cast<const QToolButton *>(w);
}

// Both modes disable the edits. Tag 222 also disables check boxes, and disables and hides bitmap
// buttons. The other mode, used for 333, hides check boxes and those buttons whose own tag is
// above 0, so an untagged button keeps working.
void lockPanel(QWidget *panel, int tag)
{
    for (QWidget *w : panel->findChildren<QWidget *>()) {
        // Without this skip, tag 222 would hide a tab bar's scroll buttons, which are tool
        // buttons. Nothing is lost for combo boxes: disabling one disables its inner edit too.
        if (insideCompound(w, panel))
            continue;
        if (tag == 222) {
            if (isEditControl(w) || qobject_cast<QCheckBox *>(w)) {
                w->setEnabled(false);
            } else if (isBitmapButton(w)) {
                w->setEnabled(false);
                ui::setControlVisible(w, false);
            }
        } else {
            if (isEditControl(w))
                w->setEnabled(false);
            else if (qobject_cast<QCheckBox *>(w))
                ui::setControlVisible(w, false);
            else if (isButton(w) && ControlTag(w) > 0)
                ui::setControlVisible(w, false);
        }
    }
}

// A DataGrid has its own read-only switch and column settings, so it is finished in the first
// branch; other views lose their edit triggers, and tables also get uniform titles.
void lockGrid(QAbstractItemView *grid)
{
    const QColor text = grid->palette().color(QPalette::WindowText);
    if (auto *dataGrid = qobject_cast<ui::DataGrid *>(grid)) {
        dataGrid->setReadOnly(true);
        // The guard lives until this branch returns, so it spans the changes to all columns.
        ui::DataGrid::LayoutUpdate update(*dataGrid);
        for (int i = 0; i < dataGrid->columnCount(); ++i) {
            dataGrid->column(i).setTitleColor(text);
            dataGrid->column(i).setAlwaysShowEditButton(false);
        }
        return;
    }
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    if (auto *table = qobject_cast<QTableView *>(grid)) {
        // Editable columns have coloured titles; a viewer shows them all alike.
        QHeaderView *header = table->horizontalHeader();
        QPalette palette = header->palette();
        palette.setColor(QPalette::ButtonText, text);
        palette.setColor(QPalette::WindowText, text);
        header->setPalette(palette);
    }
}

// Gives nullptr when no top-level widget is a QMainWindow; the caller then centres on the screen.
QWidget *firstMainWindow()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (qobject_cast<QMainWindow *>(w))
            return w;
    return nullptr;
}

} // namespace

// Takes the form out of its MDI frame, makes it a window of its own and locks it by control tags.
// Controls that are neither grids, nor tagged 111, nor within a panel tagged 222 or 333 keep their
// state.
void MakeFormReadOnly(QWidget *form, QWidget *mainWindow)
{
    if (!form)
        return;
    QWidget *centreOn = mainWindow ? mainWindow : firstMainWindow();
    // Must be read before setParent, which replaces the parent that leads to the frame.
    auto *subWindow = qobject_cast<QMdiSubWindow *>(form->parentWidget());
    // Qt::Window keeps the form a separate window although it has a parent. Qt hides a widget when
    // it is reparented, so the form has to be shown again afterwards.
    form->setParent(centreOn, Qt::Window);
    // The form has already left the frame, so it is not destroyed along with it.
    if (subWindow)
        subWindow->deleteLater();
    const QRect area = centreOn ? centreOn->frameGeometry()
                                : (form->screen() ? form->screen()->availableGeometry() : QRect());
    // With a main window of 1000x800 at (100,50) the centre is (599,449); a 400x300 form has its
    // own centre at (199,149) and moves to (400,300).
    if (area.isValid())
        form->move(area.center() - form->rect().center());

    for (QWidget *w : form->findChildren<QWidget *>()) {
        // A grid's own parts (its frozen columns, cell editors) follow the grid.
        if (insideItemView(w, form))
            continue;
        const int tag = ControlTag(w);
        // Grids are tested first, so any positive tag hides a grid, even 222 or 333, which on
        // other widgets mean a panel to lock. lockPanel leaves grids alone, so a grid in a locked
        // panel still goes by its own tag.
        if (auto *grid = qobject_cast<QAbstractItemView *>(w)) {
            if (tag > 0)
                ui::setControlVisible(grid, false);
            else
                lockGrid(grid);
        } else if (tag == 111) {
            ui::setControlVisible(w, false);
        } else if (tag == 222 || tag == 333) {
            lockPanel(w, tag);
        }
    }
}

// "P" and "N" move the dataset; any other direction only refreshes the two buttons for the current
// record.
void NavigateRecord(QAbstractButton *prior, QAbstractButton *next, db::Dataset *dataset,
                    const QString &direction)
{
    if (!dataset) {
        ui::setControlVisible(prior, false);
        ui::setControlVisible(next, false);
        return;
    }
    if (direction == QLatin1String("P"))
        dataset->Prior();
    else if (direction == QLatin1String("N"))
        dataset->Next();
    // Record numbers count from 1. With three records, record 1 disables prior, record 3 disables
    // next and record 2 leaves both enabled; a closed or empty dataset disables both.
    const bool empty = !dataset->Active() || dataset->IsEmpty();
    if (prior)
        prior->setEnabled(!empty && dataset->RecNo() != 1);
    if (next)
        next->setEnabled(!empty && dataset->RecNo() != dataset->RecordCount());
}

namespace {

// The result is pasted into SQL text, so only the table names listed here can get there; an
// unknown kind throws.
QString categoryTable(const QString &kind)
{
    static const QPair<const char *, const char *> kinds[] = {
        {"药品营销分类", "BM_YXFL"},
        {"药品功能分类", "BM_GNFL"},
        {"特殊药品分类", "BM_TSFL"},
        {"经营范围分类", "BM_JYFW"},
    };
    for (const auto &[name, table] : kinds)
        if (kind == QString::fromUtf8(name))
            return QString::fromLatin1(table);
    throw db::DbError(QStringLiteral("未知的分类：%1").arg(kind));
}

void fillCategory(QComboBox *combo, const QString &kind, const QString &first)
{
    // Resolved before the combo is cleared, so an unknown kind leaves the old items in place. If
    // the query fails later, only the fixed first item remains.
    const QString table = categoryTable(kind);
    combo->clear();
    combo->addItem(first);
    combo->setCurrentIndex(0);
    // A table name cannot be a bound parameter, so it goes in as text, while the flag value is
    // bound.
    QSqlQuery q = mainConnection().query(
        QStringLiteral("select MC from\n%1\nwhere QY_FLAG=? order by BM").arg(table), {QStringLiteral("T")});
    while (q.next())
        combo->addItem(db::convert::toText(q.value(0)));
}

} // namespace

// Item 0 is the fixed "待定" (undecided), not a row of the table; the rows follow from index 1 in BM
// order.
void FillCategoryDBCombo(QComboBox *combo, const QString &kind)
{
    fillCategory(combo, kind, QStringLiteral("待定"));
}

// The same list headed by "全部" (all) instead.
void FillCategoryFilterCombo(QComboBox *combo, const QString &kind)
{
    fillCategory(combo, kind, QStringLiteral("全部"));
}

// The dataset must have a field MC, and it is left at its end. No fixed first item is added, so an
// empty result gives an empty combo.
void FillComboFromQuery(db::Dataset &query, QComboBox *combo)
{
    combo->clear();
    for (query.First(); !query.Eof(); query.Next())
        combo->addItem(query.FieldByName(QStringLiteral("MC")).AsString());
}

void ShowLongMessage(const QString &caption, const QString &prompt, const QString &body)
{
    TFormShowMessage dialog(caption, prompt, body, QApplication::activeWindow());
    ui::runModal(dialog);
}

// Variants count from 1: variant 2 gives index 1, Skin24.qss. Zero or less falls back to the first
// skin, and above 3 nothing changes. A file that cannot be opened leaves the current style sheet
// in force.
void ActivateSkin()
{
    static const char *const skins[] = {"LonghornBlue.qss", "Skin24.qss", "CrystalClear.qss"};
    const int variant = Session().BrandVariant;
    const int index = variant > 0 ? variant - 1 : 0;
    if (index < 0 || index >= int(std::size(skins)) || !qApp)
        return;
    QFile file(sys::programPath(QStringLiteral("skins/") + QLatin1String(skins[index])));
    if (file.open(QIODevice::ReadOnly))
        qApp->setStyleSheet(QString::fromUtf8(file.readAll()));
}

// --- SQL, resources and programs -----------------------------------------------------------

QString GetSqlNowFunction()
{
    return mainConnection().dialect().now();
}

void MakeWhereClause(const QString &condition, QString &clause)
{
    PrependWhere(condition, clause);
}

namespace {

// Database errors give the driver's own text; other exceptions give what(), read as UTF-8.
QString errorTextOf(const std::exception &e)
{
    if (const auto *db = dynamic_cast<const db::DbError *>(&e))
        return db->driverText();
    return QString::fromUtf8(e.what());
}

} // namespace

// The statement runs on the dataset's connection, or the main one if it has none, and not through
// the dataset. The dataset ends closed whether it succeeds or not, so the caller must reopen it.
// errorText is written only on failure; judge by the return value.
bool ExecSQLCatch(const QString &statement, db::Dataset &query, QString &errorText, const QVariantList &params)
{
    try {
        query.Close();
        db::Connection &conn = query.GetConnection() ? *query.GetConnection() : mainConnection();
        conn.execute(statement, params);
        query.Close();
        return true;
    } catch (const std::exception &e) {
        errorText = errorTextOf(e);
        query.Close();
        return false;
    }
}

bool ExecuteCatch(const QString &statement, QString &errorText, const QVariantList &params)
{
    try {
        // Inside the try, so a missing connection is also reported as false with a text.
        mainConnection().execute(statement, params);
        return true;
    } catch (const std::exception &e) {
        errorText = errorTextOf(e);
        return false;
    }
}

namespace {

// QSaveFile writes to a temporary file and replaces the target only on commit, so a failed write
// leaves an existing file as it was.
bool writeFile(const QString &file, const QByteArray &data)
{
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    if (out.write(data) != data.size())
        return false;
    return out.commit();
}

bool saveResource(const QString &path, const QString &file)
{
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    return writeFile(file, in.readAll());
}

// Keeps the built path below its resource root. An inner slash is allowed: "a/b" passes, while
// "../a" and "/a" fail.
bool validResourcePart(const QString &part)
{
    return !part.isEmpty() && !part.contains(QLatin1String("..")) && !part.startsWith(QLatin1Char('/'));
}

} // namespace

bool SaveResourceToFile(const QString &type, const QString &name, const QString &file)
{
    if (!validResourcePart(type) || !validResourcePart(name))
        return false;
    return saveResource(QStringLiteral(":/%1/%2").arg(type, name), file);
}

bool SaveDllResourceToFile(const QString &type, const QString &name, const QString &file)
{
    if (!validResourcePart(type) || !validResourcePart(name))
        return false;
    const QString library = QStringLiteral("Resources.rcc");
    QString path;
    // The program folder is searched first, and the first Resources.rcc found wins.
    for (const QString &folder : {sys::programFolder(), QCoreApplication::applicationDirPath()}) {
        const QString candidate = QDir(folder).filePath(library);
        if (QFileInfo(candidate).isFile()) {
            path = candidate;
            break;
        }
    }
    // Its own root keeps the library's entries apart from the program's resources of the same names.
    const QString root = QStringLiteral("/lumora-resource-library");
    if (path.isEmpty() || !QResource::registerResource(path, root))
        return false;
    // The result is kept rather than returned at once, so the library is unregistered after a
    // failed save too. Unregistering needs the same path and root as registering.
    const bool saved = saveResource(QStringLiteral(":%1/%2/%3").arg(root, type, name), file);
    QResource::unregisterResource(path, root);
    return saved;
}

namespace {

// A name with a slash is checked as a file path; a bare name is searched for in the PATH.
bool canStart(const QString &program)
{
    if (program.contains(QLatin1Char('/'))) {
        const QFileInfo info(program);
        return info.isFile() && info.isExecutable();
    }
    return !QStandardPaths::findExecutable(program).isEmpty();
}

// Waits up to the limit; a program still running then is left to run on and frees its QProcess
// when it ends.
int waitWithLimit(const QString &program, const QStringList &args, int timeoutMs)
{
    // Created on the heap because it may outlive this call: destroying a QProcess kills a program
    // that is still running.
    auto *process = new QProcess;
    process->setProgram(program);
    process->setArguments(args);
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    process->start();
    if (!process->waitForStarted(-1)) {
        delete process;
        return 0;
    }
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(process, &QProcess::finished, &loop, &QEventLoop::quit);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    // Started only once the program runs, so start-up time does not count towards the limit.
    timer.start(timeoutMs);
    // A program that has already ended would not emit finished again, and the loop would sit out
    // the whole limit. User input is held back during the wait, while timers and repaints go on.
    if (process->state() != QProcess::NotRunning)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    timer.stop();
    // Decided by the process state, not by which signal ended the loop, so a program that finishes
    // just at the limit still returns its exit code.
    if (process->state() != QProcess::NotRunning) {
        QObject::disconnect(process, nullptr, &loop, nullptr);
        QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
        return -1;
    }
    // The exit code is meaningful only after a normal exit; a crash gives -1, like a timeout.
    const int code = process->exitStatus() == QProcess::CrashExit ? -1 : process->exitCode();
    delete process;
    return code;
}

} // namespace

// Quotes group words: "/opt/my app/run" -x, with the path quoted, gives that path as program and
// -x as argument. A program that cannot be found gives 0. A negative timeout waits without a
// limit; zero is already a limit.
int RunAndWait(const QString &commandLine, int timeoutMs)
{
    const QStringList parts = QProcess::splitCommand(commandLine);
    if (parts.isEmpty() || !canStart(parts.first()))
        return 0;
    const QString program = parts.first();
    const QStringList args = parts.mid(1);
    if (timeoutMs >= 0)
        return waitWithLimit(program, args, timeoutMs);
    return sys::runAndWait(program, args, -1);
}

bool IsWindowOpen(const QString &title)
{
    Q_UNUSED(title);
    return false;
}

namespace {

// Values are written red first, 0xRRGGBB, unlike the numbers OptionColor reads. The order here is
// also the order of OptionColorNames.
const std::pair<const char *, QRgb> kColourNames[] = {
    {"clBlack", 0x000000},  {"clMaroon", 0x800000}, {"clGreen", 0x008000}, {"clOlive", 0x808000},
    {"clNavy", 0x000080},   {"clPurple", 0x800080}, {"clTeal", 0x008080},  {"clGray", 0x808080},
    {"clSilver", 0xC0C0C0}, {"clRed", 0xFF0000},    {"clLime", 0x00FF00},  {"clYellow", 0xFFFF00},
    {"clBlue", 0x0000FF},   {"clFuchsia", 0xFF00FF}, {"clAqua", 0x00FFFF}, {"clWhite", 0xFFFFFF},
};

} // namespace

// Tries the names above in any letter case, then a number, then the colour names and "#" forms Qt
// knows; text that fits none of them gives black.
QColor OptionColor(const QString &text)
{
    const QString t = text.trimmed();
    for (const auto &[name, rgb] : kColourNames)
        if (t.compare(QLatin1String(name), Qt::CaseInsensitive) == 0)
            return QColor(rgb);
    bool ok = false;
    uint v = 0;
    if (t.startsWith(QLatin1Char('$')))
        v = t.mid(1).toUInt(&ok, 16);
    else
        v = t.toUInt(&ok, 10);
    // The low byte is red: "$0000FF" and "255" both give (255, 0, 0), and "$FF0000" gives blue.
    // Bits above the third byte are ignored.
    if (ok)
        return QColor(v & 0xFF, (v >> 8) & 0xFF, (v >> 16) & 0xFF);
    const QColor named(t);
    return named.isValid() ? named : QColor(Qt::black);
}

// Each name returned is one that OptionColor accepts.
QStringList OptionColorNames()
{
    QStringList names;
    for (const auto &entry : kColourNames)
        names << QLatin1String(entry.first);
    return names;
}

} // namespace lumora::core
