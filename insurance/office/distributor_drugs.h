#pragma once

#include "platform/db/dataset.h"

#include <QHash>
#include <QJsonObject>
#include <QString>
#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace lumora::db {
class Connection;
}
namespace lumora::ui {
class DataGrid;
}

// The distributor's drug table (SK_YPXX), downloaded from its service, and the link of each row
// to one of our drugs (SK_YPXX.ypbm with BM_YP.SKBM), which the distributor orders read.
namespace lumora::insurance {

// Writes one downloaded drug into SK_YPXX by its spid, in one transaction: the downloaded columns
// of a stored row are replaced, a new spid gets a row; the other columns (ypbm among them) keep
// their values. A drug without spid is not stored (false).
bool StoreDistributorDrug(db::Connection &connection, const QJsonObject &drug);

// Writes the table's pending changes and then the links made since the last save, in one
// transaction: each spid whose stored row names a drug becomes that drug's SKBM, and any other
// drug that held the spid loses it. On failure nothing is written and everything stays pending.
void SaveDistributorDrugs(db::Dataset &table, const QStringList &linkedIds);

// "时空软件药品信息表": downloads, filters, edits and links the distributor's drugs.
class TFormSK_YPXX : public QWidget
{
    Q_OBJECT

public:
    explicit TFormSK_YPXX(QWidget *parent = nullptr);
    ~TFormSK_YPXX() override;

    db::Dataset SQL_SK;
    ui::DataGrid *DBGridEh1 = nullptr;
    QLineEdit *Edit_Filter = nullptr;
    QLineEdit *Edit_ServerAddr = nullptr;
    QLabel *lbProgress = nullptr;
    QPushButton *tbSave = nullptr;
    QPushButton *tbClear = nullptr;
    QPushButton *btStart = nullptr;
    QPushButton *btStop = nullptr;
    QWidget *DBNavigator1 = nullptr;

    void tbSaveClick();
    void tbClearClick();
    void tbSZBLClick();
    void btStartClick();
    void btStopClick();
    void btSaveClick();
    void Edit_FilterChange();
    // The ellipsis of ypbm: the drug picker, its choice taken as an exact code.
    void ypbmButtonClick();

    // The spids linked since the last save (written with it).
    const QStringList &PendingLinks() const { return m_links; }

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void build();
    void openTable();
    void takeDrug(const QString &code);
    bool checkRequired();

    db::Dataset m_found;
    QStringList m_links;
    bool m_downloading = false;
    bool m_stopRequested = false;
};

} // namespace lumora::insurance
