#include "hs/testing/fake_bcserver.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <sstream>

#include "hs/bytes.h"
#include "hs/path.h"

namespace hs::testing {
namespace {

constexpr const char* kCommandPipe = "/tmp/bc_cmd";
constexpr const char* kReplyPipe = "/tmp/bc_rep";

bool makeFifo(const char* devicePath) {
  std::string path = hs::resolvePath(devicePath);
  std::string dir = path.substr(0, path.rfind('/'));
  mkdir(dir.c_str(), 0755);
  struct stat st {};
  if (lstat(path.c_str(), &st) == 0 && !S_ISFIFO(st.st_mode)) return false;
  if (mkfifo(path.c_str(), 0600) != 0 && errno != EEXIST) return false;
  chmod(path.c_str(), 0600);
  return true;
}

std::string eventPipe(int pid) {
  return "/tmp/bc_evt_" + std::to_string(pid);
}

// Waits for n bytes on fd (or the wake pipe); false when woken or broken.
bool readFull(int fd, int wake, uint8_t* out, size_t n) {
  size_t got = 0;
  while (got < n) {
    pollfd p[2] = {{fd, POLLIN, 0}, {wake, POLLIN, 0}};
    if (poll(p, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (p[1].revents != 0) return false;
    ssize_t k = read(fd, out + got, n - got);
    if (k < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (k <= 0) return false;
    got += static_cast<size_t>(k);
  }
  return true;
}

void writeAll(int fd, const std::vector<uint8_t>& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t k = write(fd, bytes.data() + done, bytes.size() - done);
    if (k < 0 && (errno == EINTR || errno == EAGAIN)) {
      pollfd p{fd, POLLOUT, 0};
      poll(&p, 1, 100);
      continue;
    }
    if (k <= 0) return;
    done += static_cast<size_t>(k);
  }
}

std::vector<uint8_t> fromHex(const std::string& hex) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  return out;
}

}  // namespace

FakeBcServer::FakeBcServer() = default;

FakeBcServer::~FakeBcServer() {
  stop();
}

bool FakeBcServer::start() {
  if (!makeFifo(kCommandPipe) || !makeFifo(kReplyPipe)) return false;
  command_ = open(hs::resolvePath(kCommandPipe).c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  reply_ = open(hs::resolvePath(kReplyPipe).c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  if (command_ < 0 || reply_ < 0 || pipe2(wake_, O_CLOEXEC) != 0) return false;
  thread_ = std::thread([this] { serve(); });
  return true;
}

void FakeBcServer::stop() {
  if (thread_.joinable()) {
    char c = 0;
    (void)!write(wake_[1], &c, 1);
    thread_.join();
  }
  for (int* fd : {&command_, &reply_, &wake_[0], &wake_[1]}) {
    if (*fd >= 0) close(*fd);
    *fd = -1;
  }
}

void FakeBcServer::script(int code, const Answer& answer) {
  std::lock_guard<std::mutex> lock(mutex_);
  answers_[code] = answer;
}

void FakeBcServer::setBarcode(const std::string& text) {
  std::lock_guard<std::mutex> lock(mutex_);
  barcode_ = text;
}

void FakeBcServer::recordTo(const std::string& hostPath) {
  std::lock_guard<std::mutex> lock(mutex_);
  record_ = hostPath;
}

std::vector<FakeBcServer::Frame> FakeBcServer::frames() {
  std::lock_guard<std::mutex> lock(mutex_);
  return frames_;
}

void FakeBcServer::clearFrames() {
  std::lock_guard<std::mutex> lock(mutex_);
  frames_.clear();
}

std::vector<int> FakeBcServer::clients() {
  std::lock_guard<std::mutex> lock(mutex_);
  return clients_;
}

void FakeBcServer::serve() {
  for (;;) {
    uint8_t header[4];
    if (!readFull(command_, wake_[0], header, 4)) return;
    if (header[0] != 0xAB) continue;  // out of step: look for the next frame start
    size_t length = static_cast<size_t>(header[2] << 8 | header[3]);
    std::vector<uint8_t> data(length);
    if (length > 0 && !readFull(command_, wake_[0], data.data(), length)) return;
    handle(header[1], data);
  }
}

void FakeBcServer::reply(int status, const std::vector<uint8_t>& data) {
  hs::ByteWriter w;
  w.u8(0xBA);
  w.u8(static_cast<uint8_t>(status));
  w.u16be(static_cast<uint16_t>(data.size()));
  w.bytes(data);
  writeAll(reply_, w.buffer());
}

void FakeBcServer::handle(int code, const std::vector<uint8_t>& data) {
  Answer answer;
  bool scripted = false;
  std::string record;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    frames_.push_back({code, data});
    record = record_;
    auto it = answers_.find(code);
    if (it != answers_.end()) {
      answer = it->second;
      scripted = true;
    }
  }
  if (!record.empty()) {
    if (FILE* f = fopen(record.c_str(), "a")) {
      fprintf(f, "%d ", code);
      for (uint8_t b : data) fprintf(f, "%02x", b);
      fprintf(f, "\n");
      fclose(f);
    }
  }
  int pid = 0;
  if (data.size() == 4) memcpy(&pid, data.data(), 4);  // host byte order, as the client sends it
  if (code == 49 && pid > 0) {
    std::string path = hs::resolvePath(eventPipe(pid));
    mkfifo(path.c_str(), 0600);
    std::lock_guard<std::mutex> lock(mutex_);
    clients_.push_back(pid);
  } else if (code == 50) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto it = clients_.begin(); it != clients_.end(); ++it) {
      if (*it == pid) {
        clients_.erase(it);
        break;
      }
    }
  } else if (code == 51) {
    std::lock_guard<std::mutex> lock(mutex_);
    focus_ = pid;
  }
  if (answer.delayMs > 0) usleep(static_cast<useconds_t>(answer.delayMs) * 1000);
  if (answer.raw) {
    writeAll(reply_, answer.rawBytes);
    return;
  }
  if (!scripted) {
    // The engine's defaults: echo and rate sync answer their data, the
    // frame-size query reports 256, the word and byte reads give 1.
    if (code == 32 || code == 41) {
      answer.data = data;
    } else if (code == 16 && data.size() == 3 && data[0] == 0x40 && data[1] == 0x73) {
      answer.data = {0x80, 0x73, 0x80, 0x01, 0x00};
    } else if (code == 36) {
      answer.data = {0x00, 0x01};
    } else if (code == 38) {
      answer.data = {0x01};
    }
  }
  reply(answer.status, answer.data);
  if (code == 33 && answer.status == 0) {
    std::string text;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      text = barcode_;
    }
    sendBarcode(text);
  }
}

void FakeBcServer::sendBarcode(const std::string& text) {
  // Three bytes of symbology identifier, then the code.
  std::string framed = "]E0" + text;
  std::vector<uint8_t> data(framed.begin(), framed.end());
  int target;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    target = focus_;
  }
  sendEvent(target, 96, data);
}

bool FakeBcServer::sendEvent(int pid, int type, const std::vector<uint8_t>& data, int length) {
  std::vector<int> targets;
  if (pid != 0) {
    targets.push_back(pid);
  } else {
    targets = clients();
  }
  hs::ByteWriter w;
  w.u8(0xBA);
  w.u8(static_cast<uint8_t>(type));
  w.u16be(static_cast<uint16_t>(length >= 0 ? length : static_cast<int>(data.size())));
  w.bytes(data);
  bool sent = false;
  for (int target : targets) {
    int fd = open(hs::resolvePath(eventPipe(target)).c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    writeAll(fd, w.buffer());
    close(fd);
    sent = true;
  }
  return sent;
}

bool FakeBcServer::control(const std::string& line) {
  std::istringstream in(line);
  std::string verb;
  in >> verb;
  if (verb == "scan") {
    std::string text;
    std::getline(in >> std::ws, text);
    sendBarcode(text);
    return true;
  }
  if (verb == "event") {
    std::string who, rest;
    int type = 0;
    in >> who >> type >> rest;
    int pid = who == "all" ? 0 : std::atoi(who.c_str());
    std::vector<uint8_t> data;
    if (rest == "fill") {
      size_t n = 0;
      in >> n;
      if (n > 0xFFFF) return false;
      data.assign(n, 'A');
    } else {
      data = fromHex(rest);
    }
    return sendEvent(pid, type, data);
  }
  return false;
}

}  // namespace hs::testing
