#include "xmlservices/directory_urls.h"

#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <string>

#include "apps/snapshot.h"
#include "lib5347/callstate.h"
#include "lib5347/nu.h"
#include "ui/runtime.h"
#include "xmlservices/http.h"

extern "C" {

void dirServerBase(char* out, int size) {
  if (out == nullptr || size <= 0) return;
  const std::string url = getDirectoryUrl();
  if (url.compare(0, 7, "http://") == 0) {
    const char* after = url.c_str() + 7;
    size_t run = strspn(after, "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-._");
    // A host that does not fit is never cut: the call server's form stands.
    if (run <= 63) {
      char host[64];
      uint16_t port = 80;
      int used = HTTP_ParseHostPort(after, host, sizeof host, &port);
      if (strcmp(after + used, "/dvxweb/xmldirectory.jsp") == 0) {
        snprintf(out, static_cast<size_t>(size), "%s:%u", host, static_cast<unsigned>(port));
        return;
      }
    }
  }
  char name[129] = {};
  uint32_t address = 0;
  uint16_t port = 0;
  SIG3GUI_getPrimaryDVX(name, &address, &port);
  char text[24];
  HostIpAddrToString(address, text);
  snprintf(out, static_cast<size_t>(size), "%s:8080", text);
}

void dirPersonalLoginUrl(char* out, int size) {
  char base[96];
  dirServerBase(base, sizeof base);
  if (out != nullptr && size > 0)
    snprintf(out, static_cast<size_t>(size), "%s/dvxpd/pdCheckLogin.do?name=%s", base,
             GUI_GetDeviceName());
}

void dirCorporateInputUrl(char* out, int size) {
  char base[96];
  dirServerBase(base, sizeof base);
  if (out != nullptr && size > 0)
    snprintf(out, static_cast<size_t>(size), "%s/dvxweb/xmldirectoryinput.jsp?name=%s", base,
             GUI_GetDeviceName());
}

}  // extern "C"
