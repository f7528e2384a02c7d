// Signalling client: GUI events and call requests to the call-signalling
// process over the FIFO "/var/tmp/skcpque". Each message is the FIFO envelope
// {type, word count, words}; its payload repeats the type in word 0.
#pragma once

#include <stdint.h>

#include "lib5347/export.h"

#define SK_QUEUE_PATH "/var/tmp/skcpque"
#define SK_PAYLOAD_WORDS 21
#define SK_EVENT_DATA_SIZE 80
#define SK_EVENT_NOT_WRITTEN (-1)
#define SK_NUMBER_SIZE 64
#define SK_TSPEC_WORDS 6

#define SK_CLASS_EVENT 9
#define SK_TYPE_DIAL 0x10004
#define SK_TYPE_DTMF 0x20004
#define SK_TYPE_CALLCMD 0x30004
#define SK_TYPE_TSPEC 21
#define SK_CLASS_CALLLOG 23

typedef struct GuiEventEntry {
  const char* name;
  int code;
} GuiEventEntry;

// 123 rows in match order, ended by {"", 0}. Names match as prefixes, case
// ignored, first row wins.
L5347_DATA const GuiEventEntry guiEventTable[];

// Sends the GUI event name (data for the events that carry it, may be null;
// SK_SENDUSERDATA and SK_USERDATA_RESP take exactly SK_EVENT_DATA_SIZE bytes
// of it). Returns 1 when sent, 0 when the name matches no row, and
// SK_EVENT_NOT_WRITTEN when the event is known but could not be written: the
// request is still taken (handlers that pass the result on as "handled" stop
// there, so no other handler acts on it), and the failure is not reported as
// sent. The caller's name is never changed.
L5347_API int SK_handleEvent(const char* name, const void* data);
// Dial, DTMF and call command (1 to 3) requests: 1 when sent; 0 for a missing
// or empty number, another command, an unregistered handset or a failed write.
// Unless bit 0 of flags is set, a dial first posts class 1024 {3} to the event
// manager.
L5347_API int SK_sendDial(const char* number, int line, int call, int flags);
L5347_API int SK_sendDtmf(const char* digits, int line, int call);
L5347_API int SK_sendCallCmd(int command, int line, int call);
L5347_API int PostTspecResponse(int first, int second);
L5347_API int SK_Notify_LCD_State_Change(int state);

#ifdef __cplusplus
#include <string>
#include <string_view>
#include <vector>

namespace l5347::signalling {
// Sends a class-23 or other pre-built payload (words[0] is the type).
int sendPayload(int type, const std::vector<uint8_t>& payload);
}  // namespace l5347::signalling
#endif
