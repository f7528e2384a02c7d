// The GUI runtime of handsetui: thread registry, software watchdog and its
// stuck report, trace ring, signal handling through a self-pipe, the files in
// /var/tmp, the long-press timers, the display state and the GUI queue.
#pragma once

#include <stdint.h>

#include "lib5347/fifo.h"

#define GUI_REGISTRY_ROWS 10
#define GUI_TRACE_ENTRIES 200
#define GUI_LONGPRESS_ROWS 13
#define GUI_BATCH_MAX 20
#define GUI_STUCK_PATH "/var/tmp/guistuck"
#define GUI_STAT_PATH "/var/tmp/guistat"
#define GUI_CHGSTAT_PATH "/var/tmp/chgstat"
#define GUI_START_PATH "/var/tmp/guistart"
// The in-process type that carries a message of the named queue.
#define GUI_NAMED_ENVELOPE 0xFFFF

#ifdef __cplusplus
extern "C" {
#endif

// Thread registry: each thread stores its own thread id under its row's name
// ("Entry", "Keypad", "Charing", "Main", "EXE", "GUI", "HTTP", "Timer1",
// "Timer2", "Watchdog"). An unknown name is ignored.
void GUI_RegisterThread(const char* name);
int GUI_RegistryId(const char* name);
// Logs every row as "%s:%d" at the error level.
void GUI_LogRegistry(void);

// Watchdog. The thread adds 1 each period and stamps the system clock; past
// the limit it reports once. GUI_WatchdogTick is one period's work: the
// thread's tick, or a test's without the thread.
void GUI_StartWatchdog(int periodMs);
void GUI_WatchdogTick(void);
void GUI_KickWatchdog(void);
void GUI_SetWatchdogLimit(int seconds);
int GUI_WatchdogLimit(void);
unsigned GUI_WatchdogCount(void);
uint32_t GUI_WatchdogStamp(void);
// The engine finished its one-time start (restart requests to init stop).
void GUI_SetEngineReady(int ready);
void GUI_ReportStuck(void);
// The report's "#APPS: current(basic settings skclog volume dxxml)" line;
// the five are null when another thread holds the GUI lock.
void GUI_StuckAppsLine(char* out, int size);
int GUI_StuckReported(void);

// The network statistics record (GUI_NETSTATS_BYTES, allocated once at
// start, zeroed): its first 32-bit word counts the seconds since start, one
// per one-second work; the statistics screens own the rest. Null before
// the allocation.
#define GUI_NETSTATS_BYTES 356
uint8_t* GUI_AllocNetStats(void);
uint8_t* GUI_NetStats(void);
void GUI_NetStatsSecond(void);
uint32_t GUI_NetStatsSeconds(void);

// Trace ring.
void GUI_TraceMark(int kind, int tag);
void GUI_SetTraceType(int type);
void GUI_MarkStartTime(void);
int32_t GUI_GetTickMs(void);

// Files in /var/tmp: created owner-writable, never through a link, regular
// files only. 0 or -1.
int GUI_CreateMarkerFile(const char* devicePath);
int GUI_RemoveFile(const char* devicePath);
int GUI_FileExists(const char* devicePath);
// Appends "%Y-%m-%d %H:%M:%S\n"; a file of 2048 bytes or more starts again.
int GUI_StampFile(const char* devicePath);
// Appends one line with the local time ("date >> path").
int GUI_AppendDateLine(const char* devicePath);

// Signals: SIGTERM, SIGCHLD, SIGHUP, SIGSEGV, SIGPIPE reach a thread through a
// self-pipe; SIGUSR1 is ignored. onTerm runs on that thread for SIGTERM,
// before the process exits with status 0. SIGSEGV writes the stuck report in
// the handler and ends the process by the default action.
int GUI_InstallSignals(void (*onTerm)(void));

// Long-press timers (13 rows: key 40 limit 3 result 1, 11 -> 2, 10 -> 3,
// digits d -> 4 + d with limit 2). Type 34 stops a key's row, 35 starts it, 0
// advances every running row and returns the first result that fires.
int GUI_LongPressTimer(int type, int key);
void GUI_ResetLongPressTimers(void);

// Settings read at start and on a change: the log mask passes every level up
// to the GUI module's trace level; the WLAN library takes two module levels.
#define GUI_TRACE_MODULE 0
#define GUI_WLAN_TRACE_MODULE1 18
#define GUI_WLAN_TRACE_MODULE2 19
int GUI_LogMaskForLevel(int level);
int GUI_ApplySyslogSettings(void);
// 1 when the syslog settings ask for diagnostics (a level above 3 or another
// destination than 1), 0 when not, -1 when the group cannot be read.
int GUI_SyslogDiagnostics(void);
// Runs a program by argument vector (argv[0] is a device path) and waits; 0
// when it exited with status 0.
int GUI_RunProgram(const char* const argv[]);
// Bluetooth enabled on the first start of a manufacturing image.
void GUI_ManufacturingStartup(void);
// The flags word of the manufacturing information; bit 3 is cleared with
// the manufacturing tool.
#define GUI_MFG_FLAGS_OFFSET 152
void GUI_ClearBatteryBit(void);
// Work the event callbacks leave to the GUI task (it runs at the next
// refresh).
#define GUI_DEFER_TZ 1u
#define GUI_DEFER_RINGLIST 2u
#define GUI_DEFER_SCANNER 4u
#define GUI_DEFER_SYSLOG 8u
#define GUI_DEFER_REDRAW 16u
void GUI_DeferWork(unsigned bits);
unsigned GUI_TakeDeferredWork(void);
void GUI_ReloadTimeZone(void);

// The status record's call-media word (0, logged, when the record cannot be
// read) and its bit 0: a call's media is active.
int GUI_CallMediaWord(void);
int GUI_CallMediaActive(void);

// Digit buffers of the calls (6 lines by 24 calls, 40 visible characters):
// append gives the buffer's text in out and its length (-1 outside the grid).
#define GUI_DIGIT_LINES 6
#define GUI_DIGIT_CALLS 24
#define GUI_DIGIT_VISIBLE 40
int GUI_DigitBufferAppend(int line, int call, char c, char* out, int size);
void GUI_FreeDigitBuffer(int line, int call);
void GUI_FreeDigitBuffers(void);

// Display state: 0 on, 1 to 9 dimmed, 10 and above off.
int GUI_LcdState(void);
// 0 on, 1 dim, 2 off, 3 off at once.
void GUI_SetLcdState(int request);
// Called with the scanner mode when the display goes off (0) and on (3).
void GUI_SetScannerModeHook(void (*hook)(int mode));
// The backlight: set (a level, -1 the dimmed level) and the configured level,
// the basic application's settings routines.
void GUI_SetBrightnessHooks(int (*set)(int level), int (*configured)(void));
// One second of dimming: counts a dimmed display up and switches it off at 10.
void GUI_LcdSecond(void);

// The named queue: 1 when a message of /var/tmp/XMLMSG may be handled (text
// form only: pointer-form codes and wrong word counts are dropped, logged).
int GUI_AcceptNamedMsg(const FifoMsg* message);
// Creates /var/tmp/XMLMSG and starts the thread that moves its accepted
// messages into the in-process GUI queue. 0 or -1.
int GUI_StartNamedQueue(void);
void GUI_StopNamedQueue(void);

// Device name: "HDV" and twelve upper-case hexadecimal digits of wlan0's
// MAC address, else eth0's, else zeros.
#define GUI_DEVICE_NAME_SIZE 16
void GUI_BuildDeviceName(void);
const char* GUI_GetDeviceName(void);
void GUI_CopyDeviceName(char* out);  // GUI_DEVICE_NAME_SIZE bytes

// One batch of the GUI task: waits for a message, takes up to 19 more
// without waiting, drops all but the last of a run of redraws (50), and hands
// each to the handler. A message of the named queue arrives with its block
// (freed after the handler); others with their payload word. Returns the
// number handled; a handler returning nonzero ends the batch (the rest is
// freed unhandled).
typedef int (*GuiBatchHandler)(int type, void* payload, const FifoMsg* named);
int GUI_RunBatch(GuiBatchHandler handler);

#ifdef __cplusplus
}
#endif
