// The directory's contact screens: contact view, editors, storing numbers,
// dialling a contact and the speed dials.
#include "pdir_contacts.h"

#include <string.h>
#include <syslog.h>

#include <algorithm>
#include <string>

#include "contact_util.h"
#include "lib5347/callstate.h"
#include "lib5347/codepage.h"
#include "lib5347/gui.h"
#include "lib5347/phrase_ids.h"
#include "lib5347/signalling.h"
#include "skclog_internal.h"
#include "ui/services.h"
#include "ui/surface.h"
#include "ui/text.h"
#include "xmlservices/dxxml.h"

namespace hs::apps::skclog {

void showList(int mode);
void showSpeedDials(int mode);

void setField(PerdirEntry& e, PdField f, std::string_view text, size_t max) {
  size_t room = f.size - 1;
  if (max == 0 || max > room) max = room;
  hs::ByteWriter(e.bytes, sizeof e.bytes).fixedStringAt(f.offset, cutText(text, max), f.size);
}

using hs::ui::Request;

// The text fields converted between UTF-8 and the code page.
const PdField kTextFields[] = {pe::first,      pe::last,    pe::nickname, pe::title,
                               pe::company,    pe::street,  pe::city,     pe::state,
                               pe::postalCode, pe::country, pe::email,    pe::im};

std::string toCodePage(const std::string& utf8) {
  std::string out;
  const char* p = utf8.c_str();
  while (*p != '\0') {
    unsigned short ch = 0;
    int n = GUI_decodeUTF8(&ch, p);
    if (n <= 0) break;
    p += n;
    char enc[8] = {};
    int m = GUI_EncodeChar(ch, enc);
    if (m > 0) out.append(enc, static_cast<size_t>(m));
  }
  return out;
}

void contactToCodePage(const PerdirEntry& in, PerdirEntry& out) {
  out = in;
  for (const PdField& f : kTextFields) setField(out, f, toCodePage(field(in, f)));
}

std::string slotIcon(const PerdirEntry& c, int slot) {
  return fieldNumber(c, pe::speedDial(slot)) != 0 ? kSlotSpIcons[slot] : kSlotIcons[slot];
}

std::string displayName(const PerdirEntry& c) {
  const std::string first = field(c, pe::first), last = field(c, pe::last);
  if (!first.empty() && !last.empty()) return first + " " + last;
  if (!first.empty()) return first;
  if (!last.empty()) return last;
  const std::string nick = field(c, pe::nickname);
  return !nick.empty() ? nick : field(c, pe::company);
}

bool named(const PerdirEntry& c) {
  return !field(c, pe::first).empty() || !field(c, pe::last).empty() ||
         !field(c, pe::nickname).empty() || !field(c, pe::company).empty();
}

bool loadSelected() {
  DirState& d = state().dir;
  if (d.selectedId <= 0 || perdir_get_info_by_item_id(d.selectedId, &d.contact) == 0) {
    d.contact = PerdirEntry{};
    return false;
  }
  return true;
}

void showContact(int kind, int slot) {
  DirState& d = state().dir;
  loadSelected();
  const PerdirEntry& c = d.contact;
  Request r;
  if (kind == 3) {
    r = cardRequest(deck::viewnumbers);
    r.add("name", displayName(c));
    r.add("spno", static_cast<long>(d.speedDial - 1));
  } else {
    r = cardRequest(kind == 1 ? deck::viewcontact : deck::contact);
    const std::string first = field(c, pe::first), last = field(c, pe::last);
    std::string name = first.empty() ? last : first + " " + last;
    for (PdField f : {pe::nickname, pe::company}) {
      const std::string t = field(c, f);
      if (!t.empty()) name += "\v        " + t;
    }
    r.add("name", name);
  }
  const int defaultSlot = fieldNumber(c, pe::defaultPhone);
  int filled = 0, before = 0;
  const int target = slot >= 0 && slot <= 3 ? slot : defaultSlot;
  for (int i = 0; i < 4; ++i) {
    const std::string number = field(c, pe::phone(i));
    const std::string n = std::to_string(i);
    if (number.empty()) {
      r.add(("hp" + n).c_str(), "1");
      continue;
    }
    if (i < target) ++before;
    ++filled;
    const int sp = fieldNumber(c, pe::speedDial(i));
    r.add(("pic" + n).c_str(), slotIcon(c, i));
    if (sp != 0) {
      r.add(("icsp" + n).c_str(), "icon_speeddial.png");
      r.add(("sp" + n).c_str(), static_cast<long>(sp));
    }
    r.add(("p" + n).c_str(), number);
    if (i == defaultSlot) r.add(("def" + n).c_str(), "icon_primary.png");
  }
  r.add("cur", static_cast<long>(filled == 0 ? 1 : 2 + before));
  if (kind != 3) {
    if (kind == 2) {
      r.constant("hem=1").constant("had=1");
    } else {
      const std::string mail = field(c, pe::email), im = field(c, pe::im);
      if (!mail.empty()) {
        r.add("em", im.empty() ? mail : mail + "\v        " + im);
      } else if (!im.empty()) {
        r.add("em", im);
      } else {
        r.constant("hem=1");
      }
      std::string addr;
      for (PdField f : {pe::street, pe::city, pe::state, pe::postalCode, pe::country}) {
        const std::string t = field(c, f);
        if (t.empty()) continue;
        addr += addr.empty() ? t : "\v        " + t;
      }
      if (addr.empty()) {
        r.constant("had=1");
      } else {
        r.add("addr", addr);
      }
    }
  }
  post(r.str());
}

void addSlots(Request& r, const PerdirEntry& c) {
  for (int i = 0; i < 4; ++i) {
    const std::string n = std::to_string(i);
    r.add(("pic" + n).c_str(), slotIcon(c, i));
    r.add(("ph" + n + "v").c_str(), field(c, pe::phone(i)));
  }
}

void addAddress(Request& r, const PerdirEntry& c) {
  r.add("mailv", field(c, pe::email));
  r.add("imv", field(c, pe::im));
  const PdField parts[5] = {pe::street, pe::city, pe::state, pe::postalCode, pe::country};
  for (int i = 0; i < 5; ++i) r.add(("addr" + std::to_string(i) + "v").c_str(), field(c, parts[i]));
}

void loadForEdit(int id) {
  DirState& d = state().dir;
  if (id >= 1 && perdir_get_info_by_item_id(id, &d.contact) != 0) {
    d.editedId = id;
  } else if (id >= 1) {
    d.contact = PerdirEntry{};
  }
  contactToCodePage(d.contact, d.codePage);
}

void editContact(int id) {
  DirState& d = state().dir;
  if (id >= 1) {
    loadForEdit(id);
  } else {
    d.contact = PerdirEntry{};
    d.codePage = PerdirEntry{};
    d.editedId = 0;
  }
  const PerdirEntry& c = d.codePage;
  Request r = cardRequest(deck::editcontact);
  r.add("title", phrase(d.storeState == 0 ? PH_NEW_CONTACT : PH_CHANGE_CONTACT));
  r.add("pabid", static_cast<long>(id >= 1 ? id : 0));
  const long lens[] = {63, 63, 31, 31, 31, 63, 31, 31, 15, 31};
  const char* names[] = {"nlen",   "colen",  "phlen",  "mllen",  "imlen",
                         "adlen0", "adlen1", "adlen2", "adlen3", "adlen4"};
  for (int i = 0; i < 10; ++i) r.add(names[i], lens[i]);
  r.add("fnamev", field(c, pe::first));
  r.add("lnamev", field(c, pe::last));
  r.add("nnamev", field(c, pe::nickname));
  r.add("cov", field(c, pe::company));
  addSlots(r, c);
  addAddress(r, c);
  if (d.storeState == 1) r.add("src", "edit");
  post(r.str());
}

void editName(int id) {
  DirState& d = state().dir;
  if (id >= 1)
    loadForEdit(id);
  else
    contactToCodePage(d.contact, d.codePage);
  const PerdirEntry& c = d.codePage;
  Request r = cardRequest(deck::editname);
  r.add("title",
        phrase(d.storeState == 2 || d.storeState == 3 ? PH_STORE_CONTACT : PH_CHANGE_CONTACT));
  r.add("pabid", static_cast<long>(id));
  r.add("nlen", 63L).add("colen", 63L);
  r.add("fnamev", field(c, pe::first));
  r.add("lnamev", field(c, pe::last));
  r.add("nnamev", field(c, pe::nickname));
  r.add("cov", field(c, pe::company));
  if (d.storeState == 1) r.add("src", "edit");
  post(r.str());
}

void editPhone(int id) {
  DirState& d = state().dir;
  if (id >= 1 && perdir_get_info_by_item_id(id, &d.contact) != 0) d.editedId = id;
  const PerdirEntry& c = d.contact;
  Request r = cardRequest(deck::editphone);
  r.add("name", displayName(c));
  r.add("pabid", static_cast<long>(id));
  const long lens[] = {31, 31, 31, 63, 31, 31, 15, 31};
  const char* names[] = {"phlen",  "mllen",  "imlen",  "adlen0",
                         "adlen1", "adlen2", "adlen3", "adlen4"};
  for (int i = 0; i < 8; ++i) r.add(names[i], lens[i]);
  addSlots(r, c);
  addAddress(r, c);
  r.add("src", "edit");
  post(r.str());
}

void editType(int id) {
  DirState& d = state().dir;
  if (id >= 1 && perdir_get_info_by_item_id(id, &d.contact) != 0) d.editedId = id;
  Request r = cardRequest(deck::edittype);
  for (int i = 0; i < 4; ++i) {
    const std::string number = field(d.contact, pe::phone(i));
    r.add(("ph" + std::to_string(i)).c_str(), number.empty() ? phrase(PH_EMPTY) : number);
  }
  post(r.str());
}

// A present, changed text parameter into the contact in UTF-8.
void takeText(Dict* params, const char* name, PdField f, size_t max) {
  DirState& d = state().dir;
  const char* v = param(params, name);
  if (v == nullptr || field(d.codePage, f) == v) return;
  char utf8[256];
  ConvertString2UTF8(cutText(v, max).c_str(), utf8, sizeof utf8);
  setField(d.contact, f, utf8, max);
}

void takeNames(Dict* params) {
  takeText(params, "fname", pe::first, 63);
  takeText(params, "lname", pe::last, 63);
  takeText(params, "nname", pe::nickname, 63);
  takeText(params, "compn", pe::company, 63);
}

void takePhones(Dict* params) {
  DirState& d = state().dir;
  int firstFilled = -1;
  for (int i = 0; i < 4; ++i) {
    const std::string name = "ph" + std::to_string(i);
    const char* v = param(params, name.c_str());
    if (v == nullptr) continue;
    setField(d.contact, pe::phone(i), v, 31);
    if (*v != '\0' && firstFilled < 0) firstFilled = i;
  }
  int def = fieldNumber(d.contact, pe::defaultPhone);
  if (def < 0 || def > 3) def = 0;
  if (field(d.contact, pe::phone(def)).empty() && firstFilled >= 0)
    setFieldNumber(d.contact, pe::defaultPhone, firstFilled);
  takeText(params, "mail", pe::email, 31);
  takeText(params, "im", pe::im, 31);
  takeText(params, "addr0", pe::street, 63);
  takeText(params, "addr1", pe::city, 31);
  takeText(params, "addr2", pe::state, 31);
  takeText(params, "addr3", pe::postalCode, 15);
  takeText(params, "addr4", pe::country, 31);
}

void updateContact(int id, const PerdirEntry& c) {
  const std::string f = field(c, pe::first), l = field(c, pe::last);
  const std::string n = field(c, pe::nickname), co = field(c, pe::company);
  perdir_update_personal_name(id, f.c_str(), l.c_str(), n.c_str(), co.c_str());
  for (int i = 0; i < 4; ++i) perdir_update_phone_number(id, field(c, pe::phone(i)).c_str(), i);
  perdir_update_default_phone_item(id, fieldNumber(c, pe::defaultPhone));
  perdir_update_email_addr(id, field(c, pe::email).c_str());
  perdir_update_im_addr(id, field(c, pe::im).c_str());
  perdir_update_street_addr(id, field(c, pe::street).c_str(), field(c, pe::city).c_str(),
                            field(c, pe::state).c_str(), field(c, pe::postalCode).c_str(),
                            field(c, pe::country).c_str());
}

// An item id from a request: an existing contact, else 0.
int existingId(Dict* params, const char* name) {
  int id = paramInt(params, name, 1, 0x7FFFFFFF, 0);
  PerdirEntry probe{};
  return id > 0 && perdir_get_info_by_item_id(id, &probe) != 0 ? id : 0;
}

void dialContact(Dict* params) {
  DirState& d = state().dir;
  const char* reason = param(params, "reason");
  const std::string why = reason != nullptr ? reason : "";
  if ((why == "offhook" && (d.purpose == 3 || d.purpose == 4)) || d.storeSelect) {
    if (getCurrentCallState() != 4) return;
  }
  loadSelected();
  int slot = paramInt(params, "src", 0, 3, -1);
  if (slot >= 0) {
    d.chosenSlot = slot;
  } else {
    slot = perdir_get_display_phone_item(&d.contact);
    if (slot < 0 || slot > 3) slot = 0;
  }
  const std::string number = field(d.contact, pe::phone(slot));
  if (why == "edial") {
    post(cardRequest(deck::editdial).add("phone", number).str());
    return;
  }
  if (why == "spdial") {
    d.assignMode = 2;
    state().screen = kSpeedDials;
    showSpeedDials(0);
    return;
  }
  if (why == "offhook" && getCurrentCallState() == 4) {
    SK_handleEvent("KEY_OFFHOOK", nullptr);
    callLogsRelease();
    return;
  }
  if (why == "detail") {
    showContact(2, -1);
    return;
  }
  if (number.empty()) return;
  if (getCurrentCallState() == 1) {
    for (char c : number) {
      // Only dial characters become key events.
      if (!((c >= '0' && c <= '9') || c == '*' || c == '#' || c == '+')) continue;
      const char digit[] = {'D', 'I', 'G', 'I', 'T', c, '\0'};
      SK_handleEvent(digit, nullptr);
    }
  } else {
    SK_handleEvent("AUTODIAL", number.c_str());
  }
  callLogsRelease();
}

void assignSpeedDial(Dict* params);

void selectSpeedDial(Dict* params) {
  DirState& d = state().dir;
  int spdno = paramInt(params, "spdno", 0, 126, -1);
  if (spdno < 0) {
    syslog(LOG_WARNING, "skclog: speed dial out of range\n");
    return;
  }
  const int number = spdno + 1;
  const char* reason = param(params, "reason");
  const std::string why = reason != nullptr ? reason : "";
  if (why == "set") {
    if (d.assignMode == 2) {
      // Assigned at once: a posted request would be handled after the mode is
      // cleared, losing the phone picked in the contact view and the return to it.
      d.speedDial = number;
      assignSpeedDial(nullptr);
      d.assignMode = 0;
    } else if (countContacts() > 0) {
      d.speedDial = number;
      state().screen = kPdirList;
      d.purpose = 3;
      d.assignMode = 3;
      d.search.clear();
      showList(0);
    } else {
      prompt(PH_NO_CONTACTS);
    }
  } else if (why == "del") {
    if (number == 1) {
      prompt(PH_THAT_KEY_IS_NOT_ACTIVE_HERE);
      return;
    }
    d.speedDial = number;
    post(cardRequest(deck::confirm)
             .add("pro", phrase(PH_DELETE_SPEED_DIAL))
             .constant("tev=SPDLIST")
             .str());
    GUI_RequestRedraw(3);
  } else {
    const char* sel = param(params, "sel");
    if (number == 1) {
      SK_handleEvent("CALLVM", nullptr);
    } else {
      SK_handleEvent("AUTODIAL", sel != nullptr ? sel : "");
    }
    callLogsRelease();
  }
}

void assignSpeedDial(Dict* params) {
  DirState& d = state().dir;
  loadSelected();
  int slot = paramInt(params, "pt", 0, 3, -1);
  if (slot < 0 && d.assignMode == 2) slot = d.chosenSlot;
  if (slot < 0) slot = perdir_get_display_phone_item(&d.contact);
  if (slot < 0 || slot > 3) slot = 0;
  if (field(d.contact, pe::phone(slot)).empty()) {
    prompt(PH_EMPTY_NUMBER);
    return;
  }
  if (spddial_add_entry(d.speedDial, d.selectedId, slot) != 0)
    statusText(0x60001, 3, phraseNumber(PH_SPEED_DIAL_N_ASSIGNED, d.speedDial));
  switch (d.assignMode) {
    case 1:
      state().screen = kPdirList;
      showList(d.listMode);
      break;
    case 2:
      showContact(0, -1);
      break;
    case 3:
    case 4:
      state().screen = kSpeedDials;
      showSpeedDials(0);
      break;
    default:
      break;
  }
}

void storeDir() {
  DirState& d = state().dir;
  clearContact();
  char name[64] = {}, number[64] = {};
  DxXml_GetPendingStore(name, number);
  std::string text = name;
  size_t comma = text.find(',');
  if (comma != std::string::npos) {
    auto skip = [](const std::string& s) {
      return s.substr(std::min(s.find_first_not_of(' '), s.size()));
    };
    setField(d.contact, pe::last, skip(text.substr(0, comma)), 63);
    setField(d.contact, pe::first, skip(text.substr(comma + 1)), 63);
  } else {
    pdirSplitName(text, d.contact);
  }
  d.numberToSave = cutText(number, 31);
  d.storeState = 2;
  menuPosSave();
  pdirStoreSelect();
  DxXml_ClearPendingStore();
}

void clearContact() {
  state().dir.contact = PerdirEntry{};
  state().dir.codePage = PerdirEntry{};
}

void resetDir() {
  state().dir = DirState{};
}

void pdirSplitName(std::string_view text, PerdirEntry& contact) {
  size_t b = text.find_first_not_of(' ');
  if (b == std::string_view::npos) return;
  size_t e = text.find_last_not_of(' ');
  text = text.substr(b, e - b + 1);
  size_t last = text.rfind(' ');
  if (last == std::string_view::npos) {
    setField(contact, pe::first, text, 63);
    return;
  }
  std::string_view first = text.substr(0, last);
  first = first.substr(0, first.find_last_not_of(' ') + 1);
  setField(contact, pe::last, text.substr(last + 1), 63);
  setField(contact, pe::first, first, 63);
}

void pdirStoreSelect() {
  if (gDir_get_status() <= 3) {
    statusPhrase(PH_LOADING_PLEASE_WAIT);
    return;
  }
  if (countContacts() > 0) {
    post(card(deck::select_store));
  } else {
    post("event=STORE_CONTACT&amp;dst=new");
  }
}

void restoreDirScreen(int screen) {
  DirState& d = state().dir;
  switch (screen) {
    case kPdirList:
      showList(2);
      break;
    case kContactView:
      showContact(0, -1);
      break;
    case kNewContact:
    case kEditContact:
      editContact(screen == kEditContact ? d.editedId : -1);
      break;
    case kSpeedDials:
      showSpeedDials(1);
      break;
    default:
      break;
  }
}

}  // namespace hs::apps::skclog
