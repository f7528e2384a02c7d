#include "ui/xmlservices_pending.h"

#include <syslog.h>

#include <atomic>

#include "lib5347/gui_msg.h"

namespace {
void once(std::atomic<bool>& flag, const char* what) {
  if (!flag.exchange(true)) syslog(LOG_INFO, "pending: %s is not built yet\n", what);
}
#define PENDING(name)                     \
  static std::atomic<bool> logged{false}; \
  once(logged, name)
}  // namespace

extern "C" {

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

char* DxXml_ResponseText(void) {
  PENDING("DxXml_ResponseText");
  return static_cast<char*>(GUI_malloc(512));
}

}  // extern "C"
