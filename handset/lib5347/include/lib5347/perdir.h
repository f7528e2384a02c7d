// The personal directory: at most 200 contacts in one shared record (System V
// key 6, semaphore set key 6) seen by every handset process, with speed dials,
// XML and CSV import and export, the record file on flash and the searches.
//
// Every operation takes the directory's semaphore for its run. The hold is
// taken once per thread, so a callback that runs under it (a walk or a search)
// may call other directory operations without deadlocking on itself. Results:
// 1, an item id or a count, and 0 on failure.
//
// The record is created with mode 0666: every handset process reads and
// writes the same contacts.
#pragma once

#include <stdint.h>

#include "lib5347/export.h"

#define PERDIR_SHM_KEY 6
#define PERDIR_SHM_SIZE 212472
#define PERDIR_SEM_KEY 6
#define PERDIR_SLOTS 256
#define PERDIR_MAX_CONTACTS 200
#define PERDIR_ENTRY_SIZE 716
#define PERDIR_PHONES 4
#define PERDIR_BUCKETS 1024
#define PERDIR_NO_SLOT 0xFFFF
#define SPDDIAL_COUNT 128
#define SPDDIAL_ENTRY_SIZE 8

// Contact flags.
#define PERDIR_FLAG_MODIFIED 0x0001
#define PERDIR_FLAG_DELETED 0x0004
#define PERDIR_FLAG_MARKED 0x0008

// Synchronisation states of "PerDirSyncData".
#define PERDIR_SYNC_INIT 0
#define PERDIR_SYNC_LOAD_PENDING 1
#define PERDIR_SYNC_LOADING 2
#define PERDIR_SYNC_IDLE 4
#define PERDIR_SYNC_WRITING 5

// The record file: an 11-byte version line, then one 1622-byte line per slot.
#define PERDIR_FILE_PATH "/etc/perdir_list.rec"
#define PERDIR_VERSION_MAJOR 0
#define PERDIR_VERSION_MINOR 3
#define PERDIR_VERSION_LINE_SIZE 11
#define PERDIR_LINE_SIZE 1622
#define PERDIR_LINE_BUFFER_SIZE 2048

// Import and export files.
#define PERDIR_EXPORT_DIR "/var/log/"
#define PERDIR_XML_FILE "perdir_xml.txt"
#define PERDIR_CSV_FILE "perdir_rec.csv"
#define PERDIR_EXPORT_XML 1
#define PERDIR_EXPORT_CSV 2
#define PERDIR_IMPORT_DELETE_ALL 1
#define PERDIR_IMPORT_REPLACE 2
#define PERDIR_IMPORT_MERGE 3
#define PERDIR_DUP_BY_NAME 2
#define PERDIR_CSV_NAME_SIZE 32
#define PERDIR_CSV_COLUMNS 38

// A contact as its 716 bytes; the layout (below, C++ only) is an interface.
typedef struct PerdirEntry {
  uint8_t bytes[PERDIR_ENTRY_SIZE];
} PerdirEntry;

// A speed dial: item id (0: no contact), phone slot, number.
typedef struct SpddialEntry {
  uint8_t bytes[SPDDIAL_ENTRY_SIZE];
} SpddialEntry;

// Record life. gDir_initVarStruct creates the record (replacing one left by an
// earlier run); with start set it initialises it and starts "PerDirSyncData".
L5347_API int gDir_initVarStruct(int start);
L5347_API int gDir_getVarPointer(void** pointer, int* semid);
L5347_API int gDir_releaseVarPointer(void* pointer, int semid);
L5347_API int gDir_delete_all(void);
L5347_API int gDir_get_status(void);

// Contacts.
L5347_API int perdir_add_entry(const PerdirEntry* contact);
L5347_API int perdir_delete_entry(int itemId);
L5347_API int perdir_update_personal_name(int itemId, const char* first, const char* last,
                                          const char* nickname, const char* company);
L5347_API int perdir_update_phone_number(int itemId, const char* number, int phoneSlot);
L5347_API int perdir_update_default_phone_item(int itemId, int phoneSlot);
L5347_API int perdir_update_display_phone_item(int itemId, int phoneSlot);
L5347_API int perdir_get_display_phone_item(const PerdirEntry* contact);
L5347_API int perdir_update_street_addr(int itemId, const char* street, const char* city,
                                        const char* state, const char* postalCode,
                                        const char* country);
L5347_API int perdir_update_email_addr(int itemId, const char* text);
L5347_API int perdir_update_im_addr(int itemId, const char* text);
L5347_API int perdir_get_info_by_item_id(int itemId, PerdirEntry* out);
L5347_API int perdir_get_info_by_phone(int phoneSlot, const char* number, PerdirEntry* out);
L5347_API int perdir_get_sorted_item(int position, int list, PerdirEntry* out);
L5347_API int perdir_get_count_sorted_item(int list);
L5347_API int perdir_initDisplayPhoneNumbers(void);
// Rewrites the text in place as valid UTF-8 (RFC 3629): the number of
// replacements and dropped bytes.
L5347_API int perdir_check_valid_utf_8(char* text);

// Speed dials 2 to 127 (1 is reserved for the number of no contact).
L5347_API int spddial_add_entry(int number, int itemId, int phoneSlot);
L5347_API int spddial_delete_entry(int number);
L5347_API int spddial_get_entry(int number, SpddialEntry* entry, PerdirEntry* contact);
L5347_API int spddial_getnext_entry(int previous, SpddialEntry* entry, PerdirEntry* contact);
// Called for numbers 1 to 127 with the entry and its contact (both null when
// the number is not assigned; the contact null for number 1).
typedef int (*spddial_walk_fn)(int number, const SpddialEntry* entry, const PerdirEntry* contact,
                               void* first, void* second);
L5347_API int spddial_walk_list(int firstNumber, void* first, void* second,
                                spddial_walk_fn callback);

L5347_API int get_uuid_str(char* buffer, int size);

// Import and export.
L5347_API void perdir_export(void);
L5347_API void perdir_export_to_file(char* path, int type);
L5347_API int perdir_import(void);
L5347_API int perdir_import_from_file(const char* path, int mode, int duplicateMode);
// For a caller that holds the directory (record as from gDir_getVarPointer).
L5347_API int perdir_import_new_rec(void* record, PerdirEntry* contact, int mode);
L5347_API void perdir_strcpy_to_xml_text_format(char* destination, const char* text, int size);
L5347_API void perdir_strcpy_to_xml_str(char* destination, const char* text, int room);
L5347_API void perdir_strcat_to_xml_str(char* destination, const char* text, int room);
L5347_API void perdir_strcpy_from_xml_str(char* destination, const char* text, int room);
L5347_API void perdir_strcat_from_xml_str(char* destination, const char* text, int room);
L5347_DATA const char gDir_CSV_Names[PERDIR_CSV_COLUMNS + 1][PERDIR_CSV_NAME_SIZE];

// Persistence.
L5347_API void gDir_syncPerDir(void);
L5347_API int perdir_flush_to_flash(void);

// Searches. The incremental search calls back with (query, match number,
// contact in the record, match lengths in first name, last name, nickname and
// company, the two pass-through values); non-zero asks for the next match.
typedef int (*perdir_search_fn)(const char* query, int matchNumber, const PerdirEntry* contact,
                                int firstLength, int lastLength, int nicknameLength,
                                int companyLength, void* first, void* second);
L5347_API int perdir_search_multi_fields(const char* query, int mode, int list, int firstWanted,
                                         void* first, void* second, perdir_search_fn callback);
typedef int (*perdir_names_fn)(const PerdirEntry* key, int position, const PerdirEntry* contact,
                               void* first, void* second);
L5347_API void perdir_search_by_names(const char* first, const char* last, const char* nickname,
                                      const char* company, int list, void* firstValue,
                                      void* secondValue, perdir_names_fn callback);
L5347_API int perdir_get_info_by_name(const char* first, const char* last, const char* nickname,
                                      const char* company, PerdirEntry* out);
// texts: 12 texts (null allowed), one per key of gDir_Keypad_Char.
L5347_API int gDir_update_keypad_chart(const char* const* texts);
L5347_API int perdir_find_duplicate_name(void* record, const char* first, const char* last,
                                         const char* nickname, const char* company,
                                         PerdirEntry* out);
L5347_DATA const char gDir_Keypad_Char[13];

#ifdef __cplusplus
#include <cstddef>
#include <string>
#include <string_view>

// The layouts: the one definition every accessor, the file code and the tests read.
namespace l5347::perdir {
struct Field {
  size_t offset;
  size_t size;
};

// The shared record.
namespace rec {
constexpr size_t kSlotsOffset = 0;
constexpr Field lastItemId{183296, 4};
constexpr Field reserved{183300, 4};
constexpr Field syncState{183304, 2};
constexpr Field freeHead{183306, 2};
constexpr Field markedCount{183308, 2};
constexpr Field writeCursor{183310, 2};
constexpr Field fileReset{183312, 2};
constexpr Field uuidHeads{183314, 2048};
constexpr Field uuidLinks{185362, 512};
constexpr Field idHeads{185874, 2048};
constexpr Field idLinks{187922, 512};
constexpr Field phoneHeads(int phone) {
  return Field{188434 + 2048 * size_t(phone), 2048};
}
constexpr Field phoneLinks(int phone) {
  return Field{196626 + 512 * size_t(phone), 512};
}
constexpr Field sortedList(int list) {
  return Field{198674 + 512 * size_t(list), 512};
}
constexpr Field sortedCount(int list) {
  return Field{199698 + 2 * size_t(list), 2};
}
constexpr Field spddialTable{199704, 1024};
constexpr Field spddialAssigned{200728, 2};
constexpr Field spddialReady{200730, 2};
constexpr Field spddialHeads{200732, 2048};
constexpr Field spddialLinks{202780, 256};
constexpr Field spddialNumbers{203036, 256};
constexpr Field spddialNumberCount{203292, 2};
constexpr Field cacheCount{203296, 2};
constexpr Field cacheEntries{203304, 720};
constexpr Field resultSlots{204024, 8192};
constexpr Field keypadChart{212216, 256};
constexpr size_t kSearchAreaSize = 8920;  // cache count to the end of the result slots
constexpr size_t kCacheEntries = 10;
constexpr size_t kCacheEntrySize = 72;
constexpr size_t kResultSlots = 1024;
constexpr size_t kResultSlotSize = 8;
}  // namespace rec

// A contact (PerdirEntry).
namespace entry {
constexpr Field uuid{0, 32};
constexpr Field first{32, 64};
constexpr Field last{96, 64};
constexpr Field nickname{160, 64};
constexpr Field title{224, 32};
constexpr Field company{256, 64};
constexpr Field street{320, 64};
constexpr Field city{384, 32};
constexpr Field state{416, 32};
constexpr Field postalCode{448, 16};
constexpr Field country{464, 32};
constexpr Field email{496, 32};
constexpr Field im{528, 32};
constexpr Field phone(int slot) {
  return Field{560 + 32 * size_t(slot), 32};
}
constexpr Field itemId{688, 4};
constexpr Field freeLink{692, 4};
constexpr Field speedDial(int slot) {
  return Field{696 + size_t(slot), 1};
}
constexpr Field flags{700, 2};
constexpr Field defaultPhone{702, 2};
constexpr Field displayPhone{704, 2};
constexpr Field reserved706{706, 2};
constexpr Field changeTime{708, 4};
constexpr Field reserved712{712, 4};
}  // namespace entry

// A speed dial (SpddialEntry).
namespace spd {
constexpr Field itemId{0, 4};
constexpr Field phoneSlot{4, 2};
constexpr Field number{6, 2};
}  // namespace spd

// A search cache entry and a result slot.
namespace cache {
constexpr Field list{0, 2};
constexpr Field mode{2, 2};
constexpr Field start{4, 2};
constexpr Field count{6, 2};
constexpr Field query{8, 64};
constexpr Field resultSlot{0, 4};
constexpr Field resultLength(int name) {
  return Field{4 + size_t(name), 1};
}
}  // namespace cache

// The fields of a record-file line, in order.
enum class LineKind { Text, Number };
struct LineField {
  size_t offset;  // within the line
  size_t width;
  LineKind kind;
  Field source;  // the contact field it holds
};
constexpr int kLineFields = 27;
extern const LineField kLine[kLineFields];

// One slot line of the record file (PERDIR_LINE_SIZE bytes, newline included)
// and its reading back; parseLine zeroes the contact first and is false for
// an empty line.
std::string formatLine(const PerdirEntry& contact);
bool parseLine(std::string_view line, PerdirEntry& contact);
std::string versionLine();

// The task's waits, in ticks of 10 ms. The sleep returns false to end the
// task; null restores NU_Sleep. Tests drive the turns through it.
using SyncSleep = bool (*)(int ticks, void* context);
void setSyncSleep(SyncSleep sleep, void* context);
// How many "PerDirSyncData" loops run in this process.
int syncTasksRunning();
// One turn of the task: the delay before the next one, in ticks.
int syncTurn();
}  // namespace l5347::perdir
#endif
