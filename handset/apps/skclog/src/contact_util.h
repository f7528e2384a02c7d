// Field access on a contact buffer, through the directory's layout table.
#pragma once

#include <string>
#include <string_view>

#include "hs/bytes.h"
#include "lib5347/perdir.h"

namespace hs::apps::skclog {

namespace pe = l5347::perdir::entry;
using PdField = l5347::perdir::Field;

// The icons of a contact's four phone slots (work, home, cell, fax), plain and
// with the speed-dial mark.
inline constexpr const char* kSlotIcons[4] = {"icon_work.png", "icon_home.png", "icon_cell.png",
                                              "icon_fax.png"};
inline constexpr const char* kSlotSpIcons[4] = {"icon_work_sp.png", "icon_home_sp.png",
                                                "icon_cell_sp.png", "icon_fax_sp.png"};

inline std::string field(const PerdirEntry& e, PdField f) {
  return hs::ByteReader(e.bytes, sizeof e.bytes).fixedStringAt(f.offset, f.size);
}
inline int fieldNumber(const PerdirEntry& e, PdField f) {
  hs::ByteReader r(e.bytes, sizeof e.bytes);
  return f.size == 1 ? r.u8At(f.offset) : f.size == 2 ? r.u16leAt(f.offset) : r.i32leAt(f.offset);
}
// Stores at most max characters (the field's room when 0).
void setField(PerdirEntry& e, PdField f, std::string_view text, size_t max = 0);
inline void setFieldNumber(PerdirEntry& e, PdField f, int v) {
  hs::ByteWriter w(e.bytes, sizeof e.bytes);
  if (f.size == 2) w.u16leAt(f.offset, static_cast<uint16_t>(v));
  if (f.size == 4) w.u32leAt(f.offset, static_cast<uint32_t>(v));
  if (f.size == 1) w.u8At(f.offset, static_cast<uint8_t>(v));
}

}  // namespace hs::apps::skclog
