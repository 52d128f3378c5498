#pragma once

#include <QDate>
#include <QString>

class QWidget;

namespace lumora::db {
class Connection;
class Dataset;
} // namespace lumora::db

// The rules of the prescription picker without its window: the list of a period, the buttons a
// row allows, choosing a passed prescription for a sale and deleting one's own.
namespace lumora::retail {

// The state's name as the list shows it: "不详" for a state without one.
QString ListedStateName(const QString &state);

struct PrescriptionListQuery
{
    QDate from, to;            // whole days
    QString department;        // "ALL", "%" or empty: the operator's data scope; otherwise codes under it
    int state = 0;             // 0 every state, 1 … 5 that state
};

// CFD_ZB rows of the query by RQ, ID, positioned on the last row; the filter cleared.
void OpenPrescriptionList(db::Dataset &list, const PrescriptionListQuery &query);

// Keeps the rows whose XM, DZ, DH, ID, CFLY, CFLX, CFYS or SFYS contains the text, ignoring case;
// empty text shows every row.
void FilterPrescriptionList(db::Dataset &list, const QString &text);

struct PickerButtons
{
    bool choose = false, modify = false, remove = false;
    bool view = false; // the edit button reads "调阅[&L]" and only shows the record
};

// What the current row allows: choosing only in state "4"; editing and deleting in "1" and "5";
// viewing in "2", "3" and "4"; nothing on an empty list.
PickerButtons PickerButtonsFor(db::Dataset &list);

struct ChosenPrescription
{
    QString number, name, address, phone, idNumber;
    double markup = 0;
};

// The current row handed to the sale: a prescription a sale already used is refused under
// StrictGspFlow ("该处方已被引用过，不能重复引用！") and otherwise asked about.
bool ChoosePrescription(QWidget *window, db::Dataset &list, ChosenPrescription &chosen);

// Deletes the current row's header and lines in one transaction, after the question; only the
// maker (or "admin") may. The delete holds only while the row keeps the state the list showed.
// "删除失败！" with the reason on failure. True when deleted.
bool DeletePrescription(QWidget *window, db::Connection &connection, db::Dataset &list);

} // namespace lumora::retail
