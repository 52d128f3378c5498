#pragma once

#include "platform/db/dataset.h"
#include "platform/report/layout.h"

#include <QDialog>
#include <QList>
#include <QSet>
#include <QString>

#include <memory>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace lumora::core {
class FieldBinder;
}
namespace lumora::ui {
class DataGrid;
}
namespace lumora::report {
struct ReportTemplate;
}

namespace lumora::members {

// "发放会员卡": one member, shown or filed here, with its cards; new cards, an ID card read as the
// card, a card written, the card record printed and a recharge opened. The member and its cards
// are saved together (SaveMemberWithCards).
class TFormHY_Card_Sale : public QDialog
{
    Q_OBJECT

public:
    static std::unique_ptr<TFormHY_Card_Sale> CreateForMember(QWidget *owner, const QString &code);
    ~TFormHY_Card_Sale() override;

    db::Dataset SQL_HY;   // the member's BM_WLDW row
    db::Dataset SQL_CARD; // its HY_CARD rows
    db::Dataset Levels, Categories;

    QLineEdit *DBEdit_BM = nullptr, *DBEdit_MC = nullptr, *DBEdit_JWBS = nullptr;
    QComboBox *DBLookup_LB = nullptr, *DBLookup_HYJB = nullptr;
    QCheckBox *DBCheckBox_SJ_FLAG = nullptr;
    QList<QCheckBox *> HistoryBoxes; // 糖尿病 … 儿童用药
    QPushButton *btChoice = nullptr;
    QToolButton *tbSave = nullptr, *tbRead = nullptr, *tbWrite = nullptr, *tbCZ = nullptr, *tbPrint = nullptr,
                *tbPrintFormat = nullptr, *tbExit = nullptr;
    QToolButton *btFirst = nullptr, *btPrior = nullptr, *btNext = nullptr, *btLast = nullptr, *btInsert = nullptr,
                *btDelete = nullptr;
    ui::DataGrid *DBGrid_Card = nullptr;

    // Shows the member of the code, filing a new one when none exists, with its cards.
    void LoadMember(const QString &code);
    bool IsNewMember() const { return m_newMember; }
    int ValidDays() const { return m_validDays; }

    void tbSaveClick();
    void tbReadClick();
    void tbWriteClick();
    void tbCZClick();
    void tbPrintClick();
    void tbPrintFormatClick();
    void btChoiceClick();
    void HistoryBoxClick(QCheckBox *box);
    // Saves the member with its cards; quiet before print, write and recharge.
    bool Save(bool quiet);
    // The card record laid out with the template: the member as the header, its cards as lines.
    report::LaidOutReport LayOutPrint(const report::ReportTemplate &tpl);

protected:
    void done(int result) override;

private:
    TFormHY_Card_Sale(QWidget *owner, const QString &code);
    void buildControls();
    void installFieldRules();
    void installCardRules();
    void openCards(const QString &code);
    void showHistoryBoxes();
    void resolvePrintFormat();
    bool editing() const;

    std::unique_ptr<core::FieldBinder> m_binder;
    QString m_defaultLevel, m_defaultPrice, m_lastCategory;
    double m_defaultDiscount = 100;
    bool m_canEdit = false, m_newMember = false, m_showingHistory = false;
    int m_validDays = 365;
    QSet<QString> m_loadedCards;
    QString m_printFile;
    bool m_printPreview = false;
};

} // namespace lumora::members
