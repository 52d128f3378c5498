#pragma once

#include "core/session/sql_condition.h"
#include "gsp/frame/register.h"
#include "platform/db/dataset.h"

#include <QDateTime>
#include <QDialog>

class QComboBox;
class QDateEdit;
class QPushButton;

namespace lumora::db {
class Connection;
class Dialect;
} // namespace lumora::db
namespace lumora::ui {
class DataGrid;
}

// The near-expiry tracking record: one row per batch nearing its expiry, with the measure taken
// (催销 by default). Many rows are entered at once — proposed from the department's stock or
// picked — each row a record of its own.
namespace lumora::gsp {

// The department's stocked batches whose expiry is 0 to the drug's JXQX days ahead (both ends
// counted, drugs without a shelf life never), of the category and its sub-categories ("%" or
// empty: all), hidden drugs left out for a `restricted` operator; in category, drug, expiry and
// batch order.
core::SqlCondition NearExpiryProposal(const db::Dialect &dialect, const QString &department, const QString &category,
                                      bool restricted);
// A proposed stock row into the record's current row (in an edit state).
void FillNearExpiryRow(db::Dataset &record, const db::Dataset &stock);

struct NearExpirySigning
{
    QDateTime date;
    QString department, departmentName;
    QString operatorName;
};

// Writes the rows (cached updates) with the date, department and operator in one transaction;
// rows without a drug are dropped, never stored. A failure rolls back, keeps the rows pending
// and throws.
void SaveNearExpiryRows(db::Connection &connection, db::Dataset &rows, const NearExpirySigning &signing);

RegisterDef NearExpiryRegister();

class TFormGSP_JXQYPGZJL_Add : public QDialog
{
    Q_OBJECT

public:
    // `list` given: its current record is edited (no proposal then); none: a new record.
    TFormGSP_JXQYPGZJL_Add(QWidget *owner, db::Dataset *list);
    ~TFormGSP_JXQYPGZJL_Add() override;

    db::Dataset &Rows() { return m_rows; }
    QString Department() const;

    QComboBox *DBLookupComboBox_BM = nullptr;
    QDateEdit *DateTimePicker_RQ = nullptr;
    ui::DataGrid *DBGrid1 = nullptr;
    QPushButton *btInsert = nullptr, *btDelete = nullptr; // the navigator's
    QPushButton *btSave = nullptr, *btExit = nullptr;
    QWidget *Panel_Limit = nullptr;
    QComboBox *DBLookupComboboxEh_LB = nullptr;
    QPushButton *btGetData = nullptr;

    void btGetDataClick();
    // The two picker buttons of the grid.
    void PickDrugs();
    void PickBatch();
    // What the operator types into 药品编码 and 生产批号.
    void TypeDrug(const QString &text);
    void TypeBatch(const QString &text);
    bool btSaveClick();
    void reject() override;

private:
    bool departmentRefused();
    bool pending();
    void load(qint64 id);
    void editRow();
    void takeDrug(const db::Dataset &drug);

    db::Dataset *m_list;
    db::Dataset m_rows, m_departments, m_categories;
    bool m_restricted = false;
};

class TFormGSP_JXQYPGZJL_List : public RegisterWindow
{
    Q_OBJECT

public:
    explicit TFormGSP_JXQYPGZJL_List(QWidget *owner = nullptr) : RegisterWindow(owner, NearExpiryRegister()) {}
};

} // namespace lumora::gsp
