// Messages to the GUI task's queue /var/tmp/XMLMSG, the pushed-request relay
// (/var/tmp/POSTMSG and /var/tmp/RESPMSG), the barcode poll, markup escaping
// and the locked allocator all GUI memory comes from.
#pragma once

#include <stddef.h>

#include "lib5347/export.h"
#include "lib5347/gui_codes.h"

#define GUI_QUEUE_PATH "/var/tmp/XMLMSG"
#define GUI_POST_QUEUE_PATH "/var/tmp/POSTMSG"
#define GUI_REPLY_QUEUE_PATH "/var/tmp/RESPMSG"

// The status prompt payload of code 63: 112 bytes, 28 words.
#define GUI_STATUS_PROMPT_SIZE 112
#define GUI_STATUS_PROMPT_TEXT 96

// Relay results besides the reply's own status.
#define GUI_POST_UNKNOWN 6
#define GUI_POST_FAILED 7
// Room the relay's reply buffer needs (a screenshot file).
#define GUI_POST_REPLY_SIZE 116214

// Sends code (as 16 bits) with the text inline as (length + 3) / 4 words; no
// text sends no payload. Returns 0, or -1 when the queue cannot be opened or
// written.
L5347_API int SendMsgToGuiNamedQ(const char* queue, int code, const char* text);

L5347_API void doIdle(void);
L5347_API void doInitCard(void);
// Code 53 stores the card in GUI variable 1169 (at most 16383 characters), any
// other code in 17553 (at most 4095), then posts the code.
L5347_API void postDynamicCard(const char* text, int code);
// Writes the markup to the next card file and posts its path as code 66.
L5347_API void GUI_doExtPostCard(const char* text);
// Posts a text card built from an escaped title and text.
L5347_API void GUI_DisplayMessage(const char* title, const char* text);

L5347_API void SendStatusPromptMsgToGui(int kind, unsigned int id, int match, int duration,
                                        int value, const char* text);
L5347_API void SendStatusPromptIdToGui(int kind, unsigned int id, int match, int duration,
                                       int value, int phraseId);
// The phrase is a format for the arguments when its conversions match those
// of the built-in phrase of that id; otherwise it is sent as plain text.
L5347_API void SendStatusPromptIdToGui2(int kind, unsigned int id, int match, int duration,
                                        int value, int phraseId, ...);

// Relays a pushed request to the push handler and waits for its answer (at
// most 10 seconds). Returns the answer's status, GUI_POST_UNKNOWN for a body
// it does not know or GUI_POST_FAILED. reply needs GUI_POST_REPLY_SIZE bytes.
L5347_API int GUI_Handle_HTTP_Post(const char* body, const char* userId, const char* password,
                                   char* reply);

// Starts polling /var/tmp/scan_result; callback receives the code once read.
L5347_API void GUI_StartScan(void (*callback)(const char* code));
L5347_API void GUI_StopScan(void);

// 0 when the text (at an ampersand) starts a valid escape, 1 otherwise.
L5347_API int IsInvalidEscapeSeq(const char* text);
// Copies text with "&", "<" and ">" escaped; out needs 5 bytes per input
// character plus one. Returns out.
L5347_API char* GUI_EscapeSpecialChar(const char* text, char* out);

// All GUI memory: zero-filled blocks under one process-wide lock.
L5347_API void* GUI_malloc(size_t size);
L5347_API void GUI_free(void* pointer);
L5347_API void* GUI_realloc(void* pointer, size_t size);

// Kept for the library's outside users; they do nothing.
L5347_API void doDXDownKeys(void);
L5347_API void doBootStatus(void);
L5347_API void doDuplicatedIp(void);
L5347_API void doDuplicatedIpKeys(void);
L5347_API void ErrFileNotFound(void);
L5347_API void doSoftKeySelect(void);
L5347_API void doOnDial(void);

#ifdef __cplusplus
#include <chrono>
#include <cstdint>
#include <vector>

namespace hs::gui {

constexpr const char* kCardFileBase = "/var/tmp/xmlfile";
constexpr const char* kScanResultPath = "/var/tmp/scan_result";
constexpr const char* kScreenshotPath = "/var/tmp/screen.bmp";
// Held for the whole relay so two relays never share the reply queue.
constexpr const char* kRelayLockPath = "/var/tmp/RESPMSG.lock";

// The 112-byte status prompt record.
std::vector<uint8_t> buildStatusPrompt(int kind, uint32_t id, bool match, int duration, int value,
                                       const char* text);

// GUI_Handle_HTTP_Post with its wait as a parameter.
int relayHttpPost(const char* body, const char* userId, const char* password, char* reply,
                  std::chrono::milliseconds wait);

}  // namespace hs::gui
#endif
