#pragma once

#include "core/pickers/drug_pickers.h"
#include "core/pickers/picker.h"

#include <QDate>
#include <QString>

namespace lumora::core {

// "<<生产批号>>选择": the batches of a drug with available stock, earliest expiry first, coloured
// by the days left to expiry; sales refuse barred and expired batches.
class TFormChoiceSCPH : public PickerDialog
{
    Q_OBJECT

public:
    // Its own list of the department's (and warehouse's) batches of the drug.
    TFormChoiceSCPH(QWidget *owner, const QString &department, const QString &warehouse, const QString &drug,
                    const QString &kind, const QDate &referenceDate, bool showStock);
    // The caller's batch query, left on the chosen row.
    TFormChoiceSCPH(QWidget *owner, db::Dataset &batches, const QString &kind, const QDate &referenceDate,
                    bool showStock);

    // The chosen batch (after OK).
    const TChoiceSCPH &Result() const { return m_result; }
    // The colour band of a listed row (0-based).
    ExpiryBand RowBand(int row) const;

protected:
    bool takeChoice(db::Dataset &list) override;

private:
    void build(bool showStock);

    QString m_drug;
    QString m_kind;
    QDate m_referenceDate;
    TChoiceSCPH m_result;
};

} // namespace lumora::core
