#include <signal.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <syslog.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>

#include "hs/bytes.h"
#include "hs/path.h"
#include "lib5347/init.h"
#include "lib5347/util.h"

namespace {

std::atomic<int> queueId{-1};

// The queue message as it lies on the device: a 32-bit type, then event,
// length and data. msgsnd takes the host's long type first, so the buffer is
// that long followed by the 40 bytes built field by field.
struct WireMessage {
  long type;
  uint8_t body[INIT_MSG_SIZE];
};

}  // namespace

L5347_API int init_clnt(void) {
  if (queueId >= 0) return 0;
  std::string path = hs::resolvePath(INIT_QUEUE_PATH);
  key_t key = ftok(path.c_str(), 0);
  if (key == -1) {
    int err = errno;
    syslog(LOG_ERR, "init_clnt: ftok(%s) failed, errno %d\n\r", INIT_QUEUE_PATH, err);
    return err;
  }
  int id = msgget(key, 0);
  if (id < 0) {
    int err = errno;
    syslog(LOG_ERR, "init_clnt: msgget failed, msqkey<%s>, errno %d\n\r", INIT_QUEUE_PATH, err);
    return err;
  }
  queueId = id;
  syslog(LOG_DEBUG, "init_clnt: msqkey <%s> initmsqid<%d>\n\r", INIT_QUEUE_PATH, id);
  return 0;
}

L5347_API void dump_init_message(const void* /*message*/) {}

L5347_API int sendInitCmd(long type, int32_t event, int length, const void* data) {
  int rc = init_clnt();
  if (rc != 0) {
    syslog(LOG_ERR, "Initialization Init event sub system  failed( ret=%d)\n", rc);
    return rc;
  }
  if (length > INIT_DATA_SIZE || length < 0) {
    syslog(LOG_ERR, "(sendInitCmd Event) data too big len=%d\n", length);
    return -1;
  }
  if (length > 0 && !data) {
    syslog(LOG_ERR, "(sendInitCmd Event) invalid arg\n");
    return -2;
  }
  WireMessage msg;
  msg.type = type;
  hs::ByteWriter w(msg.body, sizeof msg.body);
  w.i32le(event);
  w.i32le(length);
  w.bytes(data, static_cast<size_t>(length));
  w.zeros(INIT_DATA_SIZE - static_cast<size_t>(length));
  dump_init_message(&msg);
  for (int attempt = 0; attempt < 3; ++attempt) {
    if (msgsnd(queueId, &msg, INIT_MSG_SIZE, 0) == 0) {
      if (type == INIT_TYPE_SIGNAL) {
        kill(1, SIGUSR1);
        syslog(LOG_DEBUG, "sendInitCmd :sending SIGUSR1 to init\n\r");
      }
      break;
    }
    if (errno != EAGAIN) {
      syslog(LOG_ERR, "sendInitCmd:msgsnd failed,errno %d\n\r", errno);
      break;
    }
    usleep(15);
  }
  return 0;
}

namespace {

int sendWithPid(long type, int32_t event) {
  uint8_t pid[4];
  hs::storeU32le(pid, static_cast<uint32_t>(getpid()));
  return sendInitCmd(type, event, 4, pid);
}

int logged(int rc, const char* failure = "sending cmd to init failed( ret=%d)\n") {
  if (rc != 0) syslog(LOG_ERR, failure, rc);
  return rc;
}

}  // namespace

L5347_API int SendPowerOnKeyEventToInit(void) {
  syslog(LOG_ERR, "SendPowerOnKeyEventToInit.....\n");
  return logged(sendInitCmd(INIT_TYPE_PLAIN, INIT_EV_POWER_ON_KEY, 0, nullptr));
}

L5347_API int SendNetworkEventToInit(const char* interfaceName, int state) {
  if (!interfaceName) {
    syslog(LOG_ERR, "Invalid interface name\n");
    return 22;
  }
  syslog(LOG_DEBUG, "SendNetworkEventToInit ifname=%s, network st=%d\n", interfaceName, state);
  uint8_t data[16] = {};
  std::strncpy(reinterpret_cast<char*>(data), interfaceName, 10);
  hs::storeU32le(data + 12, static_cast<uint32_t>(getpid()));
  if (state == 1) return logged(sendInitCmd(INIT_TYPE_PLAIN, INIT_EV_NETWORK_UP, 16, data));
  return logged(sendInitCmd(INIT_TYPE_SIGNAL, INIT_EV_NETWORK_OTHER, 16, data));
}

L5347_API int SendShutdownEventToInit(void) {
  syslog(LOG_ERR, "*****Process [pid=%d] Sending shutdown event to Init*****\n", getpid());
  SetPowerOffCookie();
  return logged(sendWithPid(INIT_TYPE_SIGNAL, INIT_EV_SHUTDOWN),
                "sending Shutdown cmd to init failed( ret=%d)\n");
}

L5347_API int SendRestartEventToInit(void) {
  syslog(LOG_ERR, "******Sending Restart event to Init*****\n");
  return logged(sendWithPid(INIT_TYPE_SIGNAL, INIT_EV_SHUTDOWN),
                "sending Restart  cmd to init failed( ret=%d)\n");
}

L5347_API int SendPowerDownKeyEventToInit(void) {
  syslog(LOG_ERR, "SendPowerDownKeyEventToInit.....\n");
  return logged(sendInitCmd(INIT_TYPE_SIGNAL, INIT_EV_POWER_DOWN_KEY, 0, nullptr));
}

L5347_API int SendResetEventToInit(void) {
  syslog(LOG_ERR, "******Sending Reset  event to Init*****\n");
  return logged(sendWithPid(INIT_TYPE_SIGNAL, INIT_EV_RESET));
}

L5347_API int SendUpgradeEventToInit(void) {
  syslog(LOG_DEBUG, "SendUpgradeEventToInit.....\n");
  syslog(LOG_DEBUG, "SendUpgradeEventToInit.(pid=%d)....\n", getpid());
  int rc = logged(sendWithPid(INIT_TYPE_SIGNAL, INIT_EV_UPGRADE));
  return rc != 0 ? -4 : 0;
}

L5347_API int SendBatteryChargingUpdateEventToInit(int state) {
  syslog(LOG_DEBUG, "SendBatteryChargingUpdateEventToInit(%d)\n", state);
  if (state == 0) syslog(LOG_ALERT, "******Sending  Charging disconnect event to Init*****\n");
  uint8_t data[4];
  hs::storeU32le(data, static_cast<uint32_t>(state));
  return logged(sendInitCmd(INIT_TYPE_PLAIN, INIT_EV_CHARGING, 4, data));
}
