// GUI record access and its one-byte flags.
#include <syslog.h>

#include "lib5347/gui.h"
#include "lib5347/shrec.h"

L5347_API int getGGuiVarPoint(void** pointer, int* handle) {
  return getStructPointer(GUI_SHM_KEY, GUI_SHM_SIZE, GUI_SEM_KEY, 1, 0, pointer, handle);
}

L5347_API int releaseGGuiVarPoint(void* pointer, int handle) {
  return releaseStructPointer(0, pointer, handle);
}

L5347_API int getGGuiVarVal(int mode, int offset, void* out) {
  return getStructVal(GUI_SHM_KEY, GUI_SHM_SIZE, GUI_SEM_KEY, 1, 0, mode, offset, out);
}

L5347_API int setGGuiVarVal(int mode, int offset, const void* in) {
  return setStructVal(GUI_SHM_KEY, GUI_SHM_SIZE, GUI_SEM_KEY, 1, 0, mode, offset, in);
}

namespace {

int getFlag(int offset, int unreadable) {
  unsigned char v = 0;
  if (getGGuiVarVal(SHREC_MODE_U8, offset, &v) < 0) return unreadable;
  return v;
}

int setFlag(int offset, int value) {
  unsigned char v = static_cast<unsigned char>(value);
  return setGGuiVarVal(SHREC_MODE_U8, offset, &v);
}

}  // namespace

L5347_API int GUI_getLanguage(void) {
  return getFlag(GUIVAR_LANGUAGE, 0);
}
L5347_API int GUI_setLanguage(int code) {
  return setFlag(GUIVAR_LANGUAGE, code);
}
L5347_API int GUI_getMuteStatus(void) {
  return getFlag(GUIVAR_MUTE, -1);
}
L5347_API int GUI_setMuteStatus(int flag) {
  return setFlag(GUIVAR_MUTE, flag);
}
L5347_API int GUI_getKeypadLockStatus(void) {
  return getFlag(GUIVAR_KEYPAD_LOCK, -1);
}
L5347_API int GUI_setKeypadLock(int flag) {
  return setFlag(GUIVAR_KEYPAD_LOCK, flag);
}
L5347_API int GUI_getDefaultAudioPath(void) {
  return getFlag(GUIVAR_DEFAULT_AUDIO_PATH, -1);
}
L5347_API int GUI_getOutOfRangeFlag(void) {
  return getFlag(GUIVAR_OUT_OF_RANGE, 0);
}
L5347_API int GUI_setOutOfRangeFlag(int flag) {
  syslog(LOG_DEBUG, "SetOOR: %d\n", flag);
  return setFlag(GUIVAR_OUT_OF_RANGE, flag);
}
L5347_API int GUI_getUseDXE(void) {
  return getFlag(GUIVAR_USE_DXE, 0);
}
L5347_API int GUI_setUseDXE(int flag) {
  return setFlag(GUIVAR_USE_DXE, flag);
}
