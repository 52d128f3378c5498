#pragma once

namespace lumora::core {

// The program's version text: login caption, main window, about box, upgrade stamp and the
// check against the account set's SoftVersion all use this one constant.
inline constexpr const char ProgramVersion[] = "Ver20.0609";

} // namespace lumora::core
