// The network daemon's System V queues and the two DHCP commands the user
// interface sends it. The daemon creates the queues; the user interface only
// opens them.
#pragma once

#include <stddef.h>
#include <stdint.h>

#define NETD_QUEUE_COUNT 12
#define NETD_INETD_QUEUE 4
// A command: the message type (the host's long), then this many bytes in the
// device's layout.
#define NETD_COMMAND_SIZE 508
#define NETD_CMD_CLEAR_DHCP 11
#define INETD_CMD_DHCP_SET 14

#ifdef __cplusplus
extern "C" {
#endif

// The log name of queue index (0 to 11), or null.
const char* netdQueueName(int index);
// 0 with the id of queue index in *queueId, or the errno of the failed step.
int getIPCID(const char* caller, int index, int* queueId);
// Clear the DHCP information: 0, or the errno of the lookup or the send.
int pDhcpCmd(void);
// Acquire an address by DHCP again: 0, or the errno of the lookup or the send.
int acquierIp(void);

#ifdef __cplusplus
}

#include <array>

namespace hs::apps::netd {
// Command block offsets in the bytes after the message type.
constexpr size_t kCommandAt = 0;
constexpr size_t kPidAt = 4;
// The key of queue index: ftok of the root's "/tmp" and 'a' + index.
int queueKey(int index);
// The bytes of a command after the message type.
std::array<uint8_t, NETD_COMMAND_SIZE> commandBody(int command, int32_t pid);
}  // namespace hs::apps::netd
#endif
