#pragma once

namespace lumora::insurance {

// The handling of 浙大网新's uncertain trades.
void RegisterInSoftResolution();

} // namespace lumora::insurance
