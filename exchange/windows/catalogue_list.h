#pragma once

#include "exchange/actions.h"
#include "platform/db/dataset.h"

#include <QList>
#include <QString>
#include <QVariantList>
#include <QWidget>

class QCheckBox;
class QLabel;

namespace lumora::ui {
class DataGrid;
}

namespace lumora::exchange {

// The exchange windows' list of catalogue tables (GG_TB_ZB) beside their pages: the operator
// ticks what the next action takes; each tick is stored at once and shared by every computer of
// the account set. Rows are neither added nor deleted here.
class CatalogueList : public QWidget
{
    Q_OBJECT

public:
    explicit CatalogueList(QWidget *parent = nullptr);

    // Titles the panel after the page and reopens the list over `where` (values bound), ordered
    // by ID. An empty IsExecute becomes "F" and a non-empty BillName becomes the DisplayName, both
    // stored; "选中" is then ticked without touching a row.
    void reopen(const QString &pageCaption, const QString &where, const QVariantList &values);

    // The ticked rows in list order.
    QList<TickedTable> ticked();

    // "选中": every listed row takes the box's state.
    void checkAllClick(bool checked);

    db::Dataset &Rows() { return SQL_TB_ZB; }

    QLabel *Label_Title = nullptr;
    QCheckBox *CheckBox_All = nullptr;
    ui::DataGrid *DBGrid_TB = nullptr;

private:
    void storeTick();

    db::Dataset SQL_TB_ZB;
};

} // namespace lumora::exchange
