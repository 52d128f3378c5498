#pragma once

#include "platform/db/connection.h"
#include "schema/table.h"

#include <QDialog>
#include <QList>
#include <QString>

#include <functional>

class QCheckBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace lumora::shell {

// Which database a script line runs on.
enum class UpgradeTarget { Registry = 0, AccountSet = 1 };

struct UpgradeStatement
{
    UpgradeTarget target = UpgradeTarget::Registry;
    QString sql;
};

// The statements of an upgrade script: "[ZT]" and "[DB]" lines switch the target (registry
// before the first marker), empty lines are skipped, every other line is one statement.
QList<UpgradeStatement> ParseUpgradeScript(const QString &script);

// The script the program ships, generated from the schema: for every catalogued table its create
// statements and one add-column statement per column ("[ZT]" part: registry tables, "[DB]"
// part: account-set tables), then the data changes of this version. Each line is run alone and
// its failure ignored, so the script may be run again at any time.
QString BuiltInUpgradeScript(db::Engine accountSetEngine, db::Engine registryEngine = db::Engine::SQLite);

// True when the account set's SoftVersion predates the mark ("Ver18.0517"...): an empty stamp,
// or one that is not a "Ver" text, counts as older than every mark.
bool SoftVersionOlderThan(const QString &softVersion, const QString &mark);

// The upgrade itself, without the dialog. The registry may be null or closed: its lines are then
// skipped.
class DatabaseUpgrade
{
public:
    DatabaseUpgrade(db::Connection &accountSet, db::Connection *registry);

    // Runs the script, the catalogue refresh, the version steps, the navigator refresh and the
    // stamp. Returns an empty text on success, else the message that ended the upgrade.
    QString run(const QString &script);

    // Runs one statement on the registry or the account set; false on any error.
    bool ExecScriptLine(const QString &sql, UpgradeTarget target);
    // Runs one statement on the account set and lets its error through (DbError).
    void ExecOnAccountSet(const QString &sql);

    // Unpacks the navigator pages into the program folder; set by the navigator's owner.
    static void setNavigatorRefresh(std::function<void()> refresh);

private:
    bool registryOpen() const;
    QString readSoftVersion() const;
    // Alters every stored column whose declared type grew (varchar width, numeric digits or
    // decimals) to that type; never narrows and never changes a column's kind.
    void widenGrownColumns(db::Connection &conn, schema::Scope scope, UpgradeTarget target);
    // CFD_ZB's birth date, stored as a date by older sets.
    void retypePrescriptionColumns();
    // CFD_ZB's permanent flag YJ, stored as a figure 1/0 by older sets: the text flag "T"/"F".
    void retypePermanentFlag();
    // Tables whose declared key changed since older sets were made: rebuilt to the declaration
    // with their rows, each in one transaction.
    void rebuildRekeyedTables();
    bool widenOperatorColumns(); // step "Ver18.0517"; false when GG_TB_MX cannot be read
    void relaxCheckTypeColumns(); // step "Ver19.1029"
    void createPictureTables();   // step "Ver20.0423"
    void stampVersion();

    db::Connection &m_accountSet;
    db::Connection *m_registry;
    QString m_error;
};

// "升级数据库(账套升级)": mode 1 from the account-set manager, mode 2 from the main menu.
class TFormZT_UpdateDB : public QDialog
{
    Q_OBJECT
public:
    TFormZT_UpdateDB(QWidget *owner, int mode);
    static TFormZT_UpdateDB *CreateForMode(QWidget *owner, int mode) { return new TFormZT_UpdateDB(owner, mode); }

    QPlainTextEdit *scriptPane() const { return m_script; }

    void btnOpenClick();
    void btnStartClick();
    void chkShowScriptClick(bool checked);

private:
    int m_mode;
    QPlainTextEdit *m_script = nullptr;
    QCheckBox *m_showScript = nullptr;
    QPushButton *m_open = nullptr;
    QPushButton *m_start = nullptr;
    QPushButton *m_exit = nullptr;
    QLineEdit *m_mark = nullptr;
};

} // namespace lumora::shell
