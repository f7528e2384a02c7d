// Small system services: the utility shared record, sleeping in ticks, tasks,
// compatibility functions of the older RTOS interface, the boot cookie and OS
// mode, flash locking, and the clocks (system clock device, power chip's
// real-time clock, validity-time file).
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <sys/time.h>
#include <time.h>

#include "lib5347/export.h"

// Utility record: key 4, 84 bytes, semaphore key 4.
#define GUTIL_SHM_KEY 4
#define GUTIL_SHM_SIZE 84
#define GUTIL_SEM_KEY 4
#define GUTIL_OFF_WORD0 0
#define GUTIL_OFF_FLAG 10
#define GUTIL_OFF_IMAGE_NAME 11
#define GUTIL_IMAGE_NAME_SIZE 12
#define GUTIL_IMAGE_NAME "KORVALD.zup"

#define VALIDITY_TIME_PATH "/voice/validity_time"
#define VALIDITY_TIME_LEN 12

// Utility record.
L5347_API int initGUtilVarStruct(void);
L5347_API int rmGUtilVarStruct(void);
L5347_API int getGUtilVarPoint(void** pointer, int* semid);
L5347_API int releaseGUtilVarPoint(void* pointer, int semid);
L5347_API int getGUtilVarVal(int mode, int offset, void* destination);
L5347_API int setGUtilVarVal(int mode, int offset, const void* source);
L5347_API int setGUtilVarIntVal(int mode, int offset, int value);

// Ticks of 10 ms, and tasks.
L5347_API int NU_Sleep(int ticks);
L5347_API int NU_Sleep_Usec(long microseconds);
typedef void (*TaskEntry)(void);
typedef void (*TaskEntryEx)(void* argument);
// Name, stack size, priority and flags are accepted and not used. Returns the
// thread id, or 0 when the thread cannot be started.
L5347_API unsigned long SpawnTask(const char* name, TaskEntry entry, int stackSize, int priority,
                                  int flags);
L5347_API unsigned long SpawnTaskEx(const char* name, TaskEntryEx entry, int stackSize,
                                    int priority, int flags, int reserved, void* argument);
// Ends the process (status -1): the watchdog is being stopped on purpose.
L5347_API void WatchdogStop(void);

// Compatibility functions.
L5347_API int nprintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
L5347_API int cksum_n(const void* data, int length);
L5347_API const char* userValueGetPtr(void);
L5347_API void* NuMalloc(size_t size);
L5347_API void* NuCalloc(size_t size);
L5347_API void NuFree(void* pointer);
L5347_API void DMC_Deallocate_Memory(void* pointer);
L5347_API void LD_reInit(void);
L5347_API void LD_ringSplash(void);
L5347_API void LD_logStatusMsg(void);
L5347_API void NU_Relinquish(void);
L5347_API int dcNeedColdStart(void);
L5347_API void LED_on(void);
L5347_API void LED_off(void);
L5347_API int feRead(void);
L5347_API int feWrite(void);

// Boot cookie, OS mode, flash locking.
#define COOKIE_BL_ACTION "bl_action"
#define COOKIE_RETRY_COUNT "vlox_retry_count"
L5347_API int SetCookie(const char* name, int value);
L5347_API int SetPowerOffCookie(void);
// The boot loader started the handset for charging only: request 4096 of
// the cookie device answers 1. 0 otherwise or when the device cannot be read.
L5347_API int GetChargeOnlyCookie(void);
// 0 "mtdblock/6", 1 "mtdblock/4", 2 OS_SIM=VLOX, 3 OS_SIM=VLOXR, else -1.
L5347_API int GetCurrentOsMode(void);
// The flash region of a lock request (the kernel's {start, length} pair).
typedef struct MtdRegion {
  uint32_t start;
  uint32_t length;
} MtdRegion;
#define MTD_MEMLOCK 0x40084D05UL
#define MTD_MEMUNLOCK 0x40084D06UL
L5347_API int ProtectMtd(const MtdRegion* region, int lock);

// Clocks. The clock device is opened once per process.
#define CLOCK_REQ_SYSTEM 0x8001
#define CLOCK_REQ_TIME_OF_DAY 0x8002
#define CLOCK_REQ_SET 0x8003
#define LIB_EARLIEST_TIME 946684801L
L5347_API long lib_getCurrTimeAndDate(struct timeval* out);
L5347_API long lib_getSystemClock(struct timeval* out);
L5347_API int lib_setCurrentTime(const time_t* seconds);
L5347_API int lib_userSetTimeAndDate(const time_t* seconds);
L5347_API long save_RTC_snapshot(void);
L5347_API int write_time_file(const char* path, const char* text, int length);
// The power chip's real-time clock: requests 45 (set) and 46 (get) of
// /dev/WM8350 with the broken-down time, month from 1, full year.
#define WM8350_REQ_RTC_SET 45
#define WM8350_REQ_RTC_GET 46
L5347_API int updateRTCTime(const struct tm* time);
// Leaves the chip's values in the record: tm_mon counts from 1, tm_year is the
// full year.
L5347_API int getRTCTime(struct tm* out);
