// The client's writers of its own state.
#pragma once

namespace hs::dxxml {

void setViewHeld(bool held);

}  // namespace hs::dxxml
