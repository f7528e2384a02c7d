// The status record: each setter compares and stores under semaphore 11 and
// posts the change to the event manager after releasing it.
#include <syslog.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "hs/bytes.h"
#include "lib5347/cfgstore.h"
#include "lib5347/evmgr.h"
#include "lib5347/status.h"
#include "profiles/wlan_link.h"

using namespace l5347;

namespace {

constexpr int kMaxWords = 18;

// Runs `update` on the stored record under its lock; posts the words it
// leaves in `post` afterwards.
template <class F>
int withStatus(F update) {
  uint8_t* store = cfgstore::attach();
  if (!store) {
    syslog(LOG_ERR, "Unable to initialize the shared memory\n");
    return 0;
  }
  std::vector<int32_t> post;
  {
    cfgstore::GroupLock lock(CFG_STATUS);
    if (!lock.held()) return 0;
    hs::ByteWriter w(store + CFG_OFF_STATUS, CFG_STATUS_SIZE);
    hs::ByteReader r(store + CFG_OFF_STATUS, CFG_STATUS_SIZE);
    update(r, w, post);
  }
  if (!post.empty())
    sendEventToEvMgr(STATUS_EVENT_CLASS, static_cast<int>(post.size()), post.data(), 0);
  return 1;
}

struct WordEvent {
  int event;
  size_t offset;
};

// Word fields and their events.
constexpr WordEvent kWords[] = {
    {20, 52},  {21, 56},  {22, 60},  {23, 64},  {24, 68},
    {28, 104}, {30, 172}, {31, 176}, {33, 180}, {36, 256},
};

// Activity-flag events and their bits.
constexpr struct {
  int event;
  uint32_t bit;
} kFlags[] = {{16, STATUS_CALL_ACTIVE},
              {17, STATUS_RTP_OUT},
              {18, STATUS_RTP_IN},
              {35, STATUS_VAD},
              {38, STATUS_MULTICAST}};

int setStatus(int event, int32_t value) {
  for (const auto& f : kFlags) {
    if (f.event != event) continue;
    return withStatus([&](hs::ByteReader& r, hs::ByteWriter& w, std::vector<int32_t>& post) {
      uint32_t flags = r.u32leAt(48);
      uint32_t next = value ? (flags | f.bit) : (flags & ~f.bit);
      if (next == flags) return;
      w.u32leAt(48, next);
      post = {19, static_cast<int32_t>(next)};
    });
  }
  for (const WordEvent& f : kWords) {
    if (f.event != event) continue;
    return withStatus([&](hs::ByteReader& r, hs::ByteWriter& w, std::vector<int32_t>& post) {
      if (r.i32leAt(f.offset) == value) return;
      w.u32leAt(f.offset, static_cast<uint32_t>(value));
      post = {event, value};
    });
  }
  syslog(LOG_ERR, "Unknown status event: %d\n", event);
  return 0;
}

int setDpmDisable(uint32_t bit, int on) {
  return withStatus([&](hs::ByteReader& r, hs::ByteWriter& w, std::vector<int32_t>& post) {
    uint32_t reasons = r.u32leAt(72);
    uint32_t next = on ? (reasons | bit) : (reasons & ~bit);
    if (next == reasons) return;
    w.u32leAt(72, next);
    post = {26, static_cast<int32_t>(next)};
  });
}

}  // namespace

int getStatusInfo(StatusInfo* status) {
  return status ? getCfgData(status->bytes, 0, CFG_STATUS, 0) : 0;
}

int setSelectedProfileStatus(int index, const int32_t* words, int count) {
  if (index == -1) syslog(LOG_DEBUG, "Set SelectedProfile to -1\n");
  // The event carries the caller's words (up to the event's bound); only the
  // first four are stored.
  count = words ? std::clamp(count, 0, kMaxWords) : 0;
  return withStatus([&](hs::ByteReader& r, hs::ByteWriter& w, std::vector<int32_t>& post) {
    bool changed = r.i32leAt(44) != index;
    if (changed) w.u32leAt(44, static_cast<uint32_t>(index));
    if (words)
      for (int i = 0; i < 4; ++i) w.u32leAt(88 + 4 * i, static_cast<uint32_t>(words[i]));
    if (!changed) return;
    post = {15, index};
    post.insert(post.end(), words, words + count);
  });
}

int setCallStateStatus(int active, int a, int b, int c) {
  wlanCall(wlanAPI_update_call_status_callActive, active, a, b, c);
  return setStatus(16, active);
}
int setRTPOutStatus(int on) {
  return setStatus(17, on);
}
int setRTPInStatus(int on) {
  return setStatus(18, on);
}
int setVADStatus(int on, int a, int b, int c) {
  wlanCall(wlanAPI_update_call_status_vad, on, a, b, c);
  return setStatus(35, on);
}
int setMulticastStatus(int on) {
  return setStatus(38, on);
}
int setRTPStreamsStatus(int value) {
  return setStatus(20, value);
}
int setDSPChannelsStatus(int value) {
  return setStatus(21, value);
}
int setUIActiveStatus(int value, int a, int b, int c) {
  wlanCall(wlanAPI_set_user_interface, value, a, b, c);
  return setStatus(22, value);
}
int setTOSValueStatus(int value) {
  return setStatus(23, value);
}
int setDSPActiveStatus(int value) {
  return setStatus(24, value);
}
int setDTIMPeriodStatus(int value) {
  return setStatus(28, value);
}
int setPreserveSyslogStatus(int value) {
  return setStatus(30, value);
}
int setSignalStrengthStatus(int value) {
  return setStatus(31, value);
}
int setCfgDecryptStatus(int value) {
  return setStatus(33, value);
}
int setTryRoamingStatus(int value) {
  return setStatus(36, value);
}

int setAPNameStatus(const char* text) {
  std::string name = text ? std::string(text, strnlen(text, 63)) : std::string();
  return withStatus([&](hs::ByteReader& r, hs::ByteWriter& w, std::vector<int32_t>& post) {
    if (r.fixedStringAt(108, 64) == name) return;
    w.fixedStringAt(108, name, 64);
    post = {29};
  });
}

int setCertGenerationStatus(int on) {
  return setDpmDisable(DPM_CERT_GENERATION, on);
}
int setFirmwareUpdateStatus(int on) {
  return setDpmDisable(DPM_FIRMWARE_UPDATE, on);
}
int setDPMInitStatus(int on) {
  return setDpmDisable(DPM_INIT, on);
}
int setDPMPACProvisionStatus(int on) {
  return setDpmDisable(DPM_PAC_PROVISION, on);
}

int setTftpStatus(const StatusInfo* record) {
  if (!record) return 0;
  hs::ByteReader in(record->bytes, CFG_STATUS_SIZE);
  return withStatus([&](hs::ByteReader& r, hs::ByteWriter& w, std::vector<int32_t>& post) {
    bool any = false;
    for (size_t i = 0; i < 11; ++i) {
      uint32_t v = in.u32leAt(4 * i);
      if (r.u32leAt(4 * i) != v) {
        w.u32leAt(4 * i, v);
        any = true;
      }
    }
    if (any) post = {14};
  });
}

int setLoadServerStatus(const StatusInfo* record) {
  if (!record) return 0;
  uint32_t v = hs::loadU32le(record->bytes + 76);
  return withStatus(
      [&](hs::ByteReader&, hs::ByteWriter& w, std::vector<int32_t>&) { w.u32leAt(76, v); });
}

int setLEDStatusInfo(int index, int first, int second) {
  if (index < 0 || index > 7) return 0;
  return withStatus([&](hs::ByteReader&, hs::ByteWriter& w, std::vector<int32_t>&) {
    w.u32leAt(192 + 4 * static_cast<size_t>(index), static_cast<uint32_t>(first));
    w.u32leAt(224 + 4 * static_cast<size_t>(index), static_cast<uint32_t>(second));
  });
}
