// Call-state record life and the one-field accessors.
#include <syslog.h>

#include "callstate/record_lock.h"
#include "lib5347/shrec.h"
#include "shrec/thread_hold.h"

// The call logs live in their own module; without it a new record simply
// starts with empty logs.
extern "C" int SIG3GUI_InitCallLogs(const char* directory);
#pragma weak SIG3GUI_InitCallLogs

namespace l5347::callstate {
namespace {

thread_local shrec::ThreadHold t_hold;
constexpr shrec::RecordId kRecord{CALLSTATE_SHM_KEY, CALLSTATE_SHM_SIZE, CALLSTATE_SEM_KEY};

}  // namespace

int holdRecord(void** pointer, int* handle) {
  return shrec::holdRecord(t_hold, kRecord, pointer, handle);
}

int releaseRecord() { return shrec::releaseRecord(t_hold); }

RecordLock::RecordLock() {
  void* p = nullptr;
  if (holdRecord(&p, nullptr) == 0) base_ = static_cast<uint8_t*>(p);
}

RecordLock::~RecordLock() {
  if (base_) releaseRecord();
}

}  // namespace l5347::callstate

using namespace l5347::callstate;

namespace {

int getInt(Field f, int unreadable) {
  RecordLock r;
  return r.ok() ? r.i32(f) : unreadable;
}

int setInt(Field f, int value) {
  RecordLock r;
  if (!r.ok()) return -1;
  r.setI32(f, value);
  return 0;
}

}  // namespace

L5347_API int initGVRTQVarStruct(void) {
  {
    RecordLock existing;
    if (existing.ok()) return 1;
  }
  int created = init_shstruct(CALLSTATE_SHM_KEY, CALLSTATE_SHM_SIZE, CALLSTATE_SEM_KEY, 1, 0);
  if (created != 1) {
    rm_shstruct(CALLSTATE_SHM_KEY, CALLSTATE_SHM_SIZE, CALLSTATE_SEM_KEY, 1, 0);
    created = init_shstruct(CALLSTATE_SHM_KEY, CALLSTATE_SHM_SIZE, CALLSTATE_SEM_KEY, 1, 0);
    if (created != 1) {
      syslog(LOG_ERR, "initGVRTQVarStruct: cannot create the call-state record\n");
      return 0;
    }
  }
  if (SIG3GUI_InitCallLogs) SIG3GUI_InitCallLogs("/etc/");
  return created;
}

L5347_API int resetGVRTQVarStruct(void) {
  RecordLock r;
  if (!r.ok()) return 0;
  r.setI32(callState, CALLSTATE_IDLE);
  for (Field f : {securityMode, registered, primaryLineNumber, primaryLineLabel, primaryAddress,
                  standbyAddress, primaryPort, standbyPort, flbkPort, messageWaiting, cfwdAll,
                  unicode})
    r.zero(f);
  for (int i = 0; i < CALLSTATE_LINES; ++i) {
    r.zero(lineNumber(i));
    r.zero(buttonDef(i));
  }
  for (int i = 0; i < CALLSTATE_DVX_ENTRIES; ++i) {
    r.zero(dvxAddress(i));
    r.zero(dvxPort(i));
  }
  return 0;
}

L5347_API int getGVRTQVarPointer(void** pointer, int* handle) {
  if (!pointer || !handle) return -1;
  return holdRecord(pointer, handle);
}

L5347_API int releaseGVRTQVarPointer(void* pointer, int /*handle*/) {
  if (!pointer) return -1;
  return releaseRecord();
}

L5347_API int getCurrentCallState(void) {
  int v = getInt(callState, CALLSTATE_IDLE);
  return v == 0 ? CALLSTATE_IDLE : v;
}
L5347_API int setCurrentCallState(int v) { return setInt(callState, v); }
L5347_API int getCurrentCallSecurityMode(void) { return getInt(securityMode, 0); }
L5347_API int setCurrentCallSecurityMode(int v) { return setInt(securityMode, v); }
L5347_API int SIG3_getRegisterOk(void) { return getInt(registered, 0); }
L5347_API int SIG3_setRegisterOk(int v) { return setInt(registered, v); }
L5347_API int getBasicView(void) { return getInt(basicView, 0); }
L5347_API int setBasicView(int v) { return setInt(basicView, v); }
L5347_API int getMessageWaiting(void) { return getInt(messageWaiting, -1); }
L5347_API int setMessageWaiting(int v) { return setInt(messageWaiting, v); }
L5347_API int getCFwdAll(void) { return getInt(cfwdAll, 0); }
L5347_API int setCFwdAll(int v) { return setInt(cfwdAll, v); }
L5347_API int getUnicodeDX(void) { return getInt(unicode, -1); }
L5347_API int setUnicodeDX(int v) { return setInt(unicode, v); }
