// Commands to the network daemon over its System V queues.
#include "apps/netd.h"

#include <errno.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <syslog.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "hs/bytes.h"
#include "hs/path.h"

namespace hs::apps::netd {
namespace {

constexpr const char* kNames[NETD_QUEUE_COUNT] = {
    "DHCP_PROC_MESSAGE_QUE", "DHCP_GET_MESSAGE_QUE",
    "DHCP_RET_MESSAGE_QUE",  "CLRTFTP_RET_MESSAGE_QUE",
    "INETD_MESSAGE_QUE",     "TFTP_MESSAGE_QUE",
    "TFTP_RSP_QUE",          "LNQ_RSP_QUE",
    "LNQ_MESSAGE_QUE",       "DNS_PROC_MESSAGE_QUE",
    "DNS_QUERY_MESSAGE_QUE", "PING_RSP_QUE"};

// What msgsnd takes: the type in the host's long, then the device's bytes.
struct Message {
  long mtype;
  uint8_t body[NETD_COMMAND_SIZE];
};

// Sends one command to the daemon's inetd queue. Never waits on a full queue:
// the GUI task must not outwait its watchdog.
int sendCommand(const char* caller, const char* self, int command, int32_t pid, bool reportSend) {
  auto* m = static_cast<Message*>(std::calloc(1, sizeof(Message)));
  if (!m) {
    syslog(LOG_ERR, "%s: malloc failed: %m", self);
    return ENOMEM;
  }
  m->mtype = getpid();
  const auto body = commandBody(command, pid);
  std::memcpy(m->body, body.data(), body.size());
  int queue = -1;
  int rc = getIPCID(caller, NETD_INETD_QUEUE, &queue);
  if (rc == 0) {
    const int sent = msgsnd(queue, m, NETD_COMMAND_SIZE, IPC_NOWAIT);
    if (sent < 0) {
      rc = errno;
      syslog(LOG_ERR, "msgsnd(%s):failed Reason:%m",
             reportSend ? "INETD_CMD_DHCP_SET" : "INETD_CMD_CLEAR_DHCP");
    } else if (reportSend) {
      syslog(LOG_DEBUG, "msgsnd(INETD_CMD_DHCP_SET)=>%d: success", sent);
    }
  }
  std::free(m);
  return rc;
}

}  // namespace

int queueKey(int index) {
  return ftok(hs::resolvePath("/tmp").c_str(), 'a' + index);
}

std::array<uint8_t, NETD_COMMAND_SIZE> commandBody(int command, int32_t pid) {
  std::array<uint8_t, NETD_COMMAND_SIZE> b{};
  hs::ByteWriter w(b.data(), b.size());
  w.u32leAt(kCommandAt, static_cast<uint32_t>(command));
  w.u32leAt(kPidAt, static_cast<uint32_t>(pid));
  return b;
}

}  // namespace hs::apps::netd

extern "C" {

const char* netdQueueName(int index) {
  return index >= 0 && index < NETD_QUEUE_COUNT ? hs::apps::netd::kNames[index] : nullptr;
}

int getIPCID(const char* caller, int index, int* queueId) {
  const char* name = netdQueueName(index);
  if (!name || !queueId) return EINVAL;
  const int key = hs::apps::netd::queueKey(index);
  if (key == -1) {
    const int err = errno;
    syslog(LOG_WARNING, "%s():ftok(%s) failed : %m \n", caller, name);
    return err;
  }
  const int id = msgget(key, 0);
  if (id < 0) {
    const int err = errno;
    syslog(LOG_WARNING, "%s():msgget(%s_key=%0x):failed due to the following reason %m.", caller,
           name, static_cast<unsigned>(key));
    return err;
  }
  *queueId = id;
  return 0;
}

int pDhcpCmd(void) {
  // A failed send is reported too: the caller cannot tell otherwise that the
  // daemon kept its old lease.
  return hs::apps::netd::sendCommand("cleardhcpinfo:", "pDhcpCmd", NETD_CMD_CLEAR_DHCP, getpid(),
                                     false);
}

int acquierIp(void) {
  return hs::apps::netd::sendCommand("acquierIp", "acquierIp", INETD_CMD_DHCP_SET, 0, true);
}

}  // extern "C"
