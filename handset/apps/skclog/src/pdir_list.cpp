// The personal directory list with its predictive and text search, and the
// speed-dial list.
#include <string.h>

#include <string>

#include "contact_util.h"
#include "lib5347/gui.h"
#include "lib5347/phrase_ids.h"
#include "skclog_internal.h"
#include "ui/text.h"
#include "xmlservices/dxxml.h"

namespace hs::apps::skclog {

namespace {

using hs::ui::Request;

int blankWidth() {
  return GUI_TextWidth(" ", 0);
}

// The text cut to a pixel width.
std::string fit(std::string_view text, int width) {
  char buffer[256];
  std::string t = cutText(text, sizeof buffer - 1);
  memcpy(buffer, t.c_str(), t.size() + 1);
  GUI_TruncateText(buffer, static_cast<int16_t>(width < 0 ? 0 : width));
  return buffer;
}

struct Pair {
  std::string matched, rest;
};

void layoutName(const std::string& name, int match, int& width, Pair& out) {
  size_t m = match > 0 ? static_cast<size_t>(match) : 0;
  if (m > name.size()) m = name.size();
  out.matched = m > 0 ? fit(name.substr(0, m), width) : "";
  width -= GUI_TextWidth(out.matched.c_str(), 0);
  out.rest = fit(name.substr(out.matched.size()), width);
  width -= GUI_TextWidth(out.rest.c_str(), 0);
}

struct RowLayout {
  Pair first, second, row2;
  std::string lead;
  int rows = 1;
};

RowLayout layoutRow(const PerdirEntry& c, int mf, int ml, int mn, int mc, int width) {
  RowLayout l;
  const std::string first = field(c, pe::first), last = field(c, pe::last);
  const std::string nick = field(c, pe::nickname), company = field(c, pe::company);
  const std::string kLead = std::string("\v") + std::string(9, ' ');
  int w = width;
  bool laid = false;
  if (!first.empty()) {
    layoutName(first, mf, w, l.first);
    if (!last.empty()) {
      w -= blankWidth();
      layoutName(last, ml, w, l.second);
    }
    laid = true;
  } else if (!last.empty()) {
    layoutName(last, ml, w, l.first);
    laid = true;
  }
  bool nickSecond = false;
  if (!nick.empty()) {
    if (!laid) {
      layoutName(nick, mn, w, l.first);
      laid = true;
    } else if (mn > 0 && mf == 0 && ml == 0) {
      int full = width;
      l.lead = kLead;
      layoutName(nick, mn, full, l.row2);
      l.rows = 2;
      nickSecond = true;
    }
  }
  if (!company.empty() && !nickSecond) {
    if (!laid) {
      layoutName(company, mc, w, l.first);
    } else if (mc > 0 && mf == 0 && ml == 0 && mn == 0) {
      int full = width;
      l.lead = kLead;
      layoutName(company, mc, full, l.row2);
      l.rows = 2;
    }
  }
  return l;
}

const char* rowIcon(const PerdirEntry& c) {
  bool any = false;
  for (int i = 0; i < 4; ++i) any = any || !field(c, pe::phone(i)).empty();
  if (!any) return "icon_person.png";
  int slot = perdir_get_display_phone_item(&c);
  if (slot < 0 || slot > 3) slot = 0;
  return fieldNumber(c, pe::speedDial(slot)) != 0 ? kSlotSpIcons[slot] : kSlotIcons[slot];
}

struct Page {
  Request* request;
  int size;    // rows of the page
  int first;   // first match on the page
  int cursor;  // item of the cursor
  int items = 0;
  int rows = 0;
  bool cursorDidNotFit = false;
  bool haveHighlight = false;
  PerdirEntry highlight{};
  int width = 0;
};

int rowCallback(const char*, int k, const PerdirEntry* contact, int mf, int ml, int mn, int mc,
                void* first, void*) {
  auto& p = *static_cast<Page*>(first);
  if (p.items >= p.size || p.rows >= p.size) return 0;
  if (k < p.first) return 1;
  RowLayout l = layoutRow(*contact, mf, ml, mn, mc, p.width);
  if (p.rows + l.rows > p.size) {
    if (p.items > p.cursor) {
      l.rows = 1;
      l.row2 = Pair{};
      l.lead.clear();
    } else {
      p.cursorDidNotFit = true;
      return 0;
    }
  }
  const std::string n = std::to_string(p.items);
  Request row;
  auto add = [&](const char* name, const std::string& value) {
    row.add((name + n).c_str(), value);
  };
  add("icon", rowIcon(*contact));
  add("h", "0");
  add("nFA", l.first.matched);
  add("nFB", l.first.rest);
  add("nLA", l.second.matched);
  add("nLB", l.second.rest);
  add("nNA", l.row2.matched);
  add("nNB", l.row2.rest);
  bool secondName = !l.second.matched.empty() || !l.second.rest.empty();
  add("sp", (secondName || l.rows == 2) ? " " : "");
  add("lb", l.lead);
  p.request->constant(row.c_str());
  if (p.items <= p.cursor) {
    p.highlight = *contact;
    p.haveHighlight = true;
  }
  ++p.items;
  p.rows += l.rows;
  return p.items < p.size && p.rows < p.size;
}

// The search text over two lines of the no-match card.
void splitSearch(const std::string& text, int width, std::string& a, std::string& b) {
  a = fit(text, width);
  b = fit(text.substr(a.size()), width);
}

void postListKeys(bool matches) {
  DirState& d = state().dir;
  const bool predictive = d.searchMode == 1;
  Request r;
  if (d.purpose == 3 || d.purpose == 4) {
    r = cardRequest(predictive ? deck::newspkeys : deck::newmtapspkeys);
    r.add("h1", matches ? 0L : 1L);
    r.add("ev", matches ? "DETAIL" : "NULL");
  } else if (d.storeSelect) {
    r = cardRequest(predictive ? deck::selconkeys : deck::selconmtapkeys);
    r.add("pid", static_cast<long>(d.selectedId));
  } else if (d.listOnly) {
    r = cardRequest(predictive ? deck::listonlykeys : deck::listonlymtapkeys);
  } else if (matches) {
    r = cardRequest(predictive ? deck::contactkeys : deck::contactmtapskeys);
  } else {
    r = cardRequest(predictive ? deck::pbnomatchkeys : deck::pbnomatchkeysm);
  }
  if (d.search.empty()) r.constant("hdel=1");
  post(r.str());
}

}  // namespace

int countContacts() {
  DirState& d = state().dir;
  d.contacts = perdir_get_count_sorted_item(0);
  return d.contacts;
}

namespace {
// The directory is still being read from flash: a card that asks again in
// two seconds, with the progress icon and "Loading... Please wait".
void showLoading(const hs::ui::cards::CardRef& which, const char* textParam) {
  DirState& d = state().dir;
  post(cardRequest(which)
           .constant("timer=2&amp;icon=icon_progress.png")
           .add(textParam, phrase(PH_LOADING_PLEASE_WAIT))
           .str());
  if (d.firstDisplay) {
    menuPosSave();
    d.firstDisplay = false;
  }
  post(card(deck::loadingkeys));
}
}  // namespace

void showList(int mode) {
  DirState& d = state().dir;
  if (mode == 0 && gDir_get_status() <= 3) {
    showLoading(deck::pdir, "title");
    return;
  }
  if (mode < 0 || mode > 2) mode = 2;
  d.listMode = mode;
  if (mode == 0 || mode == 1) {
    d.pageFirst = 0;
    d.cursor = 0;
  }
  if (mode == 0) {
    d.search.clear();
    perdir_initDisplayPhoneNumbers();
  }
  const bool predictive = d.searchMode == 1;
  const int pageRows = predictive ? SKCLOG_PAGE_ROWS : SKCLOG_PAGE_ROWS - 1;
  const int width = 154 - 2 * blankWidth();
  Request r;
  Page page{&r, pageRows, 0, 0};
  int matches = 0;
  // Each round moves the page by one match at most: matches + 1 rounds end it.
  for (int round = 0;; ++round) {
    r = predictive ? cardRequest(deck::pdir) : cardRequest(deck::pdirmtaps).add("search", d.search);
    page = Page{&r, pageRows, d.pageFirst, d.cursor};
    page.width = width;
    matches = perdir_search_multi_fields(d.search.c_str(), d.searchMode, 0, d.pageFirst, &page,
                                         nullptr, rowCallback);
    int first = d.pageFirst;
    if (page.cursorDidNotFit && d.pageFirst + 1 < matches) {
      ++first;
      if (d.cursor > 0) --d.cursor;
    }
    if (first > matches - 1) first = matches > 0 ? matches - 1 : 0;
    if (d.cursor >= page.items) d.cursor = page.items > 0 ? page.items - 1 : 0;
    if (first == d.pageFirst || round >= matches) break;
    d.pageFirst = first;
  }
  d.matches = matches;
  d.rowsUsed = page.rows;
  d.pageItems = page.items;
  if (matches == 0) {
    if (d.search.empty()) {
      post(card(deck::pdirempty));
      if (mode == 0 && d.firstDisplay) {
        menuPosSave();
        d.firstDisplay = false;
      }
      postListKeys(false);
      return;
    }
    if (predictive) {
      std::string a, b;
      splitSearch(d.search, width, a, b);
      r = cardRequest(deck::pdirnomatch).add("sA", a).add("sB", b);
    }
  }
  // Blank rows after the last contact, then hidden ones up to the page size.
  int item = page.items;
  int rows = page.rows;
  int blanks = 0;
  for (; item < pageRows && rows < pageRows; ++item, ++rows, ++blanks) {
    r.add(("h" + std::to_string(item)).c_str(), "0");
    r.add(("icon" + std::to_string(item)).c_str(), "LTSPACE8");
  }
  for (; item < pageRows; ++item) {
    r.add(("h" + std::to_string(item)).c_str(), "1");
    r.add(("icon" + std::to_string(item)).c_str(), "LTSPACE8");
  }
  const int sel = predictive ? d.cursor + 1 : page.items + blanks + 1;
  r.add("sel", static_cast<long>(sel));
  r.add("cur", static_cast<long>(d.cursor));
  if (mode == 0 || mode == 1) {
    statusText(0x60000, 2,
               matches == 1 ? phrase(PH_1_CONTACT) : phraseNumber(PH_N_CONTACTS, matches));
  }
  std::string number = " ";
  if (page.haveHighlight && d.cursor < matches) {
    int slot = perdir_get_display_phone_item(&page.highlight);
    if (slot >= 0 && slot <= 3) {
      std::string n = field(page.highlight, pe::phone(slot));
      if (!n.empty()) number = n;
    }
    d.selectedId = fieldNumber(page.highlight, pe::itemId);
  }
  r.add("title", number);
  post(r.str());
  if (mode == 0 && d.firstDisplay) {
    menuPosSave();
    d.firstDisplay = false;
  }
  postListKeys(matches > 0);
}

namespace {

struct SpWalk {
  Request* request;
  int row = 0;
};

int spRow(int number, const SpddialEntry* entry, const PerdirEntry* contact, void* first, void*) {
  auto& w = *static_cast<SpWalk*>(first);
  if (number > 99) return 0;
  const std::string n = std::to_string(w.row);
  Request row;
  if (number == 1) {
    row.add(("phone" + n).c_str(), "CALLVM");
  } else if (entry != nullptr && contact != nullptr) {
    hs::ByteReader er(entry->bytes, sizeof entry->bytes);
    int slot = er.u16leAt(l5347::perdir::spd::phoneSlot.offset);
    if (slot < 0 || slot > 3) slot = 0;
    std::string name = field(*contact, pe::first);
    const std::string last = field(*contact, pe::last);
    if (!name.empty() && !last.empty()) {
      name += " " + last;
    } else if (name.empty()) {
      name = !last.empty() ? last : field(*contact, pe::nickname);
      if (name.empty()) name = field(*contact, pe::company);
    }
    row.add(("i" + n).c_str(), kSlotIcons[slot]);
    row.add(("name" + n).c_str(), fit(name, 132));
    row.add(("phone" + n).c_str(), field(*contact, pe::phone(slot)));
  } else {
    row.add(("name" + n).c_str(), "(" + phrase(PH_UNASSIGNED) + ")");
  }
  w.request->constant(row.c_str());
  ++w.row;
  return number < 99;
}

}  // namespace

void showSpeedDials(int mode) {
  DirState& d = state().dir;
  if (mode == 0 && gDir_get_status() <= 3) {
    showLoading(deck::spdiallist, "pro");
    return;
  }
  if (mode == 0) {
    countContacts();
    d.pageFirst = 0;
    d.cursor = 0;
  }
  Request r = cardRequest(deck::spdiallist);
  r.add("hilite", static_cast<long>(d.speedDial));
  r.add("hk0", "1");
  SpWalk walk{&r};
  int ready = spddial_walk_list(1, &walk, nullptr, spRow);
  r.add("pro", ready > 0 ? phrase(PH_EMPTY) : phraseNumber(PH_N_SPEED_DIAL_NUMBERS, 0));
  // The prompt text ends with a new line.
  std::string text = r.str() + "\n";
  post(text);
  if (mode == 0 && d.firstDisplay) {
    menuPosSave();
    d.firstDisplay = false;
  }
}

}  // namespace hs::apps::skclog

using namespace hs::apps::skclog;

extern "C" {

void pdirShowList(int mode) {
  showList(mode);
}

void pdirSetSearchText(const char* text) {
  state().dir.search = cutText(text != nullptr ? text : "", 15);
}

void spddialShowList(int mode) {
  showSpeedDials(mode);
}

int callLogsScreenCode(void) {
  return state().screen;
}

int pdirGetPage(DirectoryPage* page) {
  if (page == nullptr) return 0;
  const DirState& d = state().dir;
  *page = DirectoryPage{};
  if (state().screen == kSpeedDials) {
    // The speed dials are one page of 99 rows, row n for speed dial n.
    page->rows = page->page = SKCLOG_SPEED_DIALS;
    page->cursor = d.speedDial >= 1 && d.speedDial <= SKCLOG_SPEED_DIALS ? d.speedDial : 0;
    return 1;
  }
  if (state().screen != kPdirList) return 0;
  page->top = d.pageFirst;
  page->cursor = d.pageItems > 0 ? d.cursor + 1 : 0;
  page->rows = d.matches;
  page->page = d.pageItems;
  page->itemId = d.pageItems > 0 ? d.selectedId : 0;
  return 1;
}

void pdirSetPage(int top, int cursor) {
  DirState& d = state().dir;
  if (state().screen == kSpeedDials) {
    const int n = top + cursor;
    if (n >= 1 && n <= SKCLOG_SPEED_DIALS) d.speedDial = n;
    return;
  }
  d.pageFirst = top > 0 ? top : 0;
  d.cursor = cursor > 1 ? cursor - 1 : 0;
}

}  // extern "C"
