#pragma once

#include "core/forms/field_binder.h"
#include "purchasing/arrival/arrival_form.h"

class QComboBox;
class QLineEdit;
class QPushButton;

namespace lumora::purchasing {

// "采购验收单": the quality acceptance of received drugs batch by batch — arrival date, arrived and
// accepted quantity, the sampling results, the papers that came with the goods, the conclusion, a
// second acceptor's signature and the inspection reports' pictures (YSD_TP, written with the
// document). Its audit only marks it.
class TFormCG_YSD : public ArrivalForm
{
    Q_OBJECT

public:
    explicit TFormCG_YSD(QWidget *parent = nullptr);
    ~TFormCG_YSD() override;

    // The panel "当前行药品验收情况：" over the current line.
    QLineEdit *DBEdit_CY_SL = nullptr, *DBEdit_CY_HG = nullptr, *DBEdit_HGSL = nullptr, *DBEdit_YSR2 = nullptr;
    QComboBox *DBComboBox_CY_WG = nullptr, *DBComboBox_CY_BZ = nullptr, *DBComboBox_CY_BQ = nullptr;
    QComboBox *DBComboBox_CY_SMS = nullptr, *DBComboBox_CY_HGZ = nullptr, *DBComboBox_JYBGS = nullptr;
    QComboBox *DBComboBox_ZLZK = nullptr, *DBComboBox_YSJL = nullptr;
    QPushButton *btSign = nullptr;    // 签字
    QPushButton *btPicture = nullptr; // 图片
    QPushButton *btJSBGD = nullptr;   // 登记<<药品拒收报告单>>(&B)

    // The acceptance's pictures, opened on first use.
    db::Dataset &SQL_YSD_TP;

    // "采购收货单(&S)": the lines of an audited receipt nobody cites yet.
    void PopupMenu1_SHDClick();
    void btSignClick();
    void btPictureClick();
    void btJSBGDClick();
    // Opens the pictures of the shown document when they are not open; false without a document.
    bool OpenPictures();
    // The current line's row of the pictures (SN = its XH), appended when it has none; false
    // without a current line.
    bool PictureRow();

protected:
    void InstallLineFieldHandlers() override;
    void LineDeleting() override;
    void LineAdded() override;
    void DocumentLoaded() override;
    void AfterAudit(documents::AuditDirection direction, bool done) override;
    void FillOrderLine(const db::Dataset &row, const QVariant &orderDate) override;
    bool StampsArrivalDate() const override { return true; }
    QList<documents::ReferenceSource> ReferenceSources() override;

private:
    void buildPanel();
    void fillReceiptLine(const db::Dataset &row, const QVariant &receiptDate);

    core::FieldBinder m_line{SQL_MX, this};
};

} // namespace lumora::purchasing
