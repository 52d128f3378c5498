#pragma once

#include "admin/opener.h"
#include "forms/lists/list_window.h"
#include "reports/finder/finder_kinds.h"

class QButtonGroup;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace lumora::ui {
class DataGrid;
}

// "业务单据查找": the documents of one kind by period, drug, category, partner, department and
// state, their header rows in the kind's own columns; a double click opens one through the
// document opener, and the built-in administrator audits or cancels every listed one through
// its own form.
namespace lumora::reports {

class TFormCX_FindDJ : public forms::ListWindow
{
    Q_OBJECT

public:
    explicit TFormCX_FindDJ(QWidget *owner = nullptr);
    ~TFormCX_FindDJ() override;

    ui::DataGrid *DBGridEh1 = nullptr; // the kinds; the result grid is Grid() ("DBGridEh2")
    db::Dataset SQL_DJ;                // TableName, BillName (with "（未提供）" for a kind without a form)
    QLineEdit *Edit_YPBM = nullptr;
    QPushButton *btYPBM = nullptr;
    QLabel *stYPMC = nullptr;
    QLineEdit *Edit_WLDW = nullptr;
    QPushButton *btWLDW = nullptr;
    QLabel *stWLDW = nullptr;
    QLabel *lbBM1 = nullptr;
    QLabel *lbBM2 = nullptr;
    QComboBox *DBLookupComboboxEh_BM1 = nullptr;
    QComboBox *DBLookupComboboxEh_BM2 = nullptr;
    QComboBox *DBLookupComboboxEh_LB = nullptr;
    QGroupBox *RadioGroup1 = nullptr; // 单据状态: 全部, 已审核, 待审核
    QPushButton *tbHZ = nullptr, *tbTJ = nullptr, *tbPrint = nullptr, *tbDC = nullptr, *tbExit = nullptr;
    QPushButton *btAuditALL = nullptr, *btCancelALL = nullptr;

    // The current kind's header table; empty when the kind list is empty.
    const QString &TableName() const { return m_table; }
    // The columns the current kind shows (before the rights of a run leave some out).
    const QList<FinderColumn> &KindColumns() const { return m_columns; }
    // Moves the kind list to the table; false when it is not listed.
    bool SelectKind(const QString &table);
    int StateIndex() const;
    void SetStateIndex(int index);

    // Choosing a kind: condition emptied, the boxes the kind has enabled, an empty result.
    void SQL_DJAfterScroll();
    void tbHZClick() override;
    void tbTJClick();
    void tbPrintClick();
    void tbDCClick();
    void Edit_YPBMChange();
    void Edit_YPBMExit(bool fromUser = true);
    void btYPBMClick();
    void Edit_WLDWChange();
    void Edit_WLDWExit(bool fromUser = true);
    void btWLDWClick();
    void DBGridEh1DblClick() override;
    void DBGridEh2DblClick();
    void btAuditALLClick();
    void btCancelALLClick();

    // The run's statement as the boxes stand, with the run's rights applied to its columns.
    forms::BoundStatement FinderStatement() const;

private:
    void buildControls();
    void loadKinds();
    QList<FinderColumn> shownColumns() const;
    void openResult(const forms::BoundStatement &statement, const QList<FinderColumn> &columns);
    void runBatch(admin::OpenMode mode, const QString &question);
    bool hasColumn(const QString &column) const;

    QString m_table;
    FinderKind m_kind;
    QList<FinderColumn> m_columns;
    QString m_lineTable; // empty: the drug filter tests the header or does not apply
    bool m_differenceHidden = true;
    db::Dataset m_departments, m_categories;
    QButtonGroup *m_states = nullptr;
};

} // namespace lumora::reports
