#pragma once

#include "masterdata/lists/list_form.h"

class QLabel;

namespace lumora::masterdata {

// "地区资料": the region tree BM_DQ, edited level by level (the grid lists the selected
// region's sub-regions; new codes are the parent's code followed by "001", "002", …).
class TFormZL_DQ : public MasterListForm
{
    Q_OBJECT

public:
    explicit TFormZL_DQ(QWidget *parent = nullptr);

    QLabel *HelpText() const { return m_help; }

private:
    QLabel *m_help = nullptr;
};

} // namespace lumora::masterdata
