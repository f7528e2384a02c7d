// MIDlet commands of links: show a suite's settings, destroy, pause, resume
// or display it through the Java VM bridge. Failures show a phrase.
#include <syslog.h>

#include <cstring>
#include <string>
#include <string_view>

#include "apps/snapshot.h"
#include "images_internal.h"
#include "lib5347/gui_codes.h"
#include "lib5347/jvm.h"
#include "lib5347/phrase_ids.h"
#include "ui/dict.h"
#include "ui/guiqueue.h"
#include "ui/xml_device.h"
#include "xmlservices/dxxml.h"
#include "xmlservices/uri.h"

namespace {


std::string midletParam(Dict* params) {
  if (params == nullptr) return "";
  const char* v = static_cast<const char*>(Dict_Get(params, "midlet"));
  return v != nullptr ? v : "";
}

bool serviceActive() {
  if (JwcIsJavaActive()) return true;
  syslog(LOG_ERR, "MIDlet service is not active. MIDlet service installation may be unsuccessful");
  postStatusPhrase(PH_JAVA_INSTALLATION_UNSUCCESSFUL);
  return false;
}

void failed(const char* format, const std::string& suite) {
  syslog(LOG_ERR, format, suite.c_str());
  postStatusPhrase(PH_SERVICE_IS_NOT_ACTIVE);
}

bool starts(std::string_view t, std::string_view p) {
  return t.substr(0, p.size()) == p;
}

}  // namespace

extern "C" {

int DxXml_HandleJavaUri(const char* uri, struct DictNode* params) {
  if (uri == nullptr) return 0;
  std::string_view t(uri);
  std::string suite = midletParam(params);
  if (starts(t, "JAVAINFO:")) {
    if (!serviceActive()) return 1;
    if (suite.empty()) return 1;
    if (jwcGuiDisplayMidletSettings(suite.c_str()) < 0) {
      failed("jwcGuiDisplayMidletSettings(%s) failed:", suite);
    } else {
      sendQueueWord(GUI_Queue(), GUIMSG_MIDLET_SHOWN, 0);
    }
    return 1;
  }
  if (starts(t, "JAVADESTROY:") || starts(t, "JAVAPAUSE:") || starts(t, "JAVARESUME:")) {
    if (suite.empty()) {
      postStatusPhrase(PH_ERROR_CONTACT_ADMINISTRATOR);
      return 1;
    }
    if (starts(t, "JAVADESTROY:")) {
      if (jwcGuiDestroyWithSuiteID(suite.c_str()) < 0) {
        failed("jwcGuiDestroyWithSuiteIDFailed(%s) failed:", suite);
        return 1;
      }
      sendQueueWord(GUI_Queue(), GUIMSG_REFRESH, 0);
    } else if (starts(t, "JAVAPAUSE:")) {
      if (jwcGuiPauseWithSuiteID(suite.c_str()) < 0) {
        failed("JwcGuiPauseWithSuiteID(%s) failed:", suite);
        return 1;
      }
    } else {
      if (jwcGuiResumeWithSuiteID(suite.c_str()) < 0) {
        failed("JwcGuiResumeWithSuiteID(%s) failed:", suite);
        return 1;
      }
      sendQueueWord(GUI_Queue(), GUIMSG_MIDLET_SHOWN, 0);
    }
    DxXml_RefreshJavaItems();
    return 1;
  }
  if (starts(t, "JAVA:")) {
    std::string id(t.substr(5));
    if (id.empty()) {
      postStatusPhrase(PH_ERROR_CONTACT_ADMINISTRATOR);
      return 1;
    }
    if (!serviceActive()) return 1;
    int r = JwcGuiRequestDisplayMidlet(id.c_str());
    if (r < 0) {
      syslog(LOG_ERR, "JwcGuiRequestDisplayMidlet(%s) failed:", id.c_str());
      if (r != -2) postStatusPhrase(PH_SERVICE_IS_NOT_ACTIVE);
      return 1;
    }
    hs::dxxml::clearMidletFailure();
    sendQueueWord(GUI_Queue(), GUIMSG_MIDLET_SHOWN, 0);
    DxXml_RefreshJavaItems();
    return 1;
  }
  return 0;
}

}  // extern "C"
