// The ring-tone and background command objects: their elements start the
// downloads that install or preview a ring tone or a background.
#include <cstring>

#include "images_internal.h"
#include "ui/appmgr.h"
#include "ui/markup.h"
#include "ui/xml_device.h"
#include "xmlservices/dxxml.h"
#include "xmlservices/images.h"
#include "xmlservices/push.h"

namespace {

enum : uint16_t {
  kSetRingTone = 0x100,
  kSetRingTonePreview = 0x200,
  kSetBackground = 0x400,
  kSetBackgroundPreview = 0x800,
};

enum {
  kNodeSetRingTone = 43,
  kNodeSetRingTonePreview = 44,
  kNodeRingTone = 45,
  kNodeSetBackground = 46,
  kNodeBackground = 47,
  kNodeSetBackgroundPreview = 48,
  kNodeCancelPreview = 49,
  kNodeImage = 50,
  kNodeIcon = 51,
};

uint16_t gFlags = 0;

// Each command is one item of the answer to a pushed object.
int command(int code, uint16_t flag) {
  if (code == XML_ELEMENT_START) {
    gFlags = flag;
    hs::dxxml::commandItemStart();
  }
  if (code == XML_ELEMENT_END) {
    gFlags = 0;
    hs::dxxml::commandItemEnd();
  }
  return 0;
}

int setRingTone(int code, void*) {
  return command(code, kSetRingTone);
}
int setRingTonePreview(int code, void*) {
  return command(code, kSetRingTonePreview);
}
int setBackground(int code, void*) {
  return command(code, kSetBackground);
}
int setBackgroundPreview(int code, void*) {
  return command(code, kSetBackgroundPreview);
}
int background(int, void*) {
  return 0;
}

int cancelPreview(int code, void*) {
  if (code == XML_ELEMENT_START) {
    gFlags = 0;
    hs::dxxml::commandItemStart();
  }
  if (code == XML_ELEMENT_END) hs::dxxml::commandItemEnd();
  if (code == XML_ELEMENT_END && hs::dxxml::appActive() &&
      std::strcmp(hs::dxxml::viewImage(), "/var/tmp/backpreview.png") == 0) {
    GUI_PostRequest(hs::dxxml::currentApp(), "event=BACK", nullptr, nullptr, nullptr);
  }
  return 0;
}

const char* text(int code, void* argument) {
  if (code != XML_TEXT || argument == nullptr) return nullptr;
  const char* t = static_cast<const char*>(argument);
  return t[0] != '\0' ? t : nullptr;
}

int ringTone(int code, void* argument) {
  const char* url = text(code, argument);
  if (url == nullptr) return 0;
  hs::dxxml::startDownload(url, DXIMG_RING_CAPACITY,
                           gFlags == kSetRingTone ? DXIMG_RING : DXIMG_RING_PREVIEW);
  return 0;
}

int image(int code, void* argument) {
  const char* url = text(code, argument);
  if (url == nullptr) return 0;
  hs::dxxml::startDownload(url, DXIMG_BACKGROUND_CAPACITY,
                           gFlags == kSetBackground ? DXIMG_BACKGROUND : DXIMG_BACKGROUND_PREVIEW);
  Push_SetDone();
  return 0;
}

int icon(int code, void* argument) {
  const char* url = text(code, argument);
  if (url == nullptr) return 0;
  hs::dxxml::setPendingIcon(
      hs::dxxml::startDownload(url, DXIMG_BACKGROUND_CAPACITY, DXIMG_BACKGROUND_ICON));
  return 0;
}

}  // namespace

extern "C" void DxXml_InstallCommandHandlers(void) {
  XML_SetHandler(kNodeSetRingTone, setRingTone);
  XML_SetHandler(kNodeSetRingTonePreview, setRingTonePreview);
  XML_SetHandler(kNodeRingTone, ringTone);
  XML_SetHandler(kNodeSetBackground, setBackground);
  XML_SetHandler(kNodeBackground, background);
  XML_SetHandler(kNodeSetBackgroundPreview, setBackgroundPreview);
  XML_SetHandler(kNodeCancelPreview, cancelPreview);
  XML_SetHandler(kNodeImage, image);
  XML_SetHandler(kNodeIcon, icon);
}
