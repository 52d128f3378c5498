#pragma once

#include "masterdata/categories/drug_categories.h"
#include "masterdata/lists/list_form.h"

// Diseases filed under their category tree, and the disease and prescription category trees.
namespace lumora::masterdata {

// "疾病资料": diseases (BM_JB) of the selected category and everything below it.
class TFormZL_JB : public MasterListForm
{
    Q_OBJECT

public:
    explicit TFormZL_JB(QWidget *parent = nullptr);
};

// "疾病类别" (BM_JBLB).
class TFormZL_JBLB : public TCategoryTreeForm
{
    Q_OBJECT

public:
    explicit TFormZL_JBLB(QWidget *parent = nullptr);
};

// "处方类别" (BM_CFLB); the prescription drug information (CF_YPXX) files its rows under it.
class TFormZL_CFLB : public TCategoryTreeForm
{
    Q_OBJECT

public:
    explicit TFormZL_CFLB(QWidget *parent = nullptr);
};

} // namespace lumora::masterdata
