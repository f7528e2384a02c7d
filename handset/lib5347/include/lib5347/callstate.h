// The call-state record: what the call-signalling process and the user
// interface share about the current call, the lines and the call servers, and
// the four call logs. System V shared memory key 2, semaphore set key 2.
//
// Each accessor copies one field under the record's semaphore. Integers are
// little-endian; texts are NUL-terminated unless they fill their field.
#pragma once

#include <stdint.h>

#include "lib5347/export.h"

#define CALLSTATE_SHM_KEY 2
#define CALLSTATE_SHM_SIZE 167136
#define CALLSTATE_SEM_KEY 2

#define CALLSTATE_IDLE 2
#define CALLSTATE_LINES 6
#define CALLSTATE_CALLS 24
#define CALLSTATE_DVX_ENTRIES 5
#define CALLSTATE_LINE_NUMBER_SIZE 24
#define CALLSTATE_LINE_LABEL_SIZE 40
#define CALLSTATE_SERVER_NAME_SIZE 128
// Date and time templates: at most 16 characters; getters write 17 bytes.
#define CALLSTATE_TEMPLATE_CHARS 16
#define CALLSTATE_DEVICE_CAPS_MAX 511

// Record life. initGVRTQVarStruct: 1 when the record already existed, else the
// result of creating it (1 created, 0 failed); a new record gets the call logs
// loaded from "/etc/".
L5347_API int initGVRTQVarStruct(void);
// Returns the call fields to idle; the templates, logs, basic view, fallback
// address, server names and current indexes stay. Returns 0.
L5347_API int resetGVRTQVarStruct(void);
// Attach and lock / unlock and detach the whole record: 0, or -1.
L5347_API int getGVRTQVarPointer(void** pointer, int* handle);
L5347_API int releaseGVRTQVarPointer(void* pointer, int handle);

// Integer fields; each getter's value for an unreadable record is given.
L5347_API int getCurrentCallState(void);  // 2 (a stored 0 also reads as 2)
L5347_API int setCurrentCallState(int state);
L5347_API int getCurrentCallSecurityMode(void);  // 0
L5347_API int setCurrentCallSecurityMode(int mode);
L5347_API int SIG3_getRegisterOk(void);  // 0
L5347_API int SIG3_setRegisterOk(int flag);
L5347_API int getBasicView(void);  // 0
L5347_API int setBasicView(int flag);
L5347_API int getMessageWaiting(void);  // -1
L5347_API int setMessageWaiting(int flag);
L5347_API int getCFwdAll(void);  // 0
L5347_API int setCFwdAll(int flag);
L5347_API int getUnicodeDX(void);  // -1
L5347_API int setUnicodeDX(int flag);

// Lines and calls: 0, or -1 for an unreachable record or an index out of range.
// Numbers and labels are fixed-width copies (24 and 40 bytes) that stop at a
// NUL and pad with NULs.
L5347_API int getPrimaryLineNumber(char* number, char* label);
L5347_API int setPrimaryLineNumber(const char* number, const char* label);
L5347_API int getMultiLineNumber(int line, char* out);
L5347_API int setMultiLineNumber(int line, const char* number);
// The 32-bit button definition of line 0 to 5, or -1.
L5347_API int getMultiLineButtonDef(int line);
L5347_API int setMultiLineButtonDef(int line, int value);
L5347_API int cleanAllLineNumber(void);
// Setters ignore an index of 6 (line) or 24 (call) and above, returning 0.
L5347_API int SIG3GUI_getCurrLineIndex(uint16_t* out);
L5347_API int SIG3GUI_setCurrLineIndex(uint16_t index);
L5347_API int SIG3GUI_getCurrCallIndex(uint16_t* out);
L5347_API int SIG3GUI_setCurrCallIndex(uint16_t index);

// Call servers. A missing name stores the empty name; names are 128 bytes.
// Getters take any output as missing and return 1 when both address and port
// are non-zero, else 0 (address and port 0 for an unreadable record).
L5347_API int SIG3GUI_setPrimaryDVX(const char* name, uint32_t address, uint16_t port);
L5347_API int SIG3GUI_setStandbyDVX(const char* name, uint32_t address, uint16_t port);
L5347_API int SIG3GUI_setFLBK(const char* name, uint32_t address, uint16_t port);
L5347_API int SIG3GUI_getPrimaryDVX(char* name, uint32_t* address, uint16_t* port);
L5347_API int SIG3GUI_getStandbyDVX(char* name, uint32_t* address, uint16_t* port);
L5347_API int SIG3GUI_getFLBK(char* name, uint32_t* address, uint16_t* port);
// Connection table entries 0 to 4: 0, or -1 for another entry or no record.
L5347_API int SIG3GUI_storeDVXEntry(int entry, uint32_t address, uint16_t port);
// The lowest entry matching both address and port, or -1.
L5347_API int SIG3GUI_FindDVXEntry(uint32_t address, uint16_t port);
// WLAN traffic classifiers (ids 11 to 15) of a call-server connection. A
// connection to port 2443 is looked up as 2000 by both calls.
L5347_API void SIG3GUI_setVrtqCosInfo(int socket, uint32_t remoteAddress, uint16_t remotePort);
L5347_API void SIG3GUI_removeVrtqCosInfo(uint32_t remoteAddress, uint16_t remotePort);

// Templates: getters write at most 16 characters and a NUL (17 bytes) and
// return 1, or 0 for a missing buffer or an unreadable record. Setters store
// the first 16 characters; a missing text changes nothing.
L5347_API int SIG3GUI_getDateTemplate(char* out);
L5347_API int SIG3GUI_getTimeTemplate(char* out);
L5347_API int SIG3GUI_setDateTemplate(const char* text);
L5347_API int SIG3GUI_setTimeTemplate(const char* text);

// The reboot code in "/etc/vrtqrebootcode": with readFlag set returns the stored
// code (0 for an empty file), else stores value and returns 0; -1 when the file
// cannot be opened.
L5347_API int SIG3_LastError(int readFlag, int value);
// The device-capabilities answer of pushed requests, at most 511 bytes and a NUL:
// the template filled with the UI group's language code and character set.
L5347_DATA const char* const strDeviceCapTemplate;
L5347_API int SIG3GUI_GetDeviceCaps(char* out);
// 1 when the text, after leading white space, begins with "<getDeviceCaps/>".
L5347_API int SIG3GUI_IsGetDeviceCaps(const char* text);

#ifdef __cplusplus
#include <cstddef>

// The record's layout: the one definition every accessor and test reads.
namespace l5347::callstate {
struct Field {
  size_t offset;
  size_t size;
};
constexpr Field callState{0, 4};
constexpr Field securityMode{4, 4};
constexpr Field dateTemplate{8, 17};
constexpr Field timeTemplate{25, 17};
constexpr size_t kCallListsOffset = 44;
constexpr size_t kCallListSize = 41600;
constexpr Field callList(int list) { return Field{kCallListsOffset + kCallListSize * list, kCallListSize}; }
constexpr Field registered{166444, 4};
constexpr Field primaryLineNumber{166448, CALLSTATE_LINE_NUMBER_SIZE};
constexpr Field primaryLineLabel{166472, CALLSTATE_LINE_LABEL_SIZE};
constexpr Field basicView{166512, 4};
constexpr Field primaryAddress{166516, 4};
constexpr Field standbyAddress{166520, 4};
constexpr Field flbkAddress{166524, 4};
constexpr Field primaryPort{166528, 2};
constexpr Field standbyPort{166530, 2};
constexpr Field flbkPort{166532, 2};
constexpr Field primaryName{166534, CALLSTATE_SERVER_NAME_SIZE};
constexpr Field standbyName{166662, CALLSTATE_SERVER_NAME_SIZE};
constexpr Field flbkName{166790, CALLSTATE_SERVER_NAME_SIZE};
constexpr Field messageWaiting{166920, 4};
constexpr Field cfwdAll{166924, 4};
constexpr Field lineNumber(int line) {
  return Field{166928 + CALLSTATE_LINE_NUMBER_SIZE * static_cast<size_t>(line), CALLSTATE_LINE_NUMBER_SIZE};
}
constexpr Field buttonDef(int line) { return Field{167072 + 4 * static_cast<size_t>(line), 4}; }
constexpr Field unicode{167096, 4};
constexpr Field dvxAddress(int entry) { return Field{167100 + 4 * static_cast<size_t>(entry), 4}; }
constexpr Field dvxPort(int entry) { return Field{167120 + 2 * static_cast<size_t>(entry), 2}; }
constexpr Field currLine{167130, 2};
constexpr Field currCall{167132, 2};
}  // namespace l5347::callstate
#endif
