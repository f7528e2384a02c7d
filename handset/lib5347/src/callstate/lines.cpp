// Lines, calls, call servers and display templates of the call-state record.
#include <cstring>

#include "callstate/record_lock.h"

using namespace l5347::callstate;

namespace {

bool validLine(int line) { return line >= 0 && line < CALLSTATE_LINES; }

struct Server {
  Field name, address, port;
};
constexpr Server kPrimary{primaryName, primaryAddress, primaryPort};
constexpr Server kStandby{standbyName, standbyAddress, standbyPort};
constexpr Server kFlbk{flbkName, flbkAddress, flbkPort};

int setServer(const Server& s, const char* name, uint32_t address, uint16_t port) {
  RecordLock r;
  if (!r.ok()) return -1;
  r.copyIn(s.name, name);
  r.setI32(s.address, static_cast<int32_t>(address));
  r.setU16(s.port, port);
  return 0;
}

int getServer(const Server& s, char* name, uint32_t* address, uint16_t* port) {
  RecordLock r;
  uint32_t a = 0;
  uint16_t p = 0;
  if (r.ok()) {
    a = static_cast<uint32_t>(r.i32(s.address));
    p = r.u16(s.port);
    if (name) std::memcpy(name, r.base() + s.name.offset, s.name.size);
  }
  if (address) *address = a;
  if (port) *port = p;
  return a != 0 && p != 0 ? 1 : 0;
}

int getTemplate(Field f, char* out) {
  if (!out) return 0;
  RecordLock r;
  if (!r.ok()) return 0;
  const char* text = reinterpret_cast<const char*>(r.base() + f.offset);
  size_t n = strnlen(text, CALLSTATE_TEMPLATE_CHARS);
  std::memcpy(out, text, n);
  out[n] = '\0';
  return 1;
}

int setTemplate(Field f, const char* text) {
  if (!text) return 0;
  RecordLock r;
  if (!r.ok()) return 0;
  size_t n = strnlen(text, CALLSTATE_TEMPLATE_CHARS);
  r.zero(f);
  std::memcpy(r.base() + f.offset, text, n);
  return 1;
}

int getIndex(Field f, uint16_t* out) {
  if (!out) return -1;
  RecordLock r;
  if (!r.ok()) return -1;
  *out = r.u16(f);
  return 0;
}

int setIndex(Field f, uint16_t index, int bound) {
  RecordLock r;
  if (!r.ok()) return -1;
  if (index < bound) r.setU16(f, index);
  return 0;
}

}  // namespace

L5347_API int getPrimaryLineNumber(char* number, char* label) {
  RecordLock r;
  if (!r.ok()) return -1;
  if (number) r.copyOut(primaryLineNumber, number);
  if (label) r.copyOut(primaryLineLabel, label);
  return 0;
}

L5347_API int setPrimaryLineNumber(const char* number, const char* label) {
  RecordLock r;
  if (!r.ok()) return -1;
  if (number) r.copyIn(primaryLineNumber, number);
  if (label) r.copyIn(primaryLineLabel, label);
  return 0;
}

L5347_API int getMultiLineNumber(int line, char* out) {
  if (!validLine(line) || !out) return -1;
  RecordLock r;
  if (!r.ok()) return -1;
  r.copyOut(lineNumber(line), out);
  return 0;
}

L5347_API int setMultiLineNumber(int line, const char* number) {
  if (!validLine(line) || !number) return -1;
  RecordLock r;
  if (!r.ok()) return -1;
  r.copyIn(lineNumber(line), number);
  return 0;
}

L5347_API int getMultiLineButtonDef(int line) {
  if (!validLine(line)) return -1;
  RecordLock r;
  return r.ok() ? r.i32(buttonDef(line)) : -1;
}

L5347_API int setMultiLineButtonDef(int line, int value) {
  if (!validLine(line)) return -1;
  RecordLock r;
  if (!r.ok()) return -1;
  r.setI32(buttonDef(line), value);
  return 0;
}

L5347_API int cleanAllLineNumber(void) {
  RecordLock r;
  if (!r.ok()) return -1;
  for (int i = 0; i < CALLSTATE_LINES; ++i) {
    r.zero(lineNumber(i));
    r.zero(buttonDef(i));
  }
  return 0;
}

L5347_API int SIG3GUI_getCurrLineIndex(uint16_t* out) { return getIndex(currLine, out); }
L5347_API int SIG3GUI_setCurrLineIndex(uint16_t index) {
  return setIndex(currLine, index, CALLSTATE_LINES);
}
L5347_API int SIG3GUI_getCurrCallIndex(uint16_t* out) { return getIndex(currCall, out); }
L5347_API int SIG3GUI_setCurrCallIndex(uint16_t index) {
  return setIndex(currCall, index, CALLSTATE_CALLS);
}

L5347_API int SIG3GUI_setPrimaryDVX(const char* name, uint32_t address, uint16_t port) {
  return setServer(kPrimary, name, address, port);
}
L5347_API int SIG3GUI_setStandbyDVX(const char* name, uint32_t address, uint16_t port) {
  return setServer(kStandby, name, address, port);
}
L5347_API int SIG3GUI_setFLBK(const char* name, uint32_t address, uint16_t port) {
  return setServer(kFlbk, name, address, port);
}
L5347_API int SIG3GUI_getPrimaryDVX(char* name, uint32_t* address, uint16_t* port) {
  return getServer(kPrimary, name, address, port);
}
L5347_API int SIG3GUI_getStandbyDVX(char* name, uint32_t* address, uint16_t* port) {
  return getServer(kStandby, name, address, port);
}
L5347_API int SIG3GUI_getFLBK(char* name, uint32_t* address, uint16_t* port) {
  return getServer(kFlbk, name, address, port);
}

L5347_API int SIG3GUI_storeDVXEntry(int entry, uint32_t address, uint16_t port) {
  if (entry < 0 || entry >= CALLSTATE_DVX_ENTRIES) return -1;
  RecordLock r;
  if (!r.ok()) return -1;
  r.setI32(dvxAddress(entry), static_cast<int32_t>(address));
  r.setU16(dvxPort(entry), port);
  return 0;
}

L5347_API int SIG3GUI_FindDVXEntry(uint32_t address, uint16_t port) {
  RecordLock r;
  if (!r.ok()) return -1;
  for (int i = 0; i < CALLSTATE_DVX_ENTRIES; ++i)
    if (static_cast<uint32_t>(r.i32(dvxAddress(i))) == address && r.u16(dvxPort(i)) == port)
      return i;
  return -1;
}

L5347_API int SIG3GUI_getDateTemplate(char* out) { return getTemplate(dateTemplate, out); }
L5347_API int SIG3GUI_getTimeTemplate(char* out) { return getTemplate(timeTemplate, out); }
L5347_API int SIG3GUI_setDateTemplate(const char* text) { return setTemplate(dateTemplate, text); }
L5347_API int SIG3GUI_setTimeTemplate(const char* text) { return setTemplate(timeTemplate, text); }
