// Inert stand-ins; see pending_deck.h.
#include "ui/pending_deck.h"

#include <syslog.h>

#include <atomic>

namespace {

void once(std::atomic<bool>& logged, const char* name) {
  if (!logged.exchange(true)) syslog(LOG_NOTICE, "pending: %s is not built yet", name);
}

#define PENDING(name)                     \
  static std::atomic<bool> logged{false}; \
  once(logged, name)

}  // namespace

extern "C" {

void HTTP_InitRequests(void) {
  PENDING("HTTP_InitRequests");
}

HttpRequest* OpenURL(const char*, uint32_t, HttpDataCallback, int, uint32_t) {
  PENDING("OpenURL");
  return nullptr;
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
const char* HTTP_RequestUrl(const HttpRequest*) {
  PENDING("HTTP_RequestUrl");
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
void ReqSet_Add(ReqSet*, HttpRequest*) {
  PENDING("ReqSet_Add");
}
void ReqSet_Remove(ReqSet*, HttpRequest*) {
  PENDING("ReqSet_Remove");
}

int DxXml_DispatchEvent(Dict*) {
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

void GUI_RequestRedraw(int) {
  PENDING("GUI_RequestRedraw");
}
int GUI_KeyNameToIndex(const char*) {
  PENDING("GUI_KeyNameToIndex");
  return -1;
}

}  // extern "C"
