#pragma once

// What a stock row's reserved quantity is made of: the open lines of the drug on audited sales
// orders. The stock reports open it for the drug and department of their current row.

#include "forms/lists/list_window.h"

#include <QDate>
#include <QString>

#include <memory>

namespace lumora::forms {

// The drug's lines of audited sales orders still open (WFSL > 0), dated within the period, in
// date and number order: RQ, ID, BMMC, DWMC, SL, YFSL, WFSL, JBRMC, BZ. A department other than
// "%" selects it and its sections, "%" the operator's data scope. The batch only goes into the
// caption: reservations are kept per department, not per batch. The list ends in a total row (ID
// "合  计", the sum of WFSL) that exists only there; the period box starts on 1 January of the
// business date's year; the customer filter keeps the total row summing what is shown.
ListWindowDef ReservationWindow(const QString &departmentName, const QString &drugName, const QString &batch);
// "department" and "drug".
ListArguments ReservationArguments(const QString &department, const QString &drug);
void OpenReservations(db::Dataset &rows, const QString &department, const QString &drug, const QDate &from,
                      const QDate &to);

// "药品预订记录": modal, searched at once.
class TFormCX_YDJL : public ListWindow
{
    Q_OBJECT

public:
    // department and batch: a code or "%". The caller shows the window modally and frees it.
    static std::unique_ptr<TFormCX_YDJL> CreateForStockRow(QWidget *owner, const QString &department,
                                                           const QString &departmentName, const QString &drug,
                                                           const QString &drugName, const QString &batch);

    TFormCX_YDJL(QWidget *owner, const QString &department, const QString &departmentName, const QString &drug,
                 const QString &drugName, const QString &batch);
};

} // namespace lumora::forms
