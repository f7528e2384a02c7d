// Drives the settings and volume applications in-process: a request string
// in as the deck engine would hand it over; out come the requests the
// applications posted (split as a post splits them), their status-line texts
// and log lines, and the groups in the store of a fake cfgmgr.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "hs/testing/fake_cfgmgr.h"
#include "hs/testing/temp_root.h"
#include "lib5347/settings.h"
#include "settings_app.h"

namespace hs::testing {

// One posted request, after its decoding and splitting.
struct Posted {
  std::string text;
  std::vector<std::pair<std::string, std::string>> pairs;
  bool wellFormed = true;
  std::string get(const std::string& name) const;  // "" when absent
  bool has(const std::string& name) const;
  std::string card() const { return get("card"); }
};
Posted splitPosted(const std::string& text);

class SettingsHarness : public RootTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // "event=X&amp;a=b" to the settings application (href added); returns
  // the handler's answer.
  int send(const std::string& request, const char* href = "settings");
  int event(const std::string& name,
            const std::vector<std::pair<const char*, std::string>>& params = {},
            const char* href = "settings");
  std::vector<Posted> posts() const;
  // The last post that names a card (skipping soft-key sets when asked).
  Posted lastCard() const;
  std::vector<std::string> statuses() const {
    std::lock_guard<std::mutex> lock(hs::settings::captureMutex());
    return capture_.statuses;
  }
  std::vector<std::string> logs() const {
    std::lock_guard<std::mutex> lock(hs::settings::captureMutex());
    return capture_.logs;
  }
  void clear();

  // Store access.
  template <class Rec>
  Rec group() const {
    Rec r;
    std::memcpy(r.bytes, l5347::cfgstore::inStore<Rec>(cfgmgr_.store()).data(), sizeof r.bytes);
    return r;
  }
  void setAccess(int level);
  void setLock(bool on);
  hs::settings::State& st() { return hs::settings::state(); }
  FakeCfgmgr& cfgmgr() { return cfgmgr_; }

  // Card text and its parameter entities that a post does not supply.
  static bool cardExists(const std::string& deck, const std::string& card);
  static std::vector<std::string> missingParams(const std::string& deck, const Posted& p);

 private:
  FakeCfgmgr cfgmgr_;
  hs::settings::Capture capture_;
};

}  // namespace hs::testing
