#pragma once

#include "core/session/sql_condition.h"
#include "platform/db/dataset.h"

#include <QDialog>
#include <QStringList>

#include <memory>

class QComboBox;
class QLineEdit;
class QToolButton;

namespace lumora::core {
class PagedList;
class PagingFooter;
}
namespace lumora::ui {
class DataGrid;
}

namespace lumora::members {

// The cards with their members as the card list shows them, one page in card-number order:
// only cards whose member exists, within the caller's condition on the member (alias B) or the
// card (alias C) and, for an operator who may see only some members, his departments' members.
core::SqlCondition CardListCondition(const core::SqlCondition &callerCondition);
// The filter box: 卡号 and 状态 search the card, every other column the member.
core::SqlCondition CardListFilter(const QString &caption, const QString &text);
void OpenCardList(db::Dataset &query, const core::SqlCondition &condition, int pageSize, int pageNo, int &pageCount,
                  int &recordCount);

// "会员卡清单": the read-only card list; deletions wait for 保存, which removes the cards (never
// their members) in one transaction.
class TFormHY_Card_List : public QDialog
{
    Q_OBJECT

public:
    static std::unique_ptr<TFormHY_Card_List> CreateForCondition(QWidget *owner, const core::SqlCondition &condition);
    ~TFormHY_Card_List() override;

    db::Dataset Cards;
    ui::DataGrid *DBGridEh1 = nullptr;
    QComboBox *ComboBox_Filter = nullptr;
    QLineEdit *Edit_Filter = nullptr;
    core::PagingFooter *Panel_Page = nullptr;
    QToolButton *tbSave = nullptr, *tbWrite = nullptr, *tbDC = nullptr, *tbPrint = nullptr, *tbBL = nullptr,
                *tbExit = nullptr;
    // The navigator: first, prior, next, last, delete.
    QToolButton *btFirst = nullptr, *btPrior = nullptr, *btNext = nullptr, *btLast = nullptr, *btDelete = nullptr;

    core::PagedList &Pager() const { return *m_pager; }
    QStringList PendingDeletes() const { return m_deleted; }

    void tbSaveClick();
    void tbWriteClick();
    void tbDCClick();
    void tbPrintClick();
    void tbBLClick();
    // The current card waits for 保存 to be removed (with "HY_Delete").
    void DeleteCard();

protected:
    void done(int result) override;

private:
    TFormHY_Card_List(QWidget *owner, const core::SqlCondition &condition);
    bool save(bool quiet);

    core::SqlCondition m_condition;
    core::PagedList *m_pager = nullptr;
    QStringList m_deleted;
};

} // namespace lumora::members
