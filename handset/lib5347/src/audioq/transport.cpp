// Commands to the audio server over System V message queues.
#include <errno.h>
#include <fcntl.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <syslog.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "hs/bytes.h"
#include "hs/path.h"
#include "lib5347/audio_transport.h"
#include "lib5347/fifo.h"

namespace l5347::audio {
namespace {

constexpr int kClientUnregistered = 6;
constexpr size_t kMaxName = 19;
constexpr int kLegacyWords = 21;
// Queues this library creates are its own: the server runs as the same user.
constexpr int kQueueMode = 0600;

struct Client {
  const char* name;
  int id;
};
constexpr Client kClients[] = {{"none", 0},  {"audiosvr", 4}, {"vrtq", 1}, {"gui", 2},
                               {"handsetui", 2}, {"java", 3}, {"dspx", 5}};

std::mutex g_queueMutex;
int g_eventQueue = -1;
int g_toneQueue = -1;
int g_replyQueue = -1;
// Answers carry no tag: one request with an answer at a time per process.
std::mutex g_answerMutex;

int setupQueue(const std::string& devicePath) {
  std::string path = hs::resolvePath(devicePath);
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) {
    syslog(LOG_ERR, "AudRspQueue_init, failed to create file %s: %d \n", devicePath.c_str(), errno);
    return -1;
  }
  close(fd);
  syslog(LOG_DEBUG, "%s file created\n", devicePath.c_str());
  key_t key = ftok(path.c_str(), 0);
  if (key == -1) {
    syslog(LOG_ERR, "failed to create msg key errno: %d %s\n", errno, strerror(errno));
    return -1;
  }
  int id = msgget(key, kQueueMode | IPC_CREAT);
  if (id < 0) {
    syslog(LOG_ERR, "failed to create msg queue errno: %d %s\n", errno, strerror(errno));
    return -1;
  }
  syslog(LOG_DEBUG, "create audEventQueueId -  msgGet qid = : %x \n", id);
  return id;
}

int queueFor(int* holder, const char* path) {
  std::lock_guard<std::mutex> lock(g_queueMutex);
  if (*holder < 0) *holder = setupQueue(path);
  return *holder;
}

long monotonicMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1000L + ts.tv_nsec / 1000000L;
}

// Takes every waiting message off the reply queue: an answer that came after
// its request gave up must not be read as the next request's.
void drain(int queue) {
  std::vector<long> buf(1 + (AUD_MAX_TEXT + sizeof(long) - 1) / sizeof(long));
  while (msgrcv(queue, buf.data(), AUD_MAX_TEXT, 0, IPC_NOWAIT | MSG_NOERROR) >= 0) {
  }
}

}  // namespace

int clientIdOf(const char* name) {
  if (!name) return kClientUnregistered;
  for (const Client& c : kClients)
    if (std::strcmp(c.name, name) == 0) return c.id;
  return kClientUnregistered;
}

// The kernel's own view of this process, not a device path.
const char* processName() {
  static thread_local char name[kMaxName + 1];
  name[0] = '\0';
  FILE* f = std::fopen("/proc/self/cmdline", "r");
  if (!f) {
    syslog(LOG_ERR, "no such file %s\n", "/proc/self/cmdline");
    return nullptr;
  }
  char word[256] = {};
  size_t n = std::fread(word, 1, sizeof word - 1, f);
  std::fclose(f);
  word[n < sizeof word ? n : sizeof word - 1] = '\0';
  const char* slash = std::strrchr(word, '/');
  const char* base = slash ? slash + 1 : word;
  std::snprintf(name, sizeof name, "%s", base);
  return name;
}

int commandCode(const char* name) {
  if (!name) return -1;
  for (const AudEventEntry* e = audEventTable; e->name[0]; ++e)
    if (std::strcmp(e->name, name) == 0) return e->code;
  return -1;
}

}  // namespace l5347::audio

using namespace l5347::audio;

L5347_API int msg_send_audio(int* queueId, const char* keyPath, int code, int length, const void* data) {
  if (!queueId || !keyPath || length < 0 || (length > 0 && !data)) return -1;
  int queue = queueFor(queueId, keyPath);
  if (queue < 0) return -1;
  const char* name = processName();
  if (!name) return -1;
  int client = clientIdOf(name);
  if (client == 6) {
    syslog(LOG_WARNING, "Pls add client name to file libaudio\n");
    syslog(LOG_WARNING, "module name %s <----> table name %s\n", name, "not_registered");
  }
  if (length > AUD_MAX_DATA) {
    syslog(LOG_WARNING, "msg too long %d", AUD_MAX_TEXT);
    length = AUD_MAX_DATA;
  }
  std::vector<long> buf(1 + (AUD_MAX_TEXT + sizeof(long) - 1) / sizeof(long), 0);
  buf[0] = client;
  uint8_t* text = reinterpret_cast<uint8_t*>(buf.data() + 1);
  hs::ByteWriter w(text, AUD_MAX_TEXT);
  w.i32le(code);
  if (length > 0) w.bytes(data, static_cast<size_t>(length));
  return msgsnd(queue, buf.data(), static_cast<size_t>(4 + length), IPC_NOWAIT) == 0 ? 0 : -1;
}

L5347_API int sendAudioEventMsgQueue(int code, int length, const void* data) {
  return msg_send_audio(&g_eventQueue, AUD_EVENT_QUEUE_PATH, code, length, data);
}

L5347_API int sendAudioEventToneMsgQueue(int code, int length, const void* data) {
  return msg_send_audio(&g_toneQueue, AUD_TONE_QUEUE_PATH, code, length, data);
}

namespace {

// Words as the device's little-endian bytes.
std::vector<uint8_t> wordBytes(const int32_t* words, int count) {
  hs::ByteWriter w;
  for (int i = 0; i < count; ++i) w.i32le(words[i]);
  return w.take();
}

}  // namespace

L5347_API int sendAudioEventMsgQueueWithRsp(int code, int count, int32_t* words, int length,
                                            void* answer) {
  if (count < 0 || !words) return -1;
  if (!answer || length <= 0) {
    std::vector<uint8_t> bytes = wordBytes(words, 2 + count);
    return sendAudioEventMsgQueue(code, static_cast<int>(bytes.size()), bytes.data());
  }
  std::lock_guard<std::mutex> lock(g_answerMutex);
  int reply = -1;
  {
    std::lock_guard<std::mutex> q(g_queueMutex);
    if (g_replyQueue < 0) {
      const char* name = processName();
      if (!name) return -1;
      syslog(LOG_DEBUG, "Module Name: %s\n", name);
      std::string path = std::string(AUD_REPLY_QUEUE_PREFIX) + name;
      syslog(LOG_DEBUG, "AUD RSP Q Name %s\n", path.c_str());
      g_replyQueue = setupQueue(path);
      syslog(LOG_DEBUG, "g_AudEventRspQueue -  msgGet qid = : %x \n", g_replyQueue);
    }
    reply = g_replyQueue;
  }
  if (reply < 0) return -1;
  drain(reply);
  words[0] = length;
  words[1] = reply;
  std::vector<uint8_t> bytes = wordBytes(words, 2 + count);
  int sent = sendAudioEventMsgQueue(code, static_cast<int>(bytes.size()), bytes.data());
  if (sent != 0) return sent;

  std::vector<long> buf(1 + (static_cast<size_t>(length) + sizeof(long) - 1) / sizeof(long), 0);
  long deadline = monotonicMs() + AUD_ANSWER_TIMEOUT_MS;
  ssize_t got = -1;
  for (;;) {
    got = msgrcv(reply, buf.data(), static_cast<size_t>(length), 0, IPC_NOWAIT | MSG_NOERROR);
    if (got >= 0 || errno != ENOMSG || monotonicMs() >= deadline) break;
    usleep(2000);
  }
  if (got < 0) {
    syslog(LOG_WARNING, "AudEventRspQueue failed -  msgrcv qid : 0x%x, buf 0x%x, size %d errno %d\n",
           reply, 0, length, errno);
    return -1;
  }
  syslog(LOG_NOTICE, "AudEventRspQueue -  msgrcv qid : 0x%x, buf 0x%x, size %d rv %d\n", reply, 0,
         length, static_cast<int>(got));
  std::memset(answer, 0, static_cast<size_t>(length));
  std::memcpy(answer, buf.data() + 1, static_cast<size_t>(got));
  return static_cast<int>(got);
}

L5347_API int AUD_handleEvent(const char* name, int first, int second, int third) {
  int code = commandCode(name);
  if (code < 0) return AUD_NOT_IN_TABLE;
  syslog(LOG_NOTICE, "AUD Event = %s: %d %d %d \n", name, first, second, third);
  int32_t words[5] = {first, second, third, 0, 0};
  std::vector<uint8_t> bytes = wordBytes(words, 5);
  sendAudioEventMsgQueue(code, static_cast<int>(bytes.size()), bytes.data());
  return 0;
}

// A request whose answer never came reports -1, not success.
L5347_API int AUD_handleEventWithRsp(const char* name, int first, int second, int third, int length,
                                     void* answer) {
  int code = commandCode(name);
  if (code < 0) return AUD_NOT_IN_TABLE;
  syslog(LOG_NOTICE, "AUD Event = %s: %d %d %d \n", name, first, second, third);
  int32_t words[5] = {0, 0, first, second, third};
  return sendAudioEventMsgQueueWithRsp(code, 3, words, length, answer) < 0 ? -1 : 0;
}

L5347_API int AUD_handleEvent_old(const char* name, int first, int second, int third) {
  int code = commandCode(name);
  if (code < 0) return 0;
  std::printf("GUI/AUD Event = %s: %d %d %d\n", name, first, second, third);
  int32_t words[kLegacyWords] = {};
  int type = code * 65536 + 20;
  words[0] = type;
  words[1] = first;
  words[2] = static_cast<int32_t>((static_cast<uint32_t>(second) & 0xFFFF) |
                                  (static_cast<uint32_t>(third) << 16));
  fifoNameSend(AUD_LEGACY_FIFO_PATH, type, kLegacyWords, words, 0);
  return 1;
}
