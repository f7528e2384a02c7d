#include "hs/testing/fake_signalling.h"

#include <poll.h>
#include <time.h>

#include <chrono>
#include <cstring>

#include "hs/bytes.h"
#include "lib5347/callstate.h"
#include "lib5347/calllog.h"
#include "lib5347/fifo.h"
#include "lib5347/signalling.h"

namespace hs::testing {
namespace {

constexpr int kConnected = 5;
constexpr int kHangUp = 3;  // call command 3
constexpr int kOnHook = 2;  // GUI event KEY_ONHOOK

CidEntry entryFor(const std::string& number, const std::string& who) {
  CidEntry e{};
  time_t now = time(nullptr);
  tm t{};
  localtime_r(&now, &t);
  hs::ByteWriter w(e.bytes, sizeof e.bytes);
  using namespace l5347::calllog;
  w.u32leAt(line.offset, 1);
  w.fixedStringAt(phone.offset, number, phone.size);
  w.fixedStringAt(name.offset, who, name.size);
  w.u8At(month.offset, static_cast<uint8_t>(t.tm_mon + 1));
  w.u8At(day.offset, static_cast<uint8_t>(t.tm_mday));
  w.u8At(hour.offset, static_cast<uint8_t>(t.tm_hour));
  w.u8At(minute.offset, static_cast<uint8_t>(t.tm_min));
  return e;
}

long monotonicSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec;
}

}  // namespace

std::string FakeSignalling::Message::text(size_t offset) const {
  hs::ByteWriter w;
  for (int32_t v : words) w.i32le(v);
  std::vector<uint8_t> b = w.take();
  return hs::ByteReader(b).fixedStringAt(offset, b.size() > offset ? b.size() - offset : 0);
}

FakeSignalling::FakeSignalling(bool registered) {
  initGVRTQVarStruct();
  SIG3_setRegisterOk(registered ? 1 : 0);
  setPrimaryLineNumber("1000", "Line 1");
  fd_ = fifoCreate(SK_QUEUE_PATH, 0);
  thread_ = std::thread([this] { run(); });
}

FakeSignalling::~FakeSignalling() {
  stop_ = true;
  thread_.join();
  if (fd_ >= 0) {
    fifoClose(fd_);
    fifoDelete(SK_QUEUE_PATH);
  }
}

void FakeSignalling::run() {
  while (!stop_ && fd_ >= 0) {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, 20) <= 0) continue;
    FifoMsg* m = nullptr;
    while (fifoRead(fd_, &m, FIFO_READ_POLL) == FIFO_READ_OK && m) {
      Message msg;
      msg.type = m->type;
      msg.words.assign(m->words, m->words + m->count);
      evqMsgFree(m);
      handle(msg);
      {
        std::lock_guard<std::mutex> lock(mutex_);
        messages_.push_back(msg);
      }
      cv_.notify_all();
    }
  }
}

void FakeSignalling::handle(const Message& m) {
  if (m.type == SK_TYPE_DIAL) {
    dialled_ = m.text(20);
    CidEntry placed = entryFor(dialled_, "");
    SIG3GUI_addToCidList(1, &placed);
    setCurrentCallState(kConnected);
    callStart_ = monotonicSeconds();
    return;
  }
  bool hangUp = (m.type == SK_TYPE_CALLCMD && m.words.size() > 3 && m.words[3] == kHangUp) ||
                ((m.type & 0xFFFF) == SK_CLASS_EVENT && m.code() == kOnHook);
  if (hangUp && !dialled_.empty()) {
    CidEntry newest{};
    if (SIG3GUI_getCidFromCidList(1, &newest, CID_NEWEST)) {
      hs::ByteWriter(newest.bytes, sizeof newest.bytes)
          .u32leAt(l5347::calllog::duration.offset, static_cast<uint32_t>(monotonicSeconds() - callStart_));
      SIG3GUI_updateDurationCidList(1, &newest);
      SIG3GUI_updateCidListToFlash();
    }
    setCurrentCallState(CALLSTATE_IDLE);
    dialled_.clear();
  }
}

std::vector<FakeSignalling::Message> FakeSignalling::messages() {
  std::lock_guard<std::mutex> lock(mutex_);
  return messages_;
}

bool FakeSignalling::waitFor(size_t n, int timeoutMs) {
  std::unique_lock<std::mutex> lock(mutex_);
  return cv_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return messages_.size() >= n; });
}

int FakeSignalling::incomingCall(int list, const std::string& number, const std::string& name) {
  CidEntry e = entryFor(number, name);
  return SIG3GUI_addToCidList(list, &e);
}

}  // namespace hs::testing
