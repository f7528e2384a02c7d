// Event-manager client (subscriptions on a stream socket, posting through a
// named FIFO), the device-state shared record, and the thin layer over the
// power and audio chip (/dev/WM8350) and the frame buffer's control requests.
#pragma once

#include <stdint.h>

#include "lib5347/export.h"
#include "lib5347/fifo.h"

#define EVMGR_SOCKET_PATH "/var/tmp/evmgrsoc"
#define EVMGR_QUEUE_PATH "/var/tmp/evmgrque"
#define EVMGR_REG_MSG "EVMGR_REG"
#define EVMGR_REG_ACK "EVMGR_REG_ACK"

// Event classes are bits of a 12-bit mask: the one list of them, as
// X(name, bit, what the event carries).
#define EVMGR_CLASS_MASK 0xFFF
#define EVMGR_CLASS_LIST(X)                                                            \
  X(POWER, 1, "AC power {state, level}; the power key's power-off {4, 0}")             \
  X(BATTERY, 2, "a new battery level")                                                 \
  X(CHARGER, 4, "charger state")                                                       \
  X(USB, 8, "USB state")                                                               \
  X(UNHANDLED_16, 16, "in the GUI's subscription, which handles none of it")           \
  X(HEADSET, 32, "headset jack {0, plugged, level}; Bluetooth link {1, connected, 0}") \
  X(CONFIG, 64, "configuration and status events: the event number first")             \
  X(NETWORK, 256, "network events")                                                    \
  X(JAVA_DISPLAY, 1024, "the Java side's display hand-over; a dial")                   \
  X(RING_STATUS, 2048, "ring play status and the ring's name")

#define EVMGR_CLASS_ENUM_ROW(name, bit, carries) EVMGR_CLASS_##name = bit,
enum EvmgrClass { EVMGR_CLASS_LIST(EVMGR_CLASS_ENUM_ROW) };
#undef EVMGR_CLASS_ENUM_ROW

// What handsetui subscribes to.
#define EVMGR_GUI_CLASSES                                                                 \
  (EVMGR_CLASS_POWER | EVMGR_CLASS_CHARGER | EVMGR_CLASS_USB | EVMGR_CLASS_UNHANDLED_16 | \
   EVMGR_CLASS_HEADSET | EVMGR_CLASS_CONFIG | EVMGR_CLASS_JAVA_DISPLAY | EVMGR_CLASS_RING_STATUS)

// A received event has the FIFO message's layout: {class, count, words}, then
// a zero byte. It is freed by the library after the callback returns.
typedef void (*EvmgrCallback)(FifoMsg* event);

// 0, or -3 (no class in the low 12 bits), -1 (cannot connect / no handshake),
// -4 (receive thread not started). Only the first callback of a process is used.
L5347_API int subscribeToEventManager(int classes, EvmgrCallback callback);
L5347_API int subscribeToEventManagerWithAck(int classes, EvmgrCallback callback);
// 0, or -3 (no subscribed bit named), -5 (socket not closed), -6 (receive
// thread not stopped).
L5347_API int unsubscribeFromEventManager(int classes);
// Posts {words..., flag} as a FIFO message of type class to the event manager.
L5347_API int sendEventToEvMgr(int eventClass, int count, const int32_t* words, int flag);
L5347_API int checkNetworkStatus(void);

// Device-state record: key ftok("/var/tmp", 72), 20 bytes, semaphore key
// ftok("/var/tmp", 69).
#define GEVMGR_KEY_PATH "/var/tmp"
#define GEVMGR_SHM_PROJ 72
#define GEVMGR_SEM_PROJ 69
#define GEVMGR_SHM_SIZE 20
#define GEVMGR_OFF_BATTERY 16
L5347_API int initGEvmgrVarStruct(void);
L5347_API int rmGEvmgrVarStruct(void);
L5347_API int getGPIOStat(int kind);
L5347_API int setGPIOStat(int kind, int value);
L5347_API int setBatteryLevel(int level);
L5347_API int getBatteryLevel(void);
L5347_API int IsBatteryChargerConeccted(void);

// Device layer. Requests pass four 32-bit words by address.
#define DEV_ERR_OPEN (-7)
#define DEV_ERR_REQUEST (-8)
#define DEV_ERR_ARG (-10)
#define DEV_ERR_ENV (-11)
#define LCM_CMD_DISPLAY 0x400036
#define LCM_CMD_PANEL 0x100000B1
#define LCM_CMD_BACKLIGHT 0x100000B3
#define ENV_CODE_ON 0x10000090
#define ENV_CODE_OFF 0x10000091
#define ENV_CODE_QUERY 0x1000009A
#define LED_ID_0 0x2000060
#define LED_ID_1 0x2000061

L5347_API int wm8350_ioctl(int request, int32_t* block);
L5347_API int tps_ioctl(int request, int32_t* block);
L5347_API int fb_ioctl(int request, unsigned long argument);
L5347_API int devicePowerCtrl(int channel, int value);
L5347_API int vibratorCtrl(int value, int time1, int time2);
L5347_API int lcmPowerCtrl(unsigned int command, int value);
L5347_API int putEnvVariable(unsigned int code);
L5347_API int getEnvVariable(unsigned int code);
L5347_API int dm_led_ctrl(int led, int mode, int onTime, int offTime);
L5347_API int getChargingStatus(void);
L5347_API int setWlanPowerMode(int mode);
L5347_API int speakerCtrl(int value);
L5347_API int voltageIntCtrl(int value, int kind, int level);
L5347_API int hwReadAuxVoltage(int channel);
L5347_API int readHwBatteryLevel(void);
