#pragma once

#include "inventory/frame/inventory_form.h"

#include <QStringList>

class QGroupBox;
class QRadioButton;

namespace lumora::inventory {

// The borrowing and lending documents: a partner ("往来单位") beside the department and
// warehouse, and the kind of entry (LX, "0" the first item, "1" the second) of the radio group.
// Their audit moves only the available quantity with the borrowed-in or lent-out quantity.
class LoanDocumentForm : public InventoryDocumentForm
{
    Q_OBJECT

public:
    QGroupBox *RadioGroup1 = nullptr;
    QRadioButton *RadioButton_0 = nullptr, *RadioButton_1 = nullptr;

    // The radio group's current item ("借入", "还回", "借出" or "归还").
    QString EntryText() const;
    // The index the header's LX is written from.
    int EntryIndex() const;
    void SetEntryIndex(int index);

protected:
    LoanDocumentForm(const documents::DocumentKind &kind, InventoryLineEntry entry, const QString &caption,
                     const QStringList &items, QWidget *parent);

    void DocumentLoaded() override;
    void PrepareHeader(documents::SaveMode mode) override;
    std::optional<QString> PrintVariable(const QString &name) override;

private:
    QStringList m_items;
};

// "其它入库单": drugs borrowed from a partner come in ("借入"), or drugs lent come back ("还回").
class TFormKC_ORD : public LoanDocumentForm
{
    Q_OBJECT

public:
    explicit TFormKC_ORD(QWidget *parent = nullptr);
    ~TFormKC_ORD() override;
};

// "其它出库单": drugs are lent to a partner ("借出"), or borrowed drugs are given back ("归还").
class TFormKC_OCD : public LoanDocumentForm
{
    Q_OBJECT

public:
    explicit TFormKC_OCD(QWidget *parent = nullptr);
    ~TFormKC_OCD() override;
};

} // namespace lumora::inventory
