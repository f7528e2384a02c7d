#include "support/fake_toolkit.h"

#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <map>

#include "hs/bytes.h"
#include "ksSuppToolkit.h"

namespace faketk {
namespace {

std::mutex g_m;
std::vector<std::string> g_calls;
std::vector<NetworkRecord> g_networks;
uint32_t g_portDown = 0;
uint32_t g_processWait = 50;
bool g_processHeld = false;
std::condition_variable g_processGate;
int g_handles[64];
int g_nextHandle = 0;

void log(std::string line) {
  std::lock_guard<std::mutex> l(g_m);
  g_calls.push_back(std::move(line));
}

std::string text(const char* t) {
  return t ? t : "(null)";
}

KSSTK_HANDLE newHandle() {
  std::lock_guard<std::mutex> l(g_m);
  return &g_handles[g_nextHandle++ % 64];
}

// The daemon names its buffers through the core's record module, as it does on the device.
std::vector<uint8_t> blockAt(const uint8_t* r, uint32_t offset, uint32_t length) {
  uint32_t size = 0;
  auto* p = static_cast<const uint8_t*>(ksRecordFindBlock(hs::loadU32le(r + offset), &size));
  if (p == nullptr) return {};
  std::vector<uint8_t> v(p, p + size);
  if (length < v.size()) v.resize(length);
  return v;
}

}  // namespace

void reset() {
  std::lock_guard<std::mutex> l(g_m);
  g_calls.clear();
  g_networks.clear();
  g_portDown = 0;
  g_processWait = 50;
  g_processHeld = false;
  g_processGate.notify_all();
}

std::vector<std::string> calls() {
  std::lock_guard<std::mutex> l(g_m);
  return g_calls;
}

std::vector<std::string> callsStartingWith(const std::string& prefix) {
  std::vector<std::string> out;
  for (auto& c : calls())
    if (c.compare(0, prefix.size(), prefix) == 0) out.push_back(c);
  return out;
}

std::vector<NetworkRecord> networks() {
  std::lock_guard<std::mutex> l(g_m);
  return g_networks;
}

void setPortDownResult(uint32_t r) {
  std::lock_guard<std::mutex> l(g_m);
  g_portDown = r;
}

void setProcessWait(uint32_t ms) {
  std::lock_guard<std::mutex> l(g_m);
  g_processWait = ms;
}

void holdProcess(bool held) {
  std::lock_guard<std::mutex> l(g_m);
  g_processHeld = held;
  g_processGate.notify_all();
}

}  // namespace faketk

using faketk::log;
using faketk::text;

extern "C" {

uint32_t KSSTK_Initialize() {
  log("KSSTK_Initialize");
  return 0;
}
uint32_t KSSTK_Uninitialize() {
  log("KSSTK_Uninitialize");
  return 0;
}
uint32_t KSSTK_Free(void* block) {
  std::free(block);
  return 0;
}
uint32_t KSSTK_DuplicateString(const char* t, char** out) {
  const char* s = t ? t : "";
  size_t n = std::strlen(s) + 1;
  *out = static_cast<char*>(std::malloc(n));
  std::memcpy(*out, s, n);
  return 0;
}
uint32_t KSSTK_SetDataBlock(KSSTK_DATA_BLOCK* block, const void* bytes, uint32_t length) {
  block->length = length;
  block->data = length ? static_cast<uint8_t*>(std::calloc(1, length)) : nullptr;
  if (block->data && bytes) std::memcpy(block->data, bytes, length);
  return 0;
}
uint32_t KSSTK_AddRef(KSSTK_HANDLE) {
  return 0;
}
uint32_t KSSTK_Release(KSSTK_HANDLE) {
  log("KSSTK_Release");
  return 0;
}
uint32_t KSSTK_DefaultCallback(uint8_t* record) {
  log("KSSTK_DefaultCallback " + std::to_string(hs::loadU32le(record + 4)));
  return 0;
}
uint32_t KSSTK_CONTEXT_Create(KSSTK_HANDLE* out) {
  *out = faketk::newHandle();
  log("KSSTK_CONTEXT_Create");
  return 0;
}
uint32_t KSSTK_CONTEXT_Complete(KSSTK_HANDLE) {
  return 0;
}
uint32_t KSSTK_IDENTITY_Create(KSSTK_HANDLE, KSSTK_HANDLE* out) {
  *out = faketk::newHandle();
  log("KSSTK_IDENTITY_Create");
  return 0;
}
uint32_t KSSTK_IDENTITY_SetUserName(KSSTK_HANDLE, const char* t) {
  log("KSSTK_IDENTITY_SetUserName " + text(t));
  return 0;
}
uint32_t KSSTK_IDENTITY_SetPassword(KSSTK_HANDLE, const char* t) {
  log(std::string("KSSTK_IDENTITY_SetPassword ") + (t ? "set" : "(null)"));
  return 0;
}
uint32_t KSSTK_IDENTITY_SetOuterIdentity(KSSTK_HANDLE, const char* t) {
  log("KSSTK_IDENTITY_SetOuterIdentity " + text(t));
  return 0;
}
uint32_t KSSTK_IDENTITY_SetMethodList(KSSTK_HANDLE, uint32_t tunnel, const uint32_t* types,
                                      uint32_t count) {
  std::string s = "KSSTK_IDENTITY_SetMethodList " + std::to_string(tunnel) + " [";
  for (uint32_t i = 0; i < count; ++i)
    s += (i ? "," : "") + std::to_string(static_cast<int32_t>(types[i]));
  log(s + "]");
  return 0;
}
uint32_t KSSTK_IDENTITY_SetMethodOption(KSSTK_HANDLE, uint32_t tunnel, uint32_t value) {
  log("KSSTK_IDENTITY_SetMethodOption " + std::to_string(tunnel) + " " + std::to_string(value));
  return 0;
}
uint32_t KSSTK_IDENTITY_SetCertificateFile(KSSTK_HANDLE, const char* name, const char* second) {
  log("KSSTK_IDENTITY_SetCertificateFile " + text(name) + " " + text(second));
  return 0;
}
uint32_t KSSTK_IDENTITY_SetCertificateThumbprint(KSSTK_HANDLE, const uint8_t* t) {
  log("KSSTK_IDENTITY_SetCertificateThumbprint " + std::to_string(t[0]));
  return 0;
}
uint32_t KSSTK_IDENTITY_Complete(KSSTK_HANDLE) {
  log("KSSTK_IDENTITY_Complete");
  return 0;
}
uint32_t KSSTK_GetCertificateCommonName(KSSTK_HANDLE, const char* path, char* out, uint32_t) {
  log("KSSTK_GetCertificateCommonName " + text(path));
  std::strcpy(out, "cn-from-cert");
  return 1;
}
uint32_t KSSTK_LINK_CreateSynchronous(KSSTK_HANDLE, KSSTK_HANDLE* out) {
  *out = faketk::newHandle();
  log("KSSTK_LINK_CreateSynchronous");
  return 0;
}
uint32_t KSSTK_LINK_SetCallback(KSSTK_HANDLE, KSSTK_CALLBACK, void*) {
  return 0;
}
uint32_t KSSTK_LINK_Start(KSSTK_HANDLE) {
  log("KSSTK_LINK_Start");
  return 0;
}
uint32_t KSSTK_LINK_PortDown(KSSTK_HANDLE) {
  log("KSSTK_LINK_PortDown");
  std::lock_guard<std::mutex> l(faketk::g_m);
  return faketk::g_portDown;
}
uint32_t KSSTK_LINK_UpdateNetworkInfo(KSSTK_HANDLE, const uint8_t* r) {
  faketk::NetworkRecord n;
  n.record.assign(r, r + 76);
  {
    std::lock_guard<std::mutex> l(faketk::g_m);
    n.passphrase = faketk::blockAt(r, 36, 1000);
    n.ssid = faketk::blockAt(r, 40, hs::loadU32le(r + 44));
    n.supplicantIE = faketk::blockAt(r, 48, hs::loadU32le(r + 52));
    n.authenticatorIE = faketk::blockAt(r, 56, hs::loadU32le(r + 60));
    n.responseIE = faketk::blockAt(r, 64, hs::loadU32le(r + 68));
    faketk::g_networks.push_back(n);
  }
  log("KSSTK_LINK_UpdateNetworkInfo");
  return 0;
}
uint32_t KSSTK_LINK_SetIdentity(KSSTK_HANDLE, KSSTK_HANDLE identity) {
  log(std::string("KSSTK_LINK_SetIdentity ") + (identity ? "set" : "(null)"));
  return 0;
}
uint32_t KSSTK_LINK_SetResumptionLifetime(KSSTK_HANDLE, uint32_t s) {
  log("KSSTK_LINK_SetResumptionLifetime " + std::to_string(s));
  return 0;
}
uint32_t KSSTK_LINK_SetPassphrase(KSSTK_HANDLE, const char* p, const uint8_t* ssid, uint32_t n) {
  log("KSSTK_LINK_SetPassphrase " + std::string(p ? "set" : "(null)") + " " +
      std::string(reinterpret_cast<const char*>(ssid), n));
  return 0;
}
uint32_t KSSTK_LINK_PortUp(KSSTK_HANDLE) {
  log("KSSTK_LINK_PortUp");
  return 0;
}
uint32_t KSSTK_LINK_Reauthenticate(KSSTK_HANDLE) {
  log("KSSTK_LINK_Reauthenticate");
  return 0;
}
uint32_t KSSTK_LINK_ReceiveEapol(KSSTK_HANDLE, const uint8_t*, uint32_t n) {
  log("KSSTK_LINK_ReceiveEapol " + std::to_string(n));
  return 0;
}
uint32_t KSSTK_LINK_AuthenticationEvent(KSSTK_HANDLE, const uint8_t* record) {
  // The whole 16-byte record is read, as the link does: under ASan a short one is caught here.
  log("KSSTK_LINK_AuthenticationEvent " + std::to_string(hs::loadU32le(record + 12)));
  return 0;
}
uint32_t KSSTK_LINK_SetPmkidCandidates(KSSTK_HANDLE, const uint8_t*, uint32_t n) {
  log("KSSTK_LINK_SetPmkidCandidates " + std::to_string(n));
  return 0;
}
uint32_t KSSTK_LINK_ReceivePreauthEapol(KSSTK_HANDLE, const uint8_t* src, const uint8_t*,
                                        uint32_t n) {
  log("KSSTK_LINK_ReceivePreauthEapol " + std::to_string(src[5]) + " " + std::to_string(n));
  return 0;
}
uint32_t KSSTK_LINK_StartTkrm(KSSTK_HANDLE, const uint8_t*) {
  log("KSSTK_LINK_StartTkrm");
  return 0;
}
uint32_t KSSTK_LINK_FlushSecurityAssociations(KSSTK_HANDLE) {
  log("KSSTK_LINK_FlushSecurityAssociations");
  return 0;
}
uint32_t KSSTK_LINK_Process(KSSTK_HANDLE, uint32_t* ms) {
  std::unique_lock<std::mutex> l(faketk::g_m);
  faketk::g_calls.push_back("KSSTK_LINK_Process");
  faketk::g_processGate.wait(l, [] { return !faketk::g_processHeld; });
  *ms = faketk::g_processWait;
  return 0;
}
}
