/*
 * Plays the configuration manager: it owns a System V shared-memory store with its semaphore set
 * and answers length-prefixed requests on a Unix stream socket. serve() starts one thread whose
 * poll loop watches the wake pipe, the listener and the clients, and hands each complete message
 * to handle(), which acts on the store, relays, logs, records and replies in that order. Other
 * threads steer the loop through the pipe and share the message list and the drop flag with it
 * under mutex_. createStore() belongs before serve(), and removeStore() after stop(), because the
 * thread reads store_ and semid_ without a lock.
 */
#include "hs/testing/fake_cfgmgr.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/shm.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "hs/bytes.h"
#include "hs/path.h"
#include "hs/unix_socket.h"
#include "lib5347/cfgstore.h"

namespace hs::testing {
namespace {

// Nothing cfgmgr is sent comes near this; a larger length is a broken client.
constexpr uint32_t kMaxPayload = 4096;

// ftok() derives the key from the directory's inode and device, so the directory has to exist
// first, and a client gets the same key only from the same directory and project number.
key_t key(int proj) {
  std::string dir = resolvePath(CFG_STORE_KEY_PATH);
  std::filesystem::create_directories(dir);
  return ftok(dir.c_str(), proj);
}

// A stream socket may deliver a message in pieces, so this loops until n bytes are there. False
// means the peer closed or the read failed.
bool readAll(int fd, uint8_t* p, size_t n) {
  while (n > 0) {
    ssize_t k = recv(fd, p, n, 0);
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) return false;
    p += k;
    n -= static_cast<size_t>(k);
  }
  return true;
}

// The kernel supplies these credentials, not the client. Root and the user this process runs as
// are let in.
bool peerAllowed(int fd) {
  ucred cred{};
  socklen_t len = sizeof cred;
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return false;
  return cred.uid == 0 || cred.uid == geteuid();
}

// One FIFO message {class, count, words}, written whole without waiting.
void relayToEvmgr(const CfgmgrMessage& m) {
  std::string path = resolvePath("/var/tmp/evmgrque");
  // Opening a FIFO for writing with O_NONBLOCK fails at once when it has no reader, and the event
  // is then dropped.
  int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return;
  // Event 7 with one argument 3 becomes the words 7, 3, 0, sent as 64, 3, 7, 3, 0 (20 bytes).
  // Without an argument it is 7, 0 and 16 bytes.
  std::vector<int32_t> words = {m.event()};
  if (m.argCount() == 1) words.push_back(m.argument());
  words.push_back(0);  // flag
  ByteWriter w;
  w.i32le(64);
  w.i32le(static_cast<int32_t>(words.size()));
  for (int32_t v : words) w.i32le(v);
  (void)!write(fd, w.buffer().data(), w.buffer().size());
  close(fd);
}

}  // namespace

// A payload too short for word i gives 0, so word(2) needs at least 12 bytes.
int32_t CfgmgrMessage::word(size_t i) const {
  ByteReader r(payload);
  return r.has(4 * i, 4) ? r.i32leAt(4 * i) : 0;
}

// text(1) covers bytes 128 to 255; a payload that does not hold the full 128 bytes gives an empty
// string.
std::string CfgmgrMessage::text(size_t i) const {
  ByteReader r(payload);
  return r.has(128 * i, 128) ? r.fixedStringAt(128 * i, 128) : std::string();
}

std::string CfgmgrMessage::line() const {
  std::string s = std::to_string(type);
  switch (type) {
    case CFGMSG_GROUP_CHANGED:
    case CFGMSG_NETFILE_CHANGED:
      for (size_t i = 0; i < 3; ++i) s += " " + std::to_string(word(i));
      break;
    case CFGMSG_RESET:
      s += " " + std::to_string(word(0));
      break;
    // Unknown types land here too; with a payload below 128 bytes type 99 would be written as "99
    // |".
    default:
      s += " " + text(0) + "|" + text(1);
      break;
  }
  return s;
}

// The thread has to end first, since it may still be working in the store that removeStore()
// detaches.
FakeCfgmgr::~FakeCfgmgr() {
  stop();
  removeStore();
}

bool FakeCfgmgr::createStore() {
  removeStore();
  key_t shmKey = key(CFG_STORE_SHM_PROJ);
  key_t semKey = key(CFG_STORE_SEM_PROJ);
  // A store left by an earlier run is replaced, as cfgmgr does at boot.
  int old = shmget(shmKey, 0, 0);
  // IPC_RMID frees the key at once, so the exclusive create below can succeed. A process still
  // attached to the old segment keeps that memory until it detaches.
  if (old >= 0) shmctl(old, IPC_RMID, nullptr);
  int oldSem = semget(semKey, 0, 0);
  if (oldSem >= 0) semctl(oldSem, 0, IPC_RMID);
  shmid_ = shmget(shmKey, CFG_STORE_SIZE, IPC_CREAT | IPC_EXCL | 0666);
  if (shmid_ < 0) return false;
  void* p = shmat(shmid_, nullptr, 0);
  // shmat() reports failure as (void*)-1, not as a null pointer.
  if (p == reinterpret_cast<void*>(-1)) return false;
  store_ = static_cast<uint8_t*>(p);
  semid_ = semget(semKey, CFG_STORE_NSEMS, IPC_CREAT | IPC_EXCL | 0666);
  // The early returns leave the ids already obtained in the members, so a later removeStore() or
  // the destructor frees them.
  if (semid_ < 0) return false;
  unsigned short ones[CFG_STORE_NSEMS];
  std::fill(std::begin(ones), std::end(ones), 1);
  // On Linux the caller has to define this union for semctl() itself.
  union {
    int val;
    semid_ds* buf;
    unsigned short* array;
  } arg;
  arg.array = ones;
  if (semctl(semid_, 0, SETALL, arg) != 0) return false;
  fillDefaults(store_);
  return true;
}

// Each member goes back to its empty value, so a second call, such as the destructor's, does
// nothing.
void FakeCfgmgr::removeStore() {
  if (store_) shmdt(store_);
  store_ = nullptr;
  if (shmid_ >= 0) shmctl(shmid_, IPC_RMID, nullptr);
  shmid_ = -1;
  if (semid_ >= 0) semctl(semid_, 0, IPC_RMID);
  semid_ = -1;
}

bool FakeCfgmgr::serve() {
  if (thread_.joinable()) return true;
  socketPath_ = resolvePath(CFGMGR_SOCKET_PATH);
  std::filesystem::create_directories(std::filesystem::path(socketPath_).parent_path());
  // bind() fails on an existing path, so a socket file left by an earlier run has to go first.
  unlink(socketPath_.c_str());
  listen_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listen_ < 0) return false;
  sockaddr_un addr;
  socklen_t len;
  if (!hs::unixAddress(socketPath_, addr, len)) {
    close(listen_);
    listen_ = -1;
    return false;
  }
  // The mode is set before listen(): until then no client can connect, so none gets in under the
  // wider mode the umask may have left.
  if (bind(listen_, reinterpret_cast<sockaddr*>(&addr), len) != 0 ||
      chmod(socketPath_.c_str(), 0600) != 0 || listen(listen_, 16) != 0) {
    close(listen_);
    listen_ = -1;
    return false;
  }
  // The pipe has to exist before the thread starts, because run() polls it from its first pass.
  if (pipe2(wake_, O_CLOEXEC) != 0) return false;
  thread_ = std::thread([this] { run(); });
  return true;
}

// clients_ belongs to the thread while it runs, so the descriptors are closed only after the join.
// Calling this again is harmless, as every descriptor is reset.
void FakeCfgmgr::stop() {
  if (thread_.joinable()) {
    char c = 'q';
    (void)!write(wake_[1], &c, 1);
    thread_.join();
  }
  for (int fd : clients_) close(fd);
  clients_.clear();
  for (int& fd : wake_) {
    if (fd >= 0) close(fd);
    fd = -1;
  }
  if (listen_ >= 0) {
    close(listen_);
    unlink(socketPath_.c_str());
  }
  listen_ = -1;
}

// Only asks for the drop; the connections are closed by run(), possibly after this call has
// returned.
void FakeCfgmgr::dropClients() {
  std::lock_guard<std::mutex> lock(mutex_);
  dropRequested_ = true;
  char c = 'd';
  (void)!write(wake_[1], &c, 1);
}

// Entry 0 of fds is the wake pipe, entry 1 the listener, and the clients follow from entry 2.
void FakeCfgmgr::run() {
  for (;;) {
    std::vector<pollfd> fds;
    fds.push_back({wake_[0], POLLIN, 0});
    fds.push_back({listen_, POLLIN, 0});
    for (int c : clients_) fds.push_back({c, POLLIN, 0});
    if (poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[0].revents) {
      // Reading a single byte leaves later ones in the pipe, so a 'q' behind a 'd' is still seen
      // on the next pass.
      char c = 0;
      (void)!read(wake_[0], &c, 1);
      if (c == 'q') return;
      std::lock_guard<std::mutex> lock(mutex_);
      if (dropRequested_) {
        for (int fd : clients_) close(fd);
        clients_.clear();
        dropRequested_ = false;
        cv_.notify_all();
      }
      // The list has to be rebuilt, because fds may still name descriptors that were just closed.
      continue;
    }
    if (fds[1].revents & POLLIN) {
      int fd = accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd >= 0) {
        if (peerAllowed(fd))
          clients_.push_back(fd);
        else
          close(fd);
      }
    }
    std::vector<int> gone;
    // A client accepted above is not in fds yet; its first message is read on the next pass.
    for (size_t i = 2; i < fds.size(); ++i) {
      if (!fds[i].revents) continue;
      int fd = fds[i].fd;
      // The header is two little-endian words: the type, then the payload length in bytes.
      uint8_t head[8];
      CfgmgrMessage m;
      bool ok = readAll(fd, head, sizeof head);
      if (ok) {
        ByteReader r(head, sizeof head);
        m.type = r.i32leAt(0);
        uint32_t len = r.u32leAt(4);
        // Checked before the resize, so a bogus length costs no memory; the client is disconnected
        // instead.
        ok = len <= kMaxPayload;
        if (ok) {
          m.payload.resize(len);
          ok = len == 0 || readAll(fd, m.payload.data(), len);
        }
      }
      if (!ok) {
        gone.push_back(fd);
        continue;
      }
      handle(m, fd);
    }
    for (int fd : gone) {
      close(fd);
      clients_.erase(std::remove(clients_.begin(), clients_.end(), fd), clients_.end());
    }
  }
}

// The semaphores are taken one by one in ascending order, so two takers using this order cannot
// deadlock. SEM_UNDO makes the kernel give them back if the process dies while holding them.
void FakeCfgmgr::lockAll(bool take) {
  if (semid_ < 0) return;
  for (int i = 0; i < CFG_STORE_NSEMS; ++i) {
    sembuf op{static_cast<unsigned short>(i), static_cast<short>(take ? -1 : 1), SEM_UNDO};
    while (semop(semid_, &op, 1) != 0 && errno == EINTR) {
    }
  }
}

// Kind 1 resets the network groups, 2 the user groups and 0 both; another value changes nothing.
// CFG_STATUS and the manufacturing blocks are in neither list and keep their contents.
void FakeCfgmgr::resetGroups(int kind) {
  if (!store_) return;
  static const int network[] = {CFG_WLAN_PROFILE, CFG_PROFILE_NAME, CFG_NETWORK_PROFILE, CFG_USB};
  static const int user[] = {CFG_VRTQ,     CFG_MISC,     CFG_SYSLOG,      CFG_UI,
                             CFG_URL,      CFG_SECURITY, CFG_GLOBAL_MODE, CFG_WAVELINK,
                             CFG_SERVICES, CFG_BLUETOOTH};
  lockAll(true);
  if (kind == 0 || kind == 1)
    for (int t : network) fillGroupDefaults(store_, t);
  if (kind == 0 || kind == 2)
    for (int t : user) fillGroupDefaults(store_, t);
  lockAll(false);
}

void FakeCfgmgr::handle(const CfgmgrMessage& m, int fd) {
  bool reply = false;
  // Read once, so a concurrent setReplyResult() cannot make the action and its reply disagree.
  int32_t result = result_.load();
  switch (m.type) {
    case CFGMSG_RESET:
      reply = true;
      // A non-zero result plays a failed request, so the store has to stay untouched.
      if (result == 0) resetGroups(m.word(0));
      break;
    case CFGMSG_XML_EXPORT:
    case CFGMSG_XML_IMPORT: {
      reply = true;
      if (result != 0 || !store_) break;
      std::string path = resolvePath(m.text(1));
      lockAll(true);
      if (m.type == CFGMSG_XML_EXPORT) {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(store_), CFG_STORE_SIZE);
        if (!out) result = -1;
      } else {
        std::ifstream in(path, std::ios::binary);
        std::vector<char> image(CFG_STORE_SIZE);
        // The image is read in full before the store changes, so a short or missing file alters
        // nothing and gives -1. The copy stops at CFG_OFF_MFG_INFO: everything from that offset on
        // keeps its present value.
        if (in.read(image.data(), CFG_STORE_SIZE) && in.gcount() == CFG_STORE_SIZE)
          std::memcpy(store_, image.data(), CFG_OFF_MFG_INFO);
        else
          result = -1;
      }
      lockAll(false);
      break;
    }
    case CFGMSG_EXPORT:
    case CFGMSG_IMPORT:
      reply = true;
      break;
    default:
      break;
  }
  if (relay_ && (m.type == CFGMSG_GROUP_CHANGED || m.type == CFGMSG_NETFILE_CHANGED))
    relayToEvmgr(m);
  // Recorded before the reply, so a requester that got its answer finds it.
  if (!logPath_.empty()) {
    // Opening the file for each message means the line is flushed when the stream closes, before
    // the reply goes out.
    std::ofstream log(logPath_, std::ios::app);
    log << m.line() << "\n";
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    messages_.push_back(m);
    cv_.notify_all();
  }
  if (reply) {
    uint8_t out[12];
    ByteWriter w(out, sizeof out);
    w.i32le(CFGMSG_REPLY);
    w.i32le(0);
    w.i32le(result);
    (void)!send(fd, out, sizeof out, MSG_NOSIGNAL);
  }
}

std::vector<CfgmgrMessage> FakeCfgmgr::messages() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return messages_;
}

void FakeCfgmgr::clearMessages() {
  std::lock_guard<std::mutex> lock(mutex_);
  messages_.clear();
}

// Counts the messages since the last clearMessages(), not since the call, so it returns at once
// when n are already there.
bool FakeCfgmgr::waitForMessages(size_t n, int timeoutMs) const {
  std::unique_lock<std::mutex> lock(mutex_);
  return cv_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                      [&] { return messages_.size() >= n; });
}

}  // namespace hs::testing
