/*
 * Holds the one split slip callback shared by the whole program; a later registration replaces the
 * earlier one.
 */
#include "forms/documents/split_slip.h"

namespace lumora::documents {

namespace {

SplitSlipDialog &slot()
{
    static SplitSlipDialog dialog;
    return dialog;
}

} // namespace

void SetSplitSlipDialog(SplitSlipDialog dialog)
{
    slot() = std::move(dialog);
}

const SplitSlipDialog &RegisteredSplitSlipDialog()
{
    return slot();
}

} // namespace lumora::documents
