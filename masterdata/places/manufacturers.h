#pragma once

#include "masterdata/lists/list_form.h"

namespace lumora::masterdata {

// "生产厂家": the manufacturers BM_SCCJ under the enabled regions. A region lists its own
// manufacturers and those of its sub-regions; new ones hang on a region without sub-regions and
// get its code followed by "001", "002", ….
class TFormZL_SCCJ : public MasterListForm
{
    Q_OBJECT

public:
    explicit TFormZL_SCCJ(QWidget *parent = nullptr);

protected:
    core::SqlCondition ListCondition() const override;
    void OpenList() override;
    void ImportRows() override;
};

} // namespace lumora::masterdata
