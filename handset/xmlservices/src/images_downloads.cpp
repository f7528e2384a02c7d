// Downloads of pictures, icons, ring tones and backgrounds. The HTTP thread
// only tells the GUI task that a download ended; files, settings and the view
// are handled there. Each download has a buffer of its own, so a ring tone
// pushed while a picture loads cannot touch the picture's bytes.
#include <syslog.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "apps/snapshot.h"
#include "images_internal.h"
#include "lib5347/audio.h"
#include "lib5347/audio_commands.h"
#include "lib5347/callstate.h"
#include "lib5347/gui_msg.h"
#include "lib5347/phrase_ids.h"
#include "lib5347/settings.h"
#include "lib5347/signalling.h"
#include "ui/appmgr.h"
#include "ui/color.h"
#include "ui/deck_cards.h"
#include "ui/guilock.h"
#include "ui/guiqueue.h"
#include "ui/image.h"
#include "ui/request.h"
#include "ui/services.h"
#include "ui/surface.h"
#include "ui/xml_device.h"
#include "xmlservices/http.h"
#include "xmlservices/images.h"

namespace {

using hs::ui::Request;

constexpr const char* kImageFile = "/var/tmp/imagefile.png";
constexpr const char* kRingFile = "/audio/customring.raw";
constexpr const char* kRingNameFile = "/audio/customring.name";
constexpr const char* kRingPreview = "/var/tmp/ringpreview.raw";
constexpr const char* kBackground = "/usr/share/graphics/customback.png";
constexpr const char* kBackgroundIcon = "/usr/share/graphics/custombackicon.png";
constexpr const char* kBackPreview = "/var/tmp/backpreview.png";
constexpr uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
constexpr int kLineKey = 9;

int messageHook(void*, int code, void* word) {
  if (code != GUIMSG_IMAGE_DOWNLOADED) return 0;
  DxXml_ImageDownloaded(word);
  return 1;
}

void postCard(const char* card) {
  GUI_PostRequest(GUI_CurrentApp(), card, nullptr, nullptr, nullptr);
}

bool isPng(const uint8_t* data, size_t length) {
  return length >= sizeof kPngSignature &&
         std::memcmp(data, kPngSignature, sizeof kPngSignature) == 0;
}

// Removes the request from the application's set, which releases it.
void finish(HttpRequest* r) {
  GuiApp* app = hs::dxxml::currentApp();
  if (app != nullptr && ReqSet_Holds(app->pending, r)) {
    ReqSet_Remove(app->pending, r);
  } else {
    hs::dxxml::releaseRequest(r);
  }
}

void playRing(const char* devicePath) {
  AUD_Ring_Stop();
  int s = getCurrentCallState();
  bool active = s == 3 || s == 5 || s == 12;
  if (active && AUD_getAudioPath() == 0) {
    AUD_Play_CallWaiting_Tone();
  } else {
    AUD_Ring_Play(devicePath);
  }
}

// The display name of a ring tone: the URL's last path component, or the
// name after "_tone_" in the handset's own naming ("x_HDV<12>_tone_<name>").
std::string ringDisplayName(const char* url) {
  std::string u = url != nullptr ? url : "";
  size_t q = u.find_first_of("?#");
  if (q != std::string::npos) u.resize(q);
  std::string name = u.substr(u.rfind('/') == std::string::npos ? 0 : u.rfind('/') + 1);
  size_t us = name.find('_');
  if (us != std::string::npos && name.compare(us, 4, "_HDV") == 0 &&
      name.compare(us + 16, 6, "_tone_") == 0) {
    name = name.substr(us + 22);
  }
  // One line of printable text.
  std::string clean;
  for (char c : name) {
    if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F) clean += c;
    if (clean.size() == 79) break;
  }
  return clean;
}

void storeRing(HttpRequest* r, const uint8_t* data, size_t length) {
  if (DxXml_WriteFile(kRingFile, data, length) != 0) {
    syslog(LOG_ERR, "ring tone not stored\n");
    return;
  }
  std::string name = ringDisplayName(r->url) + "\n";
  DxXml_WriteFile(kRingNameFile, name.data(), name.size());
  playRing(kRingFile);
  GlobalModeSettings g;
  if (getGlobalModeSettings(&g) == 1) {
    // Line n of the services library rings with slot n + 1, as the
    // settings show it (slot 0 is no line's).
    for (int line = 0; line < 6; line++) {
      if (getMultiLineButtonDef(line) == kLineKey)
        l5347::set(g, l5347::gmode::ringFile(line + 1), "customring.raw");
    }
    setGlobalModeSettings(&g);
  }
  postStatusPhrase(PH_NEW_RING_TONE_SAVED);
}

// A background replaces the old one only when it loads from its temporary
// file; otherwise the old file and the setting stay.
bool replaceIfLoads(const char* devicePath, const uint8_t* data, size_t length) {
  if (!hs::dxxml::writeTemp(devicePath, data, length)) return false;
  if (!DxXml_ImageLoads(hs::dxxml::tempPath(devicePath).c_str())) {
    hs::dxxml::discardTemp(devicePath);
    syslog(LOG_WARNING, "%s does not load; the old one stays\n", devicePath);
    return false;
  }
  return hs::dxxml::commitTemp(devicePath);
}

void storeBackground(const uint8_t* data, size_t length) {
  if (!isPng(data, length)) {
    postCard(hs::ui::cards::dxxml::error.request);
    return;
  }
  if (!replaceIfLoads(kBackground, data, length)) return;
  IMG_RemoveByName("customback.png");
  GUI_SetCustomBackground(1);
  GUI_NotifyRefresh();
  SK_handleEvent("SK_GUIREFRESH", nullptr);
}

void storeBackgroundIcon(const uint8_t* data, size_t length) {
  if (!isPng(data, length)) {
    postCard(hs::ui::cards::dxxml::error.request);
    return;
  }
  if (replaceIfLoads(kBackgroundIcon, data, length)) IMG_RemoveByName("custombackicon.png");
}

void showPreview(const uint8_t* data, size_t length) {
  if (!isPng(data, length) || !replaceIfLoads(kBackPreview, data, length)) {
    postCard(hs::ui::cards::dxxml::error.request);
    return;
  }
  IMG_RemoveByName(kBackPreview);
  Request card(hs::ui::cards::dxxml::backpreview.request);
  card.add("img", kBackPreview);
  postCard(card.c_str());
}

void iconDone(HttpRequest* r, const uint8_t* data, size_t length) {
  for (int k = 0; k < hs::dxxml::gSlotCount; k++) {
    hs::dxxml::ImageSlot& s = hs::dxxml::gSlots[k];
    if (s.request == 0 || s.request != HTTP_RequestHandle(r)) continue;
    s.request = 0;
    char path[32];
    std::snprintf(path, sizeof path, "/var/tmp/iconfile%d.png", k);
    if (DxXml_WriteFile(path, data, length) == 0 && DxXml_ImageLoads(path)) {
      PixelMap* map = GUI_LoadImageFile(path);
      ImageEntry* e = s.image != 0 ? IMG_FindById(s.image) : nullptr;
      if (map != nullptr && e != nullptr) {
        if (e->map != nullptr) GUI_free(e->map);
        e->map = map;
        GUI_RequestRedraw(3);
      } else if (map != nullptr) {
        GUI_free(map);
      }
    }
    return;
  }
}

void imageDone(HttpRequest* r, const uint8_t* data, size_t length) {
  if (!hs::dxxml::isPendingImage(r)) return;
  hs::dxxml::setPendingImage(nullptr);
  if (DxXml_WriteFile(kImageFile, data, length) != 0) return;
  IMG_RemoveByName(kImageFile);
  hs::dxxml::viewSetImage(kImageFile);
  GUI_RequestRedraw(3);
}

}  // namespace

namespace hs::dxxml {

std::mutex gSharedMutex;
// The downloads into the shared buffer (rings, backgrounds, pictures) a
// pushed command's answer waits for.
std::vector<uint32_t> gShared;

HttpRequest* startDownload(const char* url, uint32_t capacity, int purpose) {
  GUI_AddMessageHook(messageHook, nullptr);
  std::vector<char> copy(HTTP_URL_SIZE);
  std::strncpy(copy.data(), url, copy.size() - 1);
  HttpRequest* r = OpenURLBuffered(copy.data(), capacity, DxXml_DownloadDone, purpose);
  if (r != nullptr && r->state == HTTP_IDLE) {
    // Not an HTTP URL: never queued, nothing will come.
    releaseRequest(r);
    return nullptr;
  }
  if (r != nullptr && purpose != DXIMG_ICON && purpose != DXIMG_BACKGROUND_ICON) {
    std::lock_guard<std::mutex> lock(gSharedMutex);
    gShared.push_back(HTTP_RequestHandle(r));
  }
  return r;
}

void releaseRequest(HttpRequest* r) {
  if (r == nullptr) return;
  r->releaseWhenDone = 1;
  HTTP_ReleaseRequest(r);
}

}  // namespace hs::dxxml

extern "C" {

void DxXml_DownloadDone(HttpRequest* request) {
  if (request == nullptr || !HTTP_RequestFinal(request)) return;
  sendQueueWord(GUI_Queue(), GUIMSG_IMAGE_DOWNLOADED, HTTP_RequestHandle(request));
}

int DxXml_SharedDownloadBusy(void) {
  hs::ui::GuiLockGuard guiLock;
  std::lock_guard<std::mutex> lock(hs::dxxml::gSharedMutex);
  auto& shared = hs::dxxml::gShared;
  shared.erase(std::remove_if(shared.begin(), shared.end(),
                              [](uint32_t h) {
                                HttpRequest* r = HTTP_FindRequestAny(h);
                                return r == nullptr || r->cancelled || HTTP_RequestFinal(r);
                              }),
               shared.end());
  return shared.empty() ? 0 : 1;
}

int DxXml_ImageLoads(const char* devicePath) {
  int alpha = 0, width = 0, height = 0;
  uint8_t* px = PNG_LoadFile(devicePath, &alpha, &width, &height);
  if (px == nullptr) return 0;
  GUI_free(px);
  return 1;
}

void DxXml_ImageDownloaded(void* word) {
  HttpRequest* r = HTTP_FindRequestAny(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(word)));
  if (r == nullptr) return;
  if (r->cancelled) {
    hs::dxxml::releaseRequest(r);
    return;
  }
  size_t length = 0;
  const uint8_t* data = HTTP_RequestPiece(r, &length);
  // A failed, refused or cut download leaves no file.
  bool ok = r->state == HTTP_DONE && r->status == 200 && data != nullptr;
  if (!ok) syslog(LOG_WARNING, "download of purpose %d failed (%d)\n", r->purpose, r->status);
  if (ok) {
    switch (r->purpose) {
      case DXIMG_ICON:
        iconDone(r, data, length);
        break;
      case DXIMG_IMAGE:
        imageDone(r, data, length);
        break;
      case DXIMG_RING:
        storeRing(r, data, length);
        break;
      case DXIMG_RING_PREVIEW:
        if (DxXml_WriteFile(kRingPreview, data, length) == 0) playRing(kRingPreview);
        break;
      case DXIMG_BACKGROUND:
        storeBackground(data, length);
        break;
      case DXIMG_BACKGROUND_ICON:
        storeBackgroundIcon(data, length);
        break;
      case DXIMG_BACKGROUND_PREVIEW:
        showPreview(data, length);
        break;
      default:
        break;
    }
  } else {
    for (int k = 0; k < hs::dxxml::gSlotCount; k++) {
      if (hs::dxxml::gSlots[k].request == HTTP_RequestHandle(r)) hs::dxxml::gSlots[k].request = 0;
    }
    if (hs::dxxml::isPendingImage(r)) hs::dxxml::setPendingImage(nullptr);
  }
  if (hs::dxxml::isPendingIcon(r)) hs::dxxml::setPendingIcon(nullptr);
  finish(r);
}

}  // extern "C"
