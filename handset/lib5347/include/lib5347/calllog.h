// Call logs: four lists (0 missed, 1 placed, 2 received, 3 intercom) of at
// most 99 caller-ID entries in the call-state record, each mirrored line by
// line in a fixed-width text file under "/etc/".
//
// Every public operation holds the call-state record's semaphore for its whole
// run. The hold is taken once per thread: a callback of SIG3GUI_iterateCidList
// may call any accessor of the call-state record or of these lists.
#pragma once

#include <stdint.h>

#include "lib5347/export.h"

#define CID_LISTS 4
#define CID_SLOTS 99
#define CID_COUNT_LIMIT 98
#define CID_ENTRY_SIZE 420
#define CID_LIST_SIZE 41600
#define CID_NEWEST 0x70000000
#define CID_FILTER_LINE_MASK 0xF
#define CID_FILTER_UNIQUE 0x1000000
#define CID_FILE_NAME_SIZE 40
#define CID_VERSION_LINE_SIZE 26
#define CID_SLOT_LINE_SIZE 335
#define CID_FILE_SIZE (CID_VERSION_LINE_SIZE + CID_SLOTS * CID_SLOT_LINE_SIZE)

// A caller-ID entry as its 420 bytes (field layout below, C++ only).
typedef struct CidEntry {
  uint8_t bytes[CID_ENTRY_SIZE];
} CidEntry;

// The log files' names, in the directory given to SIG3GUI_InitCallLogs.
L5347_DATA char SIG3GUI_FileName[CID_LISTS][CID_FILE_NAME_SIZE];

// Loads the four lists from "<directory><file name>"; a damaged file is
// repaired or replaced and rewritten. Returns 0.
L5347_API int SIG3GUI_InitCallLogs(const char* directory);
// Adds a copy as the newest entry: its slot, -1 on failure, 0 for a list above
// 3 or a missing entry.
L5347_API int SIG3GUI_addToCidList(int list, const CidEntry* entry);
// Overwrites the newest entry (or adds to an empty list): its slot, or -1.
L5347_API int SIG3GUI_replaceLastInCidList(int list, const CidEntry* entry, int ignored);
// Removes the entry in slot (CID_NEWEST: the newest), copying it to out when
// given: the freed slot, or -1.
L5347_API int SIG3GUI_removeFromCidList(int list, CidEntry* out, int slot);
// Line 0 empties the list; another line removes that line's entries. 1, or 0.
L5347_API int SIG3GUI_clearCidLineList(int list, int line);
// Empties the list and rewrites its file: 0, or -1 for another list number.
L5347_API int SIG3GUI_clearCidList(int list);
// Copies the entry in slot (CID_NEWEST: the newest) to out: 1, or 0.
L5347_API int SIG3GUI_getCidFromCidList(int list, CidEntry* out, int slot);
L5347_API int SIG3GUI_getCountFromCidList(int list);
// Calls callback for each used entry passing the filter, newest first, until
// it returns 0; returns how many calls returned non-zero.
typedef int (*CidListCallback)(void* context, int list, const CidEntry* entry, int slot);
L5347_API int SIG3GUI_iterateCidList(CidListCallback callback, void* context, int list, int filter);
// Sets the duration of the newest matching entry; the file follows at the next
// SIG3GUI_updateCidListToFlash. Returns 0.
L5347_API int SIG3GUI_updateDurationCidList(int list, const CidEntry* entry);
L5347_API int SIG3GUI_resetBlfStale(int list, int value);
// Rewrites the file of every list with writes pending. Returns 0.
L5347_API int SIG3GUI_updateCidListToFlash(void);

// Primitives for callers already holding the record (list points at the
// list's 41600 bytes in it).
L5347_API int SIG3GUI_addCidEntry(int listNumber, void* list, const CidEntry* entry);
// The freed slot, or -1 for a slot beyond 98 or one that holds no entry.
L5347_API int SIG3GUI_removeCidEntry(int listNumber, void* list, CidEntry* out, int slot);
L5347_API int SIG3GUI_getFreeCidIndex(int listNumber, void* list);
L5347_API int SIG3GUI_getCidLastEntry(int listNumber, void* list);

L5347_API int SIG3GUI_isValidCidIndex(int slot);
L5347_API int SIG3GUI_majorVersionDiff(int major);
L5347_API int SIG3GUI_minorVersionDiff(int major, int minor);

#ifdef __cplusplus
#include <cstddef>

namespace l5347::calllog {
struct Field {
  size_t offset;
  size_t size;
};
// The list header, from the list's start.
constexpr Field major{0, 4};
constexpr Field minor{4, 4};
constexpr Field newest{8, 4};
constexpr Field firstFree{12, 4};
constexpr Field countLimit{16, 1};
constexpr Field count{17, 1};
constexpr Field flushPending{18, 1};
constexpr size_t kSlotsOffset = 20;
constexpr size_t slotOffset(int slot) { return kSlotsOffset + CID_ENTRY_SIZE * static_cast<size_t>(slot); }
// The entry.
constexpr Field line{0, 4};
constexpr Field lineDirNumber{4, 33};
constexpr Field phone{37, 33};
constexpr Field name{70, 40};
constexpr Field month{110, 1};
constexpr Field day{111, 1};
constexpr Field hour{112, 1};
constexpr Field minute{113, 1};
constexpr Field signallingData{114, 83};
constexpr Field matchText{124, 73};
constexpr Field lPhone{197, 33};
constexpr Field lName{230, 40};
constexpr Field aPhone{270, 33};
constexpr Field aName{303, 40};
constexpr Field sPhone{343, 33};
constexpr Field duration{376, 4};
constexpr Field status{380, 4};
constexpr Field transId{384, 4};
constexpr Field blfStale{388, 4};
constexpr Field ownSlot{392, 4};
constexpr Field next{396, 4};
constexpr Field reserved1{400, 4};
constexpr Field reserved2{404, 4};
constexpr Field inUse{408, 2};
}  // namespace l5347::calllog
#endif
