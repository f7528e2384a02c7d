// Init-process client (commands on init's System V queue, SIGUSR1 to process 1
// after the commands that need it) and the per-module syslog trace level.
#pragma once

#include <stdint.h>

#include "lib5347/export.h"
#include "lib5347/fifo.h"

#define INIT_QUEUE_PATH "/tmp/initmsgq"
#define INIT_MSG_SIZE 40
#define INIT_DATA_SIZE 32
#define INIT_TYPE_SIGNAL 254
#define INIT_TYPE_PLAIN 255

// Event bits.
#define INIT_EV_POWER_ON_KEY 8
#define INIT_EV_NETWORK_UP 16
#define INIT_EV_SHUTDOWN 32
#define INIT_EV_NETWORK_OTHER 128
#define INIT_EV_POWER_DOWN_KEY 256
#define INIT_EV_RESET 512
#define INIT_EV_UPGRADE 1024
#define INIT_EV_CHARGING 2048

// 0 once the queue is open, else the errno of the failed step.
L5347_API int init_clnt(void);
// 0 once the queue was reached (also when the send failed), init_clnt's errno,
// -1 for a length above 32, -2 for a length without data.
L5347_API int sendInitCmd(long type, int32_t event, int length, const void* data);
// Does nothing; called with each message (type, then the 40 bytes) before it
// is sent.
L5347_API void dump_init_message(const void* message);

L5347_API int SendPowerOnKeyEventToInit(void);
L5347_API int SendNetworkEventToInit(const char* interfaceName, int state);
L5347_API int SendShutdownEventToInit(void);
L5347_API int SendRestartEventToInit(void);
L5347_API int SendPowerDownKeyEventToInit(void);
L5347_API int SendResetEventToInit(void);
L5347_API int SendUpgradeEventToInit(void);
L5347_API int SendBatteryChargingUpdateEventToInit(int state);

// Trace levels: one 16-bit level (0 to 7) per program module in the syslog
// settings group, at byte 2 + 2 x module.
L5347_API int Trace(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));
L5347_API int syslog_init(int module);
L5347_API int setTraceLevel(void);
L5347_API void handleSyslogChangeEvent(FifoMsg* event);
