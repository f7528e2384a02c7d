// Driver request channel, driver events and the configuration server of the
// adapter library.
//
// Requests travel as the 32-byte interface request of the driver (see
// wlandrv/port.h). Events arrive on a NETLINK_USERSOCK socket and are taken
// only from the kernel or root. The callback word of a registration is a
// handle into this process's table of callbacks: nothing in an event is ever
// called as a pointer.
#pragma once

#include <cstdint>

#include "wlandrv/port.h"  // the event types

// Request codes of the channel itself.
constexpr uint32_t IPC_CODE_REGISTER_EVENT = 0x22382C;
constexpr uint32_t IPC_CODE_UNREGISTER_EVENT = 0x223830;

// Error values of a request.
constexpr int IPC_ERR_CHANNEL_CLOSED = -2;
constexpr int IPC_ERR_NO_MEMORY = -12;
constexpr int IPC_ERR_NO_SOCKET = -22;

// Receives one event: the 24-byte registration record as the driver holds
// it, the u32 data length at offset 24 and the data from offset 28. The
// length is checked to cover the data before the callback is called.
typedef void (*IPC_EVENT_CALLBACK)(const uint8_t* event, uint32_t size);

// The caller's side of an event registration. On the wire it is the 24-byte
// record {type, registration id, process id, 0, caller word, callback handle}.
struct IPC_EVENT_REGISTRATION {
  uint32_t eventType = 0;
  uint32_t registrationId = 0;  // from the driver's answer
  uint32_t processId = 0;       // written by IPC_RegisterEvent
  uint32_t reserved = 0;        // written as 0 by IPC_RegisterEvent
  uint32_t userWord = 0;        // carried unchanged
  IPC_EVENT_CALLBACK callback = nullptr;
  uint32_t callbackHandle = 0;  // the word sent at offset 20 (0 until registered)
};

// Offsets of the registration record and the event.
constexpr uint32_t IPC_REG_TYPE = 0, IPC_REG_ID = 4, IPC_REG_PID = 8, IPC_REG_ZERO = 12,
                   IPC_REG_USER = 16, IPC_REG_CALLBACK = 20, IPC_REG_SIZE = 24;
constexpr uint32_t IPC_EVENT_DATA_LENGTH = 24, IPC_EVENT_DATA = 28;

// The driver channel of one adapter: the interface name to put into
// requests, or null while the channel is closed.
struct IPC_CHANNEL {
  const char* interfaceName = nullptr;
};

void IPC_ChannelInit(IPC_CHANNEL* cell);
const char* IPC_ChannelOpen(IPC_CHANNEL* cell, const char* interfaceName);
int IPC_ChannelClose(IPC_CHANNEL* cell);
int IPC_ChannelRequest(IPC_CHANNEL* cell, uint32_t code, const void* input, uint32_t inputSize,
                       void* output, uint32_t outputSize, uint32_t* returned);
int IPC_OpenRequestSocket();
int IPC_DeviceIoControl(const char* interfaceName, uint32_t code, const void* input,
                        uint32_t inputSize, void* output, uint32_t outputSize, uint32_t* returned);
int IPC_RegisterEvent(const char* interfaceName, IPC_EVENT_REGISTRATION* record);
int IPC_UnregisterEvent(const char* interfaceName, IPC_EVENT_REGISTRATION* record);

// Writes the 24-byte wire record of a registration.
void IPC_EncodeRegistration(const IPC_EVENT_REGISTRATION& record, uint8_t out[IPC_REG_SIZE]);

// Starts the IPC of the process (netlink socket and event thread) once.
int ipc_Initialize();
int ipc_CreateInterface();
int rtnl_open();
void ipc_Terminate();
void* _ipc_EventThread(void*);
// Checks one event and hands it to its registration's callback.
void _ipc_EventHandler(const uint8_t* event, uint32_t length);
// Checks one received netlink datagram (header, sender) and hands its event
// on. `senderPort` is the sender's netlink port id (0: the kernel),
// `senderUid` its user id, or -1 when the kernel gave no credentials.
void _ipc_NetlinkMessage(const uint8_t* datagram, long received, uint32_t senderPort,
                         long senderUid);

// Configuration server (the daemon's side of "/var/run/echo_server").
struct IPC_CONFIG_HANDLER_RECORD;
typedef int (*IPC_CONFIG_HANDLER)(const uint8_t* datagram, uint32_t length,
                                  IPC_CONFIG_HANDLER_RECORD* record);
typedef int (*IPC_CONFIG_HANDLER_SHORT)(const uint8_t* datagram, uint32_t length);
// Three words; the second is the handler.
struct IPC_CONFIG_HANDLER_RECORD {
  uint32_t first = 0;
  IPC_CONFIG_HANDLER handler = nullptr;
  uint32_t third = 0;
};

int TiConfigServerOpen();
int ipc_RegisterConfigHandler(const IPC_CONFIG_HANDLER_RECORD* record, uint32_t value);
int ipc_RegisterConfigHandler(IPC_CONFIG_HANDLER handler);
int ipc_RegisterConfigHandler(IPC_CONFIG_HANDLER_SHORT handler);
// Hands one received datagram to the registered handler (the event thread
// does this for every datagram of a trusted sender).
void _ipc_ConfigMessage(const uint8_t* datagram, uint32_t length);
