// Shared by the picture and download files (GUI task only).
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>

#include "ui/image.h"
#include "xmlservices/http.h"
#include "xmlservices/images.h"

namespace hs::dxxml {

struct ImageSlot {
  ImageEntry* entry = nullptr;
  HttpRequest* request = nullptr;  // the icon download, while it runs
};

extern ImageSlot gSlots[DXIMG_SLOTS];
extern int gSlotCount;

void releaseSlot(ImageSlot& slot);
// Opens a download with a buffer of its own; null when the URL is refused.
HttpRequest* startDownload(const char* url, uint32_t capacity, int purpose);
// Releases a request that belongs to no set.
void releaseRequest(HttpRequest* request);

// Writing a file through its temporary name: written and synced, then
// renamed over the file or removed.
std::string tempPath(const char* devicePath);
bool writeTemp(const char* devicePath, const void* data, size_t length);
bool commitTemp(const char* devicePath);
void discardTemp(const char* devicePath);

}  // namespace hs::dxxml
