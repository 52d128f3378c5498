#pragma once

#include "core/pickers/picker.h"

#include <QString>

class QWidget;

namespace lumora::masterdata {

// "<<医保药品信息>>选择窗口": the insurance catalogue (YB_YPXX), filtered at once by the text the
// caller passes (a drug's name); choosing takes the row's YbCode.
class TFormChoiceYbCode : public core::PickerDialog
{
    Q_OBJECT

public:
    TFormChoiceYbCode(QWidget *owner, const QString &filter);

    // The chosen code; empty until a row with a code was chosen.
    const QString &ChosenCode() const { return ResultCode(); }
};

// Shows the picker for the filter text (trimmed). True when a code was chosen; `code` is the
// chosen code, and empty when the picker closed without a choice.
bool ChooseInsuranceCode(const QString &filter, QString &code);

} // namespace lumora::masterdata
