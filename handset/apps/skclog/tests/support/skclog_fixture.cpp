#include "support/skclog_fixture.h"

#include <sys/stat.h>

#include <cstring>

#include "apps/skclog.h"
#include "apps/snapshot.h"
#include "hs/bytes.h"
#include "hs/path.h"
#include "lib5347/callstate.h"
#include "lib5347/cfgstore_fields.h"
#include "lib5347/settings.h"
#include "lib5347/shrec.h"
#include "support/card_table.h"
#include "ui/appmgr.h"
#include "ui/basic.h"
#include "xmlservices/client_state.h"
#include "xmlservices/dxxml.h"

namespace skclogtest {

namespace pd = l5347::perdir;

namespace {

// Parameters a card reads that only some of its requests carry: rows and
// phone slots a list leaves empty (names ending in a number), and the
// variants of one card (loading or not, with or without the optional parts).
bool optional(const std::string& card, const std::string& entity) {
  static const std::vector<std::pair<std::string, std::string>> variants = {
      {"pdir", "timer"},        {"pdir", "icon"},        {"pdir", "sel"},
      {"pdir", "cur"},          {"spdiallist", "timer"}, {"spdiallist", "icon"},
      {"spdiallist", "hilite"}, {"calllogs", "title"},   {"calllogs", "url"},
      {"contact", "em"},        {"contact", "addr"},     {"contact", "hem"},
      {"contact", "had"},       {"viewcontact", "em"},   {"viewcontact", "addr"},
      {"viewcontact", "hem"},   {"viewcontact", "had"},  {"editcontact", "src"},
      {"editname", "src"},      {"confirm", "all"},      {"pdirmtaps", "search"}};
  // Soft keys hide their delete key while the search text is empty.
  if (entity == "hdel") return true;
  for (const auto& [c, e] : variants)
    if (c == card && e == entity) return true;
  static const char* const rowCards[] = {"calllist",    "spdiallist", "pdir",       "pdirmtaps",
                                         "missedlogs",  "recvdlogs",  "placedlogs", "contact",
                                         "viewcontact", "viewnumbers"};
  bool rows = false;
  for (const char* c : rowCards) rows = rows || card == c;
  return rows && !entity.empty() && entity.back() >= '0' && entity.back() <= '9';
}

}  // namespace

void SkclogTest::SetUp() {
  EngineTest::SetUp();
  for (const char* d : {"/etc", "/var", "/var/tmp", "/var/log"})
    mkdir(hs::resolvePath(d).c_str(), 0755);
  rm_shstruct(CALLSTATE_SHM_KEY, CALLSTATE_SHM_SIZE, CALLSTATE_SEM_KEY, 1, 0);
  fake = std::make_unique<hs::testing::FakeSignalling>();
  ASSERT_TRUE(fake->ready());
  rm_shstruct(PERDIR_SHM_KEY, PERDIR_SHM_SIZE, PERDIR_SEM_KEY, 1, 0);
  ASSERT_EQ(gDir_initVarStruct(1), 1);
  // Nothing to load: the directory is ready at once (its task then only
  // writes changes).
  void* record = nullptr;
  int semid = 0;
  ASSERT_EQ(gDir_getVarPointer(&record, &semid), 0);
  hs::ByteWriter(static_cast<uint8_t*>(record), PERDIR_SHM_SIZE)
      .u16leAt(pd::rec::syncState.offset, PERDIR_SYNC_IDLE);
  gDir_releaseVarPointer(record, semid);
  ASSERT_EQ(gDir_get_status(), PERDIR_SYNC_IDLE);
  // The key-pad chart of predictive search, as the language load sets it.
  const char* keys[12] = {" 0",      "1.,-'?!",   "abcABC2", "defDEF3",   "ghiGHI4", "jklJKL5",
                          "mnoMNO6", "pqrsPQRS7", "tuvTUV8", "wxyzWXYZ9", "*",       "#"};
  ASSERT_EQ(gDir_update_keypad_chart(keys), 0);

  GUI_ResetForTests();
  task.registered = 1;
  DxXml_ResetStateForTests();
  DxXml_RegisterHooks();
  Basic_RegisterHooks();
  GUI_Init();
  hs::apps::skclog::resetForTests();
  l5347::set(hs::apps::settingsSnapshot().url, l5347::url::directories, std::string());
  DxXml_ClearPendingStore();
  std::memset(GUI_ServicesSettingsCopy(), 0, sizeof(ServicesSettings));
  hs::apps::skclog::setObserver({[this](int kind, const std::string& text) {
    seen.push_back({kind, text});
    if (kind != 0 || text.rfind("card=", 0) != 0) return;
    std::string card = text.substr(5, text.find("&amp;") - 5);
    std::vector<std::string> missing;
    for (const std::string& e : enginetest::missingParams("skclog", card.c_str(), text))
      if (!optional(card, e)) missing.push_back(e);
    EXPECT_TRUE(missing.empty()) << "card " << card << " misses " << missing.front() << ": "
                                 << text.substr(0, 300);
  }});
  callLogsAppInit();
  setLines(1);
}

void SkclogTest::TearDown() {
  hs::apps::skclog::setObserver({});
  GUI_UnregisterApp(callLogsAppHandler);
  GUI_ResetForTests();
  fake.reset();
  rm_shstruct(PERDIR_SHM_KEY, PERDIR_SHM_SIZE, PERDIR_SEM_KEY, 1, 0);
  rm_shstruct(CALLSTATE_SHM_KEY, CALLSTATE_SHM_SIZE, CALLSTATE_SEM_KEY, 1, 0);
  EngineTest::TearDown();
}

void SkclogTest::run() {
  for (int i = 0; i < 20 && GUI_RunPendingMessages() > 0; ++i) {
  }
}

void SkclogTest::start(const std::string& extra) {
  std::string r = "event=APP_REQUEST&amp;target=skclog" + extra;
  GUI_PostRequest(nullptr, r.c_str(), nullptr, nullptr, nullptr);
  run();
  ASSERT_NE(GUI_FindApp("skclog"), nullptr);
}

void SkclogTest::send(const std::string& request) {
  GUI_PostRequest(GUI_FindApp("skclog"), request.c_str(), nullptr, nullptr, nullptr);
  run();
}

std::string SkclogTest::lastCard(const std::string& name) const {
  auto all = cards(name);
  return all.empty() ? "" : all.back();
}

std::vector<std::string> SkclogTest::cards(const std::string& name) const {
  std::vector<std::string> out;
  const std::string head = "card=" + name;
  for (const Seen& s : seen) {
    if (s.kind != 0 || s.text.rfind(head, 0) != 0) continue;
    if (s.text.size() == head.size() || s.text.compare(head.size(), 5, "&amp;") == 0)
      out.push_back(s.text);
  }
  return out;
}

bool SkclogTest::sawStatus(const std::string& text) const {
  for (const Seen& s : seen)
    if (s.kind == 1 && s.text == text) return true;
  return false;
}

bool SkclogTest::sawPrompt(const std::string& text) const {
  for (const Seen& s : seen)
    if (s.kind == 2 && s.text == text) return true;
  return false;
}

std::string SkclogTest::inlineCard() const {
  for (auto it = seen.rbegin(); it != seen.rend(); ++it)
    if (it->kind == 3) return it->text;
  return "";
}

bool SkclogTest::has(const std::string& request, const std::string& name) {
  return request.rfind(name + "=", 0) == 0 ||
         request.find("&amp;" + name + "=") != std::string::npos;
}

std::string SkclogTest::value(const std::string& request, const std::string& name) {
  size_t at = request.rfind(name + "=", 0) == 0 ? 0 : request.find("&amp;" + name + "=");
  if (at == std::string::npos) return "";
  if (at != 0) at += 5;
  at += name.size() + 1;
  size_t end = request.find("&amp;", at);
  return request.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

int SkclogTest::addContact(const Person& p) {
  PerdirEntry e{};
  hs::ByteWriter w(e.bytes, sizeof e.bytes);
  auto put = [&](pd::Field f, const std::string& s) { w.fixedStringAt(f.offset, s, f.size); };
  put(pd::entry::first, p.first);
  put(pd::entry::last, p.last);
  put(pd::entry::nickname, p.nickname);
  put(pd::entry::company, p.company);
  for (int i = 0; i < 4; ++i) put(pd::entry::phone(i), p.phones[i]);
  w.u16leAt(pd::entry::defaultPhone.offset, static_cast<uint16_t>(p.defaultPhone));
  return perdir_add_entry(&e);
}

PerdirEntry SkclogTest::contact(int id) {
  PerdirEntry e{};
  perdir_get_info_by_item_id(id, &e);
  return e;
}

std::string SkclogTest::text(const PerdirEntry& e, pd::Field f) {
  return hs::ByteReader(e.bytes, sizeof e.bytes).fixedStringAt(f.offset, f.size);
}

void SkclogTest::setLines(int count) {
  for (int i = 0; i < 6; ++i) {
    setMultiLineButtonDef(i, i < count ? 9 : 0);
    setMultiLineNumber(i, i < count ? std::to_string(1000 + i).c_str() : "");
  }
}

}  // namespace skclogtest
