#include "support/settings_harness.h"

#include <cstring>

#include "hs/devices.h"
#include "lib5347/gui.h"
#include "lib5347/shrec.h"
#include "ui/appmgr.h"
#include "ui/deckstore.h"
#include "ui/dict.h"
#include "ui/markup.h"

namespace hs::testing {

std::string Posted::get(const std::string& name) const {
  for (const auto& [k, v] : pairs)
    if (k == name) return v;
  return "";
}
bool Posted::has(const std::string& name) const {
  for (const auto& [k, v] : pairs)
    if (k == name) return true;
  return false;
}

Posted splitPosted(const std::string& text) {
  Posted p;
  p.text = text;
  std::string buf(32768, '\0');
  const char* at = text.c_str();
  XML_DecodeText(&at, buf.data(), buf.size() - 1, 1, nullptr);
  std::string decoded = buf.c_str();
  size_t pos = 0;
  while (pos < decoded.size()) {
    size_t amp = decoded.find('&', pos);
    std::string piece =
        decoded.substr(pos, amp == std::string::npos ? std::string::npos : amp - pos);
    size_t eq = piece.find('=');
    if (eq == std::string::npos || eq == 0) {
      p.wellFormed = false;
    } else {
      p.pairs.emplace_back(piece.substr(0, eq), piece.substr(eq + 1));
    }
    if (amp == std::string::npos) break;
    pos = amp + 1;
  }
  return p;
}

void SettingsHarness::SetUp() {
  RootTest::SetUp();
  hs::devices::createStandIns();
  root.makeDirs("/var/tmp");
  root.makeDirs("/voice");
  root.makeDirs("/etc");
  ASSERT_TRUE(cfgmgr_.createStore());
  ASSERT_TRUE(cfgmgr_.serve());
  if (init_shstruct(GUI_SHM_KEY, GUI_SHM_SIZE, GUI_SEM_KEY, 1, 0) != 1) {
    rm_shstruct(GUI_SHM_KEY, GUI_SHM_SIZE, GUI_SEM_KEY, 1, 0);
    ASSERT_EQ(init_shstruct(GUI_SHM_KEY, GUI_SHM_SIZE, GUI_SEM_KEY, 1, 0), 1);
  }
  ASSERT_EQ(GUI_initGGuiVarStruct(), 0);
  ASSERT_GT(GUI_LoadBuiltinPhrases(), 0);
  DeckStore_Clear();
  ASSERT_GT(DeckStore_LoadText(btxmlText), 0);
  hs::apps::settingsSnapshot() = hs::apps::SettingsSnapshot{};
  hs::apps::settingsWorkingCopies() = hs::apps::SettingsWorkingCopies{};
  hs::settings::resetSettingsForTests();
  hs::settings::setCapture(&capture_);
  hs::settings::initFieldTables(hs::settings::state());
  setAccess(1);
}

void SettingsHarness::TearDown() {
  // Menu positions go to the engine's queue: handled here, so nothing is left.
  GUI_RunPendingMessages();
  GUI_ResetForTests();
  hs::settings::setCapture(nullptr);
  hs::settings::resetSettingsForTests();
  DeckStore_Clear();
  rm_shstruct(GUI_SHM_KEY, GUI_SHM_SIZE, GUI_SEM_KEY, 1, 0);
  l5347::cfgstore::resetClient();
  cfgmgr_.stop();
  cfgmgr_.removeStore();
  RootTest::TearDown();
}

int SettingsHarness::send(const std::string& request, const char* href) {
  Posted p = splitPosted(request);
  Dict* d = Dict_CreateStrings();
  Dict_SetString(d, "href", href);
  for (const auto& [k, v] : p.pairs) Dict_SetString(d, k.c_str(), v.c_str());
  const int r = std::strcmp(href, "volume") == 0 ? volumeHandleEvent(d) : settingsHandleEvent(d);
  Dict_Destroy(d);
  return r;
}

int SettingsHarness::event(const std::string& name,
                           const std::vector<std::pair<const char*, std::string>>& params,
                           const char* href) {
  Dict* d = Dict_CreateStrings();
  Dict_SetString(d, "href", href);
  Dict_SetString(d, "event", name.c_str());
  for (const auto& [k, v] : params) Dict_SetString(d, k, v.c_str());
  const int r = std::strcmp(href, "volume") == 0 ? volumeHandleEvent(d) : settingsHandleEvent(d);
  Dict_Destroy(d);
  return r;
}

std::vector<Posted> SettingsHarness::posts() const {
  std::vector<std::string> texts;
  {
    std::lock_guard<std::mutex> lock(hs::settings::captureMutex());
    texts = capture_.posts;
  }
  std::vector<Posted> out;
  for (const auto& t : texts) out.push_back(splitPosted(t));
  return out;
}

Posted SettingsHarness::lastCard() const {
  std::vector<std::string> texts;
  {
    std::lock_guard<std::mutex> lock(hs::settings::captureMutex());
    texts = capture_.posts;
  }
  for (auto it = texts.rbegin(); it != texts.rend(); ++it) {
    Posted p = splitPosted(*it);
    const std::string c = p.card();
    if (c.empty()) continue;
    // Soft-key sets are cards of their own; the screen is the card before.
    if (c.find("keys") != std::string::npos || c.find("Keys") != std::string::npos) continue;
    return p;
  }
  return {};
}

void SettingsHarness::clear() {
  std::lock_guard<std::mutex> lock(hs::settings::captureMutex());
  capture_.posts.clear();
  capture_.statuses.clear();
  capture_.logs.clear();
}

void SettingsHarness::setAccess(int level) {
  l5347::set(l5347::cfgstore::inStore<UISettings>(cfgmgr_.store()), l5347::ui::settingsAccess,
             level);
  getUISettings(&hs::settings::snap().ui);
}

void SettingsHarness::setLock(bool on) {
  l5347::set(l5347::cfgstore::inStore<MiscSettings>(cfgmgr_.store()), l5347::misc::settingsLock,
             on ? 1 : 0);
}

bool SettingsHarness::cardExists(const std::string& deck, const std::string& card) {
  return DeckStore_Find(deck.c_str(), card.c_str()) != nullptr;
}

std::vector<std::string> SettingsHarness::missingParams(const std::string& deck, const Posted& p) {
  std::vector<std::string> missing;
  // A soft-key set named with its own parameters ("devscankeys&hd=1").
  for (const auto* ref : hs::ui::cards::kAllCards) {
    if (deck != ref->deck || p.card() != ref->id) continue;
    for (size_t i = 0; i < ref->paramCount; ++i)
      if (!p.has(ref->params[i])) missing.push_back(ref->params[i]);
  }
  return missing;
}

}  // namespace hs::testing
