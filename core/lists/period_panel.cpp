/*
 * Lays two date pickers and a period box in one row and hands out the dates they show. Both
 * pickers start on BusinessDate(), so an untouched panel covers a single day. A choice in the box
 * runs ComboBox_sdChange, which lets ApplyPeriod work on the pickers; from() and to() read the
 * pickers directly, so no date is cached.
 */
#include "core/lists/period_panel.h"

#include "core/lists/lookups.h"
#include "core/session/date_format.h"
#include "core/session/session.h"

#include <QComboBox>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QLabel>

namespace lumora::core {

QDate BusinessDate()
{
    return Session().CurrentRQ.isValid() ? Session().CurrentRQ : QDate::currentDate();
}

PeriodPanel::PeriodPanel(QWidget *parent, const QString &fromLabel, const QString &toLabel) : QWidget(parent)
{
    m_from = new QDateEdit(this);
    m_from->setObjectName(QStringLiteral("DateTimePicker1"));
    m_to = new QDateEdit(this);
    m_to->setObjectName(QStringLiteral("DateTimePicker2"));
    for (QDateEdit *d : {m_from, m_to}) {
        d->setDisplayFormat(DateFormat());
        d->setCalendarPopup(true);
        d->setDate(BusinessDate());
    }
    m_period = new QComboBox(this);
    m_period->setObjectName(QStringLiteral("ComboBox_sd"));
    FillPeriodCombo(m_period);

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    if (!fromLabel.isEmpty())
        row->addWidget(new QLabel(fromLabel, this));
    row->addWidget(m_from);
    if (!toLabel.isEmpty())
        row->addWidget(new QLabel(toLabel, this));
    row->addWidget(m_to);
    row->addWidget(m_period);

    // Connected only after FillPeriodCombo has run, so index changes caused by filling do not
    // reach ApplyPeriod and the pickers keep their starting date.
    connect(m_period, &QComboBox::currentIndexChanged, this, [this] { ComboBox_sdChange(); });
}

QDate PeriodPanel::from() const
{
    return m_from->date();
}

QDate PeriodPanel::to() const
{
    return m_to->date();
}

void PeriodPanel::setPeriod(const QDate &from, const QDate &to)
{
    m_from->setDate(from);
    m_to->setDate(to);
}

void PeriodPanel::ComboBox_sdChange()
{
    ApplyPeriod(m_period->currentText(), m_from, m_to);
}

} // namespace lumora::core
