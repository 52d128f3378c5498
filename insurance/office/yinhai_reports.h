#pragma once

#include "forms/lists/list_window.h"

#include <QList>
#include <QString>
#include <QVariantMap>

class QLineEdit;

// 银海's settlement summary and detail: the insurance centre keeps the settlements, its front end
// writes them to a text file for a date range, and the windows list that file.
namespace lumora::insurance {

// What a front-end report file held: a row per line (field → value, in the columns' types), and
// why the reading stopped early ("" when the whole file was read).
struct SettlementFile
{
    QList<QVariantMap> rows;
    QString error;
};

// Reads a report file the front end wrote: GBK, CRLF or LF line ends, one row per line with its
// items separated by tabs in the order of `columns` (items beyond them ignored, blank lines
// skipped). A line with fewer items, or an item of a number column that is not a number, stops the
// reading; the rows before it are kept.
SettlementFile ReadSettlementFile(const QString &path, const QList<forms::ListColumn> &columns);

// The columns of the two files, in their order.
QList<forms::ListColumn> YinhaiSummaryColumns();
QList<forms::ListColumn> YinhaiDetailColumns();

// "医保结算汇总表": by insurance kind, ordered by its number.
class TFormYB_Yinhai_Summary : public forms::ListWindow
{
    Q_OBJECT

public:
    explicit TFormYB_Yinhai_Summary(QWidget *owner = nullptr);

    // Nothing is asked while no interface is configured.
    void tbHZClick() override;
};

// "医保结算明细表": a row per settlement, of one insured person when "个人编号：" is given; the
// file's last line is its totals line, shown as "合计" with "人次:" and the visit count.
class TFormYB_Yinhai_Detail : public forms::ListWindow
{
    Q_OBJECT

public:
    explicit TFormYB_Yinhai_Detail(QWidget *owner = nullptr);

    QLineEdit *Edit_GRBH = nullptr; // 个人编号

    void tbHZClick() override;
};

} // namespace lumora::insurance
