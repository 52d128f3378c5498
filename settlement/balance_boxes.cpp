/*
 * Creates a row of four balance boxes and later fills them from a partner row. The two functions
 * share nothing but the array of boxes, whose index decides the meaning of each box, so the hints
 * in one and the columns in the other must keep the same order.
 */
#include "settlement/balance_boxes.h"

#include "core/figures/numeric.h"
#include "platform/db/dataset.h"
#include "platform/db/field.h"

#include <QHBoxLayout>
#include <QLineEdit>

#include <cmath>

namespace lumora::settlement {

QHBoxLayout *CreatePartnerBalanceBoxes(QWidget *parent, std::array<QLineEdit *, 4> &boxes)
{
    static const char *const hints[4] = {"预收余额", "预付余额", "应收余额", "应付余额"};
    auto *row = new QHBoxLayout;
    for (int i = 0; i < 4; ++i) {
        auto *box = new QLineEdit(parent);
        box->setReadOnly(true);
        box->setFocusPolicy(Qt::NoFocus);
        box->setToolTip(QString::fromUtf8(hints[i]));
        box->setPlaceholderText(QString::fromUtf8(hints[i]));
        row->addWidget(box);
        boxes[size_t(i)] = box;
    }
    return row;
}

void ShowPartnerBalances(const std::array<QLineEdit *, 4> &boxes, const db::Dataset *partner)
{
    static const char *const columns[4] = {"YUSYE", "YUFYE", "YINSYE", "YINFYE"};
    const bool hasRow = partner && partner->Active() && !partner->IsEmpty();
    for (int i = 0; i < 4; ++i) {
        // A slot left null is skipped, so a caller may fill only some of the boxes.
        if (!boxes[size_t(i)])
            continue;
        const double value = hasRow ? partner->FieldByName(QLatin1String(columns[i])).AsFloat() : 0;
        // The test is made in whole cents: 0.004 gives 0 and leaves the box empty, while -0.01
        // gives -1 and is shown.
        boxes[size_t(i)]->setText(std::llround(value * 100) != 0 ? core::FormatNumber(12, 2, false, value).trimmed()
                                                                 : QString());
    }
}

} // namespace lumora::settlement
