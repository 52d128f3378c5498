#pragma once

namespace lumora::insurance {

// The handling of 中软's uncertain trades.
void RegisterChinaSoftResolution();

} // namespace lumora::insurance
