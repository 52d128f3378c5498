#include "platform/db/error.h"
#include "platform/db/dataset.h"
#include "platform/ui/application.h"
#include "testing/responder.h"

#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <functional>
#include <stdexcept>

namespace lumora::ui {
namespace {

using ::lumora::testing::ScriptedResponder;

QString u(const char *text) { return QString::fromUtf8(text); }

// A window with an unsaved entry whose hot key runs `action`; the key's handler is an ordinary
// event handler, as a document form's are.
class HotKeyWindow : public QWidget
{
public:
    HotKeyWindow()
    {
        auto *layout = new QVBoxLayout(this);
        entry = new QLineEdit(u("未保存的单据"), this);
        layout->addWidget(entry);
    }

    std::function<void()> action;
    int handled = 0;
    QLineEdit *entry = nullptr;

protected:
    void keyPressEvent(QKeyEvent *event) override
    {
        if (event->key() != Qt::Key_F12 || !(event->modifiers() & Qt::ControlModifier))
            return QWidget::keyPressEvent(event);
        ++handled;
        if (action)
            action();
    }
};

void settle()
{
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

class ErrorBoxTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_NE(qobject_cast<LumoraApplication *>(QCoreApplication::instance()), nullptr);
        m_window.show();
    }

    void press() { QTest::keyClick(&m_window, Qt::Key_F12, Qt::ControlModifier); }

    HotKeyWindow m_window;
};

TEST_F(ErrorBoxTest, AnExceptionOfAHandlerIsShownAndTheWindowStaysOpen)
{
    const struct
    {
        const char *what;
        std::function<void()> failure;
        const char *shown; // nullptr: nothing is shown
    } cases[] = {
        {"a failing store", [] { throw std::runtime_error("打印格式保存失败：磁盘已满"); }, "打印格式保存失败：磁盘已满"},
        {"a database error", [] { throw db::DbError(u("连接已断开")); }, "连接已断开"},
        {"anything else", [] { throw 42; }, "未知错误"},
        {"a silent refusal", [] { throw db::Abort(); }, nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedResponder responder;
        if (c.shown)
            responder.expectMessage(u(c.shown), Answer::Ok).withCaption(u("错误")).withIcon(Icon::Critical);
        m_window.action = c.failure;
        const int before = m_window.handled;
        press();
        settle();
        EXPECT_EQ(m_window.handled, before + 1);
        EXPECT_TRUE(m_window.isVisible());
        EXPECT_EQ(m_window.entry->text(), u("未保存的单据"));
    }

    // The program goes on: the next key is handled as usual.
    ScriptedResponder responder;
    m_window.action = nullptr;
    press();
    EXPECT_EQ(m_window.handled, 5);
}

TEST_F(ErrorBoxTest, SlotsAndTimersFailIntoTheSameBox)
{
    ScriptedResponder responder;
    responder.expectMessage(u("定时器失败"), Answer::Ok).withCaption(u("错误"));
    QTimer::singleShot(0, &m_window, [] { throw std::runtime_error("定时器失败"); });
    settle();

    // A handler of an object in another thread: the box still comes in the windows' thread.
    responder.expectMessage(u("后台失败"), Answer::Ok).withCaption(u("错误"));
    QThread worker;
    auto *job = new QObject;
    job->moveToThread(&worker);
    QObject::connect(&worker, &QThread::finished, job, &QObject::deleteLater);
    worker.start();
    QMetaObject::invokeMethod(job, [] { throw std::runtime_error("后台失败"); }, Qt::QueuedConnection);
    for (int i = 0; i < 200 && responder.prompts().size() < 2; ++i) {
        QCoreApplication::processEvents();
        QThread::msleep(5);
    }
    worker.quit();
    worker.wait();
    EXPECT_EQ(responder.prompts().size(), 2);
}

TEST_F(ErrorBoxTest, TheSameErrorWaitingIsShownOnce)
{
    ScriptedResponder responder;
    responder.expectMessage(u("重复的错误"), Answer::Ok);
    responder.expectMessage(u("另一个错误"), Answer::Ok);
    m_window.action = [] { throw std::runtime_error("重复的错误"); };
    press();
    press();
    m_window.action = [] { throw std::runtime_error("另一个错误"); };
    press();
    settle();
    EXPECT_EQ(m_window.handled, 3);
    EXPECT_EQ(responder.prompts().size(), 2);
}

} // namespace
} // namespace lumora::ui

// This program's own main, so its tests run under the programs' application class; the shared
// test main (which links after this object) is then not taken from its library.
int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    lumora::ui::LumoraApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
