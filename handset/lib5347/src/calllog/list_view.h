// A call list inside the locked call-state record, and the chain operations on
// it. Nothing here takes the lock or touches the file.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "hs/bytes.h"
#include "lib5347/calllog.h"

namespace l5347::calllog {

class ListView {
 public:
  ListView(int number, uint8_t* base) : number_(number), base_(base) {}

  int number() const { return number_; }
  uint8_t* base() const { return base_; }

  int32_t header(Field f) const;
  void setHeader(Field f, int32_t v) const;

  uint8_t* slot(int s) const { return base_ + slotOffset(s); }
  int32_t i32(int s, Field f) const { return hs::ByteReader(slot(s), CID_ENTRY_SIZE).i32leAt(f.offset); }
  void setI32(int s, Field f, int32_t v) const {
    hs::ByteWriter(slot(s), CID_ENTRY_SIZE).u32leAt(f.offset, static_cast<uint32_t>(v));
  }
  std::string text(int s, Field f) const {
    return hs::ByteReader(slot(s), CID_ENTRY_SIZE).fixedStringAt(f.offset, f.size);
  }
  // Stores at most f.size - 1 characters and a NUL.
  void setText(int s, Field f, const std::string& t) const;
  bool used(int s) const { return hs::ByteReader(slot(s), CID_ENTRY_SIZE).u16leAt(inUse.offset) == 1; }

  int newestSlot() const { return header(newest); }
  // The used slots from the newest, at most 99, stopping at a bad link.
  std::vector<int> chain() const;

  // Zeroes the list and chains all 99 slots as free, in order.
  void empty() const;
  // Takes the first free slot, else detaches the oldest entry (its
  // predecessor's slot is added to changed). -1 when neither exists.
  int takeSlot(std::vector<int>& changed) const;
  // The oldest entry, detached unless it is the only one; -1 when empty.
  int detachOldest(std::vector<int>& changed) const;
  // Removes the entry in slot s: the freed slot, or -1. Every slot whose line
  // changed is added to changed.
  int remove(int s, CidEntry* out, std::vector<int>& changed) const;
  // Frees slot f onto the free chain.
  void freeSlot(int f) const;
  // A new entry's transaction id: one above the largest in the list.
  int32_t nextTransId(int except) const;
  // Gives every used entry the id of the newest entry with its number.
  void recomputeTransIds() const;

 private:
  int number_;
  uint8_t* base_;
};

}  // namespace l5347::calllog
