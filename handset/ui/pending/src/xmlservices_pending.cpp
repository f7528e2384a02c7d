#include "ui/xmlservices_pending.h"

#include <syslog.h>

#include <atomic>

namespace {
void once(std::atomic<bool>& flag, const char* what) {
  if (!flag.exchange(true)) syslog(LOG_INFO, "pending: %s is not built yet\n", what);
}
std::atomic<bool> gOpen, gSet, gRec, gHttp;
#define PENDING(name)                     \
  static std::atomic<bool> logged{false}; \
  once(logged, name)
}  // namespace

extern "C" {

HttpRequest* OpenURL(const char*, uint32_t, HttpDataCallback, int, uint32_t) {
  once(gOpen, "OpenURL");
  return nullptr;
}
void ReqSet_Add(ReqSet*, HttpRequest*) {
  once(gSet, "ReqSet_Add");
}
void ReqSet_Remove(ReqSet*, HttpRequest*) {
  once(gSet, "ReqSet_Remove");
}
const char* HTTP_RequestUrl(const HttpRequest*) {
  once(gRec, "the HTTP request record");
  return nullptr;
}
const uint8_t* HTTP_RequestPiece(const HttpRequest*, size_t* length) {
  once(gRec, "the HTTP request record");
  if (length) *length = 0;
  return nullptr;
}
int HTTP_RequestFinal(const HttpRequest*) {
  return 1;
}
uint32_t HTTP_RequestUserWord(const HttpRequest*) {
  return 0;
}
void HTTP_SetRequestUserWord(HttpRequest*, uint32_t) {}

void HTTP_Printf(HttpConnection*, const char*, ...) {
  once(gHttp, "HTTP_Printf");
}
void HTTP_Flush(HttpConnection*) {
  once(gHttp, "HTTP_Flush");
}
int HTTP_Send(HttpConnection*, const void*, unsigned) {
  once(gHttp, "HTTP_Send");
  return 1;
}

void HTTP_InitRequests(void) {
  PENDING("HTTP_InitRequests");
}

void HTTP_ReleaseRequest(HttpRequest*) {
  PENDING("HTTP_ReleaseRequest");
}
int HTTP_RequestState(const HttpRequest*) {
  PENDING("HTTP_RequestState");
  return 5;
}
int HTTP_RequestDone(const HttpRequest*) {
  PENDING("HTTP_RequestDone");
  return 0;
}
const char* HTTP_RequestText(HttpRequest*) {
  PENDING("HTTP_RequestText");
  return "";
}

void ReqSet_Create(ReqSet** set) {
  PENDING("ReqSet_Create");
  if (set != nullptr) *set = nullptr;
}
void ReqSet_Destroy(ReqSet** set) {
  PENDING("ReqSet_Destroy");
  if (set != nullptr) *set = nullptr;
}
void ReqSet_Clear(ReqSet**) {
  PENDING("ReqSet_Clear");
}

int DxXml_IsSharedLineBuffer(const void*) {
  return 0;
}
int DxXml_DispatchEvent(struct DictNode*) {
  PENDING("DxXml_DispatchEvent");
  return 0;
}
void DxXml_ProcessPage(void*) {
  PENDING("DxXml_ProcessPage");
}
void DxXml_HandleExecute(const char*, int) {
  PENDING("DxXml_HandleExecute");
}
void DxXml_HandleUri(const char*, void*) {
  PENDING("DxXml_HandleUri");
}

}  // extern "C"
