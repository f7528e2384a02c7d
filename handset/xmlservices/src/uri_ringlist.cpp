// The ring files started by "Play:", newest first, so that the audio
// server's end-of-ring reports can be told from other rings.
#include <syslog.h>

#include <cstring>
#include <list>
#include <mutex>
#include <string>

#include "lib5347/audio.h"
#include "lib5347/audio_commands.h"
#include "uri_internal.h"
#include "xmlservices/uri.h"

namespace {

// Nodes hold every name "Play:" accepts, so each report can match its ring.
std::list<std::string> gRings;
// Reports arrive on the event manager's thread; the key pad asks from its own.
std::mutex gRingsMutex;

// A name is a file directly in /var/tmp: no directories, no parent, no
// hidden file and nothing that reads as an option.
bool acceptable(std::string_view name) {
  if (name.empty() || name.size() > DXURI_RING_NAME_MAX) return false;
  if (name.front() == '.' || name.front() == '-') return false;
  if (name.find('/') != std::string_view::npos || name.find("..") != std::string_view::npos) {
    return false;
  }
  for (char c : name) {
    if (static_cast<unsigned char>(c) < 0x20) return false;
  }
  return true;
}

}  // namespace

namespace hs::dxxml {

bool playName(std::string_view name) {
  if (!acceptable(name)) {
    syslog(LOG_WARNING, "Play: name refused\n");
    return false;
  }
  std::string n(name);
  syslog(LOG_INFO, "Play %s\n", n.c_str());
  {
    std::lock_guard<std::mutex> lock(gRingsMutex);
    gRings.push_front(n);
  }
  AUD_enableQVRNotification(1);
  std::string path = "/var/tmp/" + n;
  AUD_Ring_Play(path.c_str());
  return true;
}

}  // namespace hs::dxxml

extern "C" {

int HandleRingerEvent(const char* name, int status) {
  std::string n = name != nullptr ? name : "";
  syslog(LOG_DEBUG, "%s: Ring[%s] status: %d\n", "HandleRingerEvent", n.c_str(), status);
  if (!n.empty() && n[0] == '/') n = n.substr(n.rfind('/') + 1);
  std::unique_lock<std::mutex> lock(gRingsMutex);
  bool wasEmpty = gRings.empty();
  bool found = false;
  for (auto it = gRings.begin(); it != gRings.end(); ++it) {
    if (*it == n) {
      gRings.erase(it);
      found = true;
      break;
    }
  }
  if (!found) syslog(LOG_DEBUG, "%s: %s is not initiated by QVR!", "HandleRingerEvent", n.c_str());
  if (!gRings.empty()) return 0;
  lock.unlock();
  if (wasEmpty) {
    syslog(LOG_DEBUG, "%s : The list is empty. Disable the notfication mechanism\n",
           "HandleRingerEvent");
  } else {
    syslog(LOG_DEBUG, "%s: The list has been cleared. Disable the notfication mechanism\n",
           "HandleRingerEvent");
  }
  AUD_enableQVRNotification(0);
  return 0;
}

int DxXml_HasQvrRingList(void) {
  std::lock_guard<std::mutex> lock(gRingsMutex);
  return gRings.empty() ? 0 : 1;
}

void ClearQVRRingerList(void) {
  {
    std::lock_guard<std::mutex> lock(gRingsMutex);
    gRings.clear();
  }
  syslog(LOG_DEBUG, "%s: The list has been cleared. Disable the notfication mechanism\n",
         "ClearQVRRingerList");
  AUD_enableQVRNotification(0);
}

int DxXml_RingListCount(void) {
  std::lock_guard<std::mutex> lock(gRingsMutex);
  return static_cast<int>(gRings.size());
}

const char* DxXml_RingListName(int i) {
  std::lock_guard<std::mutex> lock(gRingsMutex);
  for (const std::string& n : gRings) {
    if (i-- == 0) return n.c_str();
  }
  return nullptr;
}

}  // extern "C"
