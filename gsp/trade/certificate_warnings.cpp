/*
 * Lists partner and department certificates that have expired or will soon expire, in two windows
 * sharing one base class. A window's search button turns its radio buttons and day box into list
 * arguments; the source function built by warningDef reads them back and calls the partner or
 * department query. Both queries run through warnings(), which reads one statement per table and
 * tests each validity text with CertificateListed. The day limit is loaded from the default ini
 * file when a window is built and stored again when it is closed.
 */
#include "gsp/trade/certificate_warnings.h"

#include "core/dm.h"
#include "core/lists/grid_layout.h"
#include "core/pickers/picker.h"
#include "core/session/checks.h"
#include "core/session/data_module.h"
#include "platform/db/connection.h"
#include "platform/ini/ini_file.h"
#include "platform/ui/data_grid.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSqlQuery>

#include <functional>
#include <vector>

namespace lumora::gsp {

using namespace lumora::core;

namespace {

const QString kPublic = QStringLiteral("Public");
// An argument carries text only, so an empty value stands for the not expired view.
const QString kExpiredArgument = QStringLiteral("expired"); // any text: the expired view
const QString kDaysArgument = QStringLiteral("days");       // empty: no day limit

// Builds 22 entries, 11 kinds for each of two tables. The table is the outer loop because
// warnings() reads neighbouring entries of one table together; with the loops swapped, it would
// run 22 statements instead of two.
QList<CertificateColumn> partnerColumns()
{
    // The kinds in the order the window lists them; n is the column's XQn.
    const std::pair<int, const char *> kinds[] = {
        {1, "药品生产/经营许可证"}, {2, "GSP/GMP认证证书"}, {3, "工商营业执照"},
        {4, "消毒产品生产企业卫生许可证"}, {5, "食品生产许可证"}, {6, "质量保证协议书"},
        {7, "法人授权委托书"}, {8, "医疗器械生产/经营许可证"},
        {9, "蛋白同化制剂、肽类激素批发经营批准文件"}, {0, "食品流通许可证"}, {10, "企业年度报告"},
    };
    QList<CertificateColumn> columns;
    for (const char *table : {"GSP_FirstEnterprise", "GSP_Customer"})
        for (const auto &[n, kind] : kinds)
            columns << CertificateColumn{QLatin1String(table), QStringLiteral("XQ%1").arg(n), QString::fromUtf8(kind)};
    return columns;
}

// One plain statement per table; each row's validities tested as it is read (the dates are read
// as the dialogs read them, which a text comparison in SQL cannot do) and each listed one kept
// under its kind, so that nothing but the listed rows is held.
QList<QVariantMap> warnings(db::Connection &connection, const QList<CertificateColumn> &certificates,
                            const std::function<QString(const QString &table, const QStringList &columns)> &statement,
                            CertificateView view, const QDate &today, std::optional<int> days)
{
    const QStringList fields{QStringLiteral("BM"), QStringLiteral("MC"), QStringLiteral("DZ"), QStringLiteral("DH"),
                             QStringLiteral("LXR")};
    const QString kindField = QStringLiteral("ZJLX"), validityField = QStringLiteral("ZJXQ");
    QList<QVariantMap> rows;
    // Each pass handles one run of entries with the same table: from is its first entry and to
    // ends one past its last. For the partner list the runs are 0 to 11 and 11 to 22.
    for (qsizetype from = 0; from < certificates.size();) {
        const QString table = certificates.at(from).table;
        qsizetype to = from;
        QStringList columns;
        while (to < certificates.size() && certificates.at(to).table == table)
            columns << certificates.at(to++).column;
        // One bucket per certificate column. Rows arrive by code, but the result is grouped by
        // kind, so a partner with three listed certificates puts one row in each of three buckets.
        std::vector<QList<QVariantMap>> byKind(size_t(columns.size()));
        connection.read(statement(table, columns), QVariantList{}, [&](QSqlQuery &q) {
            while (q.next()) {
                for (qsizetype c = 0; c < columns.size(); ++c) {
                    // Validities start after the five fixed fields, so column c = 2 is read from
                    // position 7.
                    const QString validity = q.value(int(fields.size() + c)).toString();
                    if (!CertificateListed(validity, view, today, days))
                        continue;
                    QVariantMap row;
                    for (int i = 0; i < fields.size(); ++i)
                        row.insert(fields.at(i), q.value(i));
                    // The index is relative to the run, so from has to be added to reach the entry
                    // of the second table and not the first.
                    row.insert(kindField, certificates.at(from + c).kind);
                    row.insert(validityField, validity);
                    byKind[size_t(c)] << std::move(row);
                }
            }
        });
        // Joining the buckets in column order gives the kind order, and each bucket still has the
        // statement's code order.
        for (QList<QVariantMap> &listed : byKind)
            rows += std::move(listed);
        from = to;
    }
    return rows;
}

// The date of a validity. The usual forms ("2024-05-01", "2024/5/1") and text that cannot be a
// date ("长期", "-", empty) are read here, without the general parser, which a warning over every
// partner's 22 certificates would spend most of its time in; any other text goes to it.
QDate validityDate(QStringView text)
{
    if (text.isEmpty())
        return {};
    // The general parser wants a digit first, after blanks.
    if (!text.front().isSpace() && !text.front().isDigit())
        return {};
    qsizetype i = 0;
    // Reads up to most digits from position i and moves i past them; it succeeds when at least
    // least were found. Both helpers share i, so the && chain below must run from left to right.
    const auto number = [&](int least, int most, int &value) {
        int n = 0;
        value = 0;
        for (; i < text.size() && n < most && text[i] >= u'0' && text[i] <= u'9'; ++i, ++n)
            value = value * 10 + (text[i].unicode() - u'0');
        return n >= least;
    };
    const auto separator = [&] {
        if (i >= text.size() || (text[i] != u'-' && text[i] != u'/'))
            return false;
        ++i;
        return true;
    };
    int year = 0, month = 0, day = 0;
    // The whole text has to be used up. "2024-5-1" gives 2024, 5 and 1 with i at 8, the text's
    // length, while "2024-5-1 12:00" stops early and goes to the general parser. A text of the
    // right form with an impossible day, such as "2024-02-30", gives an invalid QDate here and is
    // not tried again.
    if (number(4, 4, year) && separator() && number(1, 2, month) && separator() && number(1, 2, day) && i == text.size())
        return QDate(year, month, day);
    return ValidityDate(text.toString());
}

forms::ListColumn column(const char *field, const char *caption)
{
    forms::ListColumn c;
    c.field = QLatin1String(field);
    c.caption = QString::fromUtf8(caption);
    return c;
}

// Builds the definition shared by both windows; departments selects the query, and the contact
// caption differs because LXR holds another person there.
forms::ListWindowDef warningDef(const char *formName, const char *caption, const char *contactCaption, bool departments)
{
    forms::ListWindowDef d;
    d.formName = QLatin1String(formName);
    d.caption = QString::fromUtf8(caption);
    d.modal = false;
    d.searchAtOnce = false;
    d.sortByTitle = true;
    d.buttons = forms::ButtonSearch | forms::ButtonExport | forms::ButtonPrint | forms::ButtonExit;
    d.columns = {column("BM", "编码"),          column("MC", "名称"),         column("DZ", "地址"),
                 column("DH", "电话"),          column("LXR", contactCaption), column("ZJLX", "证件类型"),
                 column("ZJXQ", "证件效期")};
    // Captures departments by value because the function outlives this call. Arguments and today's
    // date are taken afresh on each run, so a window left open overnight tests against the new day
    // at its next search.
    d.source = [departments](const forms::ListArguments &arguments, const forms::ListRun &) {
        const CertificateView view = arguments.value(kExpiredArgument).isEmpty() ? CertificateView::NotExpired
                                                                                   : CertificateView::Expired;
        const QString daysText = arguments.value(kDaysArgument);
        // An empty argument means no limit, which is different from 0: a limit of 0 leaves the not
        // expired view empty.
        const std::optional<int> days = daysText.isEmpty() ? std::nullopt : std::optional<int>(daysText.toInt());
        const QDate today = ComputerNow().date();
        return departments ? DepartmentCertificateWarnings(MainDb(), view, today, days)
                           : PartnerCertificateWarnings(MainDb(), view, today, days);
    };
    d.layoutName = d.formName;
    d.print.paper = 8;
    d.print.landscape = true;
    d.print.titleAlignment = 0;
    d.print.dateCaption = QStringLiteral("制表日期:");
    return d;
}

} // namespace

const QList<CertificateColumn> &PartnerCertificateColumns()
{
    // Built on the first call and kept, so the returned reference stays valid for later callers.
    static const QList<CertificateColumn> columns = partnerColumns();
    return columns;
}

const QList<CertificateColumn> &DepartmentCertificateColumns()
{
    static const QList<CertificateColumn> columns{
        {QStringLiteral("BM_BM"), QStringLiteral("XQ1"), QStringLiteral("药品经营许可证")},
        {QStringLiteral("BM_BM"), QStringLiteral("XQ2"), QStringLiteral("GSP认证证书")},
        {QStringLiteral("BM_BM"), QStringLiteral("XQ3"), QStringLiteral("工商营业执照")},
    };
    return columns;
}

// The limit day itself is excluded. With today 2024-05-01 and 30 days, the bound is 2024-05-31, so
// dates from 2024-05-01 to 2024-05-30 are listed. A certificate valid until today counts as not
// expired, and the expired view ignores days.
bool CertificateListed(const QString &validity, CertificateView view, const QDate &today, std::optional<int> days)
{
    const QDate date = validityDate(validity);
    if (!date.isValid())
        return false;
    if (view == CertificateView::Expired)
        return date < today;
    return date >= today && (!days || date < today.addDays(*days));
}

QList<QVariantMap> PartnerCertificateWarnings(db::Connection &connection, CertificateView view, const QDate &today,
                                              std::optional<int> days)
{
    return warnings(
        connection, PartnerCertificateColumns(),
        [](const QString &table, const QStringList &columns) {
            // The literal ends in "A." to qualify the first column and the separator qualifies the
            // rest, giving A.XQ1,A.XQ2 and so on. Being an inner join, it leaves out partners
            // without a row in the approval table.
            return QStringLiteral("select W.BM,W.MC,W.DZ,W.DH,W.LXR,A.") + columns.join(QStringLiteral(",A."))
                   + QStringLiteral(" from BM_WLDW W join ") + table
                   + QStringLiteral(" A on W.BM=A.DWBM order by W.BM");
        },
        view, today, days);
}

QList<QVariantMap> DepartmentCertificateWarnings(db::Connection &connection, CertificateView view,
                                                 const QDate &today, std::optional<int> days)
{
    return warnings(
        connection, DepartmentCertificateColumns(),
        [](const QString &table, const QStringList &columns) {
            return QStringLiteral("select BM,MC,DZ,DH,ZLFZR,") + columns.join(QLatin1Char(',')) + QStringLiteral(" from ")
                   + table + QStringLiteral(" where QY_FLAG='T' order by BM");
        },
        view, today, days);
}

int WarningDays(const QString &text)
{
    int days = 0;
    return ParseInt32(text.trimmed(), days) ? days : 0;
}

// The base takes over def by move, so everything below reads the definition through Def().
CertificateWarningWindow::CertificateWarningWindow(QWidget *owner, forms::ListWindowDef def, const QString &daysKey,
                                                   const QString &validCaption, const QString &expiredCaption)
    : forms::ListWindow(owner, std::move(def)), m_daysKey(daysKey)
{
    rbValid = new QRadioButton(validCaption, Panel());
    rbValid->setObjectName(QStringLiteral("rbValid"));
    rbValid->setChecked(true);
    // Both radio buttons have the same parent, which is what makes Qt treat them as exclusive.
    rbExpired = new QRadioButton(expiredCaption, Panel());
    rbExpired->setObjectName(QStringLiteral("rbExpired"));
    cbLimit = new QCheckBox(QStringLiteral("限制离过期天数<="), Panel());
    cbLimit->setObjectName(QStringLiteral("cbLimit"));
    cbLimit->setChecked(true);
    edDays = new QLineEdit(Panel());
    edDays->setObjectName(QStringLiteral("edDays"));
    edDays->setMaximumWidth(60);
    // FormDM or its ini file may be absent; the box then starts at 30, the same default as for a
    // missing key.
    const ini::IniFile *ini = FormDM ? FormDM->DefaultIni.get() : nullptr;
    edDays->setText(ini ? ini->ReadString(kPublic, m_daysKey, QStringLiteral("30")) : QStringLiteral("30"));
    auto *row = new QHBoxLayout;
    for (QWidget *w : QList<QWidget *>{rbValid, rbExpired, cbLimit, edDays})
        row->addWidget(w);
    row->addStretch(1);
    TopRows()->addLayout(row);

    // 汇总, 导出, 打印, 表栏, 退出.
    tbBL = new QPushButton(QStringLiteral("表栏[&B]"), Panel());
    tbBL->setObjectName(QStringLiteral("tbBL"));
    tbBL->setAutoDefault(false);
    // Inserting at the exit button's own index puts the new button directly before it.
    PanelRow()->insertWidget(PanelRow()->indexOf(ExitButton()), tbBL);
    connect(tbBL, &QPushButton::clicked, this, [this] { RunGuarded(this, [this] { tbBLClick(); }); });
    // Uses the same layout name as tbBLClick, so the columns edited there are the ones applied
    // here.
    ApplyGridLayout(*Grid(), Def().layoutName);
}

CertificateWarningWindow::~CertificateWarningWindow() = default;

// Arguments have to be set before the base handler is called, as it is the one that runs the
// search. The title is rebuilt from Def().caption each time, so repeated searches do not pile up
// suffixes: 企业证件过期提预警(证件未过期企业).
void CertificateWarningWindow::tbHZClick()
{
    SetArgument(kExpiredArgument, rbExpired->isChecked() ? QStringLiteral("1") : QString());
    // Text that is no whole number becomes "0" here and not empty, so a ticked box with bad text
    // lists nothing in the not expired view instead of lifting the limit.
    SetArgument(kDaysArgument, cbLimit->isChecked() ? QString::number(WarningDays(edDays->text())) : QString());
    SetTitle(Def().caption + QLatin1Char('(') + (rbExpired->isChecked() ? rbExpired : rbValid)->text()
             + QLatin1Char(')'));
    forms::ListWindow::tbHZClick();
}

void CertificateWarningWindow::tbBLClick()
{
    EditGridColumns(*Grid(), Def().layoutName);
}

void CertificateWarningWindow::closeEvent(QCloseEvent *event)
{
    // Stores the text as typed, without checking it as a number; WarningDays deals with that at
    // the next search. It is written before the base handler sees the event.
    if (FormDM && FormDM->DefaultIni)
        FormDM->DefaultIni->WriteString(kPublic, m_daysKey, edDays->text());
    forms::ListWindow::closeEvent(event);
}

// The two windows differ only in these arguments. Each has its own ini key, so the day limits are
// remembered separately.
TFormGSP_ZJGQTX_QY::TFormGSP_ZJGQTX_QY(QWidget *owner)
    : CertificateWarningWindow(owner, warningDef("FormGSP_ZJGQTX_QY", "企业证件过期提预警", "联系人", false),
                               QStringLiteral("Certificates_Alert_Days_QY"), QStringLiteral("证件未过期企业"),
                               QStringLiteral("证件已过期企业"))
{
}

TFormGSP_ZJGQTX_BM::TFormGSP_ZJGQTX_BM(QWidget *owner)
    : CertificateWarningWindow(owner, warningDef("FormGSP_ZJGQTX_BM", "部门证件过期提预警", "质量负责人", true),
                               QStringLiteral("Certificates_Alert_Days_BM"), QStringLiteral("证件未过期部门"),
                               QStringLiteral("证件已过期部门"))
{
}

} // namespace lumora::gsp
