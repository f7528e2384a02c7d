// The directories menu, the line menus and the call lists.
#include <stdio.h>
#include <string.h>
#include <syslog.h>
#include <time.h>

#include <cstdlib>
#include <string>

#include "hs/bytes.h"
#include "lib5347/calllog.h"
#include "lib5347/callstate.h"
#include "lib5347/jvm.h"
#include "lib5347/nu.h"
#include "lib5347/phrase_ids.h"
#include "lib5347/settings.h"
#include "lib5347/signalling.h"
#include "skclog_internal.h"
#include "ui/runtime.h"
#include "xmlservices/directory_urls.h"
#include "xmlservices/dxxml.h"

namespace hs::apps::skclog {

namespace {

// A phone-services entry's display name, else its second text.
std::string entryLabel(const ServicesSettings& services, int index) {
  std::string label =
      l5347::get(services, l5347::services::displayName(static_cast<size_t>(index)));
  if (label.empty())
    label = l5347::get(services, l5347::services::name(static_cast<size_t>(index)));
  return label;
}

using hs::ui::Request;

constexpr const char* kPrefixes[4] = {"CID_MISSED", "CID_PLACED", "CID_RECVED", "CID_INTCOM"};
constexpr int kTitles[4] = {PH_MISSED_CALLS, PH_PLACED_CALLS, PH_RECEIVED_CALLS,
                            PH_INTERCOM_HISTORY};
constexpr const char* kClear[4] = {"CLR_MISSED", "CLR_PLACED", "CLR_RECVED", "CLR_INTCOM"};
constexpr const char* kMenuEvents[3] = {"MISSED", "PLACED", "RECVED"};

// A request value inside a markup attribute: protected as request data, then
// written so that the card's decoding gives that value back (the protection
// bytes as numeric references, which markupText would drop).
std::string attrValue(std::string_view value) {
  std::string req = hs::ui::requestValue(value);
  std::string out;
  size_t start = 0;
  for (size_t i = 0; i <= req.size(); ++i) {
    if (i < req.size() && (req[i] < 0x1D || req[i] > 0x1F)) continue;
    out += hs::ui::markupText(std::string_view(req).substr(start, i - start));
    if (i < req.size()) out += "&#" + std::to_string(static_cast<int>(req[i])) + ";";
    start = i + 1;
  }
  return out;
}

// Element text: markup form, and "__" never opens a phrase reference.
std::string labelText(std::string_view text) {
  std::string m = hs::ui::markupText(text);
  std::string out;
  for (char c : m) {
    if (c == '_' && !out.empty() && out.back() == '_') {
      out += "&#95;";
    } else {
      out += c;
    }
  }
  return out;
}

std::string menuItem(const std::string& event, const std::string& hilite,
                     const std::string& label) {
  return "<item type=\"menu\" onpick=\"event=" + event + "\" onhilite=\"" + hilite + "\">" + label +
         "</item>";
}

std::string builtinItem(const std::string& name) {
  static const struct {
    const char* name;
    const char* event;
    int phrase;
  } kBuiltin[] = {{"MissedCalls", "MISSED", PH_MISSED_CALLS},
                  {"ReceivedCalls", "RECVED", PH_RECEIVED_CALLS},
                  {"PlacedCalls", "PLACED", PH_PLACED_CALLS},
                  {"IntercomCalls", "INTCOM", PH_INTERCOM_HISTORY}};
  for (const auto& b : kBuiltin) {
    if (name == b.name) return menuItem(b.event, card(deck::dirkeys), labelText(phrase(b.phrase)));
  }
  char url[SKCLOG_URL_SIZE];
  int label = 0;
  if (name == "PersonalDirectory") {
    dirPersonalLoginUrl(url, sizeof url);
    label = PH_PERSONAL_DIRECTORY;
  } else if (name == "CorporateDirectory") {
    dirCorporateInputUrl(url, sizeof url);
    label = PH_CORPORATE_DIRECTORY;
  } else {
    return "";
  }
  return menuItem("APP_REQUEST&amp;amp;simple=true&amp;amp;target=dxxml://" + attrValue(url),
                  card(deck::dirkeys), labelText(phrase(label)));
}

void inlineMenu(const ServicesSettings& services) {
  namespace sv = l5347::services;
  std::string markup =
      std::string("<card id=\"") + deck::calllogs.id +
      "\"><timer value=\"0\"/><window width=\"wide\"><title><icon "
      "id=\"Directories.png\"/>&nbsp;__DIRECTORY;</title><prompt>__Select a directory;</prompt>";
  const std::string tail =
      "<item type=\"menu\" onpick=\"event=PDIR&amp;amp;init=1\" "
      "onhilite=\"" +
      card(deck::dirkeys2) +
      "\">__Phone Book;</item><item type=\"menu\" "
      "onpick=\"event=SPDLIST&amp;amp;init=1\" onhilite=\"" +
      card(deck::dirkeys2) +
      "\">__Speed "
      "Dials;</item></window></card>";
  int count = l5347::get(services, sv::count);
  if (count > SERVICES_MAX) count = SERVICES_MAX;
  for (int i = 0; i < count; ++i) {
    const size_t e = static_cast<size_t>(i);
    if (l5347::get(services, sv::type(e)) != 1) continue;
    std::string url = l5347::get(services, sv::serviceUrl(e));
    std::string item;
    static const char kApp[] = "Application:Zorva/";
    if (url.compare(0, sizeof kApp - 1, kApp) == 0) {
      item = builtinItem(url.substr(sizeof kApp - 1));
    } else if (url.compare(0, 7, "http://") == 0) {
      std::string label = labelText(entryLabel(services, i));
      if (l5347::get(services, sv::category(e)) == sv::kMidletCategory) {
        std::string suite = l5347::get(services, sv::suiteId(e));
        const char* jcard = getJWCCardFromSuiteID(suite.c_str());
        item = menuItem(
            "URL&amp;amp;url=" + attrValue("JAVA:" + suite),
            "card=" + attrValue(jcard != nullptr ? jcard : "") + "&amp;amp;url=" + attrValue(suite),
            label);
      } else {
        // Room for the name: the placeholder's text behind it moves on.
        char expanded[1024];
        snprintf(expanded, 256, "%s", url.c_str());
        DxXml_ExpandDeviceName(expanded, sizeof expanded, 0);
        item = menuItem(
            "APP_REQUEST&amp;amp;simple=true&amp;amp;target=dxxml://" + attrValue(expanded + 7),
            card(deck::dirkeys2), label);
      }
    }
    if (item.empty()) continue;
    if (markup.size() + item.size() + tail.size() >= SKCLOG_INLINE_CARD) {
      syslog(LOG_WARNING, "skclog: directory entry %d left out: the card is full\n", i);
      continue;
    }
    markup += item;
  }
  postInlineCard(markup + tail);
}

// Text of the row time format's date part: the template without its year.
std::string dateWithoutYear(const std::string& date) {
  size_t y = date.find_first_of("Yy");
  if (y == std::string::npos) return date;
  if (y == 0) return date.size() > 2 ? date.substr(2) : "";
  return date.substr(0, y - 1);
}

struct RowWalk {
  Request* request;
  int list;
  int line;
  int rows;
  std::string format;
};

int rowCallback(void* context, int list, const CidEntry* entry, int slot) {
  auto& w = *static_cast<RowWalk*>(context);
  if (w.rows >= SKCLOG_LIST_ROWS) return 0;
  namespace cl = l5347::calllog;
  hs::ByteReader r(entry->bytes, sizeof entry->bytes);
  const std::string name = r.fixedStringAt(cl::name.offset, cl::name.size);
  const std::string number = r.fixedStringAt(cl::phone.offset, cl::phone.size);
  const int status = r.i32leAt(cl::status.offset);
  int direction = 1;
  if (list == 3)
    direction = (status == 1 || status == 3) ? 2 : (status == 2 || status == 4) ? 3 : 1;
  std::string detail = GUI_CallLogDetailText(direction, name.c_str(), number.c_str(), 157);
  std::string title = GUI_CallLogTitleText(direction, name.c_str(), number.c_str(), 157);
  struct tm t {};
  t.tm_mon = r.u8At(cl::month.offset) - 1;
  t.tm_mday = r.u8At(cl::day.offset);
  t.tm_hour = r.u8At(cl::hour.offset);
  t.tm_min = r.u8At(cl::minute.offset);
  char when[64];
  GUI_FormatTime(w.format.c_str(), when, sizeof when, &t);
  const char* icon;
  if (list < 3) {
    icon = status == 1 ? "icon_blf.png" : status == 2 ? "icon_blfbusy.png" : "icon_speeddial.png";
  } else {
    icon = (status == 1 || status == 2)   ? "icon_ic_whisper.png"
           : (status == 3 || status == 4) ? "icon_ic_connect.png"
                                          : "icon_intercom.png";
  }
  const std::string n = std::to_string(w.rows);
  Request row;
  row.add(("s" + n).c_str(),
          std::string(kPrefixes[list]) + std::to_string(w.line) + std::to_string(slot));
  row.add(("i" + n).c_str(), icon);
  row.add(("p" + n).c_str(), detail);
  row.add(("n" + n).c_str(), title);
  row.add(("t" + n).c_str(), std::string("  ") + when);
  // Room for the prompt that follows.
  if (w.request->str().size() + row.str().size() + 200 >= SKCLOG_CARD_BUFFER) return 0;
  w.request->constant(row.c_str());
  ++w.rows;
  return 1;
}

}  // namespace

std::string rowTimeFormat(const std::string& timeTemplate, const std::string& dateTemplate) {
  return timeTemplate + " " + dateWithoutYear(dateTemplate);
}

void showDirMenu(bool fromIdle) {
  auto& services = *static_cast<ServicesSettings*>(GUI_ServicesSettingsCopy());
  namespace sv = l5347::services;
  if (l5347::get(services, sv::count) <= 0) l5347::set(services, sv::provisioning, 1);
  std::string url = getDirectoryUrl();
  if (l5347::get(services, sv::provisioning) != 0) {
    Request r = cardRequest(deck::calllogs);
    if (!url.empty()) {
      r.add("title", phrase(PH_DIRECTORY_SERVICES));
      std::string target = "dxxml" + (url.size() > 4 ? url.substr(4) : std::string());
      target += url.find('?') != std::string::npos ? ";name=" : "?name=";
      char device[400];
      configValueText(1046, device, nullptr);
      target += device;
      char locale[64];
      GUI_GetUserLocale(locale, sizeof locale);
      if (locale[0] != '\0') target += std::string(";locale=") + locale;
      r.add("url", target);
    }
    post(r.str());
  } else {
    inlineMenu(services);
  }
  if (fromIdle && GUI_IsCallIdle()) SK_handleEvent("CLEAR_NEW_MISSED_CALLS", nullptr);
}

void showLineMenu(int list) {
  AppState& s = state();
  if (lineCount() == 1) {
    showCallList(list, 0);
    return;
  }
  static const hs::ui::cards::CardRef* const kCards[3] = {&deck::missedlogs, &deck::placedlogs,
                                                          &deck::recvdlogs};
  Request r = cardRequest(*kCards[list]);
  r.add("title", phrase(kTitles[list]));
  // Row k of the card is line k (entries carry lines 1 to 6; 0 means every line); a line that
  // is not configured has no row.
  for (int i = 0; i < 6; ++i) {
    const std::string k = std::to_string(i + 1);
    if (s.lines[i].empty()) {
      r.add(("h" + k).c_str(), "1");
      continue;
    }
    r.add(("l" + k).c_str(), k + ",");
    r.add(("name" + k).c_str(), s.lines[i]);
    r.add(("i" + k).c_str(), "icon_onhook.png");
  }
  post(r.str());
  post(card(deck::dirkeys3) + "&amp;clear=" + kClear[list] + "0");
  if (s.returning || paramIs(s.params, "reason", "back")) {
    menuPosRestore();
  } else {
    menuPosSave();
  }
  s.returning = false;
}

void showCallList(int list, int line) {
  AppState& s = state();
  if (list != 0 && list != 1 && list != 2) list = 3;
  if (list == 3 || line < 0 || line > 6) line = list == 3 ? 0 : (line < 0 || line > 6 ? 0 : line);
  if (list < 3) s.dir.lastListKind = list;
  const std::string prefix = kPrefixes[list];
  Request r = cardRequest(deck::calllist);
  r.add("ev", prefix.substr(4) + std::to_string(line));
  r.add("title", phrase(kTitles[list]));
  char timeTemplate[32] = {}, dateTemplate[32] = {};
  SIG3GUI_getTimeTemplate(timeTemplate);
  SIG3GUI_getDateTemplate(dateTemplate);
  RowWalk walk{&r, list, line, 0, rowTimeFormat(timeTemplate, dateTemplate)};
  SIG3GUI_iterateCidList(rowCallback, &walk, list, line);
  const int rows = walk.rows;
  for (int row = rows; row < SKCLOG_LIST_ROWS; ++row)
    r.add(("h" + std::to_string(row)).c_str(), "1");
  r.add("pro", rows == 1  ? phrase(PH_1_RECORD)
               : rows > 1 ? phraseNumber(PH_N_RECORDS, rows)
                          : phrase(PH_NO_RECORDS));
  post(r.str());
  const bool single = lineCount() == 1;
  if (rows > 0 && list < 3) {
    post(card(deck::calllistkeys) + "&amp;clr=" + kClear[list] + std::to_string(line) +
         "&amp;back=" + (single ? "ALL_LOGS" : kMenuEvents[list]));
  } else if (rows > 0) {
    post(card(deck::intercomkeys) + "&amp;clr=CLR_INTCOM0&amp;back=ALL_LOGS");
  } else {
    post(card(deck::norecordkeys) +
         "&amp;back=" + ((single || list == 3) ? "ALL_LOGS" : kMenuEvents[list]));
  }
  if (s.returning) {
    menuPosRestore();
  } else if (s.repeat) {
    GUI_PostMenuPos(GUI_CurrentMenuPos());
  } else {
    menuPosSave();
  }
  s.returning = false;
  s.repeat = false;
}

}  // namespace hs::apps::skclog

using namespace hs::apps::skclog;

extern "C" {


}  // extern "C"
