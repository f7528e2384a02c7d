// libFuzzer entry: what the outside processes answer, as lib5347's clients read
// it. The first byte picks the peer, the rest is its answer:
//   0 the configuration store's reply to a request (its stream socket),
//   1 the audio server's answer on the reply queue (any size, at most a message),
//   2 the Java VM's MIDlet state table,
//   3 the call-state record the signalling process writes.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/shm.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "hs/bytes.h"
#include "hs/path.h"
#include "hs/unix_socket.h"
#include "lib5347/audio_transport.h"
#include "lib5347/callstate.h"
#include "lib5347/cfgstore.h"
#include "lib5347/jvm.h"

namespace l5347::cfgstore {
int send_message(int type, const void* payload, uint32_t length, bool wantReply);
void resetConnection();
}  // namespace l5347::cfgstore

namespace {

std::mutex g_answerMutex;
std::vector<uint8_t> g_answer;

std::vector<uint8_t> currentAnswer() {
  std::lock_guard<std::mutex> lock(g_answerMutex);
  return g_answer;
}

// The configuration store: each connection gets the answer, then is closed.
void cfgmgrServer(int listenFd) {
  for (;;) {
    int fd = accept(listenFd, nullptr, nullptr);
    if (fd < 0) continue;
    uint8_t header[8];
    if (recv(fd, header, sizeof header, MSG_WAITALL) == sizeof header) {
      uint32_t length = hs::loadU32le(header + 4);
      std::vector<uint8_t> sink(std::min<uint32_t>(length, 4096));
      if (!sink.empty()) recv(fd, sink.data(), sink.size(), MSG_WAITALL);
      const std::vector<uint8_t> a = currentAnswer();
      if (!a.empty()) send(fd, a.data(), a.size(), MSG_NOSIGNAL);
    }
    close(fd);
  }
}

// The audio server: answers each request on the queue its header names.
void audioServer(int queue) {
  std::vector<long> buf(1 + AUD_MAX_TEXT / sizeof(long) + 1);
  for (;;) {
    ssize_t n = msgrcv(queue, buf.data(), AUD_MAX_TEXT, 0, MSG_NOERROR);
    if (n < 12) continue;
    const uint8_t* text = reinterpret_cast<const uint8_t*>(buf.data() + 1);
    const int reply = static_cast<int>(hs::loadU32le(text + 8));
    const std::vector<uint8_t> a = currentAnswer();
    std::vector<long> out(1 + (a.size() + sizeof(long) - 1) / sizeof(long) + 1, 0);
    out[0] = 1;
    if (!a.empty()) std::memcpy(out.data() + 1, a.data(), a.size());
    msgsnd(reply, out.data(), a.size(), IPC_NOWAIT);
  }
}

void setUp() {
  static bool done = false;
  if (done) return;
  done = true;
  char pattern[] = "/tmp/peer-fuzz-XXXXXX";
  const char* root = mkdtemp(pattern);
  if (root == nullptr) abort();
  setenv("HANDSET_ROOT", root, 1);
  static const std::string made = root;
  std::atexit([] { std::filesystem::remove_all(made); });
  for (const char* d : {"/var", "/var/tmp", "/var/log", "/etc"})
    mkdir(hs::resolvePath(d).c_str(), 0755);

  int listenFd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr;
  socklen_t len;
  if (listenFd < 0 || !hs::unixAddress(hs::resolvePath(CFGMGR_SOCKET_PATH), addr, len) ||
      bind(listenFd, reinterpret_cast<sockaddr*>(&addr), len) != 0 || listen(listenFd, 4) != 0)
    abort();
  std::thread(cfgmgrServer, listenFd).detach();

  const std::string queuePath = hs::resolvePath(AUD_EVENT_QUEUE_PATH);
  close(open(queuePath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  const int queue = msgget(ftok(queuePath.c_str(), 0), 0600 | IPC_CREAT);
  if (queue < 0) abort();
  std::thread(audioServer, queue).detach();

  if (initGVRTQVarStruct() < 0) abort();
}

void fill(uint8_t* target, size_t size, const uint8_t* data, size_t n) {
  std::memset(target, 0, size);
  std::memcpy(target, data, std::min(size, n));
}

void callStateReaders() {
  // The sizes the header gives: numbers 24, labels 40, names 128, templates 17.
  char number[24], label[40], name[128], text[17], caps[512];
  uint32_t address = 0;
  uint16_t port = 0, index = 0;
  getPrimaryLineNumber(number, label);
  for (int line = -1; line <= CALLSTATE_LINES; ++line) {
    getMultiLineNumber(line, number);
    getMultiLineButtonDef(line);
  }
  SIG3GUI_getCurrLineIndex(&index);
  SIG3GUI_getCurrCallIndex(&index);
  SIG3GUI_getPrimaryDVX(name, &address, &port);
  SIG3GUI_getStandbyDVX(name, &address, &port);
  SIG3GUI_getFLBK(name, &address, &port);
  SIG3GUI_FindDVXEntry(address, port);
  SIG3GUI_getDateTemplate(text);
  SIG3GUI_getTimeTemplate(text);
  SIG3GUI_GetDeviceCaps(caps);
  getCurrentCallState();
  getCurrentCallSecurityMode();
  SIG3_getRegisterOk();
  getMessageWaiting();
  getCFwdAll();
  getUnicodeDX();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  setUp();
  if (size < 1) return 0;
  const uint8_t* answer = data + 1;
  const size_t n = size - 1;
  switch (data[0] % 4) {
    case 0: {
      {
        std::lock_guard<std::mutex> lock(g_answerMutex);
        g_answer.assign(answer, answer + std::min<size_t>(n, 64));
      }
      const uint8_t payload[16] = {};
      l5347::cfgstore::send_message(CFGMSG_RESET, payload, sizeof payload, true);
      l5347::cfgstore::resetConnection();
      break;
    }
    case 1: {
      if (n < 2) return 0;
      {
        std::lock_guard<std::mutex> lock(g_answerMutex);
        g_answer.assign(answer + 2, answer + std::min<size_t>(n, 2 + AUD_MAX_TEXT));
      }
      // The length the caller asks for, 1 to 2048.
      const int length = 1 + (hs::loadU16be(answer) % 2048);
      int32_t words[5] = {0, 0, 1, 2, 3};
      std::vector<uint8_t> out(static_cast<size_t>(length) + 1, 0xA5);
      const int got = sendAudioEventMsgQueueWithRsp(100, 3, words, length, out.data());
      if (got > length || out[static_cast<size_t>(length)] != 0xA5) __builtin_trap();
      break;
    }
    case 2: {
      const int id = JwcGuiMdltMgrShmGet();
      if (id < 0) abort();
      void* p = shmat(id, nullptr, 0);
      if (p == reinterpret_cast<void*>(-1)) abort();
      fill(static_cast<uint8_t*>(p), JWC_STATE_TABLE_SIZE, answer, n);
      shmdt(p);
      for (int suite : {0, 1, -1, 7}) getJWCCardFromSuiteID(std::to_string(suite).c_str());
      anyMIDletOpen();
      break;
    }
    case 3: {
      void* p = nullptr;
      int handle = -1;
      if (getGVRTQVarPointer(&p, &handle) != 0) abort();
      fill(static_cast<uint8_t*>(p), CALLSTATE_SHM_SIZE, answer, n);
      releaseGVRTQVarPointer(p, handle);
      callStateReaders();
      break;
    }
  }
  return 0;
}
