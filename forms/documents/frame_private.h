#pragma once

// What the document frame's own sources (frame*.cpp) share; nothing else includes it.
#include "core/dm.h"
#include "platform/db/dataset.h"

#include <QString>

namespace lumora::documents {

const QString kCaption = QStringLiteral("提示：");

inline db::Field *fieldOf(const db::Dataset &dataset, const char *name)
{
    return dataset.Active() ? dataset.FindField(QLatin1String(name)) : nullptr;
}

// The decimals of GG_TB_XS are read on the shared scratch query, which may still hold another
// routine's parameters that the decimals' own statement does not take.
inline void clearScratchQuery()
{
    core::FormDM->SQL_DM_1.Close();
    core::FormDM->SQL_DM_1.ClearParams();
}

constexpr int kHeaderTag = 9;

} // namespace lumora::documents
