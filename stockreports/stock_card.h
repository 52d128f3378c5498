#pragma once

#include "forms/lists/list_window.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QVariant>

#include <functional>

class QComboBox;
class QLineEdit;
class QProgressBar;
class QPushButton;

namespace lumora::db {
class Connection;
}
namespace lumora::ui {
class DataGrid;
}

// The stock card: every audited movement of one drug (optionally one batch) in a department and
// warehouse, in date order with its running balance.
namespace lumora::stockreports {

struct StockCardConditions
{
    QString department = QStringLiteral("%"); // "%": the operator's scope, every warehouse
    QString warehouse = QStringLiteral("%");
    QString drug;
    QString batch; // empty: every batch
    QDate from, to;
};

struct StockCardLine
{
    int sort = 0; // the kind's order, 99 for the total line
    QDateTime date;
    QString kind, number, summary, batch, handler;
    // Null where the line has no such figure (a balance of 0, a decrease's increase columns).
    QVariant rksl, rkdj, rkje, cksl, ckdj, ckje, jcsl, cbjj, jcje;
};

struct StockCard
{
    // A period across two years while an opening stock document is dated in the end's year;
    // nothing was read.
    bool refused = false;
    QDateTime begin, end;
    // Every line read from `begin` on, in card order, the total line last; the window shows only
    // those from the period's first day and the total.
    QList<StockCardLine> lines;
    double closingQuantity = 0, closingValue = 0;

    QList<StockCardLine> visibleLines(const QDate &from) const;
};

inline const QString kCrossYearMessage = QStringLiteral("日期范围不能跨年度！");

// Reads the fifteen kinds for the conditions and computes the balances; `progress` (if any) is
// told after each kind (1..15). Reads only.
StockCard RunStockCard(db::Connection &connection, const StockCardConditions &conditions, int priceDecimals,
                       const std::function<void(int)> &progress = {});

// The batches a card can choose for a drug: those any kind's rows hold, for drugs not costed by
// moving average ("M" drugs have none).
QStringList StockCardBatches(db::Connection &connection, const QString &drug, const QString &costMethod);

// "药品进销存台帐": an MDI child of one instance.
class TFormCX_TZ : public forms::ListWindow
{
    Q_OBJECT

public:
    explicit TFormCX_TZ(QWidget *owner = nullptr);
    ~TFormCX_TZ() override;

    db::Dataset SQL_BM_YP;
    db::Dataset SQL_SCPH; // the batch list, "全部" last
    db::Dataset SQL_BM_CK;
    QComboBox *DBLookupComboboxEh_CK = nullptr;
    QComboBox *ComboBox_FilterItems = nullptr;
    QLineEdit *Edit_FilterContent = nullptr;
    ui::DataGrid *DBGridEh1 = nullptr; // drugs; the card is Grid() ("DBGridEh2")
    ui::DataGrid *DBGridEh3 = nullptr; // batches
    QProgressBar *ProgressBar1 = nullptr;
    QPushButton *tbUpdateKC = nullptr; // 更新库存[&U]
    QPushButton *tbUpdateCB = nullptr; // 重摊成本[&C]

    // The last run's card and conditions (the balance the corrections compare with).
    const StockCard &LastCard() const { return m_card; }
    const StockCardConditions &LastConditions() const { return m_last; }

    void tbHZClick() override;
    void DBLookupComboboxEh_BMKeyValueChanged();
    void SQL_BM_YPAfterScroll();
    // A double click on the drug list or the batch list runs the card.
    void DrugListDblClick();
    // Opens the document of the current card line.
    void DBGridEh2DblClick();
    void ComboBox_FilterItemsChange();
    void Edit_FilterContentChange();
    void Edit_FilterContentKeyDown(int key);
    void tbPrintClick();
    // Under "KCTZ": the stock row of the last run rewritten from its closing balance, and the
    // current line's document re-priced at a new average cost (stock_corrections.h).
    void tbUpdateKCClick();
    void tbUpdateCBClick();

    // What other windows set before a run: the boxes (codes not offered are left alone), the drug
    // searched by its code at once and the batch list on `batch` when it holds it.
    void SetDepartment(const QString &code);
    void SetWarehouse(const QString &code);
    void FindDrug(const QString &code);
    void SetBatch(const QString &batch);

private:
    void fillCard(const QList<StockCardLine> &lines);
    QString currentDrug() const;

    StockCard m_card;
    StockCardConditions m_last;
};

// Shows the card (made when none is open), sets its conditions for the drug and runs it, as the
// stock lists and the analysis open it. "%" for department, warehouse or batch keeps the card's.
void OpenStockCard(QWidget *owner, const QString &department, const QString &warehouse, const QString &drug,
                   const QString &drugName, const QString &batch);

} // namespace lumora::stockreports

// Its members are all relocatable: a growing card moves its lines as bytes.
Q_DECLARE_TYPEINFO(lumora::stockreports::StockCardLine, Q_RELOCATABLE_TYPE);
