// Shared by the picture and download files (GUI task only).
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>

#include "ui/appmgr.h"
#include "ui/image.h"
#include "xmlservices/http.h"
#include "xmlservices/images.h"

namespace hs::dxxml {

// Slots name their image and download, never point at them: the image
// cache or the request list may have let them go meanwhile.
struct ImageSlot {
  uint8_t image = 0;
  uint32_t request = 0;  // the icon download's handle, while it runs
};

extern ImageSlot gSlots[DXIMG_SLOTS];
extern int gSlotCount;

void releaseSlot(ImageSlot& slot);
// Opens a download with a buffer of its own; null when the URL is refused.
HttpRequest* startDownload(const char* url, uint32_t capacity, int purpose);
// Releases a request that belongs to no set.
void releaseRequest(HttpRequest* request);

// The application's record and view (GUI task).
struct GuiApp* currentApp();
bool appActive();
int viewLineHeight();
int viewVisibleLines();
int viewLineCapacity();
void viewSetLine(int line, const char* text);
void viewSetImage(const char* url);
const char* viewImage();
// The download that is the object's picture, and a background's icon.
bool isPendingImage(HttpRequest* request);
void setPendingImage(HttpRequest* request);
bool isPendingIcon(HttpRequest* request);
void setPendingIcon(HttpRequest* request);
void clearMidletFailure();
// A command object's start and end: a blank item of the Execute list.
void commandItemStart();
void commandItemEnd();

// Writing a file through its temporary name: written and synced, then
// renamed over the file or removed.
std::string tempPath(const char* devicePath);
bool writeTemp(const char* devicePath, const void* data, size_t length);
bool commitTemp(const char* devicePath);
void discardTemp(const char* devicePath);

}  // namespace hs::dxxml
