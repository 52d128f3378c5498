#pragma once

#include "core/lists/paging.h"
#include "forms/lists/list_window.h"
#include "platform/db/dataset.h"

#include <QString>

class QCheckBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTreeWidget;

namespace lumora::db {
class Connection;
}
namespace lumora::ui {
class DataGrid;
}

// The insurance drug catalogue (YB_YPXX) and the link of each of our drugs to one of its entries
// (BM_YP.YBBM), which the vendor modules read.
namespace lumora::insurance {

// Arguments of the drug list: the chosen category, and "T" while a choice applies.
inline const QString kCategoryArgument = QStringLiteral("category");
inline const QString kLinkedArgument = QStringLiteral("linked");
inline const QString kUnlinkedArgument = QStringLiteral("unlinked");
inline const QString kInStockArgument = QStringLiteral("inStock");
inline const QString kHiddenArgument = QStringLiteral("hidden"); // "T": drugs marked "*" stay out

// The drug list: enabled drugs of a category (and those below it), in category and code order.
forms::ListWindowDef CatalogueMappingDef(const db::Dialect &dialect);

// Adds the imported rows whose code is neither in the catalogue nor on an earlier imported row
// (rows without a code are left out), in one transaction: all or nothing. Takes code, name, form,
// unit, package size (规格), maker, class and mnemonic; each new row gets a time-based ID. Returns the
// rows added; throws DbError (nothing added) when a row is refused.
int ImportCatalogueRows(db::Connection &connection, db::Dataset &imported);

// The catalogue's name and maker filter ("%name%" and "%maker%"): true for every row when both
// are empty.
class CatalogueFilter
{
public:
    CatalogueFilter(const QString &name, const QString &maker);
    bool empty() const { return m_name.isEmpty() && m_maker.isEmpty(); }
    bool matches(const QString &name, const QString &maker) const;
    // The two halves apart, so that a caller reads a column only when its half applies.
    bool testsName() const { return !m_name.isEmpty(); }
    bool testsMaker() const { return !m_maker.isEmpty(); }
    bool nameMatches(const QString &name) const { return m_nameMatch.matches(name); }
    bool makerMatches(const QString &maker) const { return m_makerMatch.matches(maker); }

private:
    QString m_name, m_maker;
    core::SqlLikeMatcher m_nameMatch, m_makerMatch;
};

// "医保药品对码": the drugs by category on the left, the catalogue beside them; imports and
// clears the catalogue, links and unlinks drugs.
class TFormYB_YPXX : public forms::ListWindow
{
    Q_OBJECT

public:
    explicit TFormYB_YPXX(QWidget *owner = nullptr);
    ~TFormYB_YPXX() override;

    // The drug list is Rows(), in the frame's grid (DBGridEh1).
    db::Dataset SQL_YBYP; // the catalogue
    db::Dataset SQL_Import;

    QTreeWidget *tv_lb = nullptr;
    QLineEdit *Edit_FilterContent = nullptr; // the drug filter
    QLineEdit *Edit_FilterContent1 = nullptr; // catalogue name
    QLineEdit *Edit_FilterContent2 = nullptr; // catalogue maker
    QRadioButton *RadioButton1 = nullptr; // 全部
    QRadioButton *RadioButton2 = nullptr; // 已对码
    QRadioButton *RadioButton3 = nullptr; // 未对码
    QCheckBox *CheckBox1 = nullptr; // 仅显示有库存药品
    QCheckBox *CheckBox2 = nullptr; // 自动添加过滤条件
    ui::DataGrid *DBGridEh2 = nullptr; // the catalogue
    ui::DataGrid *DBGridEh3 = nullptr; // the import's, hidden
    QPushButton *tbMatch = nullptr;
    QPushButton *tbClear = nullptr;
    QPushButton *tbImport = nullptr;

    // The tree's choice, the radio buttons and "仅显示有库存药品": the drugs of the category.
    void tv_lbChange();
    void CheckBox1Click();
    // "自动添加过滤条件" toggled: both catalogue filters cleared.
    void CheckBox2Click();
    void Edit_FilterContentChange();
    void Edit_FilterContent1Change();
    // Moving to a drug: with "自动添加过滤条件", its name and maker into the catalogue filters.
    void SQL_YDAfterScroll();
    // "对码[&M]" and a double click on the catalogue: the current drug linked to the current entry.
    void tbMatchClick();
    // A double click on a drug: its link removed.
    void DBGridEh1DblClick() override;
    void tbClearClick();
    void tbImportClick();

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    // Writes the drug's YBBM through the list's own row, so the grid keeps what is stored.
    void writeLink(const QVariant &code);
    void applyDrugFilter();
    void openCatalogue();
};

} // namespace lumora::insurance
