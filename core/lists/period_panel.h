#pragma once

#include <QDate>
#include <QString>
#include <QWidget>

class QComboBox;
class QDateEdit;
class QLabel;

namespace lumora::core {

// The period chooser every list window and condition dialog shows: the begin picker, the end
// picker and the period box (FillPeriodCombo), whose choice moves both pickers (ApplyPeriod).
// The pickers can always be set by hand; only their dates count.
class PeriodPanel : public QWidget
{
    Q_OBJECT

public:
    // The labels stand before the begin and the end picker; an empty one is left out.
    explicit PeriodPanel(QWidget *parent = nullptr, const QString &fromLabel = QStringLiteral("日期范围："),
                         const QString &toLabel = QStringLiteral("至"));

    QComboBox *PeriodBox() const { return m_period; }
    QDateEdit *DateFrom() const { return m_from; }
    QDateEdit *DateTo() const { return m_to; }
    QDate from() const;
    QDate to() const;
    // Both pickers; the period box stays on its heading.
    void setPeriod(const QDate &from, const QDate &to);

    // The period box changed: its period moves both pickers ("时段选择" changes nothing).
    void ComboBox_sdChange();

private:
    QComboBox *m_period = nullptr;
    QDateEdit *m_from = nullptr;
    QDateEdit *m_to = nullptr;
};

// The business date, or today before anyone logged in.
QDate BusinessDate();

} // namespace lumora::core
