#pragma once

#include "forms/documents/frame.h"

#include <QString>

#include <memory>

class QCheckBox;

namespace lumora::purchasing {

// "采购退货单": sends drugs of the department's stock back to their supplier. The frame gives the
// document's life, its settlement footer and its check panel; the engine runs the return's rules
// (purchasing/return/return_hooks.h). This form adds the line entry from the department's stock rows:
// the look-up of drugs with available stock, the batch of each line (first expiring first), the
// split of a quantity over the batches, the price option, and the copy of a receiving note.
class TFormCG_THD : public documents::TDocumentForm
{
    Q_OBJECT

public:
    explicit TFormCG_THD(QWidget *parent = nullptr);
    ~TFormCG_THD() override;
    // The approval centre's review form ("复核") of the stored return.
    static std::unique_ptr<TFormCG_THD> CreateForReview(QWidget *owner, const QString &number);

    QCheckBox *CheckBox_Price = nullptr; // 使用当前供货商最近一次供货价格

    void SQL_ZBDWBMSetText(const QString &text);
    void CheckBox_PriceClick();
    // "参考[&K]": the lines of a receiving note.
    void tbCKClick();
    // Hot key 403 and the batch column's button: the batch picker of the current line.
    void DBGridEh1Columns9EditButtonClick();
    // A quantity typed into a batch-tracked line is split over the department's batches.
    void SQL_MXSLSetText(db::Field &field, const QString &text);
    // A batch typed or scanned (an address keeps its last part) is looked up in stock.
    void SQL_MXSCPHSetText(db::Field &field, const QString &text);
    void SQL_MXCKBMSetText(const QString &text);

protected:
    void InstallLineFieldHandlers() override;
    void PartnerApplied() override;
    bool LineEntryRefused() override { return DepartmentMissing(); }
    // The stock picker needs the department only.
    bool DrugPickerRefused() override { return DepartmentMissing(); }
    core::SqlCondition DrugLookupStatement(documents::DrugLookup mode, const QString &text) const override;
    void FillLineFromDrug(const db::Dataset &drug) override;
    void SupervisionCodeEntered(const QString &code) override;
    void GridEditButtonClicked(const QString &field) override;
    bool HandleHotKey(int command) override;
    QList<documents::ReferenceSource> ReferenceSources() override;

private:
    TFormCG_THD(QWidget *parent, const QString &reviewNumber);
    void buildControls();
    void addLineColumns();
    void takeBatch(const db::Dataset &row);
    void splitOverBatches(double quantity);
    void fillLinePrice(const db::Dataset &drug, double batchCost);
    void repriceLines();
    void fillReceivingLine(const db::Dataset &row, bool otherDepartment);
};

} // namespace lumora::purchasing
