#pragma once

#include "masterdata/lists/list_form.h"

namespace lumora::masterdata {

// "仓库资料": the warehouses BM_CK under the departments of the operator's data scope. Clinics
// hold no stock, so they are not in the tree. A department lists its own warehouses and those of
// its sub-departments; new ones hang on a department without sub-departments and get its code
// followed by "01", "02", ….
class TFormZL_CK : public MasterListForm
{
    Q_OBJECT

public:
    explicit TFormZL_CK(QWidget *parent = nullptr);

protected:
    core::SqlCondition ListCondition() const override;

private:
    db::Dataset m_conditions;
};

// The departments the warehouse tree offers: enabled ones (the tree adds that) in the
// operator's data scope that are not clinics.
core::SqlCondition WarehouseTreeCondition();

} // namespace lumora::masterdata
