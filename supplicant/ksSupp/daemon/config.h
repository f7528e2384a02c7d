// The configuration messages of "/var/run/echo_server": {u32 code, payload} from handsetui's
// adapter. The settings of the next network gather in WlsSettings; the SSID message commits them
// to the supplicant thread and resets them.
#pragma once

#include <array>
#include <cstdint>

#include "zeroing.h"

namespace wsupd {

constexpr uint32_t kWepRecordSize = 44, kWepSlotSize = 48, kWepSlots = 4;
constexpr size_t kCertBufferSize = 256;

// The certificate of the client: the ".cer" name of 0x22349C and one selector, either the
// ".pfx" path of 0x2234C0 or the thumbprint of 0x223470; each selector replaces the other.
enum class CertSelector { none, pfxPath, thumbprint };

struct WlsSettings {
  uint32_t peapInner[2] = {26, 6};
  uint32_t fastInner[1] = {6};
  uint32_t peapCount = 0;
  const uint32_t* peapList = nullptr;
  const uint32_t* fastList = nullptr;
  uint32_t fastCount = 0;
  bool eapConfigured = false;
  bool pqxConfigured = false;  // not touched by a reset
  bool certConfigured = false;
  bool acPending = false;  // 0x2234AC; not touched by a reset
  int32_t networkMode = 2;
  int32_t authMode = 0;
  int32_t authType = 0;
  int32_t keyType = 1;
  int32_t cipher = 0;
  SecureText passphrase;
  SecureText userName;
  SecureText password;
  // Validation is on unless a 0x22349C says 0: without it a tunnel method would hand its
  // credentials to any server.
  uint32_t validateServerCert = 1;
  // Per key index: the 44-byte record of 0x223404, then a u32 present flag.
  std::array<uint8_t, kWepSlotSize * kWepSlots> wepKeys{};
  uint32_t pqxNetworkEap = 0;
  uint32_t pqxConfig = 0;
  uint32_t acValue = 0;
  int32_t eapType = -1;

  void Reset();
  int SetWepKey(const uint8_t* record);
  bool WepPresent(uint32_t slot) const;
};

// What the daemon keeps beside the record, across resets.
struct WlsCertificates {
  char name[kCertBufferSize] = {};  // ".cer" path of 0x22349C
  char pfx[kCertBufferSize] = {};   // ".pfx" path of 0x2234C0
  uint8_t thumbprint[20] = {};      // hash of 0x223470
  CertSelector selector = CertSelector::none;
  void Wipe();
};

WlsSettings& Settings();
WlsCertificates& Certificates();

// The handler registered with the adapter library: -1 for a missing or short message or an
// unknown code, else the handler's result (which goes nowhere).
int WlsConfigDispatch(const uint8_t* message, uint32_t length);

int InitWLS_Manager(const char* interfaceName);
int TerminateWLS_Manager();
int SetEAPType(uint32_t type);
int SetSSID(const uint8_t* payload, uint32_t length);
int CreateIdentity();
void ResetIdentity();

// The last configured password (answers the key pass-phrase requests); read and written under
// the supplicant lock. Copies into out; false when none is set.
bool CopyPassword(SecureText* out);
// The validate-server-certificate flag CreateIdentity last took (1: the toolkit evaluates the
// server's chain).
uint32_t ValidateFlag();
// The default key pass phrase (a setting of the daemon).
const char* DefaultKeyPassphrase();

// The started flag and the stop flag main watches.
bool Started();
bool StopRequested();
void RequestStop();
// Back to the start-up state (tests).
void ResetDaemonForTests();

}  // namespace wsupd
