// The card store, and the checker of the built-in document: it parses, every
// card is indexed and known, every request in it is well formed with its
// "card=" targets present, and every phrase reference resolves.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "lib5347/gui.h"
#include "support/card_table.h"
#include "support/engine_fixture.h"
#include "ui/appmgr.h"
#include "ui/deckstore.h"
#include "ui/listview.h"
#include "ui/markup.h"
#include "ui/skin_pictures.h"
#include "ui/surface.h"

namespace {

using enginetest::EngineTest;

class DeckStore : public EngineTest {
 protected:
  void TearDown() override {
    DeckStore_Clear();
    EngineTest::TearDown();
  }
};

TEST_F(DeckStore, IndexesCardsAndSkipsTheirBodies) {
  static const std::string doc =
      "<?xml version=\"1.0\"?>\n<btxml><!-- decks -->\n"
      "<deck id=\"d1\"><card id=\"a\"><window><nonsense/></window></card>"
      "<card id=\"dup\">first</card><card id=\"dup\">second</card></deck>\n"
      "<deck id=\"d2\"><card id=\"a\"></card>"
      "<card id=\"long\" instruction=\"" +
      std::string(100, 'x') +
      "\"></card>"
      "<card id=\"b\"/></deck></btxml>";
  EXPECT_EQ(DeckStore_LoadText(doc.c_str()), 4);
  const char* a1 = DeckStore_Find("d1", "a");
  const char* a2 = DeckStore_Find("d2", "a");
  ASSERT_NE(a1, nullptr);
  ASSERT_NE(a2, nullptr);
  EXPECT_NE(a1, a2);
  EXPECT_EQ(std::strncmp(a1, "<card id=\"a\">", 13), 0);
  EXPECT_GE(a1, doc.c_str());  // a pointer into the document, not a copy
  EXPECT_NE(std::strstr(DeckStore_Find("d1", "dup"), "second"), nullptr);
  EXPECT_EQ(DeckStore_Find("d2", "long"), nullptr);  // start tag over 104 characters
  EXPECT_EQ(DeckStore_Find("d2", "dup"), nullptr);
  EXPECT_EQ(DeckStore_Find("d3", "a"), nullptr);
  // An empty-element card has no "</card>" of its own: the next one closes it.
  EXPECT_EQ(DeckStore_Find("d2", "b"), nullptr);

  // A card put from elsewhere is copied and freed with the store.
  std::string text = "<card id=\"x\"/>tail";
  DeckStore_PutCard("d3", "x", text.c_str(), 14);
  EXPECT_STREQ(DeckStore_Find("d3", "x"), "<card id=\"x\"/>");
}

TEST_F(DeckStore, SyntaxErrorKeepsTheCardsIndexedSoFar) {
  static const char doc[] =
      "<btxml><deck id=\"d\"><card id=\"ok\"></card><card id=broken></card></deck></btxml>";
  EXPECT_EQ(DeckStore_LoadText(doc), 1);
  EXPECT_NE(DeckStore_Find("d", "ok"), nullptr);
}

// The checker.
class BuiltinDecks : public DeckStore {
 protected:
  void SetUp() override {
    DeckStore::SetUp();
    ASSERT_GT(DeckStore_LoadText(btxmlText), 0);
  }
};

// Each card's start tags, in document order: {deck, card id, tag length}.
struct CardTag {
  std::string deck, id;
  size_t tagLength;
};
std::vector<CardTag> cardTags(const char* doc) {
  std::vector<CardTag> out;
  std::string deck;
  for (const char* p = doc; (p = std::strchr(p, '<')) != nullptr; ++p) {
    if (std::strncmp(p, "<!--", 4) == 0) {
      p = std::strstr(p, "-->");
      if (p == nullptr) break;
      continue;
    }
    auto idOf = [](const char* tag) {
      const char* q = std::strstr(tag, "id=\"");
      const char* e = q != nullptr ? std::strchr(q + 4, '"') : nullptr;
      return q != nullptr && e != nullptr ? std::string(q + 4, e) : std::string();
    };
    if (std::strncmp(p, "<deck ", 6) == 0) deck = idOf(p);
    if (std::strncmp(p, "<card ", 6) == 0) {
      const char* gt = std::strchr(p, '>');
      out.push_back({deck, idOf(p), static_cast<size_t>(gt - p + 1)});
    }
  }
  return out;
}

TEST_F(BuiltinDecks, DocumentParsesAndEveryCardIsIndexedAndKnown) {
  const char* p = btxmlText;
  ASSERT_TRUE(XML_Parse(&p, 0, nullptr));
  EXPECT_EQ(std::strncmp(btxmlText, "<?xml version=\"1.0\"?>", 21), 0);

  std::map<std::string, std::set<std::string>> known;
  for (const auto& d : enginetest::builtinCardTable())
    known[d.deck].insert(d.cards.begin(), d.cards.end());
  size_t distinct = 0;
  for (const auto& [deck, cards] : known) distinct += cards.size();
  EXPECT_EQ(distinct, 215u);

  for (const auto& tag : cardTags(btxmlText)) {
    EXPECT_LT(tag.tagLength, 104u) << tag.deck << "/" << tag.id;
    EXPECT_TRUE(known[tag.deck].count(tag.id)) << tag.deck << "/" << tag.id << " is no known card";
    EXPECT_NE(DeckStore_Find(tag.deck.c_str(), tag.id.c_str()), nullptr)
        << tag.deck << "/" << tag.id << " is not indexed";
  }
  for (const auto* ref : hs::ui::cards::kAllCards) EXPECT_NE(hs::ui::findCard(*ref), nullptr);

  // The cards written so far: the whole basic deck, and in the other decks the
  // cards the GUI task posts to whichever application is in front.
  for (const auto& card : enginetest::builtinCardTable()[0].cards) {
    EXPECT_NE(DeckStore_Find("basic", card.c_str()), nullptr) << card;
  }
  for (const char* deck : {"skclog", "settings", "dxxml"}) {
    EXPECT_NE(DeckStore_Find(deck, "selectap"), nullptr) << deck;
  }
  for (const char* deck : {"skclog", "dxxml"}) EXPECT_NE(DeckStore_Find(deck, "answer"), nullptr);
  EXPECT_NE(DeckStore_Find("dxxml", "keyunlock"), nullptr);
  EXPECT_NE(DeckStore_Find("dxxml", "keyunlockconfirm"), nullptr);
  EXPECT_NE(DeckStore_Find("basic", "init"), DeckStore_Find("dxxml", "init"));

  // "disconnect", posted by the wired-network handler, has no card: it shows
  // nothing.
  for (const auto& d : enginetest::builtinCardTable()) {
    EXPECT_EQ(DeckStore_Find(d.deck, "disconnect"), nullptr);
  }
  std::cout << "[ checker  ] no card for \"card=disconnect\" (wired network): shows nothing\n";
}

// Collects the requests of items and timers while cards are parsed.
std::vector<std::string> requests;
int collectItem(int code, void* arg) {
  if (code == 251 || code == 250 || code == 242 || code == 241) {
    requests.push_back(static_cast<const char*>(arg));
  }
  return 0;
}
int collectTimer(int code, void* arg) {
  if (code == 254) requests.push_back(static_cast<const char*>(arg));
  return 0;
}

// The pairs of a request as a post splits them, after its own decoding.
std::vector<std::pair<std::string, std::string>> splitRequest(const std::string& text, bool* ok) {
  std::string buf(32768, '\0');
  const char* p = text.c_str();
  XML_DecodeText(&p, buf.data(), buf.size(), 1, nullptr);
  std::string decoded = buf.c_str();
  std::vector<std::pair<std::string, std::string>> pairs;
  *ok = !decoded.empty();
  size_t at = 0;
  while (at < decoded.size()) {
    size_t amp = decoded.find('&', at);
    std::string piece = decoded.substr(at, amp == std::string::npos ? std::string::npos : amp - at);
    size_t eq = piece.find('=');
    if (eq == std::string::npos || eq == 0) {
      *ok = false;
      break;
    }
    std::string name = piece.substr(0, eq);
    for (char c : name) {
      if (!isalnum(static_cast<unsigned char>(c)) && c != '_') *ok = false;
    }
    pairs.emplace_back(name, piece.substr(eq + 1));
    if (amp == std::string::npos) break;
    at = amp + 1;
  }
  return pairs;
}

TEST_F(BuiltinDecks, EveryRequestIsWellFormedAndItsCardExists) {
  XmlHandler saved[XML_NODES];
  for (int i = 0; i < XML_NODES; ++i) saved[i] = XML_SetHandler(i, nullptr);
  XML_SetHandler(18, collectItem);
  XML_SetHandler(5, collectTimer);
  int checked = 0;
  for (const auto* ref : hs::ui::cards::kAllCards) {
    requests.clear();
    const char* p = hs::ui::findCard(*ref);
    ASSERT_TRUE(XML_Parse(&p, 2, nullptr)) << ref->deck << "/" << ref->id;
    for (const auto& r : requests) {
      bool ok = false;
      auto pairs = splitRequest(r, &ok);
      EXPECT_TRUE(ok) << ref->deck << "/" << ref->id << ": " << r;
      std::string deck = ref->deck, card;
      for (const auto& [n, v] : pairs) {
        if (n == "card") card = v;
        if (n == "href") deck = v;
      }
      if (!card.empty()) {
        EXPECT_NE(DeckStore_Find(deck.c_str(), card.c_str()), nullptr)
            << ref->deck << "/" << ref->id << " posts a missing card " << deck << "/" << card;
      }
      ++checked;
    }
  }
  for (int i = 0; i < XML_NODES; ++i) XML_SetHandler(i, saved[i]);
  EXPECT_GT(checked, 30);
}

// Code posts a reference's request strings as they are: read as a post is
// read, each names the reference's own card.
TEST(CardReferences, RequestStringsNameTheirCard) {
  using Pairs = std::vector<std::pair<std::string, std::string>>;
  for (const auto* ref : hs::ui::cards::kAllCards) {
    bool ok = false;
    EXPECT_EQ(splitRequest(ref->request, &ok), (Pairs{{"card", ref->id}})) << ref->id;
    EXPECT_TRUE(ok);
    EXPECT_EQ(splitRequest(ref->href, &ok), (Pairs{{"href", ref->deck}, {"card", ref->id}}))
        << ref->deck << "/" << ref->id;
    EXPECT_TRUE(ok);
  }
}

// The pictures cards name: icons, images, window backgrounds and the
// instruction icon's file.
std::vector<std::string> pictures;
void collectPicture(const char* value) {
  std::string v = value;
  if (v.find(".png") != std::string::npos) pictures.push_back(v);
}
int iconPicture(int code, void* arg) {
  if (code == 255) collectPicture(static_cast<const char*>(arg));
  return 0;
}
int imagePicture(int code, void* arg) {
  if (code == 252) collectPicture(static_cast<const char*>(arg));
  return 0;
}
int windowPicture(int code, void* arg) {
  if (code == 246) collectPicture(static_cast<const char*>(arg));
  return 0;
}
int cardPicture(int code, void* arg) {
  if (code == 253) {
    const char* file = std::strrchr(static_cast<const char*>(arg), ',');
    if (file != nullptr) collectPicture(file + 1);
  }
  return 0;
}

// Pictures that come from parameters are the posters' to check; those the
// markup names itself must be ones the skin generator draws.
TEST_F(BuiltinDecks, EveryPictureACardNamesIsDrawnByTheSkin) {
  XmlHandler saved[XML_NODES];
  for (int i = 0; i < XML_NODES; ++i) saved[i] = XML_SetHandler(i, nullptr);
  XML_SetHandler(10, iconPicture);
  XML_SetHandler(9, imagePicture);
  XML_SetHandler(19, windowPicture);
  XML_SetHandler(3, cardPicture);
  pictures.clear();
  for (const auto* ref : hs::ui::cards::kAllCards) {
    const size_t before = pictures.size();
    const char* p = hs::ui::findCard(*ref);
    ASSERT_TRUE(XML_Parse(&p, 2, nullptr)) << ref->deck << "/" << ref->id;
    for (size_t i = before; i < pictures.size(); ++i) {
      EXPECT_NE(hs::skin::findPicture(pictures[i]), nullptr)
          << ref->deck << "/" << ref->id << " names \"" << pictures[i]
          << "\", which the skin does not draw";
    }
  }
  const size_t named = pictures.size();
  // Each way a card names a picture is seen.
  pictures.clear();
  const char* fixture =
      "<card id=\"f\" insicon=\"2,1,a.png\"><window backgnd=\"b.png\"><icon id=\"c.png\"/>"
      "<image href=\"d.png\"/></window></card>";
  ASSERT_TRUE(XML_Parse(&fixture, 2, nullptr));
  EXPECT_EQ(pictures, (std::vector<std::string>{"a.png", "b.png", "c.png", "d.png"}));
  for (int i = 0; i < XML_NODES; ++i) XML_SetHandler(i, saved[i]);
  std::cout << "[ checker  ] " << named << " pictures named by the cards themselves\n";
}

TEST_F(BuiltinDecks, EveryPhraseReferenceResolves) {
  std::set<std::string> phrases;
  for (const GuiPhrase* ph = guiPhrases; ph->id != 0; ++ph) phrases.insert(ph->text);
  int refs = 0;
  for (const char* p = btxmlText; (p = std::strstr(p, "__")) != nullptr;) {
    const char* semi = std::strchr(p + 2, ';');
    const char* next = std::strstr(p + 2, "__");
    if (semi == nullptr || (next != nullptr && next < semi) || semi - p - 2 > 47) {
      p += 2;
      continue;
    }
    std::string name(p + 2, semi);
    EXPECT_TRUE(phrases.count(name)) << "no phrase \"" << name << "\"";
    ++refs;
    p = semi + 1;
  }
  EXPECT_GT(refs, 20);
  int builtin = 0;
  while (guiPhrases[builtin].id != 0) ++builtin;
  std::cout << "[ checker  ] " << refs << " phrase references, " << btxmlLength
            << " bytes of decks, " << builtin << " built-in phrases\n";
}

// A countdown runs on until a card with a `timer` starts another, so every
// screen of the settings and directory applications has one (empty where it
// counts nothing): leaving a timed screen for the next one stops its request.
TEST_F(BuiltinDecks, EveryApplicationScreenHasATimer) {
  for (const auto& deck : enginetest::builtinCardTable()) {
    if (std::strcmp(deck.deck, "settings") != 0 && std::strcmp(deck.deck, "skclog") != 0) continue;
    for (const std::string& id : deck.cards) {
      const char* text = DeckStore_Find(deck.deck, id.c_str());
      ASSERT_NE(text, nullptr) << id;
      const char* end = std::strstr(text, "</card>");
      const std::string card(text, end != nullptr ? end : text + std::strlen(text));
      if (card.find("<window") == std::string::npos) continue;
      EXPECT_NE(card.find("<timer"), std::string::npos) << deck.deck << "/" << id;
    }
  }
}

TEST_F(BuiltinDecks, SupplyCheckFindsMissingParameters) {
  EXPECT_EQ(enginetest::missingParams("basic", "startup", "card=startup&amp;icsig=a&amp;icbat=b"),
            std::vector<std::string>{});
  EXPECT_EQ(enginetest::missingParams("basic", "startup", "card=startup&amp;icsig=a"),
            std::vector<std::string>{"icbat"});
}

// Every built-in card, cut short at many places and with bytes changed, is
// shown: the parse fails or succeeds, never reads or writes out of bounds (the
// sanitizer build checks).
TEST_F(BuiltinDecks, MutatedCardsAreShownSafely) {
  GUI_InitSurfaces();
  GUI_Init();
  Dict* d = enginetest::makeDict({{"dis", "x"}, {"msg", "m"}, {"h0", "1"}});
  int shown = 0;
  for (const auto* ref : hs::ui::cards::kAllCards) {
    const char* text = hs::ui::findCard(*ref);
    const char* end = std::strstr(text, "</card>");
    ASSERT_NE(end, nullptr);
    std::string card(text, end + 7);
    for (size_t cut = 0; cut < card.size(); cut += 7) {
      std::string shortCard = card.substr(0, cut);
      GUI_ShowCard(shortCard.c_str(), d);
      std::string changed = card;
      changed[cut] = static_cast<char>("<>\"&;_=/\x80\x01"[cut % 11]);
      GUI_ShowCard(changed.c_str(), d);
      // The layers the card built are drawn through the skin.
      GUI_PaintAllLayers();
      shown += 2;
    }
  }
  EXPECT_GT(shown, 100);
  Dict_Destroy(d);
}

}  // namespace
