// Commands to the Java VM: one TCP connection per command on the loop-back
// address, fields each followed by "|".
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <syslog.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>

#include "hs/path.h"
#include "lib5347/evmgr.h"
#include "lib5347/gui.h"
#include "lib5347/gui_msg.h"
#include "lib5347/jvm.h"
#include "lib5347/settings.h"

namespace {

constexpr int kGuiEventPaused = 3, kGuiEventResumed = 2;
const char* const kCallStates[] = {"",
                                   "SK_UI_DIALTONE",
                                   "SK_UI_RINGOUT",
                                   "SK_UI_RINGIN",
                                   "SK_UI_BUSY",
                                   "SK_UI_CONNECTED",
                                   "SK_UI_VOICE_TX_READY",
                                   "SK_UI_HOLD",
                                   "SK_UI_END"};

// A field may not carry the delimiter: it would add fields to the command.
bool fieldOk(std::string_view f) { return f.find(JWC_CMD_DELIMITER) == std::string_view::npos; }

// fields each followed by the delimiter; a last field without one when given.
int sendCommand(std::initializer_list<std::string_view> fields, std::string_view last = {},
                bool hasLast = false) {
  std::string text;
  for (std::string_view f : fields) {
    if (!fieldOk(f)) {
      syslog(LOG_ERR, "JwcGuiSendCmdToJVM(): a field holds the delimiter, command refused");
      return -1;
    }
    text.append(f).push_back(JWC_CMD_DELIMITER);
  }
  if (hasLast) {
    if (!fieldOk(last)) return -1;
    text.append(last);
  }
  if (text.size() >= JWC_CMD_SIZE) {
    syslog(LOG_ERR, "JwcGuiSendCmdToJVM(): command longer than %d bytes refused", JWC_CMD_SIZE - 1);
    return -1;
  }
  char buffer[JWC_CMD_SIZE] = {};
  std::memcpy(buffer, text.data(), text.size());
  return JwcGuiSendCmdToJVM(buffer, JWC_CMD_SIZE);
}

std::string number(int v) { return std::to_string(v); }

int sendSuite(const char* command, const char* suiteId) {
  if (!suiteId) return -1;
  return sendCommand({command, suiteId});
}

}  // namespace

L5347_API int JwcGuiGetDisplayWidth(void) { return JWC_DISPLAY_WIDTH; }
L5347_API int JwcGuiGetDisplayHeigth(void) { return JWC_DISPLAY_HEIGHT; }
L5347_API int JwcGuiNonJVMDisplayHeigthInUse(void) { return JWC_NON_JVM_ROWS; }
L5347_API int JwcGuiGetMidletDisplayOffset(void) { return JWC_NON_JVM_ROWS * JWC_DISPLAY_WIDTH; }
L5347_API int JwcGuiGetMidletDisplaySize(void) { return JWC_DISPLAY_HEIGHT * JWC_DISPLAY_WIDTH; }
L5347_API int JwcGetSharedMemorySize(void) { return JWC_FRAME_SIZE; }
L5347_API int JwcGuiGetCmdListnerPort(void) { return JWC_CMD_PORT; }
L5347_API char JwcGuiGetCmdDelimiter(void) { return JWC_CMD_DELIMITER; }

L5347_API int JwcGuiSendCmdToJVM(const char* buffer, int length) {
  if (!buffer || length <= 0) return -1;
  syslog(LOG_DEBUG, "JwcGuiSendCmdToJVM(%s):%d", buffer, length);
  usleep(50 * 1000);
  int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) {
    syslog(LOG_ERR, "LOGerr LIBJWC.C - JwcGuiSendCmdToJVM():socket():%m");
    return -1;
  }
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(JWC_CMD_PORT);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int rc = -1;
  if (connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    syslog(LOG_ERR, "JwcGuiSendCmdToJVM():connect():%m");
  } else {
    ssize_t sent = send(s, buffer, static_cast<size_t>(length), MSG_NOSIGNAL);
    if (sent != length) {
      syslog(LOG_ERR, "JwcGuiSendCmdToJVM():send():%m");
    } else {
      syslog(LOG_INFO, "LOGINFO - LIBJWC.C - JwcGuiSendCmdToJVM(%s):sent %d bytes", buffer, length);
      rc = 0;
    }
  }
  close(s);
  return rc;
}

L5347_API int JwcUpdateCallStateInfo(int callReference, int /*ignored*/, int state, int errorId) {
  if (state < 1 || state > 8) {
    syslog(LOG_ERR, "JwcUpdateCallStateInfo():Invalid call state=%d", state);
    return 0;
  }
  syslog(LOG_DEBUG, "JwcUpdateCallStateInfo(): %s", kCallStates[state]);
  return sendCommand({"callState", number(callReference), number(state), number(errorId)});
}

L5347_API void SK_Notify_Call_State(int module, int applicationId, int second, int state, int errorId) {
  switch (static_cast<uint16_t>(module)) {
    case 1:
      syslog(LOG_INFO, "%s: Send call-state %d to Java with applId=%d, errId=%d\n", "SK_Notify_Call_State",
             state, applicationId, errorId);
      JwcUpdateCallStateInfo(applicationId, second, state, errorId);
      break;
    case 2:
      syslog(LOG_INFO, "%s: Send call-state %d to XML with applId=%d, errId=%d\n", "SK_Notify_Call_State",
             state, applicationId, errorId);
      break;
    default:
      syslog(LOG_INFO, "%s: UNKNOWN module %d for sending call-state %d with applId=%d, errId=%d\n",
             "SK_Notify_Call_State", module, state, applicationId, errorId);
  }
}

L5347_API int JwcGuiSendEventToGui(int event) {
  int32_t word = event;
  return sendEventToEvMgr(EVMGR_CLASS_JAVA_DISPLAY, 1, &word, 0);
}

L5347_API int JwcNotifyConfigChange(void) { return sendCommand({"config"}); }
L5347_API int JwcGuiPauseMidlet(void) {
  JwcGuiSendEventToGui(kGuiEventPaused);
  return sendCommand({"pause"});
}
L5347_API int JwcGuiResumeMidlet(void) {
  JwcGuiSendEventToGui(kGuiEventResumed);
  return sendCommand({"resume"});
}
L5347_API int JwcGuiMinimizeMidlet(void) { return sendCommand({"minimize"}); }
L5347_API int JwcGuiDestroyMidlet(void) {
  JwcGuiSendEventToGui(kGuiEventPaused);
  return sendCommand({"destroy"});
}
L5347_API int jwcGuiDisplayMidletSettings(const char* id) { return sendSuite("settings", id); }
L5347_API int jwcGuiDestroyWithSuiteID(const char* id) { return sendSuite("destroyWID", id); }
L5347_API int jwcGuiResumeWithSuiteID(const char* id) { return sendSuite("resumeWID", id); }
L5347_API int jwcGuiResumeWithSuiteIDintParam(int id) {
  int rc = sendSuite("resumeWID", number(id).c_str());
  if (rc == 0) JwcGuiSendEventToGui(kGuiEventResumed);
  return rc;
}
L5347_API int jwcGuiPauseWithSuiteID(const char* id) { return sendSuite("pauseWID", id); }
L5347_API int jwcGuiPauseWithSuiteIDintParam(int id) { return sendSuite("pauseWID", number(id).c_str()); }
L5347_API int JwcGuiRequestInstallAndDisplayMidlet(const char* url, int index) {
  if (!url) return -1;
  return sendCommand({"installAndLaunch", url}, number(index), true);
}
L5347_API int JwcGuiRequestUnInstallMidlet(const char* id) { return sendSuite("uninstall", id); }

L5347_API int JwcIsJavaActive(void) {
  if (access(hs::resolvePath(JWC_ACTIVE_MARK).c_str(), R_OK) == 0) return 1;
  syslog(LOG_INFO,
         "MIDlet Service is not active. Installation of java package might have been unsuccessful");
  return 0;
}

L5347_API int JwcGuiRequestDisplayMidlet(const char* suiteId) {
  if (!suiteId) return -1;
  syslog(LOG_DEBUG, "JwcGuiRequestDisplayMidlet(%s)", suiteId);
  int state = NtvMdltMgr_GetMdltStateBySuiteID(std::atoi(suiteId));
  if (state == 2 || state == 3) return jwcGuiResumeWithSuiteID(suiteId);
  syslog(LOG_DEBUG, "RequestDisplayMIDlet state = <%d>", state);
  // 41868 bytes: off the stack.
  auto services = std::make_unique<ServicesSettings>();
  if (!getServicesSettings(services.get())) {
    syslog(LOG_ERR, "Error reading Services settings");
    return -1;
  }
  using namespace l5347;
  int count = std::clamp(get(*services, services::count), 0, SERVICES_MAX);
  if (anyMIDletOpen()) {
    std::string openName;
    for (int i = 0; i < count; ++i)
      if (get(*services, services::category(i)) == services::kMidletCategory &&
          std::atoi(get(*services, services::suiteId(i)).c_str()) == openedMidletSuiteID)
        openName = get(*services, services::displayName(i));
    char title[GUI_PHRASE_MAX], open[GUI_PHRASE_MAX], close[GUI_PHRASE_MAX];
    GUI_lookupPhrase("Launch Error", title);
    GUI_lookupPhrase("%s is currently open", open);
    GUI_lookupPhrase("Please close before launching another", close);
    // The phrase is filled as text: a translation is never used as a format.
    std::string text = open;
    size_t at = text.find("%s");
    if (at != std::string::npos) text.replace(at, 2, openName);
    text += "\n\n";
    text += close;
    GUI_DisplayMessage(title, text.c_str());
    syslog(LOG_INFO, "Cannot launch <%s> midlet when another midlet <%s> is already open", suiteId,
           openName.c_str());
    return -2;
  }
  for (int i = 0; i < count; ++i) {
    if (get(*services, services::category(i)) != services::kMidletCategory ||
        get(*services, services::suiteId(i)) != suiteId)
      continue;
    if (!get(*services, services::version(i)).empty()) return sendSuite("launch", suiteId);
    JwcGuiRequestInstallAndDisplayMidlet(get(*services, services::serviceUrl(i)).c_str(), i);
  }
  return 0;
}
