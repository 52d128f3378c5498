// The program's first start as a new user meets it: a program folder nobody has used, the
// demonstration set, the README's login, and a receiving note printed with the shipped template.

#include "apps/lumora/program.h"
#include "core/printing/print_format.h"
#include "core/session/session.h"
#include "forms/documents/print_design.h"
#include "platform/db/dataset.h"
#include "platform/ini/ini_file.h"
#include "platform/report/render.h"
#include "platform/sys/program_folder.h"
#include "purchasing/receiving/receiving_note.h"
#include "retail/counter/counter_form.h"
#include "retail/counter/counter_slip.h"
#include "sales/slip/settlement_split.h"
#include "shell/login/login.h"
#include "shell/main/main_window.h"
#include "shell/main/startup.h"
#include "testing/core_fixture.h"
#include "testing/responder.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

namespace lumora::shell {
namespace {

using lumora::testing::ScriptedResponder;
using ui::Answer;
using Outcome = ProgramStart::Outcome;

// A first start in a program folder nobody has used yet, seeded from the source tree's
// resources, with the demonstration set.
class FreshProgramFolderTest : public core::testing::CoreTest
{
protected:
    void SetUp() override
    {
        CoreTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        // The demonstration set is an embedded file whatever the engine under test.
        if (engine() != db::Engine::SQLite)
            GTEST_SKIP() << "SQLite only";
        ASSERT_TRUE(m_fresh.isValid());
        m_home = qgetenv("LUMORA_HOME");
        qputenv("LUMORA_HOME", m_fresh.path().toUtf8());
    }
    void TearDown() override
    {
        m_start.reset();
        qputenv("LUMORA_HOME", m_home);
        CoreTest::TearDown();
    }

    static QDir sourceTree()
    {
        QDir source(lumora::testing::shareDataFolder());
        source.cdUp();
        source.cdUp();
        return source;
    }

    // Runs the program's start with the login answered by `login` and `password`.
    TFormMain *start(ScriptedResponder &responder, const QString &login, const QString &password,
                     bool guide = false)
    {
        responder.expectDialog("FormLogin", [login, password](QDialog &d) {
            auto &dialog = static_cast<TFormLogin &>(d);
            EXPECT_EQ(dialog.ComboBox_ZT->currentText(), QString::fromUtf8(DemoAccountSetName));
            dialog.DBLookupComboboxEh_LoginName->setEditText(login);
            dialog.Edit_Password->setText(password);
            dialog.btnLoginClick();
            return dialog.result();
        });
        ProgramStart::Options o;
        o.resourcesDir = sourceTree().filePath(QStringLiteral("resources"));
        o.demonstrationSet = true;
        o.commands = app::BackOfficeCommands();
        m_start = std::make_unique<BackOfficeStart>(o);
        if (m_start->run() != Outcome::LoggedIn)
            return nullptr;
        // The guide of a first start opens shortly after the window; a test busy elsewhere
        // would meet it in the middle of its own dialogs.
        if (!guide) {
            core::FormDM->DefaultIni->WriteBool(QStringLiteral("Public"), QStringLiteral("ShowOperationGuide"), true);
            core::FormDM->DefaultIni->WriteBool(QStringLiteral("Remind"), QStringLiteral("Show"), false);
        }
        return m_start->mainWindow();
    }

    QTemporaryDir m_fresh;
    QByteArray m_home;
    std::unique_ptr<BackOfficeStart> m_start;
};

TEST_P(FreshProgramFolderTest, LogsInWithTheReadmesLogin)
{
    QFile readme(sourceTree().filePath(QStringLiteral("README.md")));
    ASSERT_TRUE(readme.open(QIODevice::ReadOnly));
    const QRegularExpression given(QStringLiteral("登录名称 `([^`]+)`，登录密码 `([^`]+)`"));
    const QRegularExpressionMatch m = given.match(QString::fromUtf8(readme.readAll()));
    ASSERT_TRUE(m.hasMatch()) << "the README gives no login for the demonstration set";

    ScriptedResponder responder;
    TFormMain *window = start(responder, m.captured(1), m.captured(2), true);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(core::Session().AccountSetName, QString::fromUtf8(DemoAccountSetName));
    EXPECT_TRUE(window->isVisible());
    // The getting-started guide opens once the window is up, as the README says of a first start.
    bool guideShown = false;
    responder.expectDialog("FormOperationGuide", [&guideShown](QDialog &) {
        guideShown = true;
        return int(QDialog::Rejected);
    });
    // Then the reminders, which a first start shows too.
    bool remindersShown = false;
    responder.expectDialog("TFormRemind", [&remindersShown](QDialog &) {
        remindersShown = true;
        return int(QDialog::Rejected);
    });
    for (int i = 0; i < 80 && !remindersShown; ++i)
        QTest::qWait(25);
    EXPECT_TRUE(guideShown);
    EXPECT_TRUE(remindersShown);
    responder.expectMessage("退出时备份数据吗(是-备份；否-不备份；取消-不退出)?", Answer::No);
    EXPECT_TRUE(window->close());
}

TEST_P(FreshProgramFolderTest, AnAuditedReceivingNotePrintsInTheGlobalMode)
{
    ScriptedResponder responder;
    TFormMain *window = start(responder, QStringLiteral("admin"), QString::fromLatin1(DefaultDemoAdminPassword));
    ASSERT_NE(window, nullptr);
    // The administrator prints with the global formats: the set holds the shipped template.
    ASSERT_EQ(core::PrintFormatMode(core::PrintFamily::DJ), QStringLiteral("2"));
    EXPECT_GT(core::FormDM->MainConnection
                  ->scalar(QStringLiteral("select count(*) from GG_PZ where ShortName='RKD' and FileData is not null"))
                  .toInt(),
              0);

    window->RunCommand(QStringLiteral("CG_RKD"));
    auto *note = qobject_cast<purchasing::TFormCG_RKD *>(window->Instance(QStringLiteral("TFormCG_RKD")));
    ASSERT_NE(note, nullptr);
    note->tbADDClick();
    ASSERT_TRUE(note->HeaderOpen());
    const QString number = note->Edit_ID->text();
    note->SQL_ZB.FieldByName(QStringLiteral("DWBM")).SetText(QStringLiteral("1010001"));
    note->SQL_ZB.FieldByName(QStringLiteral("BMBM")).SetAsString(QStringLiteral("01"));
    note->SQL_ZB.FieldByName(QStringLiteral("JBRBM")).SetAsString(QStringLiteral("0101"));
    note->SQL_MX.FieldByName(QStringLiteral("YPBM")).SetText(QStringLiteral("01010001"));
    note->SQL_MX.FieldByName(QStringLiteral("SL")).SetText(QStringLiteral("10"));
    note->SQL_MX.FieldByName(QStringLiteral("SCPH")).SetText(QStringLiteral("B2601"));
    // The drug's shelf life gives the expiry.
    note->SQL_MX.FieldByName(QStringLiteral("SCRQ")).SetAsDateTime(QDateTime(QDate(2026, 10, 1), QTime(0, 0)));
    // Paid in cash, chosen in the footer as the clerk does.
    QComboBox *method = note->DBLookupComboboxEh_JSFS;
    ASSERT_NE(method, nullptr);
    const int cash = method->findText(QStringLiteral("现金"), Qt::MatchContains);
    ASSERT_GE(cash, 0);
    method->setCurrentIndex(cash);
    emit method->activated(cash);
    responder.expectMessage(QStringLiteral("审核通过成功！"), Answer::Ok);
    note->btOKClick();
    ASSERT_TRUE(note->Audited());

    const report::LaidOutReport laidOut = note->LayOutPrint();
    const QString pdf = m_fresh.filePath(QStringLiteral("note.pdf"));
    report::writePdf(laidOut, pdf);
    QProcess text;
    text.start(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
    ASSERT_TRUE(text.waitForFinished(20000));
    EXPECT_TRUE(QString::fromUtf8(text.readAllStandardOutput()).contains(number)) << number.toStdString();

    // The designer's preview of the same template over the stored note is the note's own print.
    const documents::DocumentKind *kind = documents::FindDocumentKind(QStringLiteral("RKD"));
    ASSERT_NE(kind, nullptr);
    const std::optional<report::LaidOutReport> preview = documents::PreviewDocumentTemplate(
        *kind, report::ReportTemplate::fromFile(note->PrintFile()), window, number);
    ASSERT_TRUE(preview.has_value());
    ASSERT_EQ(preview->pages.size(), laidOut.pages.size());
    for (std::size_t i = 0; i < laidOut.pages.size(); ++i)
        EXPECT_EQ(preview->pages[i].texts(), laidOut.pages[i].texts()) << i;
    responder.expectMessage(QStringLiteral("没有找到单据[NOSUCH]！"), Answer::Ok);
    EXPECT_FALSE(documents::PreviewDocumentTemplate(*kind, report::ReportTemplate::fromFile(note->PrintFile()), window,
                                                    QStringLiteral("NOSUCH"))
                     .has_value());

    responder.expectMessage("退出时备份数据吗(是-备份；否-不备份；取消-不退出)?", Answer::No);
    EXPECT_TRUE(window->close());
}

// 落单 on the set a first start makes prints the receipt, as the shipped settings say. This
// computer has no receipt printer: the receipt is kept in the program folder and the cashier told
// where, one copy whether the format says 0 or 1, with the slip's number and its total, which is
// the drug's shelf price.
TEST_P(FreshProgramFolderTest, ACounterSaleKeepsItsReceiptInTheProgramFolderWithoutAPrinter)
{
    if (QFileInfo::exists(QStringLiteral("/dev/usb/lp0")))
        GTEST_SKIP() << "a receipt printer is attached";
    ScriptedResponder responder;
    TFormMain *window = start(responder, QStringLiteral("admin"), QString::fromLatin1(DefaultDemoAdminPassword));
    ASSERT_NE(window, nullptr);
    db::Connection &set = *core::FormDM->MainConnection;
    core::FormDM->DefaultIni->WriteBool(QStringLiteral("XSD_POS"), QStringLiteral("Sound"), false);
    QSqlQuery q = set.query(
        QStringLiteral("select Y.BM,Y.LSJ from BM_YP Y where Y.RT>0 and Y.LSJ>0 and Y.QY_FLAG=? and "
                       "(Y.TSFL is null or Y.TSFL<>?) and (Y.KB_FLAG is null or Y.KB_FLAG<>?) and "
                       "exists (select 1 from KC_KCDTB K where K.YPBM=Y.BM and K.BMBM=? and K.KYSL>=2) and "
                       "not exists (select 1 from CXD_MX M where M.YPBM=Y.BM) and "
                       "not exists (select 1 from YP_ZPCX Z where Z.YPBM=Y.BM) order by Y.BM"),
        {QStringLiteral("T"), QStringLiteral("含麻黄碱类复方制剂"), QStringLiteral("T"), QStringLiteral("01")});
    ASSERT_TRUE(q.next());
    const QString drug = q.value(0).toString();
    const QString shelf = QString::number(q.value(1).toDouble(), 'f', 2);
    const QString shelfPrice = QString::number(q.value(1).toDouble(), 'f', core::Settings().PriceDecimals);
    q.finish();

    for (const int copies : {0, 1}) {
        SCOPED_TRACE(copies);
        set.execute(QStringLiteral("update GG_PZ set AllCopies=? where ShortName='XSD_POS'"), {copies});
        retail::TFormXS_XSD_POS counter(window);
        counter.show();
        const QString number = counter.Edit_ID->text();
        ASSERT_FALSE(number.isEmpty());
        counter.Edit_Codebar->setText(drug);
        counter.Edit_CodebarKeyPress();
        EXPECT_EQ(counter.DBEdit_ZHJ->text(), shelf);
        responder.expectDialog(QStringLiteral("TFormAssignJE2"), [&counter](QDialog &d) {
            db::Dataset &rows = counter.Slip().engine().settlement();
            for (rows.First(); !rows.Eof(); rows.Next())
                if (rows.FieldByName(QStringLiteral("LX")).AsInteger() == 0)
                    break;
            EXPECT_FALSE(rows.Eof()) << "no cash row";
            rows.FieldByName(QStringLiteral("SK")).SetText(QStringLiteral("100"));
            if (rows.State() != db::DatasetState::Browse)
                rows.Post();
            dynamic_cast<sales::TFormAssignJE2 &>(d).btOKClick();
            return d.result();
        });
        const QString kept = sys::programPath(QStringLiteral("小票/") + number + QStringLiteral(".txt"));
        responder.expectMessage(QStringLiteral("没有找到小票打印机(LPT1)，小票已保存到文件：\n") + kept, ui::Answer::Ok);
        counter.btLDClick();
        EXPECT_EQ(set.scalar(QStringLiteral("select SH from XSD_ZB where ID=?"), {number}).toString(), QStringLiteral("T"));
        QFile file(kept);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << kept.toStdString();
        const QString receipt = QString::fromUtf8(file.readAll());
        EXPECT_TRUE(receipt.contains(QStringLiteral("单号:") + number)) << receipt.toStdString();
        EXPECT_EQ(receipt.count(QStringLiteral("谢谢惠顾")), 1) << receipt.toStdString();
        const QStringList due = receipt.split(QStringLiteral("\r\n")).filter(QStringLiteral("应收:"));
        ASSERT_EQ(due.size(), 1) << receipt.toStdString();
        EXPECT_EQ(due.first().simplified(), QStringLiteral("应收: ") + shelf);
        // The line reads what the customer pays: the shelf price, and as the amount the same.
        const QStringList line = receipt.split(QStringLiteral("\r\n")).filter(QStringLiteral(" 1.00 "));
        ASSERT_EQ(line.size(), 1) << receipt.toStdString();
        EXPECT_TRUE(line.first().simplified().endsWith(QStringLiteral(" 1.00 ") + shelfPrice + QLatin1Char(' ') + shelf))
            << receipt.toStdString();
        counter.reject();
    }
    responder.expectMessage("退出时备份数据吗(是-备份；否-不备份；取消-不退出)?", Answer::No);
    EXPECT_TRUE(window->close());
}

LUMORA_INSTANTIATE_ENGINES(FreshProgramFolderTest);

} // namespace
} // namespace lumora::shell
