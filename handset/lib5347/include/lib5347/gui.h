// The GUI record: the state the user interface shares with the other handset
// processes (flags, the two dynamic cards, the last push credentials and the
// phrase dictionary with its id and text indexes), phrase lookups, the phrase
// files and the status-message history /var/tmp/StatusMsg.
//
// The record is System V shared memory key 1 (271292 bytes) guarded by
// semaphore set 1, index 0. "GUI variable N" is the field at byte offset N.
#pragma once

#include <stdint.h>

#include "lib5347/export.h"

#define GUI_SHM_KEY 1
#define GUI_SHM_SIZE 271292
#define GUI_SEM_KEY 1

// Field offsets of the GUI record.
#define GUIVAR_APP_SUSPEND 0
#define GUIVAR_IDLE_URL 1
#define GUIVAR_LANGUAGE 2
#define GUIVAR_MUTE 3
#define GUIVAR_KEYPAD_LOCK 4
#define GUIVAR_DEFAULT_AUDIO_PATH 5
#define GUIVAR_KEY_HANDLING 6
#define GUIVAR_OUT_OF_RANGE 8
#define GUIVAR_USE_DXE 9
#define GUIVAR_DEFAULT_STATUS 10
#define GUIVAR_DEFAULT_STATUS_SIZE 100
#define GUIVAR_SOFTKEY_TEXT 110
#define GUIVAR_SOFTKEY_TEXT_SIZE 400
#define GUIVAR_SCREEN_TEXT1 510
#define GUIVAR_SCREEN_TEXT1_SIZE 30
#define GUIVAR_SCREEN_TEXT2 540
#define GUIVAR_SCREEN_TEXT2_SIZE 116
#define GUIVAR_SCREEN_TEXT3 656
#define GUIVAR_SCREEN_TEXT3_SIZE 513
#define GUIVAR_DYNAMIC_CARD 1169
#define GUIVAR_DYNAMIC_CARD_SIZE 16384
#define GUIVAR_DYNAMIC_KEYCARD 17553
#define GUIVAR_DYNAMIC_KEYCARD_SIZE 4096
#define GUIVAR_DICT 21652
#define GUIVAR_PUSH_USER 243652
#define GUIVAR_PUSH_PASSWORD 243684
#define GUIVAR_PUSH_CRED_SIZE 32
#define GUIVAR_ID_INDEX 243716
#define GUIVAR_TEXT_BUCKETS 260100
#define GUIVAR_TEXT_CHAIN 268292

// The phrase dictionary: GUI_DICT_SLOTS entries of GUI_DICT_ENTRY_SIZE bytes
// {char english[48]; int32 id; char translation[96]}. Slots fill from 0
// without gaps; the first slot with id 0 ends the table; the last slot is never
// filled.
#define GUI_DICT_SLOTS 1500
#define GUI_DICT_ENTRY_SIZE 148
#define GUI_DICT_ENGLISH 0
#define GUI_DICT_ENGLISH_SIZE 48
#define GUI_DICT_ID 48
#define GUI_DICT_TRANSLATION 52
#define GUI_DICT_TRANSLATION_SIZE 96
#define GUI_ID_INDEX_CELLS 8192
#define GUI_TEXT_BUCKETS 4096

// Room a phrase lookup needs in its output.
#define GUI_PHRASE_MAX 96

// One built-in phrase: its English text and id.
typedef struct GuiPhrase {
  const char* text;
  int id;
} GuiPhrase;

// The built-in English phrases, ended by a pair whose id is 0.
#ifdef __cplusplus
L5347_API const GuiPhrase guiPhrases[];  // extern "C" alone makes this a declaration
#else
extern L5347_API const GuiPhrase guiPhrases[];
#endif

// Record access; each returns a negative value when the record or its
// semaphore cannot be reached. getGGuiVarPoint leaves the record locked until
// releaseGGuiVarPoint. Modes: 1 one byte, 2 two, 3 four, other a string.
L5347_API int getGGuiVarPoint(void** pointer, int* handle);
L5347_API int releaseGGuiVarPoint(void* pointer, int handle);
L5347_API int getGGuiVarVal(int mode, int offset, void* out);
L5347_API int setGGuiVarVal(int mode, int offset, const void* in);
// Empties both dictionary indexes (every cell 0xFFFF). Returns 0 or negative.
L5347_API int GUI_initGGuiVarStruct(void);
L5347_API int GUI_resetDictLookup(void);

// One-byte flags. Getters give 0 (language, out of range, small office) or -1
// (the others) when the record cannot be read; setters return 0 or negative.
L5347_API int GUI_getLanguage(void);
L5347_API int GUI_setLanguage(int code);
L5347_API int GUI_getMuteStatus(void);
L5347_API int GUI_setMuteStatus(int flag);
L5347_API int GUI_getKeypadLockStatus(void);
L5347_API int GUI_setKeypadLock(int flag);
L5347_API int GUI_getDefaultAudioPath(void);
L5347_API int GUI_getOutOfRangeFlag(void);
L5347_API int GUI_setOutOfRangeFlag(int flag);
L5347_API int GUI_getUseDXE(void);
L5347_API int GUI_setUseDXE(int flag);

// Index maintenance on a record the caller holds (getGGuiVarPoint).
L5347_API void GUI_insertDictLookup(void* record, int slot);
L5347_API void GUI_removeDictLookup(void* record, int slot);
// Comparison callbacks of the id index (key: pointer to an int id) and the
// text index (key: the English text); table is the first dictionary entry.
L5347_API int GUI_compareDictId(const void* id, uint16_t slot, int ignored, const void* table);
L5347_API int GUI_compareDictStr(const void* text, uint16_t slot, int ignored, const void* table);

// Lookups into out (at least GUI_PHRASE_MAX bytes); each returns out.
// By id: the translation, else the English text; empty when unknown.
L5347_API char* GUI_lookupPhraseByIndex(int id, char* out);
// By id, always the English text.
L5347_API char* GUI_lookupEngPhraseByIndex(int id, char* out);
// By English text: its translation (or the stored English text); a text the
// dictionary does not hold is copied (at most GUI_PHRASE_MAX - 1 bytes).
L5347_API char* GUI_lookupPhrase(const char* text, char* out);
// The missed-call line: phrase 671 with the count above 1, else phrase 322
// with 1 and a blank. out needs GUI_PHRASE_MAX bytes.
L5347_API char* GUI_getMissedCallDisplay(char* out, int count);

// Filling the dictionary (the user interface does this at start and on a
// language change; the record then serves every process).
// Language 0, no code-page table, the built-in phrases only. Returns the
// number of phrases loaded, or negative.
L5347_API int GUI_LoadBuiltinPhrases(void);
// Selects the language of the character set, then takes the translations of
// /etc/5347-dictionary.bin (the built-in load runs instead when it cannot be
// opened). Returns the number of translated phrases, or negative.
L5347_API int GUI_LoadDictionary(const char* charset);
// Replaces or adds English texts from /etc/5347-phrases.bin. Returns the number
// of records taken, or negative when the file or the record cannot be opened.
L5347_API int GUI_LoadEnglishPhrases(void);

// Prepends "<seconds> <message>" to /var/tmp/StatusMsg (at most 30 records of
// 105 bytes, newest first). With a phrase id the message is that phrase.
L5347_API void GUI_AddStatusMessage(int phraseId, const char* text);

// A text of the current language converted to UTF-8 into out (at most size
// bytes with the NUL); returns out.
L5347_API char* ConvertString2UTF8(const char* text, char* out, int size);
// Rewrites name in place (size at most 256): inline phrase references become
// their text, and, when utf8 is 0, code-page characters become UTF-8.
L5347_API void resolveMultiLangName(int utf8, char* name, int size);

#ifdef __cplusplus
#include <string>
#include <string_view>

namespace hs::gui {

constexpr const char* kStatusMsgPath = "/var/tmp/StatusMsg";
constexpr const char* kPhrasesPath = "/etc/5347-phrases.bin";
constexpr const char* kDictionaryPath = "/etc/5347-dictionary.bin";
constexpr size_t kStatusRecordSize = 105;
constexpr int kStatusRecords = 30;
constexpr size_t kPhraseFileRecord = 72;

// The built-in English text of a phrase id, or null.
const char* builtinPhrase(int id);
// The number of built-in phrases (the end pair not counted).
int builtinPhraseCount();

// The argument classes a printf format consumes, one letter per conversion
// ('i' int, 'l' long, 'L' long long, 's' text, 'f' double, 'p' pointer), or
// false when the format holds a conversion outside that safe set (%n, "*",
// positional arguments, an unknown letter).
bool formatSignature(std::string_view format, std::string* signature);
// True when text may be used as a format for arguments of that signature.
bool formatMatches(std::string_view text, std::string_view signature);

}  // namespace hs::gui
#endif
