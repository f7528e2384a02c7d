// Socket shim for code written for an RTOS network stack (NU_*): 16-bit
// handles, lengths and flags, select time-outs in 10-ms ticks; IPv4 text
// conversions; the type-of-service probe; the network-utility shared record.
#pragma once

#include <stdint.h>

#include "lib5347/export.h"

#define NU_TIMEOUT (-47)

// Socket types of NU_Socket.
#define NU_TYPE_STREAM 0
#define NU_TYPE_DGRAM 1
#define NU_TYPE_RAW 2
#define NU_TYPE_SEQPACKET 3
#define NU_TYPE_RDM 4

// Address record of NU_Connect; port and address in host byte order.
typedef struct NU_ADDR_STRUCT {
  uint16_t family;
  uint16_t port;
  uint32_t address;
} NU_ADDR_STRUCT;

// 1024 descriptors: d is bit d % 32 of word d / 32.
#define NU_FD_WORDS 32
typedef struct NU_FD_SET {
  uint32_t words[NU_FD_WORDS];
} NU_FD_SET;

L5347_API int NU_Socket(int family, int type, int protocol);
L5347_API int NU_Connect(int socket, const NU_ADDR_STRUCT* address);
L5347_API int NU_Send(int socket, const void* data, int length, int flags);
L5347_API int NU_Recv(int socket, void* buffer, int size, int flags);
// 0 when a descriptor is ready, NU_TIMEOUT on time-out or a signal, -1 else.
L5347_API int NU_Select(int count, NU_FD_SET* readSet, NU_FD_SET* writeSet, NU_FD_SET* errorSet,
                        int ticks);
L5347_API void NU_FD_Init(NU_FD_SET* set);
L5347_API void NU_FD_Set(int descriptor, NU_FD_SET* set);
L5347_API int NU_FD_Check(int descriptor, const NU_FD_SET* set);
L5347_API int NU_Close_Socket(int socket);
L5347_API int NU_Is_Connected(int socket);
L5347_API int NU_Fcntl(int descriptor, int command, int argument);
L5347_API int NU_SetFlag_Nonblocking(int socket);
L5347_API int NU_SetFlag_Blocking(int socket);
L5347_API int NU_Push(void);
L5347_API int tftpGet(void);
L5347_API int tftpSetSource(void);
L5347_API void tftpCloseSource(void);
L5347_API int ipcheck(void);
L5347_API void NU_Dhcp_Release(void);

// Address text. An address is four bytes in network order; with a port, six
// bytes (port high byte first). Text buffers must hold 22 bytes.
L5347_API char* itoa(int value, char* text, int base);
L5347_API char* IpAddrToString_(const uint8_t* bytes, char* text, int n);
L5347_API char* IpAddrToString(const uint8_t* bytes, char* text);
L5347_API char* HostIpAddrToString(uint32_t address, char* text);
L5347_API int StringToIpAddr_(uint8_t* bytes, const char* text, int n);
L5347_API int StringToIpAddr(uint8_t* bytes, const char* text);
L5347_API int URL2Ip(const char* text, uint8_t* bytes);
L5347_API void getIpAndPort(const uint8_t* bytes, uint8_t* address, uint8_t* port);

// IP type-of-service byte of the next waiting datagram (not consumed); -1 when
// it cannot be had, -2 when no datagram could be peeked.
L5347_API int getDSCPValue(int socket);

// Network-utility record: key 5, 28 bytes, semaphore key 5; created outside
// the library.
#define GNETUTIL_SHM_KEY 5
#define GNETUTIL_SHM_SIZE 28
#define GNETUTIL_SEM_KEY 5
L5347_API int getGNetutilVarPoint(void** pointer, int* semid);
L5347_API int releaseGNetutilVarPoint(void* pointer, int semid);
L5347_API int getGNetutilVarVal(int mode, int offset, void* destination);
L5347_API int setGNetutilVarVal(int mode, int offset, const void* source);
L5347_API int setGNetutilVarIntVal(int mode, int offset, int value);
