#include "hs/testing/fake_signalling.h"

#include <poll.h>
#include <time.h>

#include <chrono>
#include <cstring>

#include "hs/bytes.h"
#include "lib5347/calllog.h"
#include "lib5347/callstate.h"
#include "lib5347/fifo.h"
#include "lib5347/gui_msg.h"
#include "lib5347/signalling.h"

namespace hs::testing {
namespace {

constexpr int kConnected = 5;
constexpr int kHangUp = 3;   // call command 3
constexpr int kOnHook = 2;   // GUI event KEY_ONHOOK
constexpr int kOffHook = 3;  // GUI event KEY_OFFHOOK
constexpr int kKey = 24;     // GUI events KEY_0 to KEY_9, STAR, POUND: the character
constexpr int kEditDial = 41;

// A status text on the handset's prompt line, as the real process shows the
// number being dialled and the call.
void showOnHandset(const std::string& text) {
  std::vector<int32_t> words((text.size() + 4) / 4, 0);
  std::memcpy(words.data(), text.data(), text.size());
  fifoNameSend(GUI_QUEUE_PATH, GUIMSG_STATUS_TEXT, static_cast<int>(words.size()), words.data(), 0);
}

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
  const bool guiEvent = (m.type & 0xFFFF) == SK_CLASS_EVENT;
  // Keys typed on the idle screen collect a number; the send key calls it.
  if (guiEvent && m.code() == kKey && dialled_.empty()) {
    if (keyed_.size() < 32) keyed_ += static_cast<char>(m.argument());
    showOnHandset(keyed_);
    return;
  }
  if (guiEvent && m.code() == kEditDial && dialled_.empty()) {
    keyed_ = m.text(4);
    showOnHandset(keyed_);
    return;
  }
  if (guiEvent && m.code() == kOffHook && dialled_.empty() && !keyed_.empty()) {
    dialled_ = keyed_;
    keyed_.clear();
    CidEntry placed = entryFor(dialled_, "");
    SIG3GUI_addToCidList(1, &placed);
    setCurrentCallState(kConnected);
    setBasicView(1);
    callStart_ = monotonicSeconds();
    showOnHandset("Calling " + dialled_);
    return;
  }
  if (guiEvent && m.code() == kOnHook && dialled_.empty()) keyed_.clear();
  bool hangUp = (m.type == SK_TYPE_CALLCMD && m.words.size() > 3 && m.words[3] == kHangUp) ||
                ((m.type & 0xFFFF) == SK_CLASS_EVENT && m.code() == kOnHook);
  if (hangUp && !dialled_.empty()) {
    CidEntry newest{};
    if (SIG3GUI_getCidFromCidList(1, &newest, CID_NEWEST)) {
      hs::ByteWriter(newest.bytes, sizeof newest.bytes)
          .u32leAt(l5347::calllog::duration.offset,
                   static_cast<uint32_t>(monotonicSeconds() - callStart_));
      SIG3GUI_updateDurationCidList(1, &newest);
      SIG3GUI_updateCidListToFlash();
    }
    setCurrentCallState(CALLSTATE_IDLE);
    setBasicView(0);
    dialled_.clear();
    showOnHandset("Call ended");
  }
}

std::vector<FakeSignalling::Message> FakeSignalling::messages() {
  std::lock_guard<std::mutex> lock(mutex_);
  return messages_;
}

bool FakeSignalling::waitFor(size_t n, int timeoutMs) {
  std::unique_lock<std::mutex> lock(mutex_);
  return cv_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                      [&] { return messages_.size() >= n; });
}

int FakeSignalling::incomingCall(int list, const std::string& number, const std::string& name) {
  CidEntry e = entryFor(number, name);
  return SIG3GUI_addToCidList(list, &e);
}

}  // namespace hs::testing
