/*
 * Plays the event manager with one thread that polls a wake pipe, a listening socket, a FIFO and
 * the connected subscribers. Posted events come in through the FIFO, are recorded, shown to the
 * observer and passed on to the subscribers, while registrations come in over the sockets and are
 * answered there. Public calls do no socket work: they leave a request in members guarded by m_
 * and wake the thread, which sends, drops or ends. The waiting calls sleep on cv_, which the
 * thread notifies when the events, clients or registrations change.
 */
#include "hs/testing/fake_evmgr.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <stdexcept>

#include "hs/bytes.h"
#include "hs/path.h"
#include "hs/unix_socket.h"

namespace hs::testing {

namespace {

constexpr char kReg[] = "EVMGR_REG";
// sizeof counts the closing NUL, so this is 9, the length on the wire.
constexpr size_t kRegLen = sizeof kReg - 1;

// Little-endian class, word count, then the words: class 64 with the words 7 and 3 takes 16 bytes,
// and an empty event takes 8.
std::vector<uint8_t> envelope(int32_t cls, const std::vector<int32_t>& words) {
  ByteWriter w;
  w.i32le(cls);
  w.i32le(static_cast<int32_t>(words.size()));
  for (int32_t v : words) w.i32le(v);
  return w.take();
}

// The count 4 stands for 16 bytes of text: 13 characters and 3 zeros that fill up the last word.
std::vector<uint8_t> ackEvent() {
  ByteWriter w;
  w.i32le(64);
  w.i32le(4);
  w.bytes("EVMGR_REG_ACK", 13);
  w.zeros(3);
  return w.take();
}

}  // namespace

FakeEvmgr::FakeEvmgr(Options options)
    : options_(options),
      socketPath_(resolvePath("/var/tmp/evmgrsoc")),
      queuePath_(resolvePath("/var/tmp/evmgrque")) {
  // bind() and mkfifo() both fail on an existing path, so leftovers of an earlier run are removed
  // first.
  unlink(socketPath_.c_str());
  unlink(queuePath_.c_str());
  listenFd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  struct sockaddr_un addr;
  socklen_t len;
  if (listenFd_ < 0 || !hs::unixAddress(socketPath_, addr, len))
    throw std::runtime_error("fake evmgr: socket");
  if (bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), len) != 0 ||
      chmod(socketPath_.c_str(), 0600) != 0 || listen(listenFd_, 16) != 0)
    throw std::runtime_error("fake evmgr: bind " + socketPath_);
  if (mkfifo(queuePath_.c_str(), 0600) != 0) throw std::runtime_error("fake evmgr: mkfifo");
  // O_RDWR opens without waiting for a peer and keeps a writer in this process, so the FIFO does
  // not signal a hang-up between posters.
  queueFd_ = open(queuePath_.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  // The wake pipe must not block: run() reads it until it is empty, and wake() must return even
  // when it is full.
  if (queueFd_ < 0 || pipe2(wakeFd_, O_CLOEXEC | O_NONBLOCK) != 0)
    throw std::runtime_error("fake evmgr: open");
  // Started last, since run() uses every descriptor opened above.
  thread_ = std::thread([this] { run(); });
}

FakeEvmgr::~FakeEvmgr() {
  {
    std::lock_guard<std::mutex> lock(m_);
    stop_ = true;
  }
  // stop_ is already set when the byte arrives, so the woken thread sees it. The descriptors may
  // be closed only after the join.
  wake();
  thread_.join();
  for (int fd : clients_) close(fd);
  close(listenFd_);
  close(queueFd_);
  close(wakeFd_[0]);
  close(wakeFd_[1]);
  unlink(socketPath_.c_str());
  unlink(queuePath_.c_str());
}

// The byte itself means nothing; the request lies in stop_, outbox_ or dropRequested_, so several
// wakes may merge into one.
void FakeEvmgr::wake() {
  char c = 1;
  (void)!write(wakeFd_[1], &c, 1);
}

std::vector<FakeEvmgr::Event> FakeEvmgr::posted() const {
  std::lock_guard<std::mutex> lock(m_);
  return posted_;
}

bool FakeEvmgr::waitPosted(size_t n, int timeoutMs) const {
  std::unique_lock<std::mutex> lock(m_);
  return cv_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                      [&] { return posted_.size() >= n; });
}

size_t FakeEvmgr::clients() const {
  std::lock_guard<std::mutex> lock(m_);
  return clients_.size();
}

// Waits for exactly n, not at least n, so waitClients(0) can follow dropClients().
bool FakeEvmgr::waitClients(size_t n, int timeoutMs) const {
  std::unique_lock<std::mutex> lock(m_);
  return cv_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                      [&] { return clients_.size() == n; });
}

int FakeEvmgr::registrations() const {
  std::lock_guard<std::mutex> lock(m_);
  return registrations_;
}

void FakeEvmgr::broadcast(int32_t eventClass, const std::vector<int32_t>& words) {
  broadcastRaw(envelope(eventClass, words));
}

// Only queues the bytes. Since the thread does all the sending, two events cannot mix on one
// connection.
void FakeEvmgr::broadcastRaw(const std::vector<uint8_t>& bytes) {
  {
    std::lock_guard<std::mutex> lock(m_);
    outbox_.push_back(bytes);
  }
  wake();
}

void FakeEvmgr::dropClients() {
  {
    std::lock_guard<std::mutex> lock(m_);
    dropRequested_ = true;
  }
  wake();
}

// Replaces the earlier callback; an event whose callback was already copied in readQueue() still
// goes to the old one.
void FakeEvmgr::onPosted(std::function<void(const Event&)> fn) {
  std::lock_guard<std::mutex> lock(m_);
  onPosted_ = std::move(fn);
}

// send() may take only part of the bytes, so the rest is retried. On an error the event is given
// up for this client, whose entry stays until readClient() or a drop removes it.
void FakeEvmgr::sendTo(int fd, const std::vector<uint8_t>& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

void FakeEvmgr::acceptClient() {
  int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) return;
  std::lock_guard<std::mutex> lock(m_);
  clients_.push_back(fd);
  cv_.notify_all();
}

void FakeEvmgr::readClient(int fd) {
  char buf[256];
  ssize_t n = recv(fd, buf, sizeof buf, 0);
  // End of stream or an error: the client is closed and removed, and waiters are told, because
  // waitClients() may be waiting for a lower count.
  if (n <= 0) {
    close(fd);
    std::lock_guard<std::mutex> lock(m_);
    for (auto it = clients_.begin(); it != clients_.end(); ++it)
      if (*it == fd) {
        clients_.erase(it);
        break;
      }
    cv_.notify_all();
    return;
  }
  // Each "EVMGR_REG" asks for an acknowledgement.
  std::string_view s(buf, static_cast<size_t>(n));
  // The search goes on behind each match, so two requests arriving in one read get two answers.
  for (size_t pos = s.find(kReg); pos != std::string_view::npos;
       pos = s.find(kReg, pos + kRegLen)) {
    int seen;
    {
      std::lock_guard<std::mutex> lock(m_);
      // The counter runs over all clients: with nonAcksFirst at 2, registrations 1 and 2 get the
      // plain event and the third gets the acknowledgement.
      seen = ++registrations_;
      cv_.notify_all();
    }
    sendTo(fd, seen <= options_.nonAcksFirst ? envelope(1, {}) : ackEvent());
  }
}

// queueBuf_ keeps an incomplete event between calls. It needs no lock, as the thread alone uses
// it.
void FakeEvmgr::readQueue() {
  uint8_t buf[4096];
  ssize_t n;
  while ((n = read(queueFd_, buf, sizeof buf)) > 0) queueBuf_.insert(queueBuf_.end(), buf, buf + n);
  for (;;) {
    if (queueBuf_.size() < 8) return;
    int32_t type = static_cast<int32_t>(loadU32le(queueBuf_.data()));
    int32_t count = static_cast<int32_t>(loadU32le(queueBuf_.data() + 4));
    // The largest count makes an event of 8 + 4 * 16382 = 65536 bytes. After a bad count the start
    // of the next event is unknown, so everything buffered is dropped.
    if (count < 0 || count > 16382) {  // unusable: start afresh
      queueBuf_.clear();
      return;
    }
    size_t total = 8 + 4 * static_cast<size_t>(count);
    // The rest has not arrived yet; the bytes stay for the next call.
    if (queueBuf_.size() < total) return;
    Event e{type, {}};
    for (int32_t i = 0; i < count; ++i)
      e.words.push_back(static_cast<int32_t>(loadU32le(queueBuf_.data() + 8 + 4 * i)));
    queueBuf_.erase(queueBuf_.begin(), queueBuf_.begin() + static_cast<long>(total));
    // Copied under the lock and used after it is released, so the observer may call posted() or
    // broadcast() without a deadlock, and a slow client does not hold up the getters.
    std::function<void(const Event&)> observer;
    std::vector<int> targets;
    {
      std::lock_guard<std::mutex> lock(m_);
      posted_.push_back(e);
      observer = onPosted_;
      targets = clients_;
      cv_.notify_all();
    }
    if (observer) observer(e);
    if (options_.relay) {
      // Posted words 7, 3, 0 go out as 7, 3 with a count of 2; an event without words goes out
      // unchanged.
      std::vector<int32_t> words(e.words);
      if (!words.empty()) words.pop_back();  // the flag stays with the event manager
      auto bytes = envelope(e.type, words);
      for (int fd : targets) sendTo(fd, bytes);
    }
  }
}

void FakeEvmgr::run() {
  for (;;) {
    // Entries 0 to 2 are fixed, so the clients start at index 3 in the loops below.
    std::vector<struct pollfd> fds = {
        {wakeFd_[0], POLLIN, 0}, {listenFd_, POLLIN, 0}, {queueFd_, POLLIN, 0}};
    std::vector<std::vector<uint8_t>> out;
    bool drop;
    {
      std::lock_guard<std::mutex> lock(m_);
      if (stop_) return;
      for (int fd : clients_) fds.push_back({fd, POLLIN, 0});
      // Taking the whole outbox in one swap keeps the lock short and the events in order.
      out.swap(outbox_);
      drop = dropRequested_;
      dropRequested_ = false;
    }
    for (auto& bytes : out)
      for (size_t i = 3; i < fds.size(); ++i) sendTo(fds[i].fd, bytes);
    // The drop comes after the sending, so events queued before it still go out. The pass then
    // starts over, because fds names closed descriptors.
    if (drop) {
      std::lock_guard<std::mutex> lock(m_);
      for (int fd : clients_) close(fd);
      clients_.clear();
      cv_.notify_all();
      continue;
    }
    // Looks at the shared state again before sleeping, as a new request may have come in during
    // the sending.
    if (!out.empty()) continue;
    if (poll(fds.data(), fds.size(), -1) < 0) continue;
    if (fds[0].revents) {
      char sink[64];
      while (read(wakeFd_[0], sink, sizeof sink) > 0) {
      }
    }
    // Accepting comes before the queue, so a client taken in on this pass also gets the events
    // read on it.
    if (fds[1].revents & POLLIN) acceptClient();
    if (fds[2].revents & POLLIN) readQueue();
    for (size_t i = 3; i < fds.size(); ++i)
      if (fds[i].revents) readClient(fds[i].fd);
  }
}

}  // namespace hs::testing
