// The XML services client's place in the deck engine and the image cache:
// the hooks through which they hand it pages, requests and picture downloads.
#include <syslog.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "http_internal.h"
#include "ui/appmgr.h"
#include "ui/engine_hooks.h"
#include "ui/guilock.h"
#include "ui/guiqueue.h"
#include "ui/image.h"
#include "ui/services.h"
#include "ui/surface.h"
#include "xmlservices/client_state.h"
#include "xmlservices/dxxml.h"
#include "xmlservices/http.h"
#include "xmlservices/uri.h"

namespace {

int requestFailed(const HttpRequest* request) {
  return HTTP_RequestState(request) == HTTP_FAILED;
}

// Both the vibration and an armed restart count on the 100-ms tick.
int tickCountdowns() {
  return DxXml_VibrateTicks() > 0 || DxXml_RestartTicks() > 0 ? 1 : 0;
}

// A picture's bytes wait here between the receive thread and the GUI task,
// which alone decodes them: the screen draws the same maps without a lock.
struct PictureData {
  std::string name;  // the picture's name in the image cache
  std::vector<uint8_t> bytes;
  bool posted = false;  // a message for this picture is on its way
  bool ended = false;   // the request ended
  bool outran = false;  // the data ran too far ahead of the GUI task
};

// How far a download may run ahead of its decoding.
constexpr size_t kPictureBacklogMax = 256 * 1024;

std::mutex gPicturesMutex;
std::map<uint32_t, PictureData> gPictures;

// Runs on the receive thread for each block of a picture and at its end.
void onPicture(HttpRequest* request) {
  const uint32_t handle = HTTP_RequestHandle(request);
  bool post = false;
  {
    std::lock_guard<std::mutex> lock(gPicturesMutex);
    auto it = gPictures.find(handle);
    if (it == gPictures.end()) return;
    PictureData& p = it->second;
    if (HTTP_RequestFinal(request)) {
      p.ended = true;
    } else if (!p.outran) {
      size_t length = 0;
      const uint8_t* piece = HTTP_RequestPiece(request, &length);
      if (p.bytes.size() + length > kPictureBacklogMax) {
        p.outran = true;
      } else if (piece != nullptr) {
        p.bytes.insert(p.bytes.end(), piece, piece + length);
      }
    }
    post = !p.posted;
    p.posted = true;
  }
  if (post && sendQueueWord(GUI_Queue(), GUIMSG_PICTURE_DATA, handle) != 0) {
    std::lock_guard<std::mutex> lock(gPicturesMutex);
    gPictures.erase(handle);
  }
}

// The picture's data callback in the GUI task: decodes what arrived and ends
// the request as soon as the decoder expects nothing more (finished, or the
// file failed its checks), so the rest of a file is never downloaded.
void IMG_OnData(uint32_t handle) {
  // The GUI lock before the pictures' lock, as on the receive thread.
  hs::ui::GuiLockGuard guiLock;
  PictureData data;
  {
    std::lock_guard<std::mutex> lock(gPicturesMutex);
    auto it = gPictures.find(handle);
    if (it == gPictures.end()) return;
    data = std::move(it->second);
    it->second = PictureData{};
    it->second.name = data.name;
  }
  // The picture keeps the name it was asked for, also after a redirect.
  HttpRequest* request = HTTP_FindRequestAny(handle);
  uint32_t wanted = 1;
  if (request == nullptr) {
    wanted = 0;
  } else if (!data.bytes.empty()) {
    wanted = IMG_DownloadPiece(data.name.c_str(), data.bytes.size(), data.bytes.data());
  }
  if (data.outran)
    syslog(LOG_WARNING, "picture data outran its decoding: %s",
           hs::xml::loggableUrl(data.name.c_str()).c_str());
  if (wanted == 0 || data.ended || data.outran) {
    {
      std::lock_guard<std::mutex> lock(gPicturesMutex);
      gPictures.erase(handle);
    }
    // Closes the connection and releases the request.
    if (request != nullptr) ReqSet_Remove(GUI_CurrentReqSet(), request);
  }
  if (!data.bytes.empty()) GUI_RequestRedraw(3);
}

int pictureMessage(void* /*user*/, int code, void* word) {
  if (code != GUIMSG_PICTURE_DATA) return 0;
  IMG_OnData(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(word)));
  return 1;
}

// The image cache's downloads join the current application's request set.
void startPicture(const char* name) {
  char url[HTTP_URL_SIZE];
  if (std::strlen(name) >= sizeof url) return;
  std::strcpy(url, name);
  // The receive thread serves requests only under the GUI lock: held here,
  // the picture is known before its first byte can arrive.
  hs::ui::GuiLockGuard lock;
  HttpRequest* r = OpenURL(url, nullptr, 0, onPicture, HTTP_GET, 2);
  if (r == nullptr) return;
  {
    std::lock_guard<std::mutex> pictures(gPicturesMutex);
    // Requests released with their application leave no data behind.
    for (auto it = gPictures.begin(); it != gPictures.end();)
      it = !it->second.posted && HTTP_FindRequestAny(it->first) == nullptr ? gPictures.erase(it)
                                                                           : std::next(it);
    gPictures[HTTP_RequestHandle(r)].name = name;
  }
  ReqSet_Add(GUI_CurrentReqSet(), r);
}

}  // namespace

extern "C" void DxXml_RegisterHooks(void) {
  GuiXmlHooks hooks{};
  hooks.processPage = DxXml_ProcessPage;
  hooks.handleExecute = DxXml_HandleExecute;
  hooks.dispatchEvent = DxXml_DispatchEvent;
  hooks.isSharedLineBuffer = DxXml_IsSharedLineBuffer;
  hooks.initRequests = HTTP_InitRequests;
  hooks.openBuffered = OpenURLBuffered;
  hooks.findRequestAny = HTTP_FindRequestAny;
  hooks.releaseRequest = HTTP_ReleaseRequest;
  hooks.requestFinal = HTTP_RequestFinal;
  hooks.requestFailed = requestFailed;
  hooks.requestHandle = HTTP_RequestHandle;
  hooks.requestText = HTTP_RequestText;
  hooks.requestUrl = HTTP_RequestUrl;
  hooks.parseHostPort = HTTP_ParseHostPort;
  hooks.setCreate = ReqSet_Create;
  hooks.setDestroy = ReqSet_Destroy;
  hooks.setClear = ReqSet_Clear;
  hooks.setAdd = ReqSet_Add;
  hooks.setRemove = ReqSet_Remove;
  hooks.setHolds = ReqSet_Holds;
  hooks.viewHeld = DxXml_ViewHeld;
  hooks.setReturnFlag = DxXml_SetReturnFlag;
  hooks.selectServices = DxXml_SelectServices;
  hooks.servicesMode = DxXml_ServicesMode;
  hooks.servicesActiveRows = DxXml_ServicesActiveRows;
  hooks.servicesFirstActive = DxXml_ServicesFirstActive;
  hooks.setPttTarget = DxXml_SetPttTarget;
  hooks.urlEncodeUtf8 = DxXml_UrlEncodeUtf8;
  hooks.tickCountdowns = tickCountdowns;
  GUI_SetXmlHooks(&hooks);
  IMG_SetDownloader(startPicture);
  GUI_AddMessageHook(pictureMessage, nullptr);
  GUI_SetXmlSuspendHook(DxXml_AppSuspend);
}
