#pragma once

#include "inventory/frame/inventory_form.h"

namespace lumora::inventory {

// "报溢单": puts drugs found beyond the book stock into the warehouse, at the drug's purchase
// price; a found batch may be new, its dates typed on the line.
class TFormKC_BYD : public InventoryDocumentForm
{
    Q_OBJECT

public:
    explicit TFormKC_BYD(QWidget *parent = nullptr);
    ~TFormKC_BYD() override;
};

} // namespace lumora::inventory
