// Timer services: RTOS-style application timers in one delta list (TM_*), the
// circular lists they use (CSC_*), and the DSP driver's timers (KTM_*).
//
// TM_* times are milliseconds. Expiration routines run on the timer thread of
// the process, one after another, never in a signal handler.
#pragma once

#include <stdint.h>

#include "lib5347/export.h"

// Circular doubly linked list: a list is a pointer to its head node (null when
// empty); every node begins with previous, next.
typedef struct CSC_NODE {
  struct CSC_NODE* previous;
  struct CSC_NODE* next;
} CSC_NODE;

L5347_API void CSC_Place_On_List(CSC_NODE** list, CSC_NODE* node);
L5347_API void CSC_Remove_From_List(CSC_NODE** list, CSC_NODE* node);

#define TM_TIMER_ID 0xDEADBEEFUL

// Result codes.
#define TM_SUCCESS 0
#define TM_INVALID_TIMER (-26)
#define TM_INVALID_FUNCTION (-7)
#define TM_INVALID_ENABLE (-5)
#define TM_INVALID_TIME (-52)
#define TM_NOT_DISABLED (-35)

#define TM_ENABLE_TIMER 1
#define TM_DISABLE_TIMER 0

typedef void (*TM_EXPIRATION_ROUTINE)(uint32_t id);

struct TM_TCB;

// Active-list node: delta to the predecessor's expiry, then its timer.
typedef struct TM_ACTIVE_NODE {
  uint32_t remaining;
  struct TM_TCB* timer;
  struct TM_ACTIVE_NODE* next;
  struct TM_ACTIVE_NODE* previous;
} TM_ACTIVE_NODE;

// Timer control block, owned by the caller.
typedef struct TM_TCB {
  CSC_NODE created;
  uint32_t id;  // TM_TIMER_ID while the timer exists
  char name[8];
  TM_EXPIRATION_ROUTINE expiration_routine;
  uint32_t expiration_id;
  int enabled;
  uint32_t expirations;
  uint32_t initial_time;
  uint32_t reschedule_time;
  TM_ACTIVE_NODE active;
} TM_TCB;

L5347_API int TM_Initialize(void);
L5347_API int TM_Create_Timer(TM_TCB* timer, const char* name, TM_EXPIRATION_ROUTINE routine,
                              uint32_t id, uint32_t initialTime, uint32_t rescheduleTime,
                              int enable);
L5347_API int TM_Control_Timer(TM_TCB* timer, int enable);
L5347_API int TM_Reset_Timer(TM_TCB* timer, TM_EXPIRATION_ROUTINE routine, uint32_t initialTime,
                             uint32_t rescheduleTime, int enable);
L5347_API int TM_Delete_Timer(TM_TCB* timer);
L5347_API uint32_t TM_Read_Timer(void);
L5347_API void TM_Remove(void);
L5347_API void TM_System_Protect(void);
L5347_API void TM_System_Unprotect(void);
L5347_API int TM_Total_Timers(void);

// Driver timers of /dev/misc/dsp.
#define KTM_NAME_SIZE 80
#define KTM_EVENT_HANGUP 16

typedef int (*KTM_CALLBACK)(void* argument);

typedef struct KTM_TIMER {
  uint32_t timer_id;
  char name[KTM_NAME_SIZE];
  uint8_t verbose;
} KTM_TIMER;

L5347_API int KTM_Init(void);
L5347_API int KTM_AddTimer(KTM_TIMER* timer, const char* name, uint32_t value1, uint32_t value2,
                           KTM_CALLBACK callback, void* argument, int verbose);
L5347_API int KTM_SetTimer(KTM_TIMER* timer, uint32_t oneShot, uint32_t period, uint32_t flags);
L5347_API int KTM_DelTimer(KTM_TIMER* timer);
L5347_API int KTM_WaitTimer(void);
L5347_API void KTM_exit(void);
