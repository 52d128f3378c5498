/*
 * Checks a receipt or an acceptance before it is saved, first the header's required places and
 * then one line at a time. An empty string from checkLine means the line passes; other text is the
 * message that refuses it. The m_acceptance flag adds the expired-batch and accepted-quantity
 * rules to those both documents share.
 */
#include "purchasing/arrival/arrival_hooks.h"

#include "core/figures/expiry.h"
#include "core/figures/rounding.h"
#include "core/session/texts.h"
#include "forms/documents/fields.h"

namespace lumora::purchasing {

using documents::DocumentEngine;
using documents::FieldNumber;
using documents::FieldText;
using documents::Outcome;
using documents::SaveMode;

Outcome ArrivalHooks::checkHeader(DocumentEngine &engine, SaveMode)
{
    // The receiver (acceptor) after the supplier and the department.
    QList<documents::HeaderPlace> places = engine.kind().headerPlaces();
    places << documents::HeaderPlace{QStringLiteral("JBRBM"), QStringLiteral("JBRMC"), engine.kind().personLabel};
    return documents::RequireHeaderPlaces(engine.header(), places);
}

QString ArrivalHooks::checkLine(DocumentEngine &engine, SaveMode)
{
    const db::Dataset &line = engine.lines();
    const QString cb = FieldText(line, "CB");
    const double quantity = FieldNumber(line, "SL");
    // Every check runs; the last one that fails names the fault. Negative quantities pass.
    QString fault;
    bool ownEnding = false;
    // Each call overwrites the one before. A line with CB "A", quantity 0 and no batch fails
    // twice, and the message names the batch, not the quantity.
    auto fail = [&](const QString &text, bool ends) {
        fault = text;
        ownEnding = ends;
    };
    if (cb != QLatin1String("N") && core::sameValue(quantity, 0))
        fail(QStringLiteral("数量"), false);
    if (cb == QLatin1String("A") && FieldText(line, "SCPH").trimmed().isEmpty())
        fail(QStringLiteral("生产批号"), false);
    const int shelfLife = int(FieldNumber(line, "YXQX"));
    // A shelf life of 0 or less skips both expiry checks, so such a line may leave YXQZ empty.
    // Expiry is judged against the document's RQ, not today's date.
    if (shelfLife > 0) {
        const QVariant expiry = line.FieldByName(QStringLiteral("YXQZ")).Value();
        if (!core::ExpiryDate(expiry).isValid())
            fail(QStringLiteral("有效期至"), false);
        else if (m_acceptance
                 && core::IsBatchExpired(shelfLife, expiry,
                                         engine.header().FieldByName(QStringLiteral("RQ")).AsDateTime().date()))
            fail(QStringLiteral("药品已过期！"), true);
    }
    // The sameValue test keeps floating-point noise from refusing equal quantities: 10 accepted of
    // 10 passes, 10.5 of 10 does not.
    if (m_acceptance && FieldNumber(line, "HGSL") > quantity && !core::sameValue(FieldNumber(line, "HGSL"), quantity))
        fail(QStringLiteral("验收合格数量大于到货数量！"), true);
    if (fault.isEmpty())
        return {};
    return ownEnding ? QStringLiteral("当前行的") + fault + QStringLiteral("！")
                     : core::LineNotFilled(fault);
}

} // namespace lumora::purchasing
