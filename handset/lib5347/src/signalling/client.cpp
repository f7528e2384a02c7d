// GUI events and call requests to the call-signalling process.
#include <strings.h>
#include <syslog.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

#include "hs/bytes.h"
#include "lib5347/callstate.h"
#include "lib5347/evmgr.h"
#include "lib5347/fifo.h"
#include "lib5347/signalling.h"

namespace {

constexpr size_t kPayloadSize = 4 * SK_PAYLOAD_WORDS;
constexpr int kMaxSoftKeyArgument = 24;

// Words built as the device's little-endian bytes, whatever the host.
std::vector<int32_t> toWords(const std::vector<uint8_t>& bytes) {
  hs::ByteReader r(bytes);
  std::vector<int32_t> words(bytes.size() / 4);
  for (int32_t& w : words) w = r.i32le();
  return words;
}

const GuiEventEntry* findRow(const std::string& name) {
  for (const GuiEventEntry* e = guiEventTable; e->name[0]; ++e)
    if (strncasecmp(name.c_str(), e->name, std::strlen(e->name)) == 0) return e;
  return nullptr;
}

// A decimal number at the start of text; 0 when there is none.
int leadingNumber(const char* text) { return static_cast<int>(std::strtol(text, nullptr, 10)); }

bool isDecimalArgumentCode(int code) {
  switch (code) {
    case 18: case 95: case 110: case 112: case 116: case 117:
    case 118: case 119: case 120: case 121: case 126:
      return true;
    default:
      return false;
  }
}

int sendRequest(int type, int line, int call, int word3, const char* text) {
  std::vector<uint8_t> payload(kPayloadSize, 0);
  hs::ByteWriter w(payload.data(), payload.size());
  w.i32le(type);
  w.i32le(static_cast<uint16_t>(line));
  w.i32le(static_cast<uint16_t>(call));
  w.i32le(word3);
  w.i32le(0);
  // A 64-character number fills the field without a NUL.
  if (text) w.bytesAt(20, text, strnlen(text, SK_NUMBER_SIZE));
  return l5347::signalling::sendPayload(type, payload) == 0 ? 1 : 0;
}

bool hasText(const char* s) { return s && *s; }

}  // namespace

namespace l5347::signalling {

int sendPayload(int type, const std::vector<uint8_t>& payload) {
  std::vector<int32_t> words = toWords(payload);
  return fifoNameSend(SK_QUEUE_PATH, type, static_cast<int>(words.size()), words.data(), 0);
}

}  // namespace l5347::signalling

L5347_API int SK_handleEvent(const char* eventName, const void* data) {
  if (!eventName) return 0;
  // Cut on a copy: callers pass names from tables and string literals.
  std::string name(eventName);
  int argument = 0;
  if (name.rfind("DXSK_", 0) == 0) {
    size_t keep = name.size() >= 2 ? name.size() - 2 : 0;
    int n = leadingNumber(name.c_str() + keep);
    name.resize(keep);
    argument = n <= kMaxSoftKeyArgument ? n : 0;
  }
  const GuiEventEntry* row = findRow(name);
  if (!row) {
    syslog(LOG_INFO, "GUI Unknown Event = %s\n", name.c_str());
    return 0;
  }
  int code = row->code;
  const char* tail = name.c_str() + std::strlen(row->name);
  if (code >= 19 && code <= 21) {
    argument = *tail ? leadingNumber(tail + 1) : 0;
  } else if (isDecimalArgumentCode(code)) {
    argument = leadingNumber(tail);
  } else if (code == 23) {
    argument = static_cast<unsigned char>(*tail);
  } else if (code >= 27 && code <= 36) {
    argument = code + 21;
    code = 24;
  } else if (code == 37 || code == 38) {
    argument = code == 37 ? '*' : '#';
    code = 24;
  } else if (code == 39 || code == 40) {
    argument = code == 39 ? '*' : '#';
    code = 23;
  }
  syslog(LOG_INFO, "GUI Event = %s\n", name.c_str());

  uint32_t type = (static_cast<uint32_t>(argument) & 0xFF) << 24 |
                  (static_cast<uint32_t>(code) & 0xFF) << 16 | SK_CLASS_EVENT;
  std::vector<uint8_t> payload(kPayloadSize, 0);
  hs::ByteWriter w(payload.data(), payload.size());
  w.u32le(type);
  const char* text = static_cast<const char*>(data);
  if ((code == 41 || code == 103) && text) {
    w.bytesAt(4, text, strnlen(text, SK_EVENT_DATA_SIZE));
  } else if ((code == 99 || code == 109) && text) {
    // A binary record (ids that begin with zero bytes): all of it, whatever it holds.
    w.bytesAt(4, text, SK_EVENT_DATA_SIZE);
  } else if (code == 123 && name.size() > 5) {
    w.bytesAt(4, name.data() + 5, std::min<size_t>(name.size() - 5, SK_EVENT_DATA_SIZE));
  }
  return l5347::signalling::sendPayload(static_cast<int>(type), payload) == 0
             ? 1
             : SK_EVENT_NOT_WRITTEN;
}

L5347_API int SK_sendDial(const char* number, int line, int call, int flags) {
  if (!hasText(number) || !SIG3_getRegisterOk()) return 0;
  if (!(flags & 1)) {
    int32_t word = 3;
    sendEventToEvMgr(EVMGR_CLASS_JAVA_DISPLAY, 1, &word, 0);
  }
  return sendRequest(SK_TYPE_DIAL, line, call, flags, number);
}

L5347_API int SK_sendDtmf(const char* digits, int line, int call) {
  if (!hasText(digits) || !SIG3_getRegisterOk()) return 0;
  return sendRequest(SK_TYPE_DTMF, line, call, 0, digits);
}

L5347_API int SK_sendCallCmd(int command, int line, int call) {
  if (command < 1 || command > 3 || !SIG3_getRegisterOk()) return 0;
  return sendRequest(SK_TYPE_CALLCMD, line, call, command, nullptr);
}

L5347_API int PostTspecResponse(int first, int second) {
  int32_t words[SK_TSPEC_WORDS] = {SK_TYPE_TSPEC, first, second, 0, 0, 0};
  return fifoNameSend(SK_QUEUE_PATH, SK_TYPE_TSPEC, SK_TSPEC_WORDS, words, 0) == 0 ? 1 : 0;
}

L5347_API int SK_Notify_LCD_State_Change(int state) {
  char name[32];
  std::snprintf(name, sizeof name, "LCD_STATE%d", state);
  return SK_handleEvent(name, nullptr);
}
