// Inert answers for the toolkit until the supplicant core joins the build: every function logs
// once that it is not there yet and answers as a toolkit with nothing to do would. Links
// accept every request and do nothing; KSSTK_LINK_Process fails, so the supplicant thread only
// wakes for events. No identity, context or link exists behind the handles.
#include "core_standin.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <string>

#include "dcf/dcfSecureZero.h"

namespace {

int g_token;
KSSTK_HANDLE token() {
  return &g_token;
}

void once(const char* name) {
  static std::mutex m;
  static std::set<std::string> seen;
  std::lock_guard<std::mutex> lock(m);
  if (seen.insert(name).second)
    std::fprintf(stderr, "wsupd: supplicant core not built in: %s does nothing\n", name);
}

uint32_t create(const char* name, KSSTK_HANDLE* out) {
  once(name);
  if (out) *out = token();
  return 0;
}

}  // namespace

extern "C" {

uint32_t KSSTK_Initialize() {
  once(__func__);
  return 0;
}
uint32_t KSSTK_Uninitialize() {
  once(__func__);
  return 0;
}
uint32_t KSSTK_Free(void* block) {
  std::free(block);
  return 0;
}
uint32_t KSSTK_DuplicateString(const char* text, char** out) {
  if (!out) return 0;
  const char* t = text ? text : "";
  size_t n = std::strlen(t) + 1;
  *out = static_cast<char*>(std::malloc(n));
  if (*out) std::memcpy(*out, t, n);
  return 0;
}
uint32_t KSSTK_SetDataBlock(KSSTK_DATA_BLOCK* block, const void* bytes, uint32_t length) {
  if (!block) return 0;
  block->length = length;
  block->data = length ? static_cast<uint8_t*>(std::calloc(length, 1)) : nullptr;
  if (block->data && bytes) std::memcpy(block->data, bytes, length);
  if (!block->data) block->length = 0;
  return 0;
}
uint32_t KSSTK_AddRef(KSSTK_HANDLE) {
  return 0;
}
uint32_t KSSTK_Release(KSSTK_HANDLE) {
  return 0;
}
uint32_t KSSTK_DefaultCallback(uint8_t*) {
  once(__func__);
  return 0;
}
uint32_t KSSTK_BLOCK_Register(const void*, uint32_t) {
  once(__func__);
  return 0;
}
void KSSTK_BLOCK_Unregister(uint32_t) {}

uint32_t KSSTK_CONTEXT_Create(KSSTK_HANDLE* out) {
  return create(__func__, out);
}
uint32_t KSSTK_CONTEXT_Complete(KSSTK_HANDLE) {
  once(__func__);
  return 0;
}
uint32_t KSSTK_IDENTITY_Create(KSSTK_HANDLE, KSSTK_HANDLE* out) {
  return create(__func__, out);
}
uint32_t KSSTK_IDENTITY_SetUserName(KSSTK_HANDLE, const char*) {
  once(__func__);
  return 0;
}
uint32_t KSSTK_IDENTITY_SetPassword(KSSTK_HANDLE, const char*) {
  once(__func__);
  return 0;
}
uint32_t KSSTK_IDENTITY_SetOuterIdentity(KSSTK_HANDLE, const char*) {
  once(__func__);
  return 0;
}
uint32_t KSSTK_IDENTITY_SetMethodList(KSSTK_HANDLE, uint32_t, const uint32_t*, uint32_t) {
  once(__func__);
  return 0;
}
uint32_t KSSTK_IDENTITY_SetMethodOption(KSSTK_HANDLE, uint32_t, uint32_t) {
  once(__func__);
  return 0;
}
uint32_t KSSTK_IDENTITY_SetCertificateFile(KSSTK_HANDLE, const char*, const char*) {
  once(__func__);
  return 0;
}
uint32_t KSSTK_IDENTITY_SetCertificateThumbprint(KSSTK_HANDLE, const uint8_t*) {
  once(__func__);
  return 0;
}
uint32_t KSSTK_IDENTITY_Complete(KSSTK_HANDLE) {
  once(__func__);
  return 0;
}
uint32_t KSSTK_GetCertificateCommonName(KSSTK_HANDLE, const char*, char*) {
  once(__func__);
  return 0;
}

uint32_t KSSTK_LINK_CreateSynchronous(KSSTK_HANDLE, KSSTK_HANDLE* out) {
  return create(__func__, out);
}
#define WSUPD_INERT_LINK(name, ...) \
  uint32_t name(__VA_ARGS__) {      \
    once(#name);                    \
    return 0;                       \
  }
WSUPD_INERT_LINK(KSSTK_LINK_SetCallback, KSSTK_HANDLE, KSSTK_CALLBACK, void*)
WSUPD_INERT_LINK(KSSTK_LINK_Start, KSSTK_HANDLE)
WSUPD_INERT_LINK(KSSTK_LINK_PortDown, KSSTK_HANDLE)
WSUPD_INERT_LINK(KSSTK_LINK_UpdateNetworkInfo, KSSTK_HANDLE, const uint8_t*)
WSUPD_INERT_LINK(KSSTK_LINK_SetIdentity, KSSTK_HANDLE, KSSTK_HANDLE)
WSUPD_INERT_LINK(KSSTK_LINK_SetResumptionLifetime, KSSTK_HANDLE, uint32_t)
WSUPD_INERT_LINK(KSSTK_LINK_SetPassphrase, KSSTK_HANDLE, const char*, const uint8_t*, uint32_t)
WSUPD_INERT_LINK(KSSTK_LINK_PortUp, KSSTK_HANDLE)
WSUPD_INERT_LINK(KSSTK_LINK_Reauthenticate, KSSTK_HANDLE)
WSUPD_INERT_LINK(KSSTK_LINK_ReceiveEapol, KSSTK_HANDLE, const uint8_t*, uint32_t)
WSUPD_INERT_LINK(KSSTK_LINK_AuthenticationEvent, KSSTK_HANDLE, const uint8_t*)
WSUPD_INERT_LINK(KSSTK_LINK_SetPmkidCandidates, KSSTK_HANDLE, const uint8_t*, uint32_t)
WSUPD_INERT_LINK(KSSTK_LINK_ReceivePreauthEapol, KSSTK_HANDLE, const uint8_t*, const uint8_t*,
                 uint32_t)
WSUPD_INERT_LINK(KSSTK_LINK_StartTkrm, KSSTK_HANDLE, const uint8_t*)
WSUPD_INERT_LINK(KSSTK_LINK_FlushSecurityAssociations, KSSTK_HANDLE)
#undef WSUPD_INERT_LINK

uint32_t KSSTK_LINK_Process(KSSTK_HANDLE, uint32_t*) {
  once(__func__);
  return KSSTK_E_FAIL;
}
}
