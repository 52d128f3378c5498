#include "settlement/balance_boxes.h"

#include "core/figures/numeric.h"
#include "platform/db/dataset.h"
#include "platform/db/field.h"

#include <QLineEdit>

#include <cmath>

namespace lumora::settlement {

QLineEdit *PartnerBalanceBox(QWidget *parent, const QString &hint)
{
    auto *box = new QLineEdit(parent);
    box->setReadOnly(true);
    box->setFocusPolicy(Qt::NoFocus);
    box->setToolTip(hint);
    box->setPlaceholderText(hint);
    return box;
}

void ShowPartnerBalances(const std::array<QLineEdit *, 4> &boxes, const db::Dataset *partner)
{
    static const char *const columns[4] = {"YUSYE", "YUFYE", "YINSYE", "YINFYE"};
    const bool hasRow = partner && partner->Active() && !partner->IsEmpty();
    for (int i = 0; i < 4; ++i) {
        if (!boxes[size_t(i)])
            continue;
        const double value = hasRow ? partner->FieldByName(QLatin1String(columns[i])).AsFloat() : 0;
        boxes[size_t(i)]->setText(std::llround(value * 100) != 0 ? core::FormatNumber(12, 2, false, value).trimmed()
                                                                 : QString());
    }
}

} // namespace lumora::settlement
