// Start sequence, scanner set-up with its ISCP tables, and scan results.
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "apps/barcode.h"
#include "bc_internal.h"
#include "hs/deadline.h"
#include "hs/path.h"
#include "lib5347/cfgstore_fields.h"
#include "lib5347/gui.h"
#include "lib5347/phrase_ids.h"
#include "lib5347/settings.h"
#include "ui/appmgr.h"
#include "ui/deck_cards.h"
#include "ui/listview.h"
#include "ui/request.h"

namespace hs::barcode {
namespace {

constexpr const char* kInitMarker = "/voice/scannerinit";

// Counted ISCP commands: the first byte is the length.
const uint8_t kInitialCommand[] = {5, 0x41, 0x60, 0xC1, 0x00, 0x00};
const uint8_t kFirstSetup[] = {3, 0x42, 0x40, 0x03};
const uint8_t kBeforeBaudSync[] = {3, 0x42, 0x40, 0x02};
const uint8_t kTfsQuery[] = {3, 0x40, 0x73, 0x80};

const uint8_t kBasicSet[8][5] = {
    {4, 0x41, 0x42, 0x40, 0x01}, {4, 0x41, 0x43, 0x40, 0x01}, {4, 0x41, 0x54, 0x40, 0x01},
    {4, 0x41, 0x4B, 0x43, 0x01}, {4, 0x41, 0x43, 0x42, 0x01}, {4, 0x41, 0x4B, 0x40, 0x01},
    {4, 0x41, 0x4B, 0x41, 0x01}, {4, 0x41, 0x4C, 0x40, 0x01},
};
const uint8_t kExtendedSet[16][5] = {
    {4, 0x41, 0x53, 0x40, 0x01}, {4, 0x41, 0x40, 0x40, 0x01}, {4, 0x41, 0x4A, 0x40, 0x01},
    {4, 0x41, 0x41, 0x40, 0x01}, {4, 0x41, 0x4B, 0x45, 0x01}, {4, 0x41, 0x44, 0x40, 0x01},
    {4, 0x41, 0x45, 0x40, 0x01}, {4, 0x41, 0x47, 0x40, 0x01}, {4, 0x41, 0x4F, 0x40, 0x01},
    {4, 0x41, 0x4F, 0x41, 0x01}, {4, 0x41, 0x4F, 0x42, 0x01}, {4, 0x41, 0x48, 0x40, 0x01},
    {4, 0x41, 0x49, 0x40, 0x01}, {4, 0x41, 0x55, 0x40, 0x01}, {4, 0x41, 0x52, 0x40, 0x01},
    {4, 0x41, 0x4C, 0x42, 0x01},
};

constexpr size_t kMaxCommandBytes = 20;

std::atomic<void (*)(const char*)> gHrefPoster{postSettingsHref};
std::atomic<void (*)(int, int, const char*)> gStatusPoster{postStatusText};

std::mutex gTfsMutex;
int gTfs = 0;
std::vector<uint8_t> gIscpReply;

std::atomic<bool> gSetupRunning{false};

struct SetupArgs {
  int mode;
  int load;
};

bool markerExists() {
  struct stat st {};
  return lstat(hs::resolvePath(kInitMarker).c_str(), &st) == 0;
}

// The marker only says "loaded once": made without a shell, never through a link.
void makeMarker() {
  int fd =
      open(hs::resolvePath(kInitMarker).c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd >= 0) {
    close(fd);
  } else {
    log(LOG_ERR, "cannot create %s\n", kInitMarker);
  }
}

std::string phrase(int id) {
  char out[GUI_PHRASE_MAX];
  out[0] = '\0';
  GUI_lookupPhraseByIndex(id, out);
  return out;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void sendCommandString(const std::string& text) {
  ScannerCommands parsed = parseScannerCommands(text);
  for (const auto& note : parsed.notes) log(LOG_ERR, "%s\n", note.c_str());
  for (const auto& command : parsed.commands) {
    uint8_t counted[1 + kMaxCommandBytes];
    counted[0] = static_cast<uint8_t>(command.size());
    memcpy(counted + 1, command.data(), command.size());
    bcSendISCP(counted);
  }
}

void runSetup(int mode, int load) {
  log(LOG_NOTICE, "ScannerSetup: %d %d\n", mode, load);
  if (mode == 1) {
    bcSetScannerMode(load);
    return;
  }
  VRTQSettings vrtq{};
  int group = 0;
  std::string commands;
  if (getVRTQSettings(&vrtq) != 0) {  // 1 when read
    group = l5347::get(vrtq, l5347::vrtq::symbologyGroup);
    commands = l5347::get(vrtq, l5347::vrtq::scannerCommands);
  }
  std::string groupName = phrase(group == 0 ? PH_BASIC : PH_EXTENDED);
  std::string status = phrase(PH_SYMBOLOGY_GROUP) + ":" + groupName;
  GUI_AddStatusMessage(0, status.c_str());
  bool marker = markerExists();
  log(LOG_ERR, "Symbology Group:%s %d %d\n", groupName.c_str(), load, marker ? 1 : 0);

  if (!marker || load != 0) {
    if (load == 2) {
      bcSendISCP(kBeforeBaudSync);
      usleep(100);
      int rate = bcSyncBaudRate(115200);
      if (rate != 115200) {
        log(LOG_ERR, "1-AutoSync error:%d", rate);
        usleep(100);
        rate = bcSyncBaudRate(115200);
        if (rate != 115200) log(LOG_ERR, "2-AutoSync error:%d", rate);
      }
    }
    bcSendISCP(kFirstSetup);
    for (const auto& command : kBasicSet) bcSendISCP(command);
    if (group == 1) {
      for (const auto& command : kExtendedSet) bcSendISCP(command);
    }
    sendCommandString(commands);
    makeMarker();
  }
  bcSetScannerMode(3);
  if (load == 2) gStatusPoster.load()(0x60001, 5, phrase(PH_DONE).c_str());
}

void* setupThread(void* argument) {
  auto* args = static_cast<SetupArgs*>(argument);
  ScannerSetup(args);
  delete args;
  return nullptr;
}

}  // namespace

ScannerCommands parseScannerCommands(std::string_view text) {
  ScannerCommands out;
  std::vector<uint8_t> current;
  size_t dropped = 0;
  auto finish = [&] {
    if (dropped > 0) dropped = 0;
    if (current.empty()) return;  // separators in a row make no command
    if (current.size() < 3) {
      out.notes.push_back("cmd too short: " + std::to_string(current.size()));
    } else {
      out.commands.push_back(current);
    }
    current.clear();
  };
  size_t i = 0;
  while (i < text.size()) {
    int hi = hexValue(text[i]);
    int lo = i + 1 < text.size() ? hexValue(text[i + 1]) : -1;
    if (hi >= 0 && lo >= 0) {
      if (current.size() < kMaxCommandBytes) {
        current.push_back(static_cast<uint8_t>(hi << 4 | lo));
      } else {
        ++dropped;
        out.notes.push_back("cmd too long: " + std::to_string(kMaxCommandBytes));
      }
      i += 2;
    } else {
      finish();
      i += 1;
    }
  }
  finish();
  return out;
}

void setPosters(void (*href)(const char*), void (*status)(int, int, const char*)) {
  gHrefPoster = href != nullptr ? href : postSettingsHref;
  gStatusPoster = status != nullptr ? status : postStatusText;
}

bool waitSetupIdle(int ms) {
  hs::Deadline deadline(ms);
  while (gSetupRunning.load()) {
    if (deadline.passed()) return false;
    usleep(1000);
  }
  return true;
}

}  // namespace hs::barcode

using namespace hs::barcode;

extern "C" int bcQueryTfs(void) {
  uint8_t reply[16];
  int n = 0;
  int rc = bcCommand(BC_CMD_ISCP, kTfsQuery + 1, kTfsQuery[0], reply, sizeof reply, &n);
  if (rc < 0) return rc;
  if (n < 5) return BC_ERR_IO;
  return reply[3] * 256 + reply[4];
}

extern "C" int bcWriteTfs(int tfs) {
  uint8_t data[5] = {0x41, 0x73, 0x80, static_cast<uint8_t>(tfs >> 8), static_cast<uint8_t>(tfs)};
  return bcCommand(BC_CMD_ISCP, data, 5, nullptr, 0, nullptr);
}

extern "C" int bcSendISCP(const uint8_t* counted) {
  if (counted == nullptr) return BC_ERR_BAD_ARG;
  int length = counted[0];
  std::string dump = "ISCP:";
  char hex[4];
  for (int i = 0; i < length; ++i) {
    snprintf(hex, sizeof hex, "%02x ", counted[1 + i]);
    dump += hex;
  }
  log(LOG_DEBUG, "%s", dump.c_str());

  std::lock_guard<std::mutex> guard(gTfsMutex);
  uint8_t* reply = gIscpReply.empty() ? nullptr : gIscpReply.data();
  int replyLength = 0;
  int rc = BC_ERR_BUSY;
  for (int attempt = 0; attempt < 3; ++attempt) {
    if (attempt > 0) usleep(1000);
    rc = bcCommand(BC_CMD_ISCP, counted + 1, length, reply, static_cast<int>(gIscpReply.size()),
                   reply != nullptr ? &replyLength : nullptr);
    if (rc != BC_ERR_BUSY) break;
  }
  if (rc < 0) {
    std::string line = "ISCP error:" + std::to_string(rc) + " ";
    for (int i = 0; i < replyLength; ++i) {
      snprintf(hex, sizeof hex, "%02x ", reply[i]);
      line += hex;
    }
    log(LOG_ERR, "%s", line.c_str());
  }
  return rc;
}

extern "C" int bcGetTFS(void) {
  int rc = bcEnsureServer(nullptr);
  log(LOG_ERR, "start bcServer: %d\n", rc);
  if (rc != 0) return 0;
  int events = bcRegisterEvents(bcCallback);
  log(LOG_ERR, "register bcCallback: %d\n", events);
  int focus = bcRegisterCallback();
  log(LOG_ERR, "bcCallback focus: %d\n", events | focus);
  if (events != 0 || focus != 0) {
    bcResetRegistration();
    return 0;
  }
  int tfs = bcQueryTfs();
  if (tfs <= 0) {
    log(LOG_ERR, "bcGetTFS() failed, ret = %d\n", tfs);
  } else {
    log(LOG_DEBUG, "TFS = %d\n", tfs);
    std::lock_guard<std::mutex> guard(gTfsMutex);
    gTfs = tfs;
    gIscpReply.assign(static_cast<size_t>(tfs), 0);
  }
  bcSendISCP(kInitialCommand);
  bcStartSetup(0, 0);
  return 1;
}

extern "C" int bcSetupRunning(void) {
  return gSetupRunning.load() ? 1 : 0;
}

extern "C" void bcStartSetup(int mode, int load) {
  bool idle = false;
  if (!gSetupRunning.compare_exchange_strong(idle, true)) {
    log(LOG_ERR, "Scanner Setup in progress");
    return;
  }
  auto* args = new SetupArgs{mode, load};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  pthread_t thread;
  if (pthread_create(&thread, &attr, setupThread, args) != 0) {
    delete args;
    gSetupRunning = false;
    log(LOG_ERR, "cannot start the scanner set-up\n");
  }
  pthread_attr_destroy(&attr);
}

extern "C" void* ScannerSetup(void* arguments) {
  auto* args = static_cast<SetupArgs*>(arguments);
  runSetup(args->mode, args->load);
  gSetupRunning = false;
  return nullptr;
}

extern "C" int bcScanPending(void) {
  return gScanPending.load() ? 1 : 0;
}

namespace {
// The event thread writes it, the settings' scan result card reads it.
std::mutex gLastLock;
std::string gLastBarcode;
}  // namespace

std::string hs::barcode::lastBarcode() {
  std::lock_guard<std::mutex> lock(gLastLock);
  return gLastBarcode;
}

extern "C" void bcCallback(int type, const uint8_t* data, int length) {
  log(LOG_DEBUG, "bcCallback: %d\n", type);
  gScanPending = false;
  switch (type) {
    case 96: {
      // Bytes 0-2 say which symbology; the code follows.
      if (data == nullptr || length < 3) {
        log(LOG_ERR, "barcode event too short: %d\n", length);
        break;
      }
      const char* text = reinterpret_cast<const char*>(data) + 3;
      log(LOG_DEBUG, "barcode(%u) = %s\n", static_cast<unsigned>(length - 3), text);
      {
        std::lock_guard<std::mutex> lock(gLastLock);
        gLastBarcode = text;
      }
      GUI_ShowScanResult(text);
      break;
    }
    case 1:
      log(LOG_DEBUG, "begin downloading\n");
      return;
    case 2:
      log(LOG_DEBUG, "progress = %u\n", data != nullptr && length > 0 ? data[0] : 0u);
      return;
    case 3:
      log(LOG_DEBUG, "end downloading, result = %u\n",
          data != nullptr && length > 0 ? data[0] : 0u);
      break;
    default:
      break;
  }
  bcSetScannerMode(3);
}

extern "C" void GUI_ShowScanResult(const char* barcode) {
  if (barcode == nullptr || barcode[0] == '\0') {
    log(LOG_WARNING, "no scan result");
    return;
  }
  hs::ui::Request request(hs::ui::cards::settings::SCAN_DIAG.request);
  request.add("barcode", barcode);
  gHrefPoster.load()(request.c_str());
}
