#pragma once

#include "inventory/frame/inventory_form.h"

#include <QDate>
#include <QList>
#include <QString>
#include <QVariant>

class QToolButton;

namespace lumora::inventory {

// A stock row of a warehouse that has expired with available stock, and its drug.
struct ExpiredBatch
{
    QString drug, barcode, name, strength, form, origin, maker, approval, unit, costMethod;
    double purchasePrice = 0;
    QString batch, location;
    QVariant made, expires;
    int shelfLife = 0;
    double available = 0, cost = 0;
};

// Every batch of the department's warehouse with available stock that has expired by core's one
// expiry rule at the database server's date (a batch expiring that day stays), by drug and batch.
QList<ExpiredBatch> ExpiredBatches(const db::Connection &connection, const QString &department,
                                   const QString &warehouse);
// The server's current day, the reference of the extraction.
QDate ServerDate(const db::Connection &connection);

// "报损单": writes spoilt or expired drugs off the warehouse's stock, each line with its loss
// reason; "提取已过期药品" fills lines with the warehouse's expired stock.
class TFormKC_BSD : public InventoryDocumentForm
{
    Q_OBJECT

public:
    explicit TFormKC_BSD(QWidget *parent = nullptr);
    ~TFormKC_BSD() override;

    QToolButton *BitBtn1 = nullptr; // 提取已过期药品

    // The reason cell's ellipsis: a reason from BM_BSYY.
    void DBGridEh1Columns13EditButtonClick();
    // A typed reason: a code, part of a reason or of its initials that finds one row takes it,
    // several offer the choice, none keeps the text.
    void SQL_MXBSYYSetText(db::Field &field, const QString &text);
    void BitBtn1Click();
    // The reason the next new line starts with.
    QString LastReason() const { return m_lastReason; }

protected:
    void InstallLineFieldHandlers() override;
    void LineAdded() override;
    void GridEditButtonClicked(const QString &field) override;

private:
    QString m_lastReason;
};

} // namespace lumora::inventory
