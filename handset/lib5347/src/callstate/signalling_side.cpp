// What the signalling side uses around the record: the WLAN traffic
// classifiers of a call-server connection, the reboot-code file and the
// device-capabilities answer.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "hs/bytes.h"
#include "hs/path.h"
#include "lib5347/callstate.h"
#include "lib5347/gui_msg.h"
#include "lib5347/settings.h"
#include "libwlan/wlan_api.h"

#pragma weak wlanAPI_add_rx_classifier
#pragma weak wlanAPI_add_tx_classifier
#pragma weak wlanAPI_remove_rx_classifier
#pragma weak wlanAPI_remove_tx_classifier

namespace {

constexpr int kClassifierBase = 11;
constexpr uint16_t kSecurePort = 2443;
constexpr uint16_t kSignallingPort = 2000;

const char kDeviceCapTemplate[] =
    "<getDeviceCapsResponse><physical><modelNumber>HQ-5368T</modelNumber><display width=\"176\" "
    "height=\"220\" bitDepth=\"16\" isColor=\"true\"/></physical><services "
    "sdkVersion=\"8.0.1\"><browser><accept>x-ZorvaIPPhone/*,text/*,image/png,*/*</"
    "accept><acceptLanguage>%s</acceptLanguage><acceptCharset>utf-8,%s;q=0.8</acceptCharset></"
    "browser></services></getDeviceCapsResponse>";

std::string escaped(const std::string& text) {
  std::string out(text.size() * 5 + 1, '\0');
  GUI_EscapeSpecialChar(text.c_str(), out.data());
  out.resize(std::strlen(out.c_str()));
  return out;
}

}  // namespace

L5347_API const char* const strDeviceCapTemplate = kDeviceCapTemplate;

L5347_API void SIG3GUI_setVrtqCosInfo(int socket, uint32_t remoteAddress, uint16_t remotePort) {
  uint16_t lookup = remotePort == kSecurePort ? kSignallingPort : remotePort;
  int entry = SIG3GUI_FindDVXEntry(remoteAddress, lookup);
  if (entry < 0) return;
  sockaddr_storage local{};
  socklen_t len = sizeof local;
  if (getsockname(socket, reinterpret_cast<sockaddr*>(&local), &len) != 0 ||
      local.ss_family != AF_INET)
    return;
  const auto* in = reinterpret_cast<const sockaddr_in*>(&local);
  uint32_t localAddress = in->sin_addr.s_addr;
  uint16_t localPort = ntohs(in->sin_port);
  int id = entry + kClassifierBase;
  if (wlanAPI_add_rx_classifier)
    wlanAPI_add_rx_classifier(localAddress, remoteAddress, localPort, remotePort, 6, 4, id);
  if (wlanAPI_add_tx_classifier) wlanAPI_add_tx_classifier(remoteAddress, remotePort, 4, id);
  syslog(LOG_DEBUG, "Classify COS for DVX conn(%d): r_addr=0x%x (p=%d), l_addr=0x%x (p=%d)\n", id,
         remoteAddress, remotePort, localAddress, localPort);
}

// A 2443 connection was classified under its 2000 entry, so it is removed the
// same way; otherwise its classifiers would stay installed.
L5347_API void SIG3GUI_removeVrtqCosInfo(uint32_t remoteAddress, uint16_t remotePort) {
  uint16_t lookup = remotePort == kSecurePort ? kSignallingPort : remotePort;
  int entry = SIG3GUI_FindDVXEntry(remoteAddress, lookup);
  if (entry < 0) return;
  int id = entry + kClassifierBase;
  if (wlanAPI_remove_rx_classifier) wlanAPI_remove_rx_classifier(id);
  if (wlanAPI_remove_tx_classifier) wlanAPI_remove_tx_classifier(id);
}

L5347_API int SIG3_LastError(int readFlag, int value) {
  std::string path = hs::resolvePath("/etc/vrtqrebootcode");
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return -1;
  uint8_t word[4] = {};
  ssize_t got = 0;
  int stored = 0;
  if (readFlag) {
    got = pread(fd, word, sizeof word, 0);
    if (got == static_cast<ssize_t>(sizeof word)) stored = hs::ByteReader(word, 4).i32le();
  } else {
    hs::ByteWriter(word, 4).i32le(value);
    got = pwrite(fd, word, sizeof word, 0);
    stored = value;
  }
  close(fd);
  syslog(LOG_DEBUG, "VRTQrebootcode[%d:%d:%d:%d]\n", readFlag, value, static_cast<int>(got), stored);
  return readFlag ? stored : 0;
}

L5347_API int SIG3GUI_GetDeviceCaps(char* out) {
  if (!out) return -1;
  std::string language = "en", charset = "iso-8859-1";
  UISettings ui;
  if (getUISettings(&ui)) {
    language = l5347::get(ui, l5347::ui::languageCode);
    charset = l5347::get(ui, l5347::ui::userLocaleCharset);
  }
  // Settings come from the provisioning server: kept from adding markup.
  int n = std::snprintf(out, CALLSTATE_DEVICE_CAPS_MAX + 1, kDeviceCapTemplate,
                        escaped(language).c_str(), escaped(charset).c_str());
  return n < 0 ? -1 : 0;
}

L5347_API int SIG3GUI_IsGetDeviceCaps(const char* text) {
  if (!text) return 0;
  while (*text && std::isspace(static_cast<unsigned char>(*text))) ++text;
  static const char kTag[] = "<getDeviceCaps/>";
  return std::strncmp(text, kTag, sizeof kTag - 1) == 0 ? 1 : 0;
}
