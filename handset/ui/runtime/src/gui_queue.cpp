// The GUI queue: /var/tmp/XMLMSG carries text-form messages from other
// processes and lib5347; in-process senders use the in-process queue. A
// reader thread moves accepted named-queue messages into the in-process
// queue, so the GUI task reads one queue in arrival order.
#include <syslog.h>

#include <atomic>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "hs/path.h"
#include "lib5347/gui_msg.h"
#include "ui/appmgr.h"
#include "ui/guiqueue.h"
#include "ui/runtime.h"

namespace {

std::atomic<int> gFifo{-1};

// The stream statistics record: 320 bytes.
constexpr int kStreamStatisticsWords = 80;

// Codes whose payload is a pointer word of this process: never valid when
// they arrive over the named FIFO.
bool pointerForm(int code) {
  return GUI_MessagePayload(code) == GUIMSG_PAYLOAD_POINTER;
}

// The reader owns its descriptor while it runs: GUI_StopNamedQueue raises
// the flag, wakes it through the FIFO itself and joins it before closing, so
// no read ever lands on a closed (or reused) descriptor.
std::atomic<bool> gStopping{false};
std::thread* gReader = nullptr;  // never destroyed: the process may exit with it running
// Start and stop take turns, so a start never meets a reader still stopping.
std::mutex gLifecycle;

// The envelope that wakes the reader; dropped as it is only read while stopping.
constexpr int kWakeCode = 0xFFFF;

void readerLoop(int fd) {
  while (!gStopping.load()) {
    FifoMsg* m = nullptr;
    int rc = fifoRead(fd, &m, FIFO_READ_BLOCK);
    if (gStopping.load()) {
      evqMsgFree(m);
      return;
    }
    if (rc != FIFO_READ_OK || !m) continue;
    if (!GUI_AcceptNamedMsg(m) || sendQueueMsg(GUI_Queue(), GUI_NAMED_ENVELOPE, m) != 0)
      evqMsgFree(m);
  }
}

}  // namespace

extern "C" {

int GUI_AcceptNamedMsg(const FifoMsg* m) {
  if (!m) return 0;
  const int code = m->type & 0xFFFF;
  if (pointerForm(code)) {
    syslog(LOG_WARNING, "XMLMSG: pointer-form code %d from outside dropped", code);
    return 0;
  }
  if ((code == GUIMSG_STATUS_PROMPT && m->count != GUI_STATUS_PROMPT_SIZE / 4) ||
      (code == GUIMSG_STREAM_STATISTICS && m->count != kStreamStatisticsWords)) {
    syslog(LOG_WARNING, "XMLMSG: code %d with %d words dropped", code, m->count);
    return 0;
  }
  return 1;
}

int GUI_StartNamedQueue(void) {
  std::lock_guard<std::mutex> lock(gLifecycle);
  if (gFifo.load() >= 0) return 0;
  // The transport puts $HANDSET_ROOT in front itself.
  int fd = fifoCreate(GUI_QUEUE_PATH, 0);
  if (fd < 0) {
    syslog(LOG_ERR, "Failed to create queue %s!\n", GUI_QUEUE_PATH);
    return -1;
  }
  syslog(LOG_INFO, "Queue created: %s %d\n", GUI_QUEUE_PATH, fd);
  gStopping = false;
  gFifo = fd;
  gReader = new std::thread(readerLoop, fd);
  return 0;
}

void GUI_StopNamedQueue(void) {
  std::lock_guard<std::mutex> lock(gLifecycle);
  int fd = gFifo.exchange(-1);
  if (fd < 0) return;
  gStopping = true;
  // A full FIFO needs no wake: the reader is not waiting, and sees the flag
  // after the message it reads.
  (void)fifoSend(fd, kWakeCode, 0, nullptr, 0);
  gReader->join();
  delete gReader;
  gReader = nullptr;
  fifoClose(fd);
}

int GUI_RunBatch(GuiBatchHandler handler) {
  struct Item {
    int type;
    void* payload;
  };
  std::deque<Item> batch;
  Item first{};
  if (!readQueueMsg(GUI_Queue(), &first.type, &first.payload)) return 0;
  batch.push_back(first);
  while (batch.size() < GUI_BATCH_MAX && queuePending(GUI_Queue()) > 0) {
    Item next{};
    if (!readQueueMsg(GUI_Queue(), &next.type, &next.payload)) break;
    batch.push_back(next);
  }
  auto codeOf = [](const Item& it) {
    return it.type == GUI_NAMED_ENVELOPE ? static_cast<const FifoMsg*>(it.payload)->type & 0xFFFF
                                         : it.type;
  };
  auto release = [](const Item& it) {
    if (it.type == GUI_NAMED_ENVELOPE) evqMsgFree(it.payload);
  };
  int handled = 0;
  bool stop = false;
  for (size_t i = 0; i < batch.size(); ++i) {
    const Item& it = batch[i];
    const int code = codeOf(it);
    if (stop ||
        (code == GUIMSG_REDRAW && i + 1 < batch.size() && codeOf(batch[i + 1]) == GUIMSG_REDRAW)) {
      release(it);
      continue;
    }
    GUI_SetTraceType(code);
    GUI_NoteTaskMessage(code);
    GUI_TraceMark(1, 200);
    const FifoMsg* named =
        it.type == GUI_NAMED_ENVELOPE ? static_cast<const FifoMsg*>(it.payload) : nullptr;
    if (handler(code, named ? nullptr : it.payload, named)) stop = true;
    ++handled;
    release(it);
  }
  return handled;
}

}  // extern "C"
