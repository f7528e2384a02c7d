// In-process GUI queues over pipes. Payload pointers never cross the pipe:
// only their handles do.
#include "ui/guiqueue.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <syslog.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <map>
#include <mutex>
#include <string>

#include "hs/bytes.h"
#include "hs/handle_table.h"
#include "lib5347/util.h"
#include "ui/dict.h"
#include "ui/engine_state.h"

namespace {

constexpr size_t kMessageSize = 8;
constexpr uint16_t kDictionaryMessage = 44;
// Marks a message whose word is a value, not a handle.
constexpr uint32_t kRawWord = 0x80000000u;

struct Queue {
  int readFd;
  int writeFd;
  std::string path;
};

// Never destroyed: the tick threads and readers are detached and may still
// post while the process exits.
std::mutex& gMutex = *new std::mutex;
std::map<int, Queue>& gQueues = *new std::map<int, Queue>;  // by handle (the read end)
hs::HandleTable<void>& gPayloads = *new hs::HandleTable<void>;

// What the GUI task and the deck engine were handling, for the failure line.
std::atomic<int> gTaskMessage{0};
std::atomic<int> gEngineMessage{0};

void logSendFailure(int result) {
  syslog(LOG_WARNING, "SendQ failed:%d(%d %d)\n", result, gTaskMessage.load(),
         gEngineMessage.load());
}

bool writeEnd(int handle, int* fd) {
  std::lock_guard<std::mutex> lock(gMutex);
  auto it = gQueues.find(handle);
  if (it == gQueues.end()) return false;
  *fd = it->second.writeFd;
  return true;
}

// The GUI task's record, once it registered one.
const GuiTaskState kNoTaskState{};
std::atomic<const GuiTaskState*> gTaskState{nullptr};

}  // namespace

extern "C" {

int createQueue(int* handle, const char* path) {
  if (handle != nullptr) *handle = -1;
  int fds[2];
  if (handle == nullptr || pipe2(fds, O_CLOEXEC) != 0) {
    nprintf("Failed to create queue %s!\n", path != nullptr ? path : "");
    return -1;
  }
  // A full queue fails the send instead of stalling the GUI task on itself.
  fcntl(fds[1], F_SETFL, fcntl(fds[1], F_GETFL) | O_NONBLOCK);
  {
    std::lock_guard<std::mutex> lock(gMutex);
    gQueues[fds[0]] = Queue{fds[0], fds[1], path != nullptr ? path : ""};
  }
  *handle = fds[0];
  nprintf("Queue created: %s %d\n", path != nullptr ? path : "", fds[0]);
  return 0;
}

void closeQueue(int handle) {
  std::lock_guard<std::mutex> lock(gMutex);
  auto it = gQueues.find(handle);
  if (it == gQueues.end()) return;
  close(it->second.readFd);
  close(it->second.writeFd);
  gQueues.erase(it);
}

int sendQueueWord(int queue, uint16_t type, uint32_t word) {
  int fd = -1;
  if (!writeEnd(queue, &fd)) return -1;
  uint8_t msg[kMessageSize];
  hs::ByteWriter w(msg, sizeof msg);
  w.u32le(type | kRawWord);
  w.u32le(word);
  if (write(fd, msg, sizeof msg) == static_cast<ssize_t>(sizeof msg)) return 0;
  logSendFailure(-1);
  return -1;
}

int sendQueueMsg(int queue, uint16_t type, void* payload) {
  int fd = -1;
  int result = -1;
  uint32_t word = 0;
  if (writeEnd(queue, &fd)) {
    word = payload != nullptr ? gPayloads.add(payload) : 0;
    uint8_t msg[kMessageSize];
    hs::ByteWriter w(msg, sizeof msg);
    w.u32le(type);
    w.u32le(word);
    ssize_t n = write(fd, msg, sizeof msg);
    result = n == static_cast<ssize_t>(sizeof msg) ? 0 : -1;
  }
  if (result == 0) return 0;
  if (word != 0) gPayloads.take(word);
  logSendFailure(result);
  if (type == kDictionaryMessage) Dict_Destroy(static_cast<Dict*>(payload));
  return -1;
}

void GUI_NoteTaskMessage(int type) {
  gTaskMessage = type;
}
void GUI_NoteEngineMessage(int type) {
  gEngineMessage = type;
}

int readQueueMsg(int queue, int* type, void** payload) {
  for (;;) {
    uint8_t msg[kMessageSize];
    size_t got = 0;
    while (got < sizeof msg) {
      ssize_t n = read(queue, msg + got, sizeof msg - got);
      if (n > 0) {
        got += static_cast<size_t>(n);
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else {
        return 0;
      }
    }
    hs::ByteReader r(msg, sizeof msg);
    uint32_t t = r.u32le();
    uint32_t word = r.u32le();
    void* p = nullptr;
    if ((t & kRawWord) != 0) {
      p = reinterpret_cast<void*>(static_cast<uintptr_t>(word));
    } else if (word != 0) {
      p = gPayloads.take(word);
      if (p == nullptr) {
        syslog(LOG_WARNING, "GUI queue: message %u names no live object, dropped", t);
        continue;
      }
    }
    if (type != nullptr) *type = static_cast<int>(t & 0xFFFF);
    if (payload != nullptr) *payload = p;
    return 1;
  }
}

int queuePending(int queue) {
  int bytes = 0;
  if (ioctl(queue, FIONREAD, &bytes) != 0) return 0;
  return bytes / static_cast<int>(kMessageSize);
}

int GUI_Queue(void) {
  static int handle = [] {
    int h = -1;
    createQueue(&h, "/var/tmp/XMLMSG");
    return h;
  }();
  return handle;
}

const GuiTaskState* GUI_TaskState(void) {
  const GuiTaskState* s = gTaskState.load(std::memory_order_acquire);
  return s != nullptr ? s : &kNoTaskState;
}

void GUI_SetTaskState(const GuiTaskState* state) {
  gTaskState.store(state, std::memory_order_release);
}

}  // extern "C"
