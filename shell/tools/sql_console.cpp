/*
 * A window for running SQL by hand, with the statement in the upper pane and the collected results
 * in the lower one. Running passes the text and the state of the write box to SqlConsole, then
 * appends what comes back and shows its message. Ticking the write box asks for the administrator
 * password and is undone on refusal. An event filter on both panes turns Enter into run and Escape
 * into close, and remembers the last focused pane for the delete button. Opening or saving a file
 * stores its name, which later saves reuse.
 */
#include "shell/tools/sql_console.h"

#include "shell/admin/tool_buttons.h"

#include "shell/admin/admin_guard.h"

#include "core/dm.h"
#include "core/forms/form_frame.h"
#include "core/session/messages.h"
#include "core/session/session.h"
#include "platform/sys/program_folder.h"
#include "platform/ui/messages.h"
#include "shell/account_sets/account_set_builder.h"
#include "shell/login/login.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSplitter>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace lumora::shell {

namespace {

const char kCaption[] = "提示：";
const char kFilter[] = "文本文件 (*.txt)";

} // namespace

TFormFxq::TFormFxq(QWidget *owner) : QWidget(owner)
{
    setObjectName(QStringLiteral("FormFxq"));
    setWindowTitle(QStringLiteral("迷你分析器"));
    // The console receives the parameters of the main connection, not the connection object
    // itself.
    m_console = std::make_unique<SqlConsole>(core::MainDb().params());

    btnOpen = textToolButton(this, QStringLiteral("打开[&O]"), "btnOpen");
    btnSave = textToolButton(this, QStringLiteral("保存[&S]"), "btnSave");
    btnRun = textToolButton(this, QStringLiteral("执行[&R]"), "btnRun");
    btnDelete = textToolButton(this, QStringLiteral("删除[&D]"), "btnDelete");
    btnExit = textToolButton(this, QStringLiteral("退出[&E]"), "btnExit");
    CheckBox_Write = new QCheckBox(QStringLiteral("允许修改数据"), this);
    CheckBox_Write->setObjectName(QStringLiteral("CheckBox_Write"));
    auto *tools = new QHBoxLayout;
    for (QToolButton *b : {btnOpen, btnSave, btnRun, btnDelete, btnExit})
        tools->addWidget(b);
    tools->addSpacing(20);
    tools->addWidget(CheckBox_Write);
    tools->addStretch();

    Memo_SQL = new QPlainTextEdit(this);
    Memo_SQL->setObjectName(QStringLiteral("Memo_SQL"));
    Memo_Result = new QPlainTextEdit(this);
    Memo_Result->setObjectName(QStringLiteral("Memo_Result"));
    Memo_Result->setLineWrapMode(QPlainTextEdit::NoWrap);
    // The text table counts a wide character as two cells: a face whose Chinese characters are
    // exactly two of its Latin ones wide keeps the columns straight.
    QFont fixed;
    fixed.setFamilies({QStringLiteral("Noto Sans Mono CJK SC"), QStringLiteral("monospace")});
    fixed.setStyleHint(QFont::TypeWriter);
    Memo_Result->setFont(fixed);
    auto *split = new QSplitter(Qt::Vertical, this);
    split->addWidget(Memo_SQL);
    split->addWidget(Memo_Result);
    // The result pane takes the additional height when the window grows.
    split->setStretchFactor(1, 3);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(tools);
    layout->addWidget(split, 1);

    // The filter is needed because a text edit handles Enter itself as a line break, so the
    // window's keyPressEvent would not see it.
    for (QWidget *w : {static_cast<QWidget *>(Memo_SQL), static_cast<QWidget *>(Memo_Result)})
        w->installEventFilter(this);
    connect(btnOpen, &QToolButton::clicked, this, [this] { btnOpenClick(); });
    connect(btnSave, &QToolButton::clicked, this, [this] { btnSaveClick(); });
    connect(btnRun, &QToolButton::clicked, this, [this] { btnRunClick(); });
    connect(btnDelete, &QToolButton::clicked, this, [this] { btnDeleteClick(); });
    connect(btnExit, &QToolButton::clicked, this, &QWidget::close);
    connect(CheckBox_Write, &QCheckBox::toggled, this, [this](bool on) { writeToggled(on); });
    core::PlaceForm(this, QStringLiteral("F"), QStringLiteral("H"));
}

TFormFxq::~TFormFxq() = default;

// Only ticking the box asks for the password; unticking needs no permission and returns at once.
void TFormFxq::writeToggled(bool on)
{
    if (!on)
        return;
    // Refused: the box goes back without asking again.
    if (!AskAdministratorPassword(this, QStringLiteral("修改数据"))) {
        // Holds back the toggled signal until the end of the block, so resetting the box does not
        // call writeToggled from within itself.
        QSignalBlocker block(CheckBox_Write);
        CheckBox_Write->setChecked(false);
    }
}

void TFormFxq::btnRunClick()
{
    // The box is read at each run, so unticking it counts from the next statement on.
    const ConsoleOutcome out = m_console->run(Memo_SQL->toPlainText(), CheckBox_Write->isChecked());
    // Results accumulate: new text is added to what the pane already shows, and an outcome without
    // text leaves the pane as it was. Text and message are tested separately, so one run can
    // produce both.
    if (!out.text.isEmpty())
        Memo_Result->setPlainText(AppendConsoleBlock(Memo_Result->toPlainText(), out.text));
    if (!out.message.isEmpty())
        core::ShowMsgBox(this, out.message, QString::fromUtf8(kCaption),
                         core::MB_OK | (out.kind == ConsoleOutcome::Done ? core::MB_ICONINFORMATION : core::MB_ICONWARNING));
}

// A path passed in skips the dialog; an empty one asks the user.
void TFormFxq::btnOpenClick(const QString &file)
{
    QString name = file;
    if (name.isEmpty()) {
        QFileDialog dialog(this, QStringLiteral("打开"), sys::programFolder(), QString::fromUtf8(kFilter));
        dialog.setObjectName(QStringLiteral("OpenDialog1"));
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        dialog.setFileMode(QFileDialog::ExistingFile);
        dialog.setDefaultSuffix(QStringLiteral("txt"));
        // Cancelling leaves both the statement and the remembered file name unchanged.
        if (ui::runModal(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return;
        name = dialog.selectedFiles().first();
    }
    QFile f(name);
    if (!f.open(QIODevice::ReadOnly)) {
        core::ShowMsgBox(this, QStringLiteral("文件[") + name + QStringLiteral("]无法打开！"), QString::fromUtf8(kCaption),
                         core::MB_OK | core::MB_ICONWARNING);
        return;
    }
    // Read as UTF-8 to match btnSaveClick, which writes UTF-8; changing only one side would garble
    // Chinese text.
    Memo_SQL->setPlainText(QString::fromUtf8(f.readAll()));
    // Set only after the file could be opened, so a failed attempt does not redirect the next
    // save.
    m_file = name;
}

void TFormFxq::btnSaveClick(const QString &file)
{
    // The given path comes first, then the remembered file, and the dialog only when both are
    // empty. After opening a.txt, the save button therefore writes back to a.txt without asking.
    QString name = file.isEmpty() ? m_file : file;
    if (name.isEmpty()) {
        QFileDialog dialog(this, QStringLiteral("保存为"), sys::programFolder(), QString::fromUtf8(kFilter));
        dialog.setObjectName(QStringLiteral("SaveDialog1"));
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setDefaultSuffix(QStringLiteral("txt"));
        if (ui::runModal(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return;
        name = dialog.selectedFiles().first();
    }
    QFile f(name);
    // Truncating removes the tail of a longer earlier text. The write is tried only if the open
    // succeeded, and a failure of either ends in the same message with m_file unchanged.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(Memo_SQL->toPlainText().toUtf8()) < 0) {
        core::ShowMsgBox(this, QStringLiteral("文件[") + name + QStringLiteral("]无法保存！"), QString::fromUtf8(kCaption),
                         core::MB_OK | core::MB_ICONWARNING);
        return;
    }
    m_file = name;
}

// Clears one pane only. Until a pane has had the focus m_lastFocus is null and the results are
// cleared, so a statement is not lost by default.
void TFormFxq::btnDeleteClick()
{
    // The tool button takes the focus when clicked, so the pane last focused decides.
    QWidget *focus = m_lastFocus ? m_lastFocus : static_cast<QWidget *>(Memo_Result);
    if (focus == Memo_SQL)
        Memo_SQL->clear();
    else
        Memo_Result->clear();
}

bool TFormFxq::eventFilter(QObject *watched, QEvent *event)
{
    // The cast holds because the filter is installed only on the two panes. The event is not
    // consumed here, so the pane still receives its focus.
    if (event->type() == QEvent::FocusIn)
        m_lastFocus = static_cast<QWidget *>(watched);
    if (event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        // Modifiers are not looked at, so Shift+Enter runs the statement too; line breaks get into
        // it by pasting or by opening a file. Returning true keeps the key from the text edit.
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            btnRunClick();
            return true;
        }
        if (key->key() == Qt::Key_Escape) {
            close();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Serves the same keys when the focus is outside the two panes, for example on the write box.
void TFormFxq::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape)
        close();
    else if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        btnRunClick();
    else
        QWidget::keyPressEvent(event);
}

// The zero timer sets the focus after the pending events have been handled. Memo_SQL is its
// context object, so the call is dropped if the memo is destroyed first.
void TFormFxq::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Ready for a statement once the window has taken its place among the others.
    QTimer::singleShot(0, Memo_SQL, [this] { Memo_SQL->setFocus(); });
}

void TFormFxq::closeEvent(QCloseEvent *event)
{
    // Takes back the tab that belongs to the PlaceForm call in the constructor.
    core::RemoveFormTab(this);
    event->accept();
}

} // namespace lumora::shell
