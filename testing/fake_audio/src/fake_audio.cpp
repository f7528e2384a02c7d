#include "hs/testing/fake_audio.h"

#include <fcntl.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>

#include "hs/bytes.h"
#include "hs/path.h"

namespace hs::testing {
namespace {

constexpr size_t kMaxText = 1996;

int openQueue(const char* devicePath) {
  std::string path = hs::resolvePath(devicePath);
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd >= 0) close(fd);
  key_t key = ftok(path.c_str(), 0);
  return key == -1 ? -1 : msgget(key, 0600 | IPC_CREAT);
}

}  // namespace

int32_t FakeAudio::Command::word(size_t i) const {
  return hs::ByteReader(data).i32leAt(4 * i);
}

FakeAudio::FakeAudio() {
  eventQueue_ = openQueue("/var/tmp/audioEventQ");
  toneQueue_ = openQueue("/var/tmp/audioToneEventQ");
  // Commands left by an earlier server's clients are not this one's.
  std::vector<long> buf(1 + kMaxText / sizeof(long) + 1);
  for (int queue : {eventQueue_, toneQueue_})
    while (queue >= 0 && msgrcv(queue, buf.data(), kMaxText, 0, IPC_NOWAIT | MSG_NOERROR) >= 0) {
    }
  thread_ = std::thread([this] { run(); });
}

FakeAudio::~FakeAudio() {
  stop_ = true;
  thread_.join();
}

void FakeAudio::setAnswer(int code, std::vector<uint8_t> answer) {
  std::lock_guard<std::mutex> lock(mutex_);
  answers_[code] = std::move(answer);
}

std::vector<FakeAudio::Command> FakeAudio::commands() {
  std::lock_guard<std::mutex> lock(mutex_);
  return commands_;
}

void FakeAudio::clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  commands_.clear();
}

bool FakeAudio::waitFor(size_t n, int timeoutMs) {
  std::unique_lock<std::mutex> lock(mutex_);
  return cv_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return commands_.size() >= n; });
}

void FakeAudio::onCommand(std::function<void(const Command&)> f) {
  std::lock_guard<std::mutex> lock(mutex_);
  onCommand_ = std::move(f);
}

void FakeAudio::run() {
  std::vector<long> buf(1 + kMaxText / sizeof(long) + 1);
  while (!stop_) {
    bool any = false;
    for (int queue : {eventQueue_, toneQueue_}) {
      if (queue < 0) continue;
      ssize_t n = msgrcv(queue, buf.data(), kMaxText, 0, IPC_NOWAIT | MSG_NOERROR);
      if (n < 4) continue;
      any = true;
      Command c;
      c.client = buf[0];
      c.tone = queue == toneQueue_;
      const uint8_t* text = reinterpret_cast<const uint8_t*>(buf.data() + 1);
      c.code = hs::ByteReader(text, 4).i32le();
      c.data.assign(text + 4, text + n);
      std::vector<uint8_t> answer;
      bool answers = false;
      std::function<void(const Command&)> hook;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = answers_.find(c.code);
        if (it != answers_.end()) {
          answers = true;
          answer = it->second;
        }
        commands_.push_back(c);
        hook = onCommand_;
      }
      cv_.notify_all();
      if (hook) hook(c);
      if (answers && c.data.size() >= 8) {
        size_t length = static_cast<size_t>(c.word(0));
        int reply = c.word(1);
        if (length <= kMaxText) {
          std::vector<long> out(1 + length / sizeof(long) + 1, 0);
          out[0] = 1;
          answer.resize(length, 0);
          std::memcpy(out.data() + 1, answer.data(), length);
          msgsnd(reply, out.data(), length, IPC_NOWAIT);
        }
      }
    }
    if (!any) usleep(1000);
  }
}

}  // namespace hs::testing
