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
    update(cfgstore::inStore<StatusInfo>(store), post);
  }
  if (!post.empty())
    sendEventToEvMgr(EVMGR_CLASS_CONFIG, static_cast<int>(post.size()), post.data(), 0);
  return 1;
}

using Status = RecordSpan<StatusInfo>;
using Post = std::vector<int32_t>;

struct WordEvent {
  int event;
  I32Field<StatusInfo> field;
};

// Word fields and their events.
constexpr WordEvent kWords[] = {
    {20, status::rtpStreams},     {21, status::dspChannels},    {22, status::uiActive},
    {23, status::tosValue},       {24, status::dspActive},      {28, status::dtimPeriod},
    {30, status::preserveSyslog}, {31, status::signalStrength}, {33, status::cfgDecrypt},
    {36, status::tryRoaming},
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
    return withStatus([&](Status s, Post& post) {
      uint32_t flags = static_cast<uint32_t>(get(s, status::activity));
      uint32_t next = value ? (flags | f.bit) : (flags & ~f.bit);
      if (next == flags) return;
      set(s, status::activity, static_cast<int32_t>(next));
      post = {19, static_cast<int32_t>(next)};
    });
  }
  for (const WordEvent& f : kWords) {
    if (f.event != event) continue;
    return withStatus([&](Status s, Post& post) {
      if (get(s, f.field) == value) return;
      set(s, f.field, value);
      post = {event, value};
    });
  }
  syslog(LOG_ERR, "Unknown status event: %d\n", event);
  return 0;
}

int setDpmDisable(uint32_t bit, int on) {
  return withStatus([&](Status s, Post& post) {
    uint32_t reasons = static_cast<uint32_t>(get(s, status::dpmDisable));
    uint32_t next = on ? (reasons | bit) : (reasons & ~bit);
    if (next == reasons) return;
    set(s, status::dpmDisable, static_cast<int32_t>(next));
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
  return withStatus([&](Status s, Post& post) {
    bool changed = get(s, status::selectedProfile) != index;
    if (changed) set(s, status::selectedProfile, index);
    if (words)
      for (int i = 0; i < static_cast<int>(status::profileWord.count); ++i)
        set(s, status::profileWord(i), words[i]);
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
  std::string name = text ? std::string(text, strnlen(text, status::apName.size - 1)) : "";
  return withStatus([&](Status s, Post& post) {
    if (get(s, status::apName) == name) return;
    set(s, status::apName, name);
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
  return withStatus([&](Status s, Post& post) {
    bool any = false;
    for (int i = 0; i < static_cast<int>(status::tftpStatus.count); ++i) {
      int32_t v = get(*record, status::tftpStatus(i));
      if (get(s, status::tftpStatus(i)) != v) {
        set(s, status::tftpStatus(i), v);
        any = true;
      }
    }
    if (any) post = {14};
  });
}

int setLoadServerStatus(const StatusInfo* record) {
  if (!record) return 0;
  uint32_t v = get(*record, status::loadServer);
  return withStatus([&](Status s, Post&) { set(s, status::loadServer, v); });
}

int setLEDStatusInfo(int index, int first, int second) {
  if (index < 0 || index >= static_cast<int>(status::ledFirst.count)) return 0;
  return withStatus([&](Status s, Post&) {
    set(s, status::ledFirst(index), first);
    set(s, status::ledSecond(index), second);
  });
}
