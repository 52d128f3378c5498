#pragma once

#include "forms/lists/list_window.h"
#include "platform/db/dataset.h"

class QPushButton;

namespace lumora::db {
class Connection;
}
namespace lumora::ui {
class DataGrid;
}

// The split-unit sales record: the audited split documents' lines, and for the line chosen the
// audited sales that consumed its loose units with the balance left and the day it sold out.
namespace lumora::gsp {

// The trace's fields, in order, empty (a memory dataset; the document date, kind and number
// hidden).
void PrepareSplitTrace(db::Dataset &trace);
// Fills the trace for the split line `split` stands on (a row of the split list): the split,
// then the audited sales of its department, drug and batch from its moment on that sell no more
// than its quantity; walked in drug, time, kind (split first), number order with the balance of
// whole units (halves to even); a sale taking the balance below zero belongs to another pack and
// is dropped, the one that empties it gets the sold-out date.
void TraceSplitSales(db::Connection &connection, db::Dataset &split, db::Dataset &trace);

forms::ListWindowDef SplitSalesDef();

class TFormGSP_YPCLXSJL_List : public forms::ListWindow
{
    Q_OBJECT

public:
    explicit TFormGSP_YPCLXSJL_List(QWidget *owner = nullptr);
    ~TFormGSP_YPCLXSJL_List() override;

    db::Dataset &Trace() { return m_trace; }
    ui::DataGrid *DBGridEh2 = nullptr;
    QPushButton *btExport1 = nullptr, *btPrint1 = nullptr, *btFormat1 = nullptr;
    QPushButton *btExport2 = nullptr, *btPrint2 = nullptr, *btFormat2 = nullptr;

    // A double click on the split list traces its current line.
    void DBGridEh1DblClick() override;
    void ExportSplits();
    void PrintSplits();
    void ExportTrace();
    void PrintTrace();

private:
    // The rows under the template of the short name, or as the plain table.
    void print(db::Dataset &rows, const QString &shortName, const QString &title);
    // Export and print walk the split list: its moves then leave the trace alone.
    void withSplitsKept(const std::function<void()> &action);

    db::Dataset m_trace;
    bool m_keepTrace = false;
};

} // namespace lumora::gsp
