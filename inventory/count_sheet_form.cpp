#include "inventory/count_sheet_form.h"

// Placeholder until the sheet's dialog lands in this session; replaced before the stop.
namespace lumora::inventory {

void ShowCountSheet(QWidget *, const QString &, const QString &, const QString &, const QString &) {}
void ShowMissedBatches(QWidget *, const QString &, const QString &, const QString &) {}

} // namespace lumora::inventory
