#pragma once

#include "forms/lists/list_window.h"

#include <QString>

#include <memory>

class QComboBox;
class QRadioButton;

// The vouchers outside the entry form: the viewer of a document's vouchers and the voucher list.
namespace lumora::accounting {

// "调阅记账凭证": the vouchers made under one maker's number (a document's PZH), one at a time.
class TFormCX_JZPZ : public forms::ListWindow
{
    Q_OBJECT

public:
    TFormCX_JZPZ(QWidget *owner, const QString &voucherNumber);
    ~TFormCX_JZPZ() override;

    // Built and loaded; the caller shows it modally and frees it.
    static std::unique_ptr<TFormCX_JZPZ> CreateForVoucherNumber(QWidget *owner, const QString &voucherNumber);

    QComboBox *ComboBox_ID = nullptr; // 凭证编号：
    // The chosen voucher's lines.
    void ComboBox_IDChange();
};

forms::ListWindowDef VoucherViewerDef();
forms::ListWindowDef VoucherListDef();

// "凭证查询": vouchers by date, word and audit state; prints them one after another, exports the
// list, and opens a voucher or its source document.
class TFormZW_JzpzQuery : public forms::ListWindow
{
    Q_OBJECT

public:
    explicit TFormZW_JzpzQuery(QWidget *owner = nullptr);
    ~TFormZW_JzpzQuery() override;

    QComboBox *ComboBox_PZZ = nullptr;   // 凭证字：
    QRadioButton *rbAll = nullptr;       // 全部
    QRadioButton *rbAudited = nullptr;   // 已审核
    QRadioButton *rbUnaudited = nullptr; // 未审核
    QPushButton *tbPrint = nullptr;       // 打印[&P]
    QPushButton *tbPrintFormat = nullptr; // 格式[&G]
    QPushButton *tbDC = nullptr;          // 导出[&O]

    void tbHZClick() override;
    // From the current voucher to the last, asking before each one after the first.
    void tbPrintClick();
    void tbPrintFormatClick();
    // The list's export, with the right "Export".
    void tbExportClick();
    // The number's ellipsis: the voucher in the entry form.
    void OpenVoucher();
    QString PrintTemplate() const { return m_printFile; }

private:
    void resolveTemplate();
    void printVoucher(const QString &id);
    QString m_printFile;
    bool m_preview = false;
};

} // namespace lumora::accounting
