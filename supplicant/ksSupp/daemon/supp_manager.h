// The supplicant manager: the SUPP_* entry points, the driver-event handler and its queue, the
// supplicant thread that owns the toolkit link, and the state the association machine works on.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "ksLog.h"                 // KSSTK_SetLogCallback, KSSTK_SetLogLevel
#include "ksSuppCallbackRecord.h"  // KSSTK_CALLBACK, KSSTK_RECORD_Lookup, KSSTK_RECORD_RegisterAnswer
#include "ksSuppToolkit.h"
#include "wlanadapter/adapter.h"
#include "wlanadapter/ipc.h"
#include "zeroing.h"

namespace wsupd {

enum AssocState : int32_t {
  STATE_NONE = 0,
  STATE_UNBOUND = 1,
  STATE_DISASSOCIATING = 3,
  STATE_WAIT_ASSOCIATED = 4,
  STATE_ASSOCIATED = 5,
};
enum LinkStatus : int32_t { kLinkUnbound = 0, kLinkDisassociated = 1, kLinkAssociated = 2 };

// KSSTK_NETWORK_INFO, 76 bytes; the pointer words are block words of the toolkit.
namespace netinfo {
enum : uint32_t {
  kLength = 0,
  kMode = 4,
  kAuthMode = 8,
  kAuthType = 12,
  kKeyType = 16,
  kCipher = 20,
  kSupplicantAddress = 24,
  kAuthenticatorAddress = 30,
  kPassphrase = 36,
  kSsid = 40,
  kSsidLength = 44,
  kSupplicantIE = 48,
  kSupplicantIELength = 52,
  kAuthenticatorIE = 56,
  kAuthenticatorIELength = 60,
  kResponseIE = 64,
  kResponseIELength = 68,
  kWepKeys = 72,
  kSize = 76,
};
}

// The daemon's network description; Encode writes the 76-byte record with its blocks named.
struct NetworkInfo {
  int32_t mode = 2, authMode = 0, authType = 0, keyType = 1, cipher = 0;
  std::array<uint8_t, 6> supplicantAddress{}, authenticatorAddress{};
  SecureText passphrase;
  std::vector<uint8_t> ssid;
  SecureBytes wepKeys;  // 4 x 48 bytes, or empty
  // Views of the manager's element buffers, filled at association.
  const std::vector<uint8_t>* supplicantIE = nullptr;
  const std::vector<uint8_t>* authenticatorIE = nullptr;
  const std::vector<uint8_t>* responseIE = nullptr;
};

// A record for the link and the block words it names, given back when it goes.
class EncodedNetworkInfo {
 public:
  explicit EncodedNetworkInfo(const NetworkInfo& n);
  ~EncodedNetworkInfo();
  EncodedNetworkInfo(const EncodedNetworkInfo&) = delete;
  EncodedNetworkInfo& operator=(const EncodedNetworkInfo&) = delete;
  const uint8_t* data() const { return bytes_.data(); }

 private:
  std::array<uint8_t, netinfo::kSize> bytes_{};
  std::vector<uint32_t> words_;
};

struct SuppMessage {
  uint32_t type = 0;
  std::array<uint8_t, 6> destination{}, source{};
  SecureBytes data;
};

// Set to wake one wait; a wait takes the signal (auto-reset).
class AutoEvent {
 public:
  void Set();
  // True when set within ms (negative: without limit).
  bool Wait(int64_t ms);
  void Clear();

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool set_ = false;
};

constexpr size_t kQueueSlots = 16;

struct SuppManager {
  // The supplicant lock: guards the flags, the queue, the pending network, the held identity and
  // g_pszPassword. It serves only while the thread runs (running), so an entry point never
  // waits for a thread that does not exist.
  std::mutex lock;
  bool running = false;
  // Set while a started thread has not yet come up: entry points wait for it, bounded.
  bool launching = false;
  std::condition_variable runningChanged;
  std::mutex unboundGuard;
  AutoEvent event;  // g_hEvent
  AutoEvent threadDone;
  std::atomic<bool> stop{false};
  // How long SUPP_Terminate waits for the thread to end (tests shorten it).
  int64_t terminateWaitMs = 10000;

  KSSTK_HANDLE context = nullptr, link = nullptr, identity = nullptr;
  CWL_WLAN_AdapterAPI* adapter = nullptr;

  // Written by the supplicant thread only; atomic so others may look.
  std::atomic<int32_t> state{STATE_NONE};
  std::atomic<int32_t> linkStatus{kLinkUnbound};
  bool evUnbound = false, evDisassociated = false, evAssociated = false, evReassociated = false,
       evReauthenticate = false, evFlush = false;
  std::atomic<bool> linkReady{false}, roaming{false};
  bool reassociationMark = false, newNetwork = false;
  std::unique_ptr<NetworkInfo> current, pending;
  bool pendingChange = false;
  bool ssidFromDriver = false;
  std::array<uint8_t, 6> ownAddress{}, bssid{};
  // g_aBSSID when the reassociation was taken in, before the association reads the new one.
  std::array<uint8_t, 6> bssidBeforeRoam{};
  std::array<uint8_t, 36> currentSsid{};
  std::vector<uint8_t> requestIEs, responseIEs, apIEs;

  std::array<std::unique_ptr<SuppMessage>, kQueueSlots> queue;
  uint32_t queueIn = 0, queueOut = 0;
  bool queueLocked = false;
  std::vector<IPC_EVENT_REGISTRATION> registrations;

  // Back to the start-up state (InitWLS_Manager does the association part of this).
  void ResetAssociation();
};

SuppManager& Manager();

// True when the supplicant thread runs; waits (bounded) for one that was started but has not
// come up yet. The caller holds the supplicant lock in `held`.
bool AwaitRunning(std::unique_lock<std::mutex>& held);

// Entry points (the configuration thread). -1 while the supplicant thread does not run.
int SUPP_Initialize(const char* interfaceName);
// 0 when the thread ended; -1 when it did not end in time, and nothing it uses was freed.
int SUPP_Terminate();
int SUPP_SetIdentity(KSSTK_HANDLE identity);
int SUPP_SetNetworkInfo(int32_t mode, int32_t authMode, int32_t authType, int32_t keyType,
                        int32_t cipher, const char* passphrase, const uint8_t* wepTable,
                        const uint8_t* ssid, uint32_t ssidLength);
int SUPP_FlushCachedSecurityAssociations();
int SUPP_Reauthenticate();
int SUPP_Down();
int StopTolvServices();
int SetNextNetworkInfo(std::unique_ptr<NetworkInfo> info);
int UpdateNetworkInfo();

// The driver-event callback (the adapter library's event thread).
void DriverEventHandler(const uint8_t* event, uint32_t size);
int DriverEvent(const uint8_t* event, uint32_t size);
// Queues one message; the caller holds the supplicant lock.
void AddEAPOLmsg(uint32_t type, const uint8_t* destination, const uint8_t* source,
                 const uint8_t* data, uint32_t length);
void EmptyQueueLocked();

// The supplicant thread's parts.
void* SuppThreadMain(void*);
int RegisterDriverEvents();
void UnregisterDriverEvents();
// One drain of the flags and the queue.
void DrainEvents();
// Hands one queued message to the link.
void DeliverMessage(const SuppMessage& m);

// The association state machine and its driver requests.
void StMach();
int32_t Associate();
int32_t Disassociate();
void GetIEs(int32_t networkMode);

// The element parsers of GetIEs: the association information record and the BSS list.
bool ParseAssociationInfo(const uint8_t* data, size_t size, std::vector<uint8_t>* request,
                          std::vector<uint8_t>* response);
bool FindBssElements(const uint8_t* data, size_t size, const std::array<uint8_t, 6>& bssid,
                     const uint8_t* ssid, uint32_t ssidLength, std::vector<uint8_t>* elements);

// The driver values of Associate.
struct DriverAssociation {
  uint32_t infrastructure, authMode, encryption;
  bool passphraseToLink;
};
DriverAssociation MapAssociation(const NetworkInfo& n);

// The toolkit's callback.
int SuppCallbackHandler(void* userData, uint8_t* record);
uint32_t EALNIC_TransmitEapolPacket(const uint8_t* source, const uint8_t* destination,
                                    uint16_t ethertype, const uint8_t* body, uint32_t length);

}  // namespace wsupd
