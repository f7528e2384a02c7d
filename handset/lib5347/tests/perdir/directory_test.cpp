#include <map>
#include <random>
#include <set>

#include "lib5347/hashidx.h"
#include "perdir/perdir_fixture.h"

using namespace perdir_test;
namespace pd = l5347::perdir;

namespace {

// Offsets other processes and the screens rely on.
TEST(PerdirLayout, RecordAndContactOffsetsArePinned) {
  EXPECT_EQ(pd::rec::lastItemId.offset, 183296u);
  EXPECT_EQ(pd::rec::syncState.offset, 183304u);
  EXPECT_EQ(pd::rec::freeHead.offset, 183306u);
  EXPECT_EQ(pd::rec::markedCount.offset, 183308u);
  EXPECT_EQ(pd::rec::writeCursor.offset, 183310u);
  EXPECT_EQ(pd::rec::fileReset.offset, 183312u);
  EXPECT_EQ(pd::rec::uuidHeads.offset, 183314u);
  EXPECT_EQ(pd::rec::uuidLinks.offset, 185362u);
  EXPECT_EQ(pd::rec::idHeads.offset, 185874u);
  EXPECT_EQ(pd::rec::idLinks.offset, 187922u);
  EXPECT_EQ(pd::rec::phoneHeads(3).offset, 188434u + 3 * 2048);
  EXPECT_EQ(pd::rec::phoneLinks(3).offset, 196626u + 3 * 512);
  EXPECT_EQ(pd::rec::sortedList(1).offset, 198674u + 512);
  EXPECT_EQ(pd::rec::sortedCount(1).offset, 199700u);
  EXPECT_EQ(pd::rec::spddialTable.offset, 199704u);
  EXPECT_EQ(pd::rec::spddialAssigned.offset, 200728u);
  EXPECT_EQ(pd::rec::spddialReady.offset, 200730u);
  EXPECT_EQ(pd::rec::spddialHeads.offset, 200732u);
  EXPECT_EQ(pd::rec::spddialLinks.offset, 202780u);
  EXPECT_EQ(pd::rec::spddialNumbers.offset, 203036u);
  EXPECT_EQ(pd::rec::spddialNumberCount.offset, 203292u);
  EXPECT_EQ(pd::rec::cacheCount.offset, 203296u);
  EXPECT_EQ(pd::rec::cacheEntries.offset, 203304u);
  EXPECT_EQ(pd::rec::resultSlots.offset, 204024u);
  EXPECT_EQ(pd::rec::keypadChart.offset + pd::rec::keypadChart.size, size_t(PERDIR_SHM_SIZE));
  EXPECT_EQ(pd::rec::resultSlots.offset + pd::rec::resultSlots.size - pd::rec::cacheCount.offset,
            pd::rec::kSearchAreaSize);

  EXPECT_EQ(pd::rec::reserved.offset, 183300u);

  // The contact: every field, in order, each ending where the next begins.
  const std::pair<pd::Field, size_t> fields[] = {
      {pd::entry::uuid, 0},           {pd::entry::first, 32},
      {pd::entry::last, 96},          {pd::entry::nickname, 160},
      {pd::entry::title, 224},        {pd::entry::company, 256},
      {pd::entry::street, 320},       {pd::entry::city, 384},
      {pd::entry::state, 416},        {pd::entry::postalCode, 448},
      {pd::entry::country, 464},      {pd::entry::email, 496},
      {pd::entry::im, 528},           {pd::entry::phone(0), 560},
      {pd::entry::phone(1), 592},     {pd::entry::phone(2), 624},
      {pd::entry::phone(3), 656},     {pd::entry::itemId, 688},
      {pd::entry::freeLink, 692},     {pd::entry::speedDial(0), 696},
      {pd::entry::speedDial(1), 697}, {pd::entry::speedDial(2), 698},
      {pd::entry::speedDial(3), 699}, {pd::entry::flags, 700},
      {pd::entry::defaultPhone, 702}, {pd::entry::displayPhone, 704},
      {pd::entry::reserved706, 706},  {pd::entry::changeTime, 708},
      {pd::entry::reserved712, 712}};
  size_t end = 0;
  for (const auto& [f, offset] : fields) {
    EXPECT_EQ(f.offset, offset);
    EXPECT_EQ(f.offset, end);
    end = f.offset + f.size;
  }
  EXPECT_EQ(end, size_t(PERDIR_ENTRY_SIZE));
  EXPECT_EQ(pd::spd::itemId.offset, 0u);
  EXPECT_EQ(pd::spd::phoneSlot.offset, 4u);
  EXPECT_EQ(pd::spd::number.offset + 2, size_t(SPDDIAL_ENTRY_SIZE));
  EXPECT_EQ(pd::cache::query.offset + pd::cache::query.size, pd::rec::kCacheEntrySize);
}

// ---- the model-based check ----

struct ModelContact {
  std::string names[4];
  std::string phones[4];
  std::string uuid;
};

const pd::Field kNameFields[4] = {pd::entry::first, pd::entry::last, pd::entry::nickname,
                                  pd::entry::company};

int foldCompare(const std::string& a, const std::string& b) {
  return strcasecmp(a.c_str(), b.c_str());
}

std::pair<std::string, std::string> keysOf(const PerdirEntry& e, int list) {
  std::string a = text(e, list == 0 ? pd::entry::first : pd::entry::last);
  std::string b = text(e, list == 0 ? pd::entry::last : pd::entry::first);
  if (!a.empty()) return {a, b};
  if (!b.empty()) return {b, ""};
  std::string n = text(e, pd::entry::nickname);
  if (!n.empty()) return {n, ""};
  return {text(e, pd::entry::company), ""};
}

class Model : public DirTest {
 protected:
  std::map<int, ModelContact> contacts;
  std::map<int, std::pair<int, int>> dials;  // number -> (item id, phone slot)
  int pendingDeleted = 0;

  PerdirEntry slotOf(uint8_t* base, int n) {
    PerdirEntry e;
    std::memcpy(e.bytes, base + PERDIR_ENTRY_SIZE * n, PERDIR_ENTRY_SIZE);
    return e;
  }
  static bool inChain(const uint8_t* base, pd::Field heads, pd::Field links, uint32_t hash,
                      int slot) {
    const uint16_t* h = reinterpret_cast<const uint16_t*>(base + heads.offset);
    const uint16_t* l = reinterpret_cast<const uint16_t*>(base + links.offset);
    int steps = 0;
    for (uint16_t n = h[hash & (PERDIR_BUCKETS - 1)]; n != 0xFFFF && steps < 300; n = l[n], ++steps)
      if (n == slot) return true;
    return false;
  }
  static uint32_t hashOf(const std::string& s) {
    return hash_get_str_hash_value(s.data(), int(s.size()));
  }

  void check() {
    withRecord([&](uint8_t* base) {
      hs::ByteReader r(base, PERDIR_SHM_SIZE);
      std::set<int> live, deleted, free;
      int marked = 0, lowestMarked = 256;
      for (int n = 0; n < PERDIR_SLOTS; ++n) {
        PerdirEntry e = slotOf(base, n);
        int id = int(number(e, pd::entry::itemId));
        uint32_t flags = number(e, pd::entry::flags);
        if (flags & PERDIR_FLAG_MARKED) {
          ++marked;
          lowestMarked = std::min(lowestMarked, n);
        }
        if (flags & PERDIR_FLAG_DELETED) {
          ASSERT_EQ(id, 0);
          deleted.insert(n);
        } else if (id != 0) {
          live.insert(n);
        }
      }
      for (uint16_t n = r.u16leAt(pd::rec::freeHead.offset); n != 0xFFFF;
           n = uint16_t(r.u32leAt(PERDIR_ENTRY_SIZE * n + pd::entry::freeLink.offset))) {
        ASSERT_LT(n, PERDIR_SLOTS);
        ASSERT_TRUE(free.insert(n).second) << "free chain loops at " << n;
        ASSERT_FALSE(live.count(n) || deleted.count(n)) << "slot " << n << " free and used";
      }
      ASSERT_EQ(live.size() + deleted.size() + free.size(), size_t(PERDIR_SLOTS));
      ASSERT_EQ(deleted.size(), size_t(pendingDeleted));
      ASSERT_EQ(r.u16leAt(pd::rec::markedCount.offset), marked);
      ASSERT_LE(r.u16leAt(pd::rec::writeCursor.offset), lowestMarked);
      ASSERT_EQ(live.size(), contacts.size());

      std::map<int, int> slotOfId;
      for (int n : live) {
        PerdirEntry e = slotOf(base, n);
        int id = int(number(e, pd::entry::itemId));
        ASSERT_TRUE(contacts.count(id)) << "unknown item id " << id;
        slotOfId[id] = n;
        const ModelContact& m = contacts[id];
        for (int k = 0; k < 4; ++k) {
          ASSERT_EQ(text(e, kNameFields[k]), m.names[k]);
          ASSERT_EQ(text(e, pd::entry::phone(k)), m.phones[k]);
        }
        ASSERT_EQ(text(e, pd::entry::uuid), m.uuid);
        ASSERT_TRUE(inChain(base, pd::rec::idHeads, pd::rec::idLinks, uint32_t(id), n));
        ASSERT_TRUE(inChain(base, pd::rec::uuidHeads, pd::rec::uuidLinks, hashOf(m.uuid), n));
        for (int k = 0; k < 4; ++k) {
          if (!m.phones[k].empty()) {
            ASSERT_TRUE(inChain(base, pd::rec::phoneHeads(k), pd::rec::phoneLinks(k),
                                hashOf(m.phones[k]), n));
          }
        }
        for (int k = 0; k < 4; ++k) {
          int dial = int(number(e, pd::entry::speedDial(k)));
          if (dial != 0) {
            ASSERT_TRUE(dials.count(dial)) << "contact carries unassigned dial " << dial;
            ASSERT_EQ(dials[dial], std::make_pair(id, k));
          }
        }
      }
      for (int l = 0; l < 2; ++l) {
        int count = r.u16leAt(pd::rec::sortedCount(l).offset);
        ASSERT_EQ(count, int(live.size()));
        std::set<int> seen;
        for (int i = 0; i < count; ++i) {
          int n = r.u16leAt(pd::rec::sortedList(l).offset + 2 * i);
          ASSERT_TRUE(live.count(n));
          ASSERT_TRUE(seen.insert(n).second);
          if (i > 0) {
            int prev = r.u16leAt(pd::rec::sortedList(l).offset + 2 * (i - 1));
            auto a = keysOf(slotOf(base, prev), l), b = keysOf(slotOf(base, n), l);
            int c = foldCompare(a.first, b.first);
            if (c == 0) c = foldCompare(a.second, b.second);
            ASSERT_LE(c, 0) << "list " << l << " out of order at " << i;
          }
        }
      }
      for (int n = 2; n < SPDDIAL_COUNT; ++n) {
        const uint8_t* s = base + pd::rec::spddialTable.offset + SPDDIAL_ENTRY_SIZE * n;
        bool used = hs::loadU16le(s + pd::spd::number.offset) == n;
        ASSERT_EQ(used, dials.count(n) == 1) << "speed dial " << n;
        if (!used) continue;
        int id = int(hs::loadU32le(s)), phone = hs::loadU16le(s + pd::spd::phoneSlot.offset);
        ASSERT_EQ(std::make_pair(id, phone), dials[n]);
        ASSERT_EQ(number(slotOf(base, slotOfId[id]), pd::entry::speedDial(phone)), uint32_t(n));
      }
    });
  }

  void dropDialsOf(int id) {
    for (auto it = dials.begin(); it != dials.end();)
      it = it->second.first == id ? dials.erase(it) : std::next(it);
  }
};

TEST_F(Model, RandomOperationsKeepIndexesListsChainAndCountsRight) {
  load();
  std::mt19937 rng(20261226);
  auto pick = [&](int n) { return int(rng() % unsigned(n)); };
  const char* pool[] = {"", "Ann", "ann", "Bob", "Zed", "Émile", "J. Arnold", "Lee", "Lee", "Mo"};
  auto randomName = [&]() { return std::string(pool[pick(10)]); };
  auto randomPhone = [&]() {
    return pick(3) == 0 ? std::string() : std::to_string(100 + pick(60));
  };
  auto randomId = [&]() {
    if (contacts.empty()) return 0;
    auto it = contacts.begin();
    std::advance(it, pick(int(contacts.size())));
    return it->first;
  };

  for (int step = 0; step < 4000; ++step) {
    int op = pick(100);
    SCOPED_TRACE("step " + std::to_string(step) + " op " + std::to_string(op));
    if (op < 35) {
      Contact c;
      c.first = randomName();
      c.last = randomName();
      c.nickname = pick(4) == 0 ? randomName() : "";
      c.company = pick(4) == 0 ? "Acme" : "";
      for (auto& p : c.phones) p = randomPhone();
      int existing = pick(4) == 0 ? randomId() : 0;
      if (existing) c.uuid = contacts[existing].uuid;
      bool named = !(c.first + c.last + c.nickname + c.company).empty();
      int id = add(c);
      if (!named) {
        ASSERT_EQ(id, 0);
      } else if (existing) {
        ASSERT_EQ(id, existing);
        ModelContact& m = contacts[existing];
        const std::string src[4] = {c.first, c.last, c.nickname, c.company};
        for (int k = 0; k < 4; ++k)
          if (!src[k].empty()) m.names[k] = src[k];
        for (int k = 0; k < 4; ++k)
          if (!c.phones[k].empty()) m.phones[k] = c.phones[k];
      } else if (contacts.size() >= PERDIR_MAX_CONTACTS ||
                 contacts.size() + pendingDeleted >= PERDIR_SLOTS) {
        ASSERT_EQ(id, 0);
      } else {
        ASSERT_GT(id, 0);
        ASSERT_FALSE(contacts.count(id));
        ModelContact m;
        const std::string src[4] = {c.first, c.last, c.nickname, c.company};
        for (int k = 0; k < 4; ++k) m.names[k] = src[k], m.phones[k] = c.phones[k];
        m.uuid = text(byId(id), pd::entry::uuid);
        ASSERT_EQ(m.uuid.size(), 31u);
        contacts[id] = m;
      }
    } else if (op < 50) {
      int id = randomId();
      ASSERT_EQ(perdir_delete_entry(id), id ? 1 : 0);
      if (id) {
        contacts.erase(id);
        dropDialsOf(id);
        ++pendingDeleted;
      }
    } else if (op < 60) {
      int id = randomId();
      std::string n[4] = {randomName(), randomName(), randomName(), ""};
      bool ok = !(n[0] + n[1] + n[2]).empty();
      ASSERT_EQ(perdir_update_personal_name(id, n[0].c_str(), n[1].c_str(), n[2].c_str(), ""),
                (id && ok) ? 1 : 0);
      if (id && ok)
        for (int k = 0; k < 4; ++k) contacts[id].names[k] = n[k];
    } else if (op < 72) {
      int id = randomId(), slot = pick(4);
      std::string number = randomPhone();
      ASSERT_EQ(perdir_update_phone_number(id, number.c_str(), slot), id ? 1 : 0);
      if (id) {
        if (number.empty() && contacts[id].phones[slot] != number)
          for (auto it = dials.begin(); it != dials.end();)
            it = it->second == std::make_pair(id, slot) ? dials.erase(it) : std::next(it);
        contacts[id].phones[slot] = number;
      }
    } else if (op < 87) {
      int id = randomId(), slot = pick(4), dial = 1 + pick(128);
      bool ok = id && dial >= 2 && dial <= 127;
      ASSERT_EQ(spddial_add_entry(dial, id, slot), ok ? 1 : 0);
      if (ok) {
        dials.erase(dial);
        for (auto it = dials.begin(); it != dials.end();)
          it = it->second == std::make_pair(id, slot) ? dials.erase(it) : std::next(it);
        dials[dial] = {id, slot};
      }
    } else if (op < 95) {
      int dial = 1 + pick(127);
      ASSERT_EQ(spddial_delete_entry(dial), dials.count(dial) ? 1 : 0);
      dials.erase(dial);
    } else {
      ASSERT_EQ(perdir_flush_to_flash(), 0);
      pendingDeleted = 0;
    }
    check();
    if (HasFatalFailure()) return;
  }

  // What was written is what the model holds after a restart.
  ASSERT_EQ(perdir_flush_to_flash(), 0);
  rm_shstruct(PERDIR_SHM_KEY, PERDIR_SHM_SIZE, PERDIR_SEM_KEY, 1, 0);
  ASSERT_EQ(gDir_initVarStruct(1), 1);
  load();
  pendingDeleted = 0;
  // A reload compacts slots and marks moved ones; contents must not change.
  check();
}

TEST_F(DirTest, AddRefusesTheTwoHundredAndFirstAndContactsWithoutNames) {
  load();
  EXPECT_EQ(add(Contact{}), 0);
  for (int i = 0; i < PERDIR_MAX_CONTACTS; ++i) ASSERT_GT(add(named("n" + std::to_string(i))), 0);
  EXPECT_EQ(add(named("one more")), 0);
  EXPECT_EQ(perdir_get_count_sorted_item(0), PERDIR_MAX_CONTACTS);
  // Merging by UUID needs no slot even when the directory is full.
  PerdirEntry first{};
  perdir_get_sorted_item(0, 0, &first);
  Contact same = named(text(first, pd::entry::first));
  same.uuid = text(first, pd::entry::uuid);
  same.email = "a@b";
  EXPECT_EQ(add(same), int(number(first, pd::entry::itemId)));
}

TEST_F(DirTest, SortOrderUsesFallbacksAndPutsTheLaterEqualFirst) {
  load();
  int zed = add(named("Zed"));
  Contact nick;
  nick.nickname = "Mo";
  int mo = add(nick);
  int lee1 = add(named("", "Lee"));
  int lee2 = add(named("", "lee"));
  std::vector<int> order0, order1;
  for (int i = 0; i < 4; ++i) {
    PerdirEntry e;
    order0.push_back(perdir_get_sorted_item(i, 0, &e));
    order1.push_back(perdir_get_sorted_item(i, 1, &e));
  }
  EXPECT_EQ(order0, (std::vector<int>{lee2, lee1, mo, zed}));
  EXPECT_EQ(order1, order0);
}

TEST_F(DirTest, UpdatesMoveTheDefaultPhoneAndTruncateTexts) {
  load();
  Contact c = named("Ann");
  c.phones[0] = "100";
  c.phones[2] = "300";
  c.defaultPhone = 2;
  int id = add(c);
  ASSERT_EQ(perdir_update_phone_number(id, "", 2), 1);
  EXPECT_EQ(number(byId(id), pd::entry::defaultPhone), 0u);  // the nearest below
  ASSERT_EQ(perdir_update_phone_number(id, "400", 3), 1);
  ASSERT_EQ(perdir_update_phone_number(id, "", 0), 1);
  EXPECT_EQ(number(byId(id), pd::entry::defaultPhone), 3u);  // none below: above
  ASSERT_EQ(perdir_update_phone_number(id, "", 3), 1);
  EXPECT_EQ(number(byId(id), pd::entry::defaultPhone), 3u);  // none left: unchanged

  std::string longName(62, 'x');
  longName += "\xC3\xA9";  // the character is cut in half at 63 bytes
  ASSERT_EQ(perdir_update_personal_name(id, longName.c_str(), "", "", ""), 1);
  EXPECT_EQ(text(byId(id), pd::entry::first), std::string(62, 'x') + "?");
  EXPECT_EQ(perdir_update_personal_name(id, "", "", "", ""), 0);
  EXPECT_EQ(perdir_update_personal_name(12345, "a", "", "", ""), 0);

  // A default slot read as out of range is clamped on every store.
  Contact far = named("Far");
  far.phones[1] = "1";
  far.defaultPhone = 9;
  EXPECT_EQ(number(byId(add(far)), pd::entry::defaultPhone), 1u);
}

TEST_F(DirTest, SpeedDialsMoveBetweenContactsAndNumberOneStaysReserved) {
  load();
  Contact a = named("A"), b = named("B");
  a.phones[0] = b.phones[0] = "1";
  int ia = add(a), ib = add(b);
  ASSERT_EQ(spddial_add_entry(5, ia, 0), 1);
  ASSERT_EQ(spddial_add_entry(6, ia, 0), 1);  // a phone slot keeps one number
  EXPECT_EQ(number(byId(ia), pd::entry::speedDial(0)), 6u);
  SpddialEntry e;
  PerdirEntry c;
  EXPECT_EQ(spddial_get_entry(5, &e, &c), 0);
  ASSERT_EQ(spddial_add_entry(6, ib, 0), 1);  // taken from A
  EXPECT_EQ(number(byId(ia), pd::entry::speedDial(0)), 0u);
  EXPECT_EQ(number(byId(ib), pd::entry::speedDial(0)), 6u);

  EXPECT_EQ(spddial_add_entry(1, ia, 0), 0);
  EXPECT_EQ(spddial_delete_entry(1), 0);
  ASSERT_EQ(spddial_get_entry(1, &e, &c), 1);
  EXPECT_EQ(hs::loadU32le(e.bytes), 0u);
  EXPECT_EQ(spddial_getnext_entry(1, &e, &c), 6);
  EXPECT_EQ(text(c, pd::entry::first), "B");
  EXPECT_EQ(spddial_getnext_entry(6, &e, &c), 0);

  // The walk covers 1 to 127, gives number 1 no contact, and its callback
  // may read the directory.
  struct Seen {
    std::vector<int> numbers;
    bool oneHadContact = false;
    int count = -1;
  } seen;
  auto walk = [](int n, const SpddialEntry* entry, const PerdirEntry* contact, void* p, void*) {
    auto* s = static_cast<Seen*>(p);
    if (entry) s->numbers.push_back(n);
    if (n == 1 && contact) s->oneHadContact = true;
    if (n == 127) s->count = perdir_get_count_sorted_item(0);
    return 1;
  };
  EXPECT_EQ(spddial_walk_list(0, &seen, nullptr, walk), 127);
  EXPECT_EQ(seen.numbers, (std::vector<int>{1, 6}));
  EXPECT_FALSE(seen.oneHadContact);
  EXPECT_EQ(seen.count, 2);

  ASSERT_EQ(perdir_delete_entry(ib), 1);
  EXPECT_EQ(spddial_get_entry(6, &e, &c), 0);
}

TEST_F(DirTest, ItemIdsWrapToOneWithoutOverflow) {
  load();
  withRecord([](uint8_t* b) { hs::storeU32le(b + pd::rec::lastItemId.offset, 0x7FFFFFFF); });
  EXPECT_EQ(add(named("wrap")), 1);
  EXPECT_EQ(add(named("next")), 2);
}

TEST_F(DirTest, UuidsHaveTheirShape) {
  char buf[40];
  EXPECT_EQ(get_uuid_str(buf, 32), 31);
  std::string u = buf;
  EXPECT_EQ(u.substr(0, 5), "5368-");
  EXPECT_EQ(u[17], '-');
  EXPECT_EQ(u[26], '-');
  EXPECT_EQ(get_uuid_str(buf, 10), 9);
}

// Kuhn's stress cases: what RFC 3629 forbids becomes one "?" per sequence.
TEST(PerdirUtf8, SanitiserFollowsRfc3629) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"plain", "plain"},
      {"\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9"},
      {"\xE2\x82\xAC\xF0\x9F\x98\x80", "\xE2\x82\xAC\xF0\x9F\x98\x80"},
      {"a\xC0\xAF"
       "b",
       "a?b"},  // overlong "/"
      {"a\xE0\x80\xAF"
       "b",
       "a?b"},  // overlong, three bytes
      {"a\xF0\x80\x80\xAF"
       "b",
       "a?b"},  // overlong, four bytes
      {"a\xED\xA0\x80"
       "b",
       "a?b"},  // a surrogate
      {"a\xF4\x90\x80\x80"
       "b",
       "a?b"},  // above U+10FFFF
      {"a\xF8\x88\x80\x80\x80"
       "b",
       "a?b"},  // five bytes
      {"a\xFC\x84\x80\x80\x80\x80"
       "b",
       "a?b"},  // six bytes
      {"a\x80\x80\x80"
       "b",
       "a?b"},  // stray continuation bytes
      {"a\xFE\xFF"
       "b",
       "ab"},
      {"a\xC3"
       "b",
       "a?b"},  // cut short
      {"end\xE2\x82", "end?"},
  };
  for (const Case& c : cases) {
    std::string s = c.in;
    perdir_check_valid_utf_8(s.data());
    EXPECT_STREQ(s.c_str(), c.out) << "input " << testing::PrintToString(std::string(c.in));
  }
}

TEST_F(DirTest, CallbacksUnderTheHoldMayCallTheDirectory) {
  load();
  int id = add(named("Ann"));
  struct Ctx {
    int id;
    std::string found;
  } ctx{id, ""};
  perdir_search_by_names("ann", nullptr, nullptr, nullptr, 0, &ctx, nullptr,
                         [](const PerdirEntry*, int, const PerdirEntry*, void* p, void*) {
                           auto* c = static_cast<Ctx*>(p);
                           c->found = text(byId(c->id), pd::entry::first);
                           return 0;
                         });
  EXPECT_EQ(ctx.found, "Ann");
}

}  // namespace
