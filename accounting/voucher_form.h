#pragma once

#include "forms/documents/frame.h"

#include <QString>
#include <QStringList>

#include <memory>

class QComboBox;
class QLineEdit;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace lumora::documents {
class ModalFormHost;
}

// The hand-entered voucher's window on the document frame: lines of accounts with a partner,
// department or employee item, debit and credit, summaries from the phrase list, the template
// tree, 自动找平(&B), previous and next. Save, audit, cancel and delete are the engine's ("JZPZ").
namespace lumora::accounting {

class TFormZW_Jzpz : public documents::TDocumentForm
{
    Q_OBJECT

public:
    explicit TFormZW_Jzpz(QWidget *parent = nullptr);
    ~TFormZW_Jzpz() override;

    // The one instance (made and shown when none is open) with the number in its box; nothing is
    // loaded: the caller runs Edit_IDExit.
    static TFormZW_Jzpz *CreateForDocument(QWidget *owner, const QString &number);

    QComboBox *DBComboBox_PZZ = nullptr; // 凭证字
    QLineEdit *DBEdit_FJS = nullptr;     // 附件数量(张)
    QTreeWidget *tv_mb = nullptr;        // 凭证模版; null in the dialog
    QPushButton *btPriorPZ = nullptr;    // 前翻(Ctrl+↑)
    QPushButton *btNextPZ = nullptr;     // 后翻(Ctrl+↓)
    QPushButton *btBalance = nullptr;    // 自动找平(&B)

    void btPriorClick();
    void btNextClick();
    void btBalanceClick();
    // The summary's picker (ellipsis, hot key 411, leaving an empty summary).
    void DBGridEh1Columns0EditButtonClick();
    // The account picker (ellipsis, hot key 412, leaving an empty account).
    void ChooseLineAccount();
    // Leaving a line column: an empty summary or account opens its picker.
    void DBGridEh1ColExit(const QString &field);
    // The template tree: built from the enabled templates, and its click.
    void BuildTemplateTree();
    void tv_mbClick(QTreeWidgetItem *node);
    // The lines of the template `code` replace the voucher's, after the question naming `name`.
    void ApplyTemplate(const QString &code, const QString &name);

    double DebitTotal() const;
    double CreditTotal() const;
    QString LastSummary() const { return m_lastSummary; }

protected:
    // The dialog's form: no template tree, no tab, its own delete texts and voucher-word refusal.
    TFormZW_Jzpz(QWidget *parent, bool dialog);

    void InstallHeaderFieldHandlers() override;
    void InstallLineFieldHandlers() override;
    void DocumentClosed() override;
    void DocumentLoaded() override;
    void LineAdded() override;
    void GridEditButtonClicked(const QString &field) override;
    bool HandleHotKey(int command) override;
    double PrintAmount() const override;
    QString PrintTitle() const override;
    QString ExtraCostColumns() const override { return {}; }

public:
    void tbDeleteClick() override;

private:
    void build();
    void typedSummary(const QString &text);
    void typedAccount(const QString &code);
    void applyAccount(const QStringList &path, const QString &fullName, const QString &auxKind);
    void refreshTotals();
    bool openUnaudited() const { return HeaderOpen() && !Audited(); }

    bool m_dialog = false;
    bool m_recompute = true;
    QString m_lastSummary;
};

// "登记记帐凭证(单)": the entry form for one voucher in a modal dialog, which the asset windows
// show after writing a voucher so that the operator completes and audits it.
class TFormZW_JzpzShow : public TFormZW_Jzpz
{
    Q_OBJECT

public:
    explicit TFormZW_JzpzShow(QWidget *owner);
    ~TFormZW_JzpzShow() override;

    // The dialog with the voucher of the number loaded; the caller shows it (ShowModal), then
    // reads the voucher's SH.
    static std::unique_ptr<TFormZW_JzpzShow> CreateForVoucher(QWidget *owner, const QString &number);
    void ShowModal();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    QWidget *m_owner = nullptr;
    documents::ModalFormHost *m_host = nullptr;
};

// The kind with its window for the document opener and the voucher windows' commands.
void RegisterVoucherForm();

} // namespace lumora::accounting
