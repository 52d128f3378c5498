#pragma once

#include "forms/lists/list_window.h"

#include <memory>

class QPushButton;

namespace lumora::settlement {

// The approved amortisation lines that charged the prepaid item on the current row of `item` (a
// line of an FSD document: its ID and three account codes, matched exactly), by date and
// number, with their sum in the footer.
forms::ListWindowDef AmortisationHistoryWindow(const db::Dataset &item);

// "摊销历程": the history of one prepaid item; shown modally and freed by the caller.
class TFormCX_TXLC : public forms::ListWindow
{
    Q_OBJECT

public:
    TFormCX_TXLC(QWidget *owner, const db::Dataset &item);
    ~TFormCX_TXLC() override;

    static std::unique_ptr<TFormCX_TXLC> CreateForItem(QWidget *owner, const db::Dataset &item);

    ui::DataGrid *DBGrid1 = nullptr;
    QPushButton *btExit = nullptr;
};

} // namespace lumora::settlement
