// STAND-IN, removed at merge: the internal URI commands, the image and
// command-object handlers the XML objects call, built by their own helper.
// Each answers inertly and logs once.
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct DictNode;
// 0 not an internal URI; 1 handled; 2 handled and a call was dialled.
int DxXml_HandleUri(const char* uri, void* unused);
// 0 not a MIDlet URI; 1 handled.
int DxXml_HandleJavaUri(const char* uri, struct DictNode* params);
// Replaces the first "#DEVICENAME#" in text (capacity bytes) by the device
// name, '&' written "&amp;" with escape set; 0 when it would not fit.
int DxXml_ExpandDeviceName(char* text, size_t capacity, int escape);
// The download URL of an image-file, graphic-file or icon-file object.
void DxXml_ImageUrl(const char* url, uint16_t objectFlags, int iconCount);
// The pixel data of an image, graphic menu or icon.
void DxXml_ImageData(const char* data, int width, int height, int depth, uint16_t objectFlags,
                     int iconCount);
// The handlers of the ring-tone and background commands (nodes 43 to 51).
void DxXml_InstallCommandHandlers(void);
// GUI message 69: a finished image download.
void DxXml_ImageDownloaded(void* word);

#ifdef __cplusplus
}
#endif
