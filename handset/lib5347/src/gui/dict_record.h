// Byte-level access to the phrase dictionary inside a GUI record the caller
// holds. Every field goes through the bounded byte reader/writer at its fixed
// offset, so a damaged record can at worst give wrong texts, never a read or
// write outside it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "hs/bytes.h"
#include "lib5347/gui.h"

namespace hs::gui::dict {

constexpr uint16_t kNone = 0xFFFF;
constexpr int kLastUsableSlot = GUI_DICT_SLOTS - 2;  // the last slot stays the end mark

inline size_t entryOffset(int slot) {
  return GUIVAR_DICT + static_cast<size_t>(slot) * GUI_DICT_ENTRY_SIZE;
}

inline bool validSlot(int slot) {
  return slot >= 0 && slot < GUI_DICT_SLOTS;
}

inline int32_t idOf(const uint8_t* rec, int slot) {
  if (!validSlot(slot)) return 0;
  return ByteReader(rec, GUI_SHM_SIZE).i32leAt(entryOffset(slot) + GUI_DICT_ID);
}

inline std::string englishOf(const uint8_t* rec, int slot) {
  if (!validSlot(slot)) return {};
  return ByteReader(rec, GUI_SHM_SIZE)
      .fixedStringAt(entryOffset(slot) + GUI_DICT_ENGLISH, GUI_DICT_ENGLISH_SIZE - 1);
}

inline std::string translationOf(const uint8_t* rec, int slot) {
  if (!validSlot(slot)) return {};
  return ByteReader(rec, GUI_SHM_SIZE)
      .fixedStringAt(entryOffset(slot) + GUI_DICT_TRANSLATION, GUI_DICT_TRANSLATION_SIZE - 1);
}

inline void setId(uint8_t* rec, int slot, int32_t id) {
  if (validSlot(slot))
    ByteWriter(rec, GUI_SHM_SIZE).u32leAt(entryOffset(slot) + GUI_DICT_ID, uint32_t(id));
}

inline void setEnglish(uint8_t* rec, int slot, std::string_view text) {
  if (validSlot(slot))
    ByteWriter(rec, GUI_SHM_SIZE)
        .fixedStringAt(entryOffset(slot) + GUI_DICT_ENGLISH, text, GUI_DICT_ENGLISH_SIZE);
}

inline void setTranslation(uint8_t* rec, int slot, std::string_view text) {
  if (validSlot(slot))
    ByteWriter(rec, GUI_SHM_SIZE)
        .fixedStringAt(entryOffset(slot) + GUI_DICT_TRANSLATION, text, GUI_DICT_TRANSLATION_SIZE);
}

inline void clearSlot(uint8_t* rec, int slot) {
  if (!validSlot(slot)) return;
  ByteWriter w(rec, GUI_SHM_SIZE);
  w.seek(entryOffset(slot));
  w.zeros(GUI_DICT_ENTRY_SIZE);
}

// The first slot whose id is 0 (GUI_DICT_SLOTS - 1 at most).
inline int firstFree(const uint8_t* rec) {
  for (int s = 0; s < GUI_DICT_SLOTS - 1; ++s)
    if (idOf(rec, s) == 0) return s;
  return GUI_DICT_SLOTS - 1;
}

inline uint16_t* idIndex(uint8_t* rec) {
  return reinterpret_cast<uint16_t*>(rec + GUIVAR_ID_INDEX);
}
inline uint16_t* textBuckets(uint8_t* rec) {
  return reinterpret_cast<uint16_t*>(rec + GUIVAR_TEXT_BUCKETS);
}
inline uint16_t* textChain(uint8_t* rec) {
  return reinterpret_cast<uint16_t*>(rec + GUIVAR_TEXT_CHAIN);
}

// Sets every cell of both indexes to empty.
void resetIndexes(uint8_t* rec);

// Holds the GUI record (attached and locked) for the life of the object.
class Lock {
 public:
  Lock() { ok_ = getGGuiVarPoint(&ptr_, &handle_) >= 0 && ptr_ != nullptr; }
  ~Lock() {
    if (ok_) releaseGGuiVarPoint(ptr_, handle_);
  }
  Lock(const Lock&) = delete;
  Lock& operator=(const Lock&) = delete;
  bool ok() const { return ok_; }
  uint8_t* rec() const { return static_cast<uint8_t*>(ptr_); }

 private:
  void* ptr_ = nullptr;
  int handle_ = -1;
  bool ok_ = false;
};

}  // namespace hs::gui::dict
