#include "exchange/windows/catalogue_list.h"

#include "core/dm.h"
#include "core/session/messages.h"
#include "platform/ui/data_grid.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace lumora::exchange {

namespace {

const QString kExecute = QStringLiteral("IsExecute");

QString text(const db::Dataset &rows, const char *field)
{
    return rows.FieldByName(QLatin1String(field)).AsString();
}

} // namespace

CatalogueList::CatalogueList(QWidget *parent) : QWidget(parent), SQL_TB_ZB(core::FormDM->MainConnection.get())
{
    setObjectName(QStringLiteral("Panel_TB"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *head = new QHBoxLayout;
    Label_Title = new QLabel(this);
    Label_Title->setObjectName(QStringLiteral("Label_Title"));
    CheckBox_All = new QCheckBox(QStringLiteral("选中"), this);
    CheckBox_All->setObjectName(QStringLiteral("CheckBox1"));
    head->addWidget(Label_Title, 1);
    head->addWidget(CheckBox_All);
    layout->addLayout(head);

    DBGrid_TB = new ui::DataGrid(this);
    DBGrid_TB->setObjectName(QStringLiteral("DBGrid_TB"));
    DBGrid_TB->setDataset(&SQL_TB_ZB);
    DBGrid_TB->addColumn(QStringLiteral("TableName"), QStringLiteral("表名"), 90).setReadOnly(true);
    DBGrid_TB->addColumn(QStringLiteral("DisplayName"), QStringLiteral("说明"), 150).setReadOnly(true);
    DBGrid_TB->addColumn(kExecute, QStringLiteral("选中"), 40).setCheckValues(QStringLiteral("T"), QStringLiteral("F"));
    layout->addWidget(DBGrid_TB, 1);
    // Wide enough for the three columns: the tick is what the operator came for.
    setMinimumWidth(410);

    connect(CheckBox_All, &QCheckBox::clicked, this, &CatalogueList::checkAllClick);
    // A tick in the grid is stored as soon as it is made.
    SQL_TB_ZB.AfterOpen = [this](db::Dataset &rows) {
        rows.FieldByName(kExecute).OnChange = [this](db::Field &) { storeTick(); };
    };
}

void CatalogueList::storeTick()
{
    if (SQL_TB_ZB.State() == db::DatasetState::Edit)
        SQL_TB_ZB.Post();
}

void CatalogueList::reopen(const QString &pageCaption, const QString &where, const QVariantList &values)
{
    Label_Title->setText(QStringLiteral("<<") + pageCaption + QStringLiteral(">>功能相关表："));
    SQL_TB_ZB.Close();
    SQL_TB_ZB.SetSQL(QStringLiteral("select * from GG_TB_ZB where\n") + where + QStringLiteral("\norder by ID"));
    SQL_TB_ZB.SetParams(values);
    SQL_TB_ZB.Open();
    for (int row = SQL_TB_ZB.RecordCount(); row >= 1; --row) {
        SQL_TB_ZB.SetRecNo(row);
        const QString bill = text(SQL_TB_ZB, "BillName").trimmed();
        const bool noTick = text(SQL_TB_ZB, "IsExecute").trimmed().isEmpty();
        const bool rename = !bill.isEmpty() && text(SQL_TB_ZB, "DisplayName") != bill;
        if (!noTick && !rename)
            continue;
        SQL_TB_ZB.Edit();
        if (rename)
            SQL_TB_ZB.FieldByName(QStringLiteral("DisplayName")).SetText(bill);
        if (noTick)
            SQL_TB_ZB.FieldByName(kExecute).SetText(QStringLiteral("F"));
        if (SQL_TB_ZB.State() != db::DatasetState::Browse)
            SQL_TB_ZB.Post();
    }
    SQL_TB_ZB.First();
    const QSignalBlocker quiet(CheckBox_All);
    CheckBox_All->setChecked(true);
}

void CatalogueList::checkAllClick(bool checked)
{
    if (!SQL_TB_ZB.Active())
        return;
    const int at = SQL_TB_ZB.RecNo();
    const QString value = checked ? QStringLiteral("T") : QStringLiteral("F");
    for (SQL_TB_ZB.First(); !SQL_TB_ZB.Eof(); SQL_TB_ZB.Next())
        if (text(SQL_TB_ZB, "IsExecute") != value)
            SQL_TB_ZB.FieldByName(kExecute).SetText(value);
    if (at > 0)
        SQL_TB_ZB.SetRecNo(at);
}

QList<TickedTable> CatalogueList::ticked()
{
    QList<TickedTable> out;
    if (!SQL_TB_ZB.Active())
        return out;
    const int at = SQL_TB_ZB.RecNo();
    for (SQL_TB_ZB.First(); !SQL_TB_ZB.Eof(); SQL_TB_ZB.Next())
        if (text(SQL_TB_ZB, "IsExecute").trimmed().compare(QLatin1String("T"), Qt::CaseInsensitive) == 0)
            out << TickedTable{text(SQL_TB_ZB, "TableName").trimmed(), text(SQL_TB_ZB, "DisplayName").trimmed()};
    if (at > 0)
        SQL_TB_ZB.SetRecNo(at);
    return out;
}

} // namespace lumora::exchange
