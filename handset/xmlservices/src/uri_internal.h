// Shared by the URI command files.
#pragma once

#include <string_view>

namespace hs::dxxml {
// "Play:" with a name: refused names do nothing; 1 when the ring started.
bool playName(std::string_view name);
}  // namespace hs::dxxml
