/*
 * Supplies two report windows, a settlement summary and a settlement detail, each defined by its
 * columns and a source function. A search passes from tbHZClick through the base window to that
 * source, which has the front end write a file for the period and parses it with
 * ReadSettlementFile. One column list per report describes both the window and the file, so its
 * order is the order of the tab-separated items. A failed download gives an empty list, while a
 * file that breaks off gives a message and the rows read so far.
 */
#include "insurance/office/yinhai_reports.h"

#include "core/lists/period_panel.h"
#include "core/session/insurance.h"
#include "core/session/messages.h"
#include "insurance/yinhai/yinhai.h"
#include "platform/text/gbk.h"

#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>

namespace lumora::insurance {

using db::FieldType;
using forms::ListColumn;
using yinhai::TFormYB_Yinhai;

namespace {

const QString kCaption = QStringLiteral("提示：");
const QString kPerson = QStringLiteral("person");

// Field names are plain ASCII, but captions hold Chinese text and must be decoded as UTF-8;
// Latin-1 would garble them. The two helpers below do the same.
ListColumn text(const char *field, const char *caption, int size)
{
    return {.field = QString::fromLatin1(field), .caption = QString::fromUtf8(caption), .size = size};
}

// The Integer type makes itemValue demand a whole number: "12" is accepted, "12.0" stops the
// reading.
ListColumn count(const char *field, const char *caption)
{
    return {.field = QString::fromLatin1(field), .caption = QString::fromUtf8(caption), .type = FieldType::Integer};
}

ListColumn money(const char *field, const char *caption)
{
    return {.field = QString::fromLatin1(field),
            .caption = QString::fromUtf8(caption),
            .type = FieldType::Float,
            .size = 18,
            .scale = 2,
            .format = QStringLiteral("0.00")};
}

// An item as its column's value: nullopt when a number column holds no number; empty is null.
std::optional<QVariant> itemValue(const QString &item, const ListColumn &column)
{
    // A text column keeps an empty item as an empty string. In a number column it becomes a null
    // value and does not stop the reading.
    if (column.type == FieldType::String || item.isEmpty())
        return column.type == FieldType::String ? QVariant(item) : QVariant();
    bool ok = false;
    const QVariant value = column.type == FieldType::Integer ? QVariant(item.toLongLong(&ok)) : QVariant(item.toDouble(&ok));
    return ok ? std::optional(value) : std::nullopt;
}

QString day(const QDate &date)
{
    return date.toString(QStringLiteral("yyyy-MM-dd"));
}

// The rows of a download that succeeded; a reading stopped early is shown.
QList<QVariantMap> readDownload(const QString &file, const QList<ListColumn> &columns)
{
    SettlementFile read = ReadSettlementFile(file, columns);
    if (!read.error.isEmpty())
        core::ShowMsgBox(nullptr, read.error, kCaption, core::MB_OK | core::MB_ICONERROR);
    return read.rows;
}

// Holds what both definitions share; the callers add the source and the sorting. The layout name
// is taken from the form name, so renaming a form also changes the name its layout goes by.
forms::ListWindowDef reportDef(const char *formName, const char *caption, QList<ListColumn> columns)
{
    forms::ListWindowDef d;
    d.formName = QString::fromLatin1(formName);
    d.caption = QString::fromUtf8(caption);
    d.modal = false;
    d.period = forms::ListPeriod::Today;
    d.columns = std::move(columns);
    d.searchAtOnce = false;
    d.layoutName = d.formName;
    d.print.periodHeader = QStringLiteral("日期范围:");
    d.print.searchedPeriod = true;
    return d;
}

forms::ListWindowDef summaryDef()
{
    forms::ListWindowDef d = reportDef("FormYB_Yinhai_Summary", "医保结算汇总表", YinhaiSummaryColumns());
    d.sort = QStringLiteral("XH");
    // Captures no window, hence the nullptr parent. A download that returns false ends in an empty
    // list with no further message from here.
    d.source = [](const forms::ListArguments &, const forms::ListRun &run) -> QList<QVariantMap> {
        QString file;
        if (!TFormYB_Yinhai::DownloadSettlementSummary(nullptr, day(run.from), day(run.to), file))
            return {};
        return readDownload(file, YinhaiSummaryColumns());
    };
    return d;
}

forms::ListWindowDef detailDef()
{
    forms::ListWindowDef d = reportDef("FormYB_Yinhai_Detail", "医保结算明细表", YinhaiDetailColumns());
    // The totals line stays last.
    d.sortByTitle = false;
    // Works like the summary's source, with the person number added that tbHZClick stored under
    // kPerson.
    d.source = [](const forms::ListArguments &arguments, const forms::ListRun &run) -> QList<QVariantMap> {
        QString file;
        if (!TFormYB_Yinhai::DownloadSettlementDetail(nullptr, day(run.from), day(run.to), arguments.value(kPerson),
                                                      file))
            return {};
        SettlementFile read = ReadSettlementFile(file, YinhaiDetailColumns());
        if (!read.error.isEmpty()) {
            // The totals line was never reached: what was read stays as it is.
            core::ShowMsgBox(nullptr, read.error, kCaption, core::MB_OK | core::MB_ICONERROR);
            return read.rows;
        }
        // A file without any lines still gets a totals row, because last() must not be called on
        // an empty list. It then shows "人次:" with no number.
        if (read.rows.isEmpty())
            read.rows.append(QVariantMap());
        QVariantMap &totals = read.rows.last();
        // The totals line carries the visit count in the GRBH column, so it is read before that
        // field is overwritten: "2" becomes "人次:2".
        const QString visits = totals.value(QStringLiteral("GRBH")).toString();
        totals.insert(QStringLiteral("KH"), QStringLiteral("合计"));
        totals.insert(QStringLiteral("GRBH"), QStringLiteral("人次:") + visits);
        return read.rows;
    };
    return d;
}

} // namespace

// Loads the whole file, then converts it line by line. Failures come back in the error text and
// not as exceptions; a file that cannot be opened gives an error and no rows.
SettlementFile ReadSettlementFile(const QString &path, const QList<ListColumn> &columns)
{
    SettlementFile result;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        result.error = QStringLiteral("无法读取文件%1！").arg(path);
        return result;
    }
    const QStringList lines = text::fromGbk(file.readAll()).split(QLatin1Char('\n'));
    // Counts skipped blank lines too, so n + 1 in a message is the line's real number in the file.
    for (int n = 0; n < lines.size(); ++n) {
        QString line = lines.at(n);
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        // Also catches the empty piece that split leaves after the last line end. A line of
        // nothing but tabs counts as blank as well.
        if (line.trimmed().isEmpty())
            continue;
        // Splits the untrimmed line, since a tab at either end stands for an empty item; trimming
        // first would shift or shorten the row. Each item used is trimmed on its own below.
        const QStringList items = line.split(QLatin1Char('\t'));
        // With the 12 detail columns, a line of 11 items stops the reading, while one of 13 passes
        // and its last item is ignored.
        if (items.size() < columns.size()) {
            result.error = QStringLiteral("文件%1第%2行只有%3项，应有%4项，读取中止！")
                               .arg(path)
                               .arg(n + 1)
                               .arg(items.size())
                               .arg(columns.size());
            return result;
        }
        QVariantMap row;
        for (int i = 0; i < columns.size(); ++i) {
            const std::optional<QVariant> value = itemValue(items.at(i).trimmed(), columns.at(i));
            if (!value) {
                result.error = QStringLiteral("文件%1第%2行的[%3]不是数字，读取中止！")
                                   .arg(path)
                                   .arg(n + 1)
                                   .arg(columns.at(i).caption);
                return result;
            }
            row.insert(columns.at(i).field, *value);
        }
        // Reached only when each column was converted, so a bad line leaves no partial row behind.
        result.rows.append(row);
    }
    return result;
}

// The position in this list is the position in the file. Moving an entry would put values under
// the wrong caption, often without an error, as neighbouring money columns parse alike.
QList<ListColumn> YinhaiSummaryColumns()
{
    return {count("XH", "序号"),          text("XZLX", "险种类型", 30),   count("RC", "人次"),
            money("ZFY", "总费用"),       money("ZFFY", "自费费用"),      money("JBYLZF", "基本医疗支付"),
            money("GRZHZF", "个人账户支付"), money("DEYLZF", "大额医疗支付")};
}

// The order differs from the summary's: here DEYLZF comes before GRZHZF, there after it. The two
// lists cannot be aligned without misreading a file.
QList<ListColumn> YinhaiDetailColumns()
{
    return {text("KH", "卡号", 20),          text("GRBH", "个人编号", 20),     text("XM", "姓名", 20),
            text("ZFLX", "支付类别", 20),    text("JZBH", "就诊编号", 20),     money("ZFY", "总费用"),
            money("ZFFY", "自费费用"),       money("JBYLZF", "基本医疗支付"),   money("DEYLZF", "大额医疗支付"),
            money("GRZHZF", "个人账户支付"), money("GRXJZF", "个人现金支付"),   text("JSSJ", "结算时间", 20)};
}

TFormYB_Yinhai_Summary::TFormYB_Yinhai_Summary(QWidget *owner) : forms::ListWindow(owner, summaryDef()) {}

void TFormYB_Yinhai_Summary::tbHZClick()
{
    if (core::CheckInsuranceReady())
        ListWindow::tbHZClick();
}

// Places the person number box directly after the period: with the period at index 2, the label
// goes to 3 and the box to 4.
TFormYB_Yinhai_Detail::TFormYB_Yinhai_Detail(QWidget *owner) : forms::ListWindow(owner, detailDef())
{
    auto *label = new QLabel(QStringLiteral("个人编号："), Panel());
    Edit_GRBH = new QLineEdit(Panel());
    Edit_GRBH->setObjectName(QStringLiteral("Edit_GRBH"));
    const int at = PanelRow()->indexOf(Period()) + 1;
    PanelRow()->insertWidget(at, label);
    PanelRow()->insertWidget(at + 1, Edit_GRBH);
}

void TFormYB_Yinhai_Detail::tbHZClick()
{
    if (!core::CheckInsuranceReady())
        return;
    // Set before the base search runs, because the source reads it from the arguments. An emptied
    // box overwrites the person of the previous search.
    SetArgument(kPerson, Edit_GRBH->text().trimmed());
    ListWindow::tbHZClick();
}

} // namespace lumora::insurance
