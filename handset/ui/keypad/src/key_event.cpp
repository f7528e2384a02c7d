// Device records and the key map.
#include <strings.h>

#include "hs/bytes.h"
#include "ui/keypad.h"

namespace {

// Key index 1 to 28 -> key code.
constexpr int kCodes[28] = {1,  4,  7,  10, 2,  5,  8,  0,  3,  6,  9,  11, 18, 19,
                            21, 20, 29, 24, 25, 41, 49, 31, 22, 23, 29, 40, 32, 28};

struct Name {
  const char* name;
  int code;
};
constexpr Name kNames[] = {
    {"0", 0},         {"1", 1},        {"2", 2},         {"3", 3},      {"4", 4},
    {"5", 5},         {"6", 6},        {"7", 7},         {"8", 8},      {"9", 9},
    {"STAR", 10},     {"POUND", 11},   {"UP", 18},       {"DOWN", 19},  {"LEFT", 20},
    {"RIGHT", 21},    {"VOL_UP", 22},  {"VOL_DOWN", 23}, {"SOFT1", 24}, {"SOFT2", 25},
    {"HEADHOOK", 28}, {"EXECUTE", 29}, {"SPEAKER", 31},  {"MUTE", 32},  {"ONHOOK", 40},
    {"OFFHOOK", 41},  {"PTT", 49},
};

}  // namespace

extern "C" {

int Keypad_DecodeEvent(const uint8_t* bytes, size_t size, KeyEvent* out) {
  hs::ByteReader r(bytes, size);
  if (!out || !r.has(0, KEY_EVENT_SIZE)) return -1;
  out->sec = r.u32leAt(KEY_EVENT_OFF_SEC);
  out->usec = r.u32leAt(KEY_EVENT_OFF_USEC);
  out->type = r.u16leAt(KEY_EVENT_OFF_TYPE);
  out->code = r.u16leAt(KEY_EVENT_OFF_CODE);
  out->value = r.i32leAt(KEY_EVENT_OFF_VALUE);
  return 0;
}

void Keypad_EncodeEvent(const KeyEvent* e, uint8_t out[KEY_EVENT_SIZE]) {
  hs::ByteWriter w(out, KEY_EVENT_SIZE);
  w.u32le(e->sec);
  w.u32le(e->usec);
  w.u16le(e->type);
  w.u16le(e->code);
  w.i32le(e->value);
}

int Keypad_CodeOfIndex(int index) {
  return index >= 1 && index <= 28 ? kCodes[index - 1] : -1;
}

int Keypad_IndexOfCode(int code) {
  for (int i = 0; i < 28; ++i)
    if (kCodes[i] == code) return i + 1;
  return 0;
}

int Keypad_CodeOfName(const char* name) {
  if (!name) return -1;
  for (const Name& n : kNames)
    if (!strcasecmp(n.name, name)) return n.code;
  return -1;
}

}  // extern "C"
