// The XML services client's place in the deck engine and the image cache:
// the hooks through which they hand it pages, requests and picture downloads.
#include <cstring>

#include "ui/appmgr.h"
#include "ui/engine_hooks.h"
#include "ui/image.h"
#include "ui/services.h"
#include "ui/surface.h"
#include "xmlservices/dxxml.h"
#include "xmlservices/http.h"

namespace {

int requestFailed(const HttpRequest* request) {
  return HTTP_RequestState(request) == HTTP_FAILED;
}

// Runs on the receive thread for each block of a picture. A finished
// request stays in the application's set, which the GUI task releases.
void onPicture(HttpRequest* request) {
  const char* url = HTTP_RequestUrl(request);
  if (HTTP_RequestFinal(request) || !url) return;
  size_t length = 0;
  const uint8_t* piece = HTTP_RequestPiece(request, &length);
  IMG_DownloadPiece(url, length, piece);
  GUI_RequestRedraw(3);
}

// The image cache's downloads join the current application's request set.
void startPicture(const char* name) {
  char url[HTTP_URL_SIZE];
  if (std::strlen(name) >= sizeof url) return;
  std::strcpy(url, name);
  HttpRequest* r = OpenURL(url, nullptr, 0, onPicture, HTTP_GET, 2);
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
  GUI_SetXmlHooks(&hooks);
  IMG_SetDownloader(startPicture);
  GUI_SetXmlSuspendHook(DxXml_AppSuspend);
}
