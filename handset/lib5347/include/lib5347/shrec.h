// Shared records: fixed-size System V shared-memory segments, each guarded by
// one semaphore of a System V semaphore set.
//
// A record is named by five values passed together: the shared-memory key, the
// size in bytes, the semaphore-set key, the number of semaphores in the set and
// the index of the guarding semaphore. Field contents are raw little-endian
// bytes at the offsets their owner defines.
#pragma once

#include "lib5347/export.h"

// Field access modes of getStructVal / setStructVal.
#define SHREC_MODE_U8 1
#define SHREC_MODE_U16 2
#define SHREC_MODE_U32 3
// Any other mode copies a NUL-terminated string, NUL included.
#define SHREC_MODE_STRING 0

// Creates the record: 1 when this call created it, 0 when it already exists or
// a step failed. A new record is all zero bytes, its semaphore unlocked.
L5347_API int init_shstruct(int key, int size, int semkey, int nsems, int index);

// Removes the record (waiting for a current holder first). Returns 1.
L5347_API int rm_shstruct(int key, int size, int semkey, int nsems, int index);

// Copies one field out of / into the record under its semaphore. Returns 0, or
// -1 when the record is missing, the lock cannot be taken or the field does not
// lie inside the record. The string mode never reads or writes past the record.
L5347_API int getStructVal(int key, int size, int semkey, int nsems, int index, int mode,
                           int offset, void* destination);
L5347_API int setStructVal(int key, int size, int semkey, int nsems, int index, int mode,
                           int offset, const void* source);

// Attaches the record and takes its semaphore: 0 with *pointer and *semid set,
// or -1. The caller holds the lock until releaseStructPointer.
L5347_API int getStructPointer(int key, int size, int semkey, int nsems, int index, void** pointer,
                               int* semid);
// Gives the semaphore back and detaches. Returns 0, or -1.
L5347_API int releaseStructPointer(int index, void* pointer, int semid);

// Take / give one semaphore with SEM_UNDO (a dead holder's lock is given back
// by the kernel). Each returns 0, or -1.
L5347_API int sem_p(int semid, int index);
L5347_API int sem_v(int semid, int index);
