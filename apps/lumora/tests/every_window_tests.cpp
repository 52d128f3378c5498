// Every window the back office offers, opened the way its user opens it: from the registry's
// commands in the main window the program builds after a real login.

#include "apps/lumora/program.h"
#include "core/session/messages.h"
#include "testing/core_fixture.h"
#include "platform/ini/ini_file.h"
#include "platform/ui/data_grid.h"
#include "purchasing/receiving/receiving_note.h"
#include "shell/main/commands.h"
#include "shell/login/login.h"
#include "shell/main/main_window.h"
#include "shell/main/navigator.h"
#include "shell/main/startup.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QSqlQuery>
#include <QTabBar>
#include <QTest>

#include <map>

namespace lumora::shell {
namespace {

using Outcome = ProgramStart::Outcome;

// Commands whose dialog changes or removes data as soon as it is answered; they are opened by
// their own tests.
const QStringList kDestructive = {QStringLiteral("XT_Restore"), QStringLiteral("ZT_Clear")};

void settle()
{
    for (int i = 0; i < 3; ++i) {
        QApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// Answers the login, looks at every other modal dialog as its user would see it (shown over the
// main window) and closes it; messages are recorded and answered from a table, else escaped.
class WindowProbe : public ui::Prompter
{
public:
    struct Seen
    {
        QString name;
        QRect frame;
        bool visible = false;
        bool fixedSize = false;
    };

    WindowProbe() : m_previous(ui::setPrompter(this)) {}
    ~WindowProbe() override { ui::setPrompter(m_previous); }

    std::map<QString, ui::Answer> answers;
    // A modal dialog of this name is handed to its function instead of being closed.
    std::map<QString, std::function<int(QDialog &)>> acts;
    QStringList messages;
    QList<Seen> dialogs;
    QPointer<QWidget> over;

    ui::Answer message(const ui::MessageRequest &request, QWidget *) override
    {
        messages << request.text;
        const auto it = answers.find(request.text);
        return it != answers.end() ? it->second : ui::escapeAnswer(request.buttons);
    }

    int modal(QDialog &dialog) override
    {
        if (auto *login = qobject_cast<TFormLogin *>(&dialog)) {
            login->DBLookupComboboxEh_LoginName->setEditText(QStringLiteral("admin"));
            login->Edit_Password->setText(QStringLiteral("804"));
            login->btnLoginClick();
            return login->result();
        }
        const auto act = acts.find(dialog.objectName());
        if (act != acts.end())
            return act->second(dialog);
        dialog.show();
        settle();
        Seen seen;
        seen.name = dialog.objectName().isEmpty() ? QString::fromLatin1(dialog.metaObject()->className())
                                                  : dialog.objectName();
        seen.frame = dialog.frameGeometry();
        seen.visible = dialog.isVisible();
        seen.fixedSize = dialog.minimumSize() == dialog.maximumSize();
        dialogs << seen;
        dialog.hide();
        return QDialog::Rejected;
    }

private:
    ui::Prompter *m_previous = nullptr;
};

class EveryWindowTest : public core::testing::CoreTest
{
protected:
    void SetUp() override
    {
        CoreTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        registerAccountSet(1, QStringLiteral("测试账套"), 1, 0);
        // The transfer's receipt and acceptance windows open only under the receipt setting.
        main().execute(QStringLiteral("update GG_XTBL set QR_DBD='T'"));
        // The start-up guide and reminders would open in the middle of a test; the first start's
        // test shows them.
        {
            ini::IniFile startIni(programFolder() + QStringLiteral("/Default.ini"));
            startIni.WriteBool(QStringLiteral("Public"), QStringLiteral("ShowOperationGuide"), true);
            startIni.WriteBool(QStringLiteral("Remind"), QStringLiteral("Show"), false);
        }
        m_probe = std::make_unique<WindowProbe>();
        ProgramStart::Options options;
        options.commands = app::BackOfficeCommands();
        m_start = std::make_unique<BackOfficeStart>(options);
        ASSERT_EQ(m_start->run(), Outcome::LoggedIn);
        m_main = m_start->mainWindow();
        ASSERT_NE(m_main, nullptr);
        m_main->showNormal();
        m_main->setGeometry(0, 0, 1600, 1000);
        settle();
    }

    void TearDown() override
    {
        m_start.reset();
        m_probe.reset();
        CoreTest::TearDown();
    }

    // The available commands that open a window of their own.
    QStringList windowCommands(bool mdi) const
    {
        const CommandRegistry &r = CommandRegistry::instance();
        QStringList names;
        for (const MenuItemDef &item : CommandRegistry::items()) {
            const QString name = QString::fromLatin1(item.name);
            // The point of sale's keys lie outside the menu; celdor's own test opens them.
            if (!*item.parent)
                continue;
            if (!r.isAvailable(name) || kDestructive.contains(name) || r.action(name))
                continue;
            if (mdi ? bool(r.formFactory(name)) : bool(r.dialogFactory(name)))
                names << name;
        }
        return names;
    }

    QRect clientArea() const { return m_main->MdiArea()->viewport()->rect(); }

    // The receiving note opened from its menu item, with a supplier, a warehouse and a drug to
    // enter; the supplier is the default one, so a new note starts with it.
    purchasing::TFormCG_RKD *openNote()
    {
        insert(QStringLiteral("BM_CK"), {{"BM", "0101"}, {"MC", "主仓库"}, {"BMBM", "01"}, {"QY_FLAG", "T"}});
        insert(QStringLiteral("BM_WLDW"), {{"BM", "G01"}, {"MC", "康宁医药"}, {"DWLX", 1}, {"LLBM", "01"},
                                           {"QY_FLAG", "T"}});
        insert(QStringLiteral("BM_YP"), {{"BM", "Y1"}, {"MC", "阿莫西林胶囊"}, {"CB_FLAG", "M"}, {"QY_FLAG", "T"},
                                         {"JJ", 1}, {"PFJ", 2}, {"LSJ", 3}});
        core::Settings().DefaultSupplier = QStringLiteral("G01");
        core::Settings().DefaultSettlement = QStringLiteral("1");
        m_main->RunCommand(QStringLiteral("CG_RKD"));
        settle();
        return qobject_cast<purchasing::TFormCG_RKD *>(m_main->Instance(QStringLiteral("TFormCG_RKD")));
    }

    static void enterLine(purchasing::TFormCG_RKD &note)
    {
        note.tbADDClick();
        note.SQL_MX.FieldByName(QStringLiteral("YPBM")).SetText(QStringLiteral("Y1"));
        note.SQL_MX.FieldByName(QStringLiteral("SL")).SetText(QStringLiteral("10"));
    }

    // What a modal window does to activation: the main window loses it and gets it back.
    void passActivationThroughADialog()
    {
        QDialog box(m_main);
        box.show();
        box.activateWindow();
        settle();
        box.hide();
        m_main->activateWindow();
        settle();
    }

    std::unique_ptr<WindowProbe> m_probe;
    std::unique_ptr<BackOfficeStart> m_start;
    TFormMain *m_main = nullptr;
};

TEST_P(EveryWindowTest, EachWindowOpensVisibleInsideTheClientAreaAndCloses)
{
    // The navigator fills its tab once the window has its size.
    ASSERT_NE(m_main->Navigator(), nullptr);
    auto *navigator = qobject_cast<QMdiSubWindow *>(m_main->Navigator()->parentWidget());
    ASSERT_NE(navigator, nullptr);
    EXPECT_TRUE(navigator->isVisible());
    EXPECT_EQ(navigator->geometry(), QRect(0, 0, clientArea().width(), clientArea().height() - 4));

    const QStringList mdi = windowCommands(true);
    const QStringList modal = windowCommands(false);
    ASSERT_FALSE(mdi.isEmpty());
    for (const QString &name : mdi) {
        SCOPED_TRACE(name.toStdString());
        m_probe->messages.clear();
        m_main->RunCommand(name);
        settle();
        QWidget *form = m_main->Instance(CommandRegistry::instanceKey(name));
        ASSERT_NE(form, nullptr);
        auto *sub = qobject_cast<QMdiSubWindow *>(form->parentWidget());
        ASSERT_NE(sub, nullptr);
        EXPECT_TRUE(sub->isVisible());
        EXPECT_TRUE(form->isVisible());
        EXPECT_TRUE(clientArea().contains(sub->geometry())) << sub->geometry().x() << "," << sub->geometry().y()
                                                            << " " << sub->width() << "x" << sub->height();
        const bool fixed = sub->minimumSize() == sub->maximumSize();
        if (!fixed) {
            EXPECT_GE(sub->width(), 400);
            EXPECT_GE(sub->height(), 300);
        }
        EXPECT_GE(m_main->Pc()->count(), 2);
        EXPECT_TRUE(sub->close());
        settle();
        EXPECT_EQ(m_main->Instance(CommandRegistry::instanceKey(name)), nullptr);
        EXPECT_TRUE(m_probe->messages.isEmpty()) << m_probe->messages.join(QLatin1Char('|')).toStdString();
    }
    for (const QString &name : modal) {
        SCOPED_TRACE(name.toStdString());
        m_probe->messages.clear();
        m_probe->dialogs.clear();
        m_main->RunCommand(name);
        settle();
        ASSERT_FALSE(m_probe->dialogs.isEmpty());
        const WindowProbe::Seen &seen = m_probe->dialogs.first();
        EXPECT_TRUE(seen.visible);
        EXPECT_TRUE(m_main->frameGeometry().contains(seen.frame)) << seen.name.toStdString();
        if (!seen.fixedSize) {
            EXPECT_GE(seen.frame.width(), 400) << seen.name.toStdString();
            EXPECT_GE(seen.frame.height(), 300) << seen.name.toStdString();
        }
        EXPECT_TRUE(m_probe->messages.isEmpty()) << m_probe->messages.join(QLatin1Char('|')).toStdString();
    }
}

// The reminders' 查看详情 of unpaid slips closes them and opens the unsettled documents' list.
TEST_P(EveryWindowTest, TheRemindersUnpaidDetailOpensTheUnsettledList)
{
    bool clicked = false;
    m_probe->acts[QStringLiteral("TFormRemind")] = [&clicked](QDialog &dialog) {
        dialog.show();
        settle();
        auto *button = dialog.findChild<QPushButton *>(QStringLiteral("btQZ"));
        if (!button)
            return int(QDialog::Rejected);
        clicked = true;
        button->click();
        return dialog.result();
    };
    m_main->RunCommand(QStringLiteral("FZ_Remind"));
    settle();
    EXPECT_TRUE(clicked);
    QWidget *list = m_main->Instance(QStringLiteral("TFormJS108"));
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(list->isVisible());
    EXPECT_EQ(list->windowTitle(), QStringLiteral("未结清业务单据清册"));
}

TEST_P(EveryWindowTest, ExitWithEveryWindowOpenClosesThemFirst)
{
    const QStringList mdi = windowCommands(true);
    // Whether the settings file was still there when each window closed.
    struct CloseWatch : QObject
    {
        QStringList withoutSettings, closed;
        bool eventFilter(QObject *watched, QEvent *event) override
        {
            if (event->type() == QEvent::Close) {
                closed << watched->objectName();
                if (!core::FormDM || !core::FormDM->DefaultIni || !core::FormDM->MainConnected())
                    withoutSettings << watched->objectName();
            }
            return false;
        }
    } watch;
    for (const QString &name : mdi) {
        m_main->RunCommand(name);
        settle();
        QWidget *form = m_main->Instance(CommandRegistry::instanceKey(name));
        ASSERT_NE(form, nullptr) << name.toStdString();
        form->installEventFilter(&watch);
    }
    ASSERT_EQ(m_main->Pc()->count(), mdi.size() + 1);

    m_probe->answers[QStringLiteral("退出时备份数据吗(是-备份；否-不备份；取消-不退出)?")] = ui::Answer::No;
    EXPECT_TRUE(m_main->close());
    settle();
    EXPECT_EQ(watch.closed.size(), mdi.size());
    EXPECT_TRUE(watch.withoutSettings.isEmpty()) << watch.withoutSettings.join(QLatin1Char(',')).toStdString();
    EXPECT_EQ(m_main->MdiArea()->subWindowList().size(), 1); // the navigator
    EXPECT_FALSE(core::FormDM->MainConnected());

    // The receiving note wrote its section, and its exit line comes before the program's.
    ini::IniFile ini(programFolder() + QStringLiteral("/Default.ini"));
    EXPECT_NE(ini.ReadString(QStringLiteral("RKD"), QStringLiteral("PJLX"), QStringLiteral("<none>")),
              QStringLiteral("<none>"));
    QSqlQuery q = conn().query(QStringLiteral("select CONTENT from GG_LOG order by ID"));
    QStringList lines;
    while (q.next())
        lines << q.value(0).toString();
    const qsizetype note = lines.lastIndexOf(QStringLiteral("退出[采购入库单]"));
    const qsizetype program = lines.lastIndexOf(QStringLiteral("退出[后台]"));
    ASSERT_GE(note, 0);
    EXPECT_GT(program, note);
}

TEST_P(EveryWindowTest, AMaximisedNoteStaysMaximisedThroughAPickerAMessageAndASave)
{
    purchasing::TFormCG_RKD *note = openNote();
    ASSERT_NE(note, nullptr);
    auto *sub = qobject_cast<QMdiSubWindow *>(note->parentWidget());
    ASSERT_NE(sub, nullptr);
    // Opened as its placement says: filling the client area.
    EXPECT_EQ(sub->geometry(), QRect(0, 0, clientArea().width(), clientArea().height() - 4));
    sub->showMaximized();
    settle();
    ASSERT_TRUE(sub->isMaximized());

    enterLine(*note);
    note->btTSClick(); // the partner picker, shown and closed
    passActivationThroughADialog();
    EXPECT_TRUE(sub->isMaximized());
    EXPECT_FALSE(m_probe->dialogs.isEmpty());

    core::ShowMsgBox(note, QStringLiteral("提示一下"), QStringLiteral("提示"), core::MB_OK);
    passActivationThroughADialog();
    EXPECT_TRUE(sub->isMaximized());

    m_probe->answers[QStringLiteral("保存成功！")] = ui::Answer::Ok;
    note->tbSaveClick();
    passActivationThroughADialog();
    EXPECT_TRUE(m_probe->messages.contains(QStringLiteral("保存成功！"))) << m_probe->messages.join('|').toStdString();
    EXPECT_TRUE(sub->isMaximized());

    // A minimised note comes back when its tab is chosen.
    sub->showMinimized();
    core::ActivateFormTab(note);
    EXPECT_FALSE(sub->isMinimized());
}

TEST_P(EveryWindowTest, NewPutsTheCursorOnTheFirstLinesDrugCodeInView)
{
    purchasing::TFormCG_RKD *note = openNote();
    ASSERT_NE(note, nullptr);
    auto *sub = qobject_cast<QMdiSubWindow *>(note->parentWidget());
    sub->setGeometry(0, 0, 850, 570);
    settle();
    ui::DataGrid *grid = note->DBGridEh1;
    // Left scrolled to the far right, as after editing the last column.
    grid->horizontalScrollBar()->setValue(grid->horizontalScrollBar()->maximum());
    note->tbADDClick();
    settle();
    const QModelIndex current = grid->currentIndex();
    ASSERT_TRUE(current.isValid());
    EXPECT_EQ(grid->column(current.column()).fieldName(), QStringLiteral("YPBM"));
    EXPECT_TRUE(grid->hasFocus() || grid->isAncestorOf(QApplication::focusWidget()));
    EXPECT_TRUE(grid->viewport()->rect().intersects(grid->visualRect(current)));
}

TEST_P(EveryWindowTest, AWindowsOwnAltLetterComesBeforeTheMenus)
{
    purchasing::TFormCG_RKD *note = openNote();
    ASSERT_NE(note, nullptr);
    m_main->activateWindow();
    note->Edit_ID->setFocus();
    settle();
    ASSERT_TRUE(note->isAncestorOf(QApplication::focusWidget()));
    // "新增[&A]" against the menu's "固定资产(&A)".
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_A, Qt::AltModifier);
    settle();
    EXPECT_TRUE(note->HeaderOpen());
    EXPECT_FALSE(note->Edit_ID->text().isEmpty());
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
}

TEST_P(EveryWindowTest, ExitWithAModifiedNoteAsksItsQuestionAndNoKeepsEverythingOpen)
{
    purchasing::TFormCG_RKD *note = openNote();
    ASSERT_NE(note, nullptr);
    enterLine(*note);
    QPointer<purchasing::TFormCG_RKD> alive = note;

    m_probe->answers[QStringLiteral("退出时备份数据吗(是-备份；否-不备份；取消-不退出)?")] = ui::Answer::No;
    m_probe->answers[QStringLiteral("数据还没有保存，您确信要退出吗？")] = ui::Answer::No;
    m_probe->messages.clear();
    EXPECT_FALSE(m_main->close());
    settle();
    EXPECT_EQ(m_probe->messages,
              QStringList({QStringLiteral("退出时备份数据吗(是-备份；否-不备份；取消-不退出)?"), QStringLiteral("数据还没有保存，您确信要退出吗？")}));
    ASSERT_TRUE(alive);
    EXPECT_TRUE(alive->isVisible());
    EXPECT_TRUE(m_main->isVisible());
    EXPECT_TRUE(core::FormDM->MainConnected());
    EXPECT_NE(core::FormDM->DefaultIni, nullptr);
    EXPECT_EQ(alive->SQL_MX.FieldByName(QStringLiteral("YPBM")).AsString(), QStringLiteral("Y1"));

    // Yes to both leaves the program.
    m_probe->answers[QStringLiteral("数据还没有保存，您确信要退出吗？")] = ui::Answer::Yes;
    EXPECT_TRUE(m_main->close());
    settle();
    EXPECT_FALSE(alive);
    EXPECT_FALSE(core::FormDM->MainConnected());
}

LUMORA_INSTANTIATE_ENGINES(EveryWindowTest);

} // namespace
} // namespace lumora::shell
