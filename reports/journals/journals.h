#pragma once

#include "forms/lists/list_window.h"

class QCheckBox;
class QHBoxLayout;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

// The purchase and sales journals: document lines one by one in date order, both directions
// interleaved, a return line signed negative, so the footer shows the net of the period.
namespace lumora::reports {

enum class JournalKind { Purchase, Sales };

// Arguments of a journal run besides "department" and the drug visibility.
inline const QString kJournalPartner = QStringLiteral("partner");
inline const QString kJournalUnsettled = QStringLiteral("unsettled"); // any text: only Z.WJS>0
inline const QString kJournalSettled = QStringLiteral("settled");     // any text: only WJS 0 or empty
inline const QString kJournalMethod = QStringLiteral("method");       // settlement method; "%" all

// Paged in date, direction, document and line order; count and sums over the whole result.
forms::ListWindowDef JournalDef(JournalKind kind);

// The journal window: period, department, partner box, the settlement boxes and "表栏[&B]".
class JournalWindow : public forms::ListWindow
{
    Q_OBJECT

public:
    ~JournalWindow() override;

    QLineEdit *Edit_WLDW = nullptr;
    QPushButton *btWLDW = nullptr;
    QLabel *stWLDW = nullptr;
    QCheckBox *CheckBox1 = nullptr; // 未结清(未结算>0)
    QCheckBox *CheckBox2 = nullptr; // 已结清(未结算=0)
    QPushButton *tbBL = nullptr;

    void tbHZClick() override;
    void tbBLClick();
    // Typing clears the partner's name; leaving the box looks the code up (and, from the user,
    // the pinyin initials), offering the rows when several match.
    void Edit_WLDWChange();
    void Edit_WLDWExit(bool fromUser = true);
    void btWLDWClick();

protected:
    JournalWindow(QWidget *owner, JournalKind kind);
    // The run's arguments from the boxes.
    virtual void collectArguments();
    // In a row of the journal's own below the panel.
    void insertControls(const QList<QWidget *> &widgets);

private:
    JournalKind m_kind;
    QHBoxLayout *m_controlRow = nullptr;
};

// "药品采购流水帐": receiving notes and purchase returns. Both boxes may be ticked (then nothing
// qualifies).
class TFormCX_LSZ_CG : public JournalWindow
{
    Q_OBJECT

public:
    explicit TFormCX_LSZ_CG(QWidget *owner = nullptr);
};

// "药品销售流水帐": sales slips and sales returns with cost and margin, and the settlement method.
class TFormCX_LSZ_XS : public JournalWindow
{
    Q_OBJECT

public:
    explicit TFormCX_LSZ_XS(QWidget *owner = nullptr);

    db::Dataset SQL_BM_JSFS;
    QComboBox *DBLookupComboBox_JSFS = nullptr; // 结算方式：

    // The two boxes exclude each other.
    void CheckBox1Click();
    void CheckBox2Click();

protected:
    void collectArguments() override;
};

} // namespace lumora::reports
