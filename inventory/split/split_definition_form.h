#pragma once

#include "masterdata/drugs/drug_settings.h"

// "药品拆零定义": the loose drugs one unit of a whole drug splits into, with their cost shares.
namespace lumora::inventory {

class TFormYPSplit : public masterdata::DrugRowsDialog
{
public:
    TFormYPSplit(QWidget *parent, const QString &drugCode);

    // The column button (or Ctrl+Enter) of SPLIT_YPBM: the drug picker, single choice.
    bool btChooseClick();

    // Creates the dialog for the drug, shows it modally and frees it.
    static void CreateForDrug(QWidget *owner, const QString &drugCode);

protected:
    // The definition's check: fills empty shares, refuses with its warning on the row concerned.
    bool prepareSave() override;

private:
    void takeDrug();

    db::Dataset m_found;
};

} // namespace lumora::inventory
