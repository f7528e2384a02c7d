// Reset, import and export requests to cfgmgr, answered with a type-7 reply.
#include <syslog.h>

#include <cstring>

#include "hs/bytes.h"
#include "lib5347/cfgstore.h"
#include "lib5347/evmgr.h"
#include "lib5347/status.h"

using namespace l5347;

namespace {

int reset(int kind) {
  syslog(LOG_DEBUG, "libcfg send message type: reset  reset_type: %d\n", kind);
  uint8_t payload[4];
  hs::storeU32le(payload, static_cast<uint32_t>(kind));
  return cfgstore::send_message(CFGMSG_RESET, payload, sizeof payload, true) == 0 ? 1 : 0;
}

// Two 128-byte texts, each at most 127 characters.
int transfer(int type, const char* field0, const char* field1) {
  uint8_t payload[256] = {};
  hs::ByteWriter w(payload, sizeof payload);
  w.fixedStringAt(0, field0 ? field0 : "", 128);
  w.fixedStringAt(128, field1 ? field1 : "", 128);
  return cfgstore::send_message(type, payload, sizeof payload, true) == 0 ? 1 : 0;
}

}  // namespace

int setFactoryDefaults(void) {
  UnInstallAllMidletSuites();
  return reset(0);
}
int setNetworkConfigDefaults(void) {
  return reset(1);
}
int setUserConfigDefaults(void) {
  return reset(2);
}

// The first text travels in the second field and the second in the first.
int exportPhoneConfig(const char* first, const char* second) {
  syslog(LOG_DEBUG, "libcfg send message type: export\n");
  return transfer(CFGMSG_EXPORT, second, first);
}

int importPhoneConfig(const char* first, const char* second) {
  syslog(LOG_DEBUG, "libcfg send message type: import\n");
  return transfer(CFGMSG_IMPORT, second, first);
}

int exportXMLPhoneConfig(const char* path) {
  syslog(LOG_DEBUG, "libcfg send message type: xml export\n");
  return transfer(CFGMSG_XML_EXPORT, "", path);
}

int importXMLPhoneConfig(const char* path) {
  syslog(LOG_DEBUG, "libcfg send message type: xml import\n");
  return transfer(CFGMSG_XML_IMPORT, "", path);
}

int sendResetNetwork(void) {
  syslog(LOG_ERR, "requesting network reset.");
  const int32_t words[1] = {12};
  return sendEventToEvMgr(EVMGR_CLASS_CONFIG, 1, words, 0);
}
