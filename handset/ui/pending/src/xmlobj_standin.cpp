// STAND-IN, removed at merge (see the header).
#include "ui/xmlobj_standin.h"

#include <syslog.h>

#include <atomic>

namespace {
void once(std::atomic<bool>& flag, const char* what) {
  if (!flag.exchange(true)) syslog(LOG_INFO, "pending: %s is not built yet\n", what);
}
std::atomic<bool> gUri, gJava, gImage, gCommands;
}  // namespace

extern "C" {

int DxXml_HandleUri(const char*, void*) {
  once(gUri, "DxXml_HandleUri");
  return 0;
}
int DxXml_HandleJavaUri(const char*, struct DictNode*) {
  once(gJava, "DxXml_HandleJavaUri");
  return 0;
}
int DxXml_ExpandDeviceName(char*, size_t, int) {
  return 1;
}
void DxXml_ImageUrl(const char*, uint16_t, int) {
  once(gImage, "the image downloads");
}
void DxXml_ImageData(const char*, int, int, int, uint16_t, int) {
  once(gImage, "the image downloads");
}
void DxXml_InstallCommandHandlers(void) {
  once(gCommands, "the ring-tone and background commands");
}
void DxXml_ImageDownloaded(void*) {
  once(gImage, "the image downloads");
}

}  // extern "C"
