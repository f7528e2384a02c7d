// A recording toolkit for the daemon's tests: every call lands in a log of lines
// ("KSSTK_LINK_PortUp", "KSSTK_IDENTITY_SetUserName alice", ...), and the network records the
// link receives are kept with the blocks they name.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace faketk {

struct NetworkRecord {
  std::vector<uint8_t> record;  // the 76 bytes
  std::vector<uint8_t> ssid, passphrase, supplicantIE, authenticatorIE, responseIE;
};

void reset();
std::vector<std::string> calls();
// The calls whose line starts with prefix.
std::vector<std::string> callsStartingWith(const std::string& prefix);
std::vector<NetworkRecord> networks();
// Results of the link calls the state machine looks at.
void setPortDownResult(uint32_t r);
void setProcessWait(uint32_t ms);
// While held, the supplicant thread stops inside KSSTK_LINK_Process (a thread that hangs).
void holdProcess(bool held);

}  // namespace faketk
