/*
 * Drives the account set setup dialog over the registry table GG_ZT and checks what it leaves
 * there. Each test seeds rows by SQL, builds the dialog afterwards, works it through its dataset
 * or through child widgets found by object name, and then reads the table or the dataset back.
 * Prompts and modal dialogs are answered by a ScriptedResponder, which has to be told what to
 * expect before the click that brings them up.
 */
#include "shell/account_set_setup.h"

#include "core/tests/core_fixture.h"
#include "platform/db/dataset.h"
#include "platform/db/field.h"
#include "platform/sys/secrets.h"
#include "testing/responder.h"

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QToolButton>

#include <memory>

namespace lumora::shell {
namespace {

using lumora::testing::ScriptedResponder;
using ui::Answer;
using core::FormDM;

// Starts each test with an empty GG_ZT, so the row numbers and default marks that the tests
// compare come only from their own addRow calls and the dialog.
class SetupDialogTest : public core::testing::CoreTest
{
protected:
    void SetUp() override
    {
        CoreTest::SetUp();
        // A skip or fatal failure in the base SetUp only returns from that function, so it is
        // asked for here before the registry is touched.
        if (IsSkipped() || HasFatalFailure())
            return;
        registry().execute(QStringLiteral("delete from GG_ZT"));
        FormDM->OpenZTConnection(registry().params());
        QDir(programFolder()).mkpath(QStringLiteral("DATA"));
    }

    // A registry row; pointsAtTestSet makes it name this test's account set.
    void addRow(int xh, const QString &mc, int isDefault, bool pointsAtTestSet = false)
    {
        const db::ConnectionParams &p = accountSet().params();
        const bool sqlite = engine() == db::Engine::SQLite;
        // For the test's own set, SQLite puts the file in DBName1, while PostgreSQL uses DBName2
        // and a ServerName of the form "host,port". Other rows name a file such as none1.db for XH
        // 1. Default is quoted because it is an SQL keyword.
        registry().execute(
            QStringLiteral("insert into GG_ZT (XH,MC,DBType,TimeOut,LineNo,\"Default\",ZTType,DBName1,DBName2,"
                           "ServerName,UserID,UserPass) values (?,?,?,?,?,?,?,?,?,?,?,?)"),
            {xh, mc, sqlite ? 0 : 1, 5, 1, isDefault, 0,
             pointsAtTestSet && sqlite ? p.file : QStringLiteral("none%1.db").arg(xh),
             pointsAtTestSet && !sqlite ? p.database : QString(),
             pointsAtTestSet && !sqlite ? p.host + QLatin1Char(',') + QString::number(p.port) : QString(),
             pointsAtTestSet && !sqlite ? p.user : QString(),
             pointsAtTestSet ? sys::encryptSecret(p.password) : QString()});
    }

    QList<QVariantList> fetch(const QString &sql, const QVariantList &params = {})
    {
        QList<QVariantList> out;
        QSqlQuery q = registry().query(sql, params);
        while (q.next()) {
            QVariantList r;
            for (int i = 0; i < q.record().count(); ++i)
                r << q.value(i);
            out << r;
        }
        return out;
    }

    // One line per row as "XH MC Default", so "1 甲 0" is row 1 without the default mark.
    QStringList rowsInRegistry()
    {
        QStringList out;
        for (const QVariantList &r : fetch(
                 QStringLiteral("select XH,MC,\"Default\" from GG_ZT order by XH")))
            out << QStringLiteral("%1 %2 %3").arg(r[0].toInt()).arg(r[1].toString()).arg(r[2].toInt());
        return out;
    }

    static void click(TFormZT_Setup &dialog, const char *name)
    {
        // Looked up as QAbstractButton so that tool buttons and push buttons are both found. The
        // assertion leaves only this helper; the calling test goes on after it.
        auto *button = dialog.findChild<QAbstractButton *>(QString::fromLatin1(name));
        ASSERT_NE(button, nullptr) << name;
        button->click();
    }
};

TEST_P(SetupDialogTest, NewRowGetsItsStartValuesAndIsPostedOnClose)
{
    addRow(1, QStringLiteral("甲"), 1);
    {
        TFormZT_Setup dialog;
        click(dialog, "NavInsert");
        db::Dataset &rows = *dialog.rows();
        ASSERT_EQ(rows.State(), db::DatasetState::Insert);
        rows.FieldByName("MC").SetAsString(QStringLiteral("新账套"));
        // Nothing has called Post: closing the dialog is what must write the pending insert. The
        // block then destroys the dialog before the table is read.
        dialog.done(QDialog::Accepted);
    }
    const QString stamp = QStringLiteral("MyDB") + QDate::currentDate().toString(QStringLiteral("yyyyMMdd"));
    const QVariantList r = fetch(
        QStringLiteral("select XH,RQ,DBType,TimeOut,LineNo,\"Default\",ZTType,DBName1,DBName2,ServerName,UserID "
                       "from GG_ZT where MC=?"),
        {QStringLiteral("新账套")}).value(0);
    // A missing row comes back as an empty list, so this stops the test before the indexes below
    // are used.
    ASSERT_EQ(r.size(), 11);
    // One row numbered 1 was there, so the new one gets 2.
    EXPECT_EQ(r[0].toInt(), 2);
    EXPECT_EQ(r[1].toDateTime().date(), QDate::currentDate());
    EXPECT_EQ(r[2].toInt(), 0);
    EXPECT_EQ(r[3].toInt(), 15);
    EXPECT_EQ(r[4].toInt(), 1);
    EXPECT_EQ(r[5].toInt(), 0);
    EXPECT_EQ(r[6].toInt(), 0);
    // Both database names are filled in, whichever engine the test runs on: the file name with .db
    // in DBName1 and the bare name in DBName2.
    EXPECT_EQ(r[7].toString(), stamp + ".db");
    EXPECT_EQ(r[8].toString(), stamp);
    EXPECT_EQ(r[9].toString(), "127.0.0.1");
    EXPECT_EQ(r[10].toString(), "sa");
}

TEST_P(SetupDialogTest, SecondDefaultClearsTheFirstButNotItsOwnName)
{
    addRow(1, QStringLiteral("甲"), 1);
    addRow(2, QStringLiteral("乙"), 0);
    addRow(3, QStringLiteral("乙"), 1); // same name: the rule leaves it
    TFormZT_Setup dialog;
    db::Dataset &rows = *dialog.rows();
    rows.SetRecNo(2);
    rows.Edit();
    rows.FieldByName("Default").SetAsInteger(1);
    rows.Post();
    // Row 1 loses its mark because its name differs from the edited row's. Row 3 shares the name 乙
    // and keeps its mark, so two defaults remain.
    EXPECT_EQ(rowsInRegistry(), (QStringList{"1 甲 0", "2 乙 1", "3 乙 1"}));
    // The table is checked straight after Post, but the dataset's own copy only once pending
    // events have run.
    QCoreApplication::processEvents();
    ASSERT_TRUE(rows.Locate("XH", {1}));
    EXPECT_EQ(rows.FieldByName("Default").AsInteger(), 0) << "the grid shows the cleared mark";
    EXPECT_EQ(rows.FieldByName("MC").AsString(), QStringLiteral("甲"));
}

TEST_P(SetupDialogTest, DeleteRenumbersFromThePositionAndKeepsTheDatabase)
{
    const QString file = programFolder() + QStringLiteral("/DATA/kept.db");
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    // Gives XH 1, 20, 30 and 40.
    for (int i = 1; i <= 4; ++i)
        addRow(i == 1 ? 1 : i * 10, QStringLiteral("账套%1").arg(i), 0); // gaps after the first
    registry().execute("update GG_ZT set DBName1=? where XH=20", {file});
    TFormZT_Setup dialog;
    ASSERT_TRUE(dialog.rows()->Locate("XH", {20}));
    click(dialog, "NavDelete");
    // With 20 gone, the deleted row was second, so 30 and 40 become 2 and 3. The file named by the
    // deleted row must still exist.
    EXPECT_EQ(rowsInRegistry(), (QStringList{"1 账套1 0", "2 账套3 0", "3 账套4 0"}));
    EXPECT_TRUE(QFile::exists(file));
    // The last row: nothing after it to renumber.
    dialog.rows()->Last();
    // Removes number 3; rows 1 and 2 keep their numbers.
    click(dialog, "NavDelete");
    EXPECT_EQ(rowsInRegistry(), (QStringList{"1 账套1 0", "2 账套3 0"}));
}

TEST_P(SetupDialogTest, UserPassIsSealedAndNeverShown)
{
    addRow(1, QStringLiteral("甲"), 0);
    {
        TFormZT_Setup dialog;
        auto *pass = dialog.findChild<QLineEdit *>("Edit_UserPass");
        ASSERT_NE(pass, nullptr);
        EXPECT_EQ(pass->echoMode(), QLineEdit::Password);
        // The quote and the blank show that the password survives storage unchanged; a bare quote
        // would end an SQL literal.
        pass->setText("p'w 1");
        // setText does not emit textEdited, so the test sends the signal that typing would cause.
        emit pass->textEdited(pass->text());
    }
    const QString stored = registry().scalar("select UserPass from GG_ZT where XH=1").toString();
    EXPECT_NE(stored, "p'w 1");
    // Looks for a fragment too, so a stored value that merely wraps the clear text fails.
    EXPECT_FALSE(stored.contains("p'w"));
    QString clear;
    ASSERT_TRUE(sys::decryptSecret(stored, clear));
    EXPECT_EQ(clear, "p'w 1");

    TFormZT_Setup again;
    // A new dialog on the same row leaves the field empty although a password is stored.
    EXPECT_TRUE(again.findChild<QLineEdit *>("Edit_UserPass")->text().isEmpty());
}

TEST_P(SetupDialogTest, UpgradeConnectsWithTheOpenedPasswordAndOpensModeOne)
{
    addRow(1, QStringLiteral("甲"), 0, true);
    // With the main connection closed and the kind set to -1, the open connection and the 0 or 1
    // seen in the callback can only come from the button.
    FormDM->CloseMainConnection();
    core::Session().DatabaseKind = -1;
    TFormZT_Setup dialog;
    bool opened = false;
    {
        ScriptedResponder responder;
        responder.expectDialog("FormZT_UpdateDB", [&](QDialog &d) {
            opened = true;
            EXPECT_EQ(d.windowTitle(), QStringLiteral("升级数据库"));
            EXPECT_TRUE(FormDM->MainConnection && FormDM->MainConnection->isOpen());
            EXPECT_EQ(core::Session().DatabaseKind, engine() == db::Engine::SQLite ? 0 : 1);
            return int(QDialog::Rejected);
        });
        click(dialog, "btnUpgrade");
    }
    // The checks in the callback count only if it ran, which this proves.
    EXPECT_TRUE(opened);
}

TEST_P(SetupDialogTest, UpgradeRefusesAnUnfilledRowWithoutOpening)
{
    addRow(1, QStringLiteral("甲"), 0);
    // Which field is asked for first depends on the row's type: the database for SQLite, the
    // server for PostgreSQL.
    registry().execute("update GG_ZT set DBName1=NULL, DBName2=NULL, ServerName=NULL");
    TFormZT_Setup dialog;
    ScriptedResponder responder;
    responder.expectMessage(engine() == db::Engine::SQLite ? QStringLiteral("[数据库]没有填写！")
                                                          : QStringLiteral("[服务器]没有填写！"),
                            Answer::Ok);
    click(dialog, "btnUpgrade");
}

TEST_P(SetupDialogTest, BrowsePutsTheChosenFileIntoTheRow)
{
    addRow(1, QStringLiteral("甲"), 0);
    const QString file = programFolder() + QStringLiteral("/DATA/chosen.db");
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    TFormZT_Setup dialog;
    ScriptedResponder responder;
    responder.expectDialog("OpenDialog1", [&](QDialog &d) {
        auto &fd = static_cast<QFileDialog &>(d);
        EXPECT_EQ(fd.windowTitle(), QStringLiteral("选择数据库"));
        EXPECT_TRUE(fd.nameFilters().join(";").contains("*.db"));
        fd.selectFile(file);
        return int(QDialog::Accepted);
    });
    click(dialog, "btnBrowse");
    // The path must reach both the dataset field and the edit box; the table itself is not read
    // here, as nothing has been posted.
    EXPECT_EQ(dialog.rows()->FieldByName("DBName1").AsString(), file);
    EXPECT_EQ(dialog.findChild<QLineEdit *>("Edit_DBName1")->text(), file);
}

// TEST_P only defines the bodies; they run through this instantiation.
LUMORA_INSTANTIATE_ENGINES(SetupDialogTest);

} // namespace
} // namespace lumora::shell
