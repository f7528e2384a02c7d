#include "lib5347/shrec.h"
#include "lib5347/util.h"

namespace {
constexpr int kKey = GUTIL_SHM_KEY, kSize = GUTIL_SHM_SIZE, kSemKey = GUTIL_SEM_KEY;
}

L5347_API int initGUtilVarStruct(void) {
  int created = init_shstruct(kKey, kSize, kSemKey, 1, 0);
  void* p = nullptr;
  int semid = -1;
  if (getStructPointer(kKey, kSize, kSemKey, 1, 0, &p, &semid) == 0) {
    auto* b = static_cast<unsigned char*>(p);
    for (int i = 0; i < 4; ++i) b[GUTIL_OFF_WORD0 + i] = 0;
    b[GUTIL_OFF_FLAG] = 0xFF;
    const char name[GUTIL_IMAGE_NAME_SIZE] = GUTIL_IMAGE_NAME;
    for (int i = 0; i < GUTIL_IMAGE_NAME_SIZE; ++i) b[GUTIL_OFF_IMAGE_NAME + i] = name[i];
    releaseStructPointer(0, p, semid);
  }
  return created;
}

L5347_API int rmGUtilVarStruct(void) {
  return rm_shstruct(kKey, kSize, kSemKey, 1, 0);
}

L5347_API int getGUtilVarPoint(void** pointer, int* semid) {
  return getStructPointer(kKey, kSize, kSemKey, 1, 0, pointer, semid);
}

L5347_API int releaseGUtilVarPoint(void* pointer, int semid) {
  return releaseStructPointer(0, pointer, semid);
}

L5347_API int getGUtilVarVal(int mode, int offset, void* destination) {
  return getStructVal(kKey, kSize, kSemKey, 1, 0, mode, offset, destination);
}

L5347_API int setGUtilVarVal(int mode, int offset, const void* source) {
  return setStructVal(kKey, kSize, kSemKey, 1, 0, mode, offset, source);
}

L5347_API int setGUtilVarIntVal(int mode, int offset, int value) {
  return setStructVal(kKey, kSize, kSemKey, 1, 0, mode, offset, &value);
}
