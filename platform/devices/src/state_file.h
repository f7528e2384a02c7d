// The "key value" state file beside a stand-in device, read and rewritten
// whole under an exclusive lock so several processes can share one stand-in.
#pragma once

#include <functional>
#include <map>
#include <string>

namespace hs::devices {

using StateMap = std::map<std::string, std::string>;

// Runs fn on the state of the stand-in at hostPath and writes back what fn left
// (when it returns true). Returns false when the state cannot be locked.
bool withState(const std::string& hostPath, const std::function<bool(StateMap&)>& fn);

}  // namespace hs::devices
