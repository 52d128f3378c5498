/*
 * Searches the drug data for inconsistencies and lists the suppliers of a single drug. The check
 * appends its findings as text lines to a list owned by the caller; its dialog shows that list,
 * also when the check breaks off half-way, and prints whatever text the report area holds at the
 * time. The supplier dialog works independently of it: the constructor runs the query, and the
 * grid reads from the dialog's own dataset until the window closes.
 */
#include "masterdata/drugs/drug_check.h"

#include "core/dm.h"
#include "core/pickers/picker.h"
#include "masterdata/lists/list_helpers.h"
#include "platform/ui/data_grid.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QProgressBar>
#include <QPushButton>
#include <QSqlQuery>
#include <QTextEdit>
#include <QVBoxLayout>

namespace lumora::masterdata {

namespace {

QString u(const char *text) { return QString::fromUtf8(text); }

QPushButton *button(QWidget *owner, QHBoxLayout *row, const char *caption)
{
    auto *b = new QPushButton(u(caption), owner);
    // Push buttons inside a QDialog are auto-default unless told otherwise, so Enter could press
    // one of them unasked.
    b->setAutoDefault(false);
    row->addWidget(b);
    return b;
}

} // namespace

void CheckDrugData(QStringList &report, const std::function<void(int, int)> &progress)
{
    db::Connection &conn = core::MainDb();
    QStringList tables;
    {
        // The column name is compared in upper case, so its spelling in the catalogue may vary.
        // All table names are collected first, which ends this query before the loop below starts
        // its own.
        QSqlQuery q = conn.query(
            QStringLiteral("select distinct TableName from GG_TB_MX where upper(MC)=? order by TableName"),
            {QStringLiteral("YPBM")});
        while (q.next())
            tables << q.value(0).toString();
    }
    for (int i = 0; i < tables.size(); ++i) {
        // A table name cannot be a bound parameter, so it is quoted as an identifier for the SQL
        // text. The lookups by name keep using the unquoted form.
        const QString table = db::Dialect::quote(tables.at(i));
        const bool withNames = conn.columnExists(tables.at(i), QStringLiteral("YPMC"));
        // A line without a drug code names no missing drug.
        QSqlQuery q = conn.query(QStringLiteral("select distinct T.YPBM") + (withNames ? QStringLiteral(",T.YPMC") : QString())
                                 + QStringLiteral("\nfrom ") + table
                                 + QStringLiteral(" T\nwhere T.YPBM is not null and T.YPBM<>? and not exists(select 1 "
                                                  "from BM_YP where BM=T.YPBM) order by T.YPBM"),
                                 {QString::fromLatin1("")});
        // The heading waits for the first hit, so a table without missing drugs adds nothing to
        // the report and costs no DisplayName lookup.
        bool first = true;
        while (q.next()) {
            if (first) {
                const QString name = conn.scalar(QStringLiteral("select DisplayName from GG_TB_ZB where TableName=?"),
                                                 {tables.at(i)})
                                         .toString();
                report << QString() << u("=>在[") + name + u("]中有，在[药品编码表]中不存在的药品：");
                first = false;
            }
            QString line = u("药品编码：") + q.value(0).toString();
            // Column 1 exists only when YPMC was selected. The distinct then covers code and name
            // together, so a missing code stored under two names gives two lines.
            if (withNames)
                line += u("  药品名称：") + q.value(1).toString();
            report << line;
        }
        // Counts finished tables: with three tables the calls are (1, 3), (2, 3) and (3, 3).
        // Calling an empty std::function would throw, hence the test. The barcode search that
        // follows reports no progress.
        if (progress)
            progress(i + 1, int(tables.size()));
    }

    // The inner select finds the barcodes held by more than one row, and the join brings back
    // every drug carrying them. Sorting by barcode first keeps the sharers together: if drugs A
    // and B have the same one, their lines are adjacent.
    QSqlQuery q = conn.query(QStringLiteral("select BM,MC,T.TM from BM_YP\n"
                                            "inner join (select TM from BM_YP where TM is not null and TM<>? group by "
                                            "TM having(count(1))>1) T on BM_YP.TM=T.TM\n"
                                            "order by T.TM,BM"),
                             {QString::fromLatin1("")});
    bool first = true;
    while (q.next()) {
        if (first) {
            report << QString() << u("=>在[药品编码表]中[条码]重复的药品：");
            first = false;
        }
        report << u("药品编码：") + q.value(0).toString() + u("  药品名称：") + q.value(1).toString() + u("  药品条码：")
                      + q.value(2).toString();
    }
}

// ---- TFormCheckError --------------------------------------------------------------------------

TFormCheckError::TFormCheckError(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FormCheckError"));
    setWindowTitle(u("药品信息检测"));
    auto *buttons = new QHBoxLayout;
    QPushButton *check = button(this, buttons, "检验[&J]");
    QPushButton *print = button(this, buttons, "打印[&P]");
    QPushButton *exit = button(this, buttons, "退出[&E]");
    buttons->addStretch();
    m_report = new QTextEdit(this);
    m_report->setObjectName(QStringLiteral("RichEdit1"));
    m_report->setReadOnly(true);
    m_progress = new QProgressBar(this);
    m_progress->setMinimum(0);
    m_progress->setValue(0);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(buttons);
    layout->addWidget(m_report, 1);
    layout->addWidget(m_progress);
    resize(640, 480);
    // The check passes database errors on, and an exception must not escape from a slot into Qt's
    // event loop, so the work runs inside RunGuarded.
    connect(check, &QPushButton::clicked, this, [this] { core::RunGuarded(this, [this] { btCheckClick(); }); });
    connect(print, &QPushButton::clicked, this, [this] { core::RunGuarded(this, [this] { btPrintClick(); }); });
    connect(exit, &QPushButton::clicked, this, [this] { btExitClick(); });
}

void TFormCheckError::btCheckClick()
{
    m_report->clear();
    QStringList report;
    {
        // The block limits the lifetime of `wait`: it is destroyed before the completion message
        // opens.
        core::BusyCursor wait;
        const auto show = [this, &report] { m_report->setPlainText(report.join(QLatin1Char('\n'))); };
        try {
            CheckDrugData(report, [this](int position, int count) {
                // A call comes only after a table has been handled, so count is at least 1. A
                // range of 0 to 0 would turn the bar into a busy indicator.
                m_progress->setRange(0, count);
                m_progress->setValue(position);
            });
        } catch (...) {
            // Shows the lines found before the failure, then passes the error on; the completion
            // message is skipped.
            show();
            throw;
        }
        show();
    }
    core::ShowMsgBox(this, u("检测完成！"), u("提示："), core::MB_OK | core::MB_ICONINFORMATION);
}

void TFormCheckError::btPrintClick()
{
    // The report goes through the table printer as one column of lines.
    db::Dataset lines;
    lines.AddField(QStringLiteral("NR"), db::FieldType::String, 200).SetDisplayLabel(windowTitle());
    lines.CreateDataSet();
    // Blank lines are kept as rows, so the sections stay apart on paper. An empty report still
    // splits into one empty string and gives a single blank row.
    for (const QString &line : m_report->toPlainText().split(QLatin1Char('\n'))) {
        lines.Append();
        lines.FieldByName(QStringLiteral("NR")).SetAsString(line);
        lines.Post();
    }
    core::PrintDataSet(windowTitle(), QString(), QString(), lines, 9, false, 0, 0, this);
}

void TFormCheckError::btExitClick()
{
    close();
}

// ---- TFormCX_GHS ------------------------------------------------------------------------------

TFormCX_GHS::TFormCX_GHS(QWidget *parent, const QString &drugCode, const QString &drugName)
    : QDialog(parent), m_list(core::FormDM ? core::FormDM->MainConnection.get() : nullptr)
{
    setObjectName(QStringLiteral("FormCX_GHS"));
    setWindowTitle(u("供货商 - ") + drugName);
    m_grid = new ui::DataGrid(this);
    m_grid->setObjectName(QStringLiteral("DBGridEh1"));
    m_grid->setDataset(&m_list);
    {
        // Lives until the closing brace, so both columns are added within one layout update.
        ui::DataGrid::LayoutUpdate update(*m_grid);
        m_grid->addColumn(QStringLiteral("DWBM"), u("供货商编码"), 100);
        m_grid->addColumn(QStringLiteral("DWMC"), u("供货商名称"), 260);
    }
    m_grid->setReadOnly(true);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_grid);
    resize(420, 320);
    // Receiving notes of any state count.
    m_list.SetSQL(QStringLiteral("select distinct DWBM,DWMC from RKD_ZB Z,RKD_MX M where Z.ID=M.ID and M.YPBM=:ypbm "
                                 "order by DWBM"));
    // The parameter belongs to the SQL set just before and must have its value before Open. A
    // supplier recorded under two names appears twice, since distinct compares code and name
    // together.
    m_list.SetParam(QStringLiteral("ypbm"), drugCode);
    m_list.Open();
}

void TFormCX_GHS::closeEvent(QCloseEvent *event)
{
    // The query is opened only in the constructor, so a window shown again after closing has no
    // list unless a caller reopens List().
    m_list.Close();
    QDialog::closeEvent(event);
}

} // namespace lumora::masterdata
