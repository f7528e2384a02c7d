// Security glue of the settings screens.
#include "apps/secglue.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <syslog.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "hs/deadline.h"
#include "hs/path.h"
#include "lib5347/init.h"
#include "lib5347/nu.h"
#include "lib5347/settings.h"
#include "secd/sec_req.h"
#include "secd/sec_req_ctl.h"
#include "secd/sec_req_enrp.h"
#include "secd/sec_req_info.h"
#include "ui/runtime.h"

// spawn() hands this on, so started programs inherit the handset process's environment.
extern char** environ;

namespace hs::apps {
namespace {

// Leaves 5 s beyond the default deadline for work that no request limit covers.
constexpr int kWatchdogLimitS = 20;
// Each window reads this once, when it opens; a later change does not move an open window.
std::atomic<int> gDeadlineMs{15000};

// Indexed by item type, 0 to 8. Sec_CtlTypeText checks that range by number, so a longer table
// needs its check changed too. The leading space is part of the text.
constexpr const char* kTypeTexts[] = {
    " SAST", " Dialvex", " QDVX Server / TFTP Server", " TFTP Server", " ENRP Server",
    " FLBK", " Unknown", " Application Server",        " Unknown"};
constexpr char kFlbkRouter[] = "FLBK Router";
// Secure and not secure: both are in the trust list.
constexpr int kSrvrSecure = 9, kSrvrNonSecure = 10;
// The server type of a lookup, not an index into kTypeTexts, where 1 reads " Dialvex".
constexpr int kTftpServer = 1;

// Every stat failure counts as absent, and a link whose target is gone does too.
bool exists(const char* devicePath) {
  struct stat st;
  return stat(hs::resolvePath(devicePath).c_str(), &st) == 0;
}

// Cuts to size - 1 bytes and always ends with a null: 300 bytes into a 256-byte field keep 255.
// size must be at least 1, or size - 1 wraps.
void copyText(char* out, size_t size, const std::string& text) {
  const size_t n = std::min(text.size(), size - 1);
  std::memcpy(out, text.data(), n);
  out[n] = 0;
}

// Reaps a started program on a thread of its own: the GUI task never waits.
void reapLater(pid_t pid) {
  // The pid is captured by value because the thread outlives this call. Without the wait the ended
  // program would stay a zombie; its exit status is dropped.
  std::thread([pid] {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
}

// Starts a program by argument vector, its output to outFd when not -1.
bool spawn(const std::string& program, const std::vector<std::string>& args, int outFd) {
  // argv only borrows the strings, so args must stay unchanged until posix_spawn returns. args
  // must hold at least the program name, which the error log reads.
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Only standard output is redirected. The duplicate on descriptor 1 survives the exec even when
  // outFd itself is close-on-exec.
  if (outFd >= 0) posix_spawn_file_actions_adddup2(&actions, outFd, 1);
  pid_t pid = -1;
  // posix_spawn returns its error number, hence strerror(rc) below and not %m.
  const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    syslog(LOG_ERR, "%s not started: %s\n", args[0].c_str(), std::strerror(rc));
    return false;
  }
  reapLater(pid);
  return true;
}

}  // namespace

SecRequestWindow::SecRequestWindow() : endMs_(hs::monotonicMs() + gDeadlineMs.load()) {
  GUI_SetWatchdogLimit(kWatchdogLimitS);
}

SecRequestWindow::~SecRequestWindow() {
  GUI_KickWatchdog();
}

// A passed deadline gives 0, never a negative time that would reach a request as its limit.
int SecRequestWindow::leftMs() const {
  const int64_t left = endMs_ - hs::monotonicMs();
  return left > 0 ? static_cast<int>(left) : 0;
}

void setSecDeadlineForTest(int ms) {
  gDeadlineMs = ms;
}

}  // namespace hs::apps

using hs::apps::SecRequestWindow;

namespace {

// One request inside the window: refused once the deadline passed.
template <class F>
int bounded(const SecRequestWindow& window, F request) {
  // Past the deadline the result is 1, which callers take as a failure. Otherwise the limit object
  // lives until the request returns: 4 s into a 15 s window, the next request gets 11000 ms.
  const int left = window.leftMs();
  if (left <= 0) return 1;
  SecReqTimeLimit limit(left);
  return request();
}

}  // namespace

extern "C" {

const char* Sec_CtlTypeText(int type) {
  // Types the table does not know read as unknown, never past the table.
  return type >= 0 && type <= 8 ? hs::apps::kTypeTexts[type] : " Unknown";
}

int Sec_HasMicCert(void) {
  return hs::apps::exists(SEC_MIC_MARKER) ? 1 : 0;
}

int Sec_HasLsc(void) {
  return hs::apps::exists(SEC_LSC_CERT) && hs::apps::exists(SEC_LSC_KEY) ? 1 : 0;
}

int Sec_GetSummary(SecuritySummary* summary) {
  if (!summary) return SEC_ERR_NO_RECORD;
  std::memset(summary, 0, sizeof *summary);
  SecuritySettings sec{};
  // The settings calls report success as 1, while the secReq calls below report it as 0.
  if (getSecuritySettings(&sec) != 1) {
    syslog(LOG_ERR, "Error while getting security configuration");
    return SEC_ERR_FAILED;
  }
  namespace sf = l5347::security;
  const int32_t mode = l5347::get(sec, sf::deviceMode);
  const std::string node = l5347::get(sec, sf::enrpNodeName);
  // Filled in place: the record is large for a thread's stack.
  SecuritySummary& s = *summary;
  s.securityMode = mode;
  if (!node.empty())
    std::snprintf(s.enrpServer, sizeof s.enrpServer, "%s:%d", node.c_str(),
                  l5347::get(sec, sf::enrpPort));
  s.micPresent = Sec_HasMicCert();
  s.lscPresent = Sec_HasLsc();

  // Opened after the security settings are read, so that time does not count against the deadline.
  SecRequestWindow window;
  if (secReq_initClient() != 0) {
    syslog(LOG_ERR, "Security API initialization failed\n");
    // Wipes the mode, server and certificate flags already filled in, so a failed call leaves an
    // all-zero record.
    std::memset(summary, 0, sizeof *summary);
    return SEC_ERR_FAILED;
  }
  CtlInfo info;
  if (bounded(window, [&] { return secReq_getCTLInfo(&info); }) != 0) {
    syslog(LOG_ERR, "secReq_getCTLInfo failed\n");
    secReq_closeClient();
    std::memset(summary, 0, sizeof *summary);
    return SEC_ERR_FAILED;
  }
  s.ctlPresent = info.hasCtl == 1 ? 1 : 0;
  if (s.ctlPresent) {
    // Keeps the reported length within the 20-byte field: -1 becomes 0 and 32 becomes 20.
    const int length = std::clamp<int32_t>(info.hashLen, 0, sizeof s.ctlHash);
    std::memcpy(s.ctlHash, info.hash.data(), static_cast<size_t>(length));
    s.ctlHashLength = length;
    // Indexes run from 0 to kSecCtlMaxIndex, hence one more as the count.
    const int entries = std::min<int32_t>(info.entries, kSecCtlMaxIndex + 1);
    for (int i = 0; i < entries && s.lineCount < SEC_SUMMARY_LINES; ++i) {
      CtlItem item;
      // A failed item ends the list, not the summary: the lines read so far stay and the call
      // still returns 0.
      if (bounded(window, [&] { return secReq_getCTLItem(i, &item); }) != 0) break;
      // A skipped item takes no line: types 0, 3 and 7 give two lines.
      if (item.present != 1 || item.type == 0) continue;
      SecurityLine& line = s.lines[s.lineCount++];
      hs::apps::copyText(line.text, sizeof line.text, item.name);
      hs::apps::copyText(line.type, sizeof line.type, Sec_CtlTypeText(item.type));
    }
  }
  VRTQSettings calls{};
  if (l5347::get(sec, sf::flbkSecure) != 0 && s.lineCount < SEC_SUMMARY_LINES &&
      getVRTQSettings(&calls) == 1) {
    const uint32_t a = l5347::get(calls, l5347::vrtq::flbkAddress);
    // The first octet is the lowest byte: 0xFE00000A reads 10.0.0.254.
    const uint8_t bytes[4] = {static_cast<uint8_t>(a), static_cast<uint8_t>(a >> 8),
                              static_cast<uint8_t>(a >> 16), static_cast<uint8_t>(a >> 24)};
    SecurityLine& line = s.lines[s.lineCount++];
    char dotted[22] = "";
    IpAddrToString(bytes, dotted);
    hs::apps::copyText(line.text, sizeof line.text, dotted);
    hs::apps::copyText(line.type, sizeof line.type, hs::apps::kFlbkRouter);
  }
  secReq_closeClient();
  return 0;
}

int Sec_StartMicUpdate(void) {
  const std::vector<std::string> args = {
      SEC_GETCERT, "-f", hs::resolvePath("/etc/getcert.conf"),
      "-d",        "-l", hs::resolvePath("/var/log/getcert.log")};
  // 0 says only that the program started; how the update ends is not seen here.
  return hs::apps::spawn(hs::resolvePath(SEC_GETCERT), args, -1) ? 0 : SEC_ERR_NOT_STARTED;
}

int Sec_StartLscUpdate(const char* authentication) {
  std::string auth = authentication ? authentication : "";
  // The string reaches the program as its one argument: never as an option.
  if (!auth.empty() && auth[0] == '-') {
    syslog(LOG_ERR, "enrpclnt: authentication string refused\n");
    return SEC_ERR_REFUSED;
  }
  if (auth.size() > SEC_AUTH_STRING_MAX) auth.resize(SEC_AUTH_STRING_MAX);
  const std::string log = hs::resolvePath(SEC_ENRPCLNT_LOG);
  // A link at the log's path makes the open fail. The program then still starts, with fd -1, and
  // keeps the standard output of this process.
  const int fd =
      open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600);
  if (fd < 0) syslog(LOG_ERR, "%s: %m\n", SEC_ENRPCLNT_LOG);
  syslog(LOG_INFO, "Forked a process to start enrpclnt process\n");
  const bool started = hs::apps::spawn(hs::resolvePath(SEC_ENRPCLNT), {SEC_ENRPCLNT, auth}, fd);
  if (fd >= 0) close(fd);
  // The argument copy held the authentication string.
  std::fill(auth.begin(), auth.end(), '\0');
  return started ? 0 : SEC_ERR_NOT_STARTED;
}

int Sec_CancelLsc(void) {
  syslog(LOG_INFO, "User Canceled LSC update\n");
  SecRequestWindow window;
  bounded(window, [] { return secReq_cancelEnrp(); });
  return 0;
}

int Sec_EraseCtl(void) {
  int rc = 0;
  {
    // The inner block closes the window before the result is judged and the reset is sent.
    SecRequestWindow window;
    rc = bounded(window, [] { return secReq_CTLdelete(); });
  }
  // A trust list still in place is not worth a reset: the screen says so.
  if (rc != 0) {
    syslog(LOG_ERR, "CTL File erase failed: %d\n", rc);
    return rc;
  }
  syslog(LOG_CRIT, "CTL File erased\n");
  SendResetEventToInit();
  syslog(LOG_CRIT, "Resetting the device\n");
  return 0;
}

int isServerInCTL(const char* serverName) {
  if (!serverName) return 0;
  SecRequestWindow window;
  // Stays 1 when the client cannot start; that matches neither trust-list result, so the answer is
  // 0.
  int result = 1;
  if (secReq_initClient() == 0)
    result = bounded(window, [&] { return secReq_LookupSrvr(serverName, hs::apps::kTftpServer); });
  const int answer = result == hs::apps::kSrvrSecure || result == hs::apps::kSrvrNonSecure ? 1 : 0;
  syslog(LOG_INFO, "isServerInCTL(%s)=> API_RETURN=%d, return=%d", serverName, result, answer);
  return answer;
}

}  // extern "C"
