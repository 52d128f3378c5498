#pragma once

#include <QString>

namespace lumora::insurance {

// The handling of uncertain trades of a vendor on the "东软" contract (its module registered under
// `vendor`).
void RegisterNeuSoftResolution(const QString &vendor);

} // namespace lumora::insurance
