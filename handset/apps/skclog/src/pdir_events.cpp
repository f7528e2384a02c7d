// The personal directory's events: one handler each, looked up by name.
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
#include "pdir_contacts.h"
#include "skclog_internal.h"
#include "ui/app_events.h"
#include "ui/services.h"
#include "ui/surface.h"
#include "ui/text.h"
#include "xmlservices/dxxml.h"

namespace hs::apps::skclog {

#define DIR_HANDLER(n)                                                                 \
  void on_##n([[maybe_unused]] const std::string& event, [[maybe_unused]] AppState& s, \
              [[maybe_unused]] DirState& d, [[maybe_unused]] Dict* params)

namespace {

DIR_HANDLER(PDIR) {
  s.screen = kPdirList;
  d.purpose = 0;
  if (param(params, "init") != nullptr) {
    d.listOnly = paramIs(params, "contact", "1");
    d.storeSelect = false;
    d.firstDisplay = true;
    showList(0);
  } else {
    showList(d.listMode);
  }
}

DIR_HANDLER(KEY_DELETE) {
  if (!d.search.empty()) {
    d.search.pop_back();
    showList(1);
  }
}

DIR_HANDLER(SEARCH_MODE) {
  d.searchMode = d.searchMode == 1 ? 0 : 1;
  showList(0);
}

DIR_HANDLER(DETAIL) {
  s.screen = kContactView;
  showContact(param(params, "sp") != nullptr ? 3 : 0, -1);
}

DIR_HANDLER(DEFAULT) {
  loadSelected();
  if (d.chosenSlot != fieldNumber(d.contact, pe::defaultPhone)) {
    perdir_update_default_phone_item(d.selectedId, d.chosenSlot);
    perdir_update_display_phone_item(d.selectedId, d.chosenSlot);
    prompt(PH_PRIMARY_PHONE_UPDATED);
  }
  s.screen = kContactView;
  showContact(0, -1);
}

DIR_HANDLER(SEL_PHONE) {
  d.chosenSlot = paramInt(params, "pt", 0, 3, d.chosenSlot);
  post(card(d.listOnly ? deck::dialkeys : deck::phonekeys));
}

DIR_HANDLER(DIAL_CONTACT) {
  dialContact(params);
}

DIR_HANDLER(DEL_CONTACT) {
  const bool all = paramIs(params, "all", "1");
  post(cardRequest(deck::confirm)
           .add("pro", phrase(all ? PH_DELETE_ALL_CONTACTS : PH_DELETE_CONTACT))
           .add("all", all ? 1L : 0L)
           .constant("tev=PDIR")
           .str());
  GUI_RequestRedraw(3);
}

DIR_HANDLER(NEW_CONTACT) {
  if (countContacts() >= PERDIR_MAX_CONTACTS) {
    statusPhrase(PH_MAXIMUM_CAPACITY_REACHED);
    showList(2);
  } else {
    s.screen = kNewContact;
    d.storeState = 0;
    editContact(-1);
  }
}

DIR_HANDLER(EDIT_CONTACT) {
  s.screen = kEditContact;
  d.storeState = 1;
  editContact(d.selectedId);
}

DIR_HANDLER(SUBMIT_CONTACT) {
  const bool combined = event == "SUBMIT_CONTACT";
  if (int id = existingId(params, "pabid"); id > 0) d.editedId = id;
  takeNames(params);
  if (combined) takePhones(params);
  if (!named(d.contact)) {
    statusPhrase(PH_CONTACT_NAME_REQUIRED);
    return;
  }
  s.screen = kPdirList;
  if (d.storeState == 1) {
    statusPhrase(PH_CONTACT_UPDATED);
    updateContact(d.editedId, d.contact);
    if (combined)
      showList(0);
    else
      editPhone(d.editedId);
  } else {
    if (countContacts() >= PERDIR_MAX_CONTACTS) {
      statusPhrase(PH_MAXIMUM_CAPACITY_REACHED);
      return;
    }
    statusPhrase(PH_CONTACT_SAVED);
    d.editedId = perdir_add_entry(&d.contact);
    if (combined)
      showList(0);
    else
      editType(d.editedId);
  }
}

DIR_HANDLER(SUBMIT_PHONE) {
  if (int id = existingId(params, "pabid"); id > 0) d.editedId = id;
  if (d.editedId > 0) perdir_get_info_by_item_id(d.editedId, &d.contact);
  contactToCodePage(d.contact, d.codePage);
  takePhones(params);
  s.screen = kPdirList;
  updateContact(d.editedId, d.contact);
  showList(0);
  statusPhrase(PH_CONTACT_UPDATED);
}

DIR_HANDLER(SEL_PHTYPE) {
  int type = paramInt(params, "type", 0, 3, -1);
  if (type < 0 || d.editedId <= 0 || perdir_get_info_by_item_id(d.editedId, &d.contact) == 0) {
    syslog(LOG_WARNING, "skclog: phone type or contact out of range\n");
    return;
  }
  setField(d.contact, pe::phone(type), d.numberToSave, 31);
  int def = fieldNumber(d.contact, pe::defaultPhone);
  if (def < 0 || def > 3 || field(d.contact, pe::phone(def)).empty())
    setFieldNumber(d.contact, pe::defaultPhone, type);
  updateContact(d.editedId, d.contact);
  d.selectedId = d.editedId;
  statusPhrase(PH_CONTACT_UPDATED);
  s.screen = kContactView;
  showContact(0, type);
  d.storeSelect = false;
}

DIR_HANDLER(CANCEL_NAME) {
  if (d.storeState == 3) {
    const int base = d.lastListKind == 0   ? kMissedList
                     : d.lastListKind == 1 ? kPlacedList
                                           : kRecvedList;
    int line = s.screen - base;
    if (line < 0 || line > 6) line = 0;
    s.returning = true;
    s.screen = base + line;
    showCallList(d.lastListKind, line);
  } else if (d.storeState == 2) {
    post(hs::ui::APP_RELEASE.request);
  }
}

DIR_HANDLER(STORE_CONTACT) {
  d.purpose = 0;
  if (paramIs(params, "dst", "new")) {
    if (countContacts() < PERDIR_MAX_CONTACTS) {
      editName(0);
    } else {
      statusPhrase(PH_MAXIMUM_CAPACITY_REACHED);
    }
  } else {
    d.storeSelect = true;
    s.screen = kPdirList;
    showList(0);
  }
}

DIR_HANDLER(CANCEL_STORE) {
  pdirStoreSelect();
}

DIR_HANDLER(SEL_CON_STORE) {
  if (int id = existingId(params, "pabid"); id > 0) d.selectedId = id;
  d.editedId = d.selectedId;
  editType(d.editedId);
}

DIR_HANDLER(ABORT) {
  statusPhrase(PH_CONTACT_NOT_SAVED);
  if (s.screen == kNewContact || s.screen == kEditContact) {
    s.screen = kPdirList;
    showList(d.listMode);
  } else if (s.screen == kMissedLines || s.screen == kRecvedLines || s.screen == kPlacedLines) {
    const int list = s.screen == kMissedLines ? 0 : s.screen == kPlacedLines ? 1 : 2;
    s.returning = true;
    s.screen = (list == 0 ? kMissedList : list == 1 ? kPlacedList : kRecvedList);
    showCallList(list, 0);
  }
}

DIR_HANDLER(SAVE_NUM) {
  clearContact();
  pdirSplitName(d.nameToSave, d.contact);
  d.storeState = 2;
  menuPosSave();
  pdirStoreSelect();
}

DIR_HANDLER(STORE_DIR) {
  storeDir();
}

DIR_HANDLER(IMPORT_CONTACT) {
  perdir_import();
  showList(0);
}

DIR_HANDLER(EXPORT_CONTACT) {
  perdir_export();
}

DIR_HANDLER(SPDLIST) {
  s.screen = kSpeedDials;
  const char* init = param(params, "init");
  if (init == nullptr) {
    showSpeedDials(d.listMode == 0 ? 0 : 1);
  } else if (strcmp(init, "1") == 0) {
    d.speedDial = 1;
    d.firstDisplay = true;
    showSpeedDials(0);
  } else {
    d.pageFirst = 0;
    d.cursor = 0;
    countContacts();
    showSpeedDials(1);
  }
}

DIR_HANDLER(SP_HILITE) {
  if (gDir_get_status() <= 3) return;
  int row = paramInt(params, "sphi", 0, 98, -1);
  if (row < 0) return;
  if (row == 0) {
    post(card(deck::spbackkeys));
    return;
  }
  SpddialEntry e{};
  PerdirEntry c{};
  if (spddial_get_entry(row + 1, &e, &c) != 0) {
    hs::ByteReader er(e.bytes, sizeof e.bytes);
    int slot = er.u16leAt(l5347::perdir::spd::phoneSlot.offset);
    if (slot < 0 || slot > 3) slot = 0;
    post(cardRequest(deck::spdelkeys).add("pro", field(c, pe::phone(slot))).str());
  } else {
    post(card(deck::spassignkeys));
  }
}

DIR_HANDLER(SEL_SP) {
  selectSpeedDial(params);
}

DIR_HANDLER(NEWSP) {
  if (countContacts() > 0) {
    s.screen = kPdirList;
    d.purpose = 3;
    showList(param(params, "init") != nullptr ? 0 : d.listMode);
  } else {
    prompt(PH_NO_CONTACTS);
  }
}

DIR_HANDLER(SEL_CONTACT) {
  s.screen = kPdirList;
  d.assignMode = 4;
  d.purpose = 4;
  showList(param(params, "init") != nullptr ? 0 : d.listMode);
}

DIR_HANDLER(CONFIRM_ASSIGN_SP) {
  post(cardRequest(deck::confirm_sp).add("text", phraseNumber(PH_SPEED_DIAL_N_UNASSIGNED, d.speedDial)).str());
}

DIR_HANDLER(ASSIGN_SPDIAL) {
  assignSpeedDial(params);
}

DIR_HANDLER(DEL_YES) {
  // The contact view offers Delete Contact too (its number's keys): the
  // answer deletes the contact it shows, as from the list.
  if (s.screen == kPdirList || s.screen == kContactView) {
    s.screen = kPdirList;
    if (paramIs(params, "all", "1")) {
      gDir_delete_all();
      prompt(PH_ALL_CONTACTS_DELETED);
    } else {
      perdir_delete_entry(d.selectedId);
      prompt(PH_CONTACT_DELETED);
    }
    showList(0);
  } else if (s.screen == kSpeedDials) {
    spddial_delete_entry(d.speedDial);
    prompt(PH_SPEED_DIAL_DELETED);
    showSpeedDials(0);
  }
}

DIR_HANDLER(DEL_NO) {
  if (s.screen == kPdirList) showList(2);
  if (s.screen == kContactView) showContact(0, d.chosenSlot);
  if (s.screen == kSpeedDials) showSpeedDials(1);
}

struct DirRow {
  const char* name;
  void (*handle)(const std::string& event, AppState& s, DirState& d, Dict* params);
};

const DirRow kDirRows[] = {
    {"PDIR", on_PDIR},
    {"KEY_DELETE", on_KEY_DELETE},
    {"SEARCH_MODE", on_SEARCH_MODE},
    {"DETAIL", on_DETAIL},
    {"DEFAULT", on_DEFAULT},
    {"SEL_PHONE", on_SEL_PHONE},
    {"DIAL_CONTACT", on_DIAL_CONTACT},
    {"DEL_CONTACT", on_DEL_CONTACT},
    {"NEW_CONTACT", on_NEW_CONTACT},
    {"EDIT_CONTACT", on_EDIT_CONTACT},
    {"SUBMIT_CONTACT", on_SUBMIT_CONTACT},
    {"SUBMIT_NAME", on_SUBMIT_CONTACT},
    {"SUBMIT_PHONE", on_SUBMIT_PHONE},
    {"SEL_PHTYPE", on_SEL_PHTYPE},
    {"CANCEL_NAME", on_CANCEL_NAME},
    {"STORE_CONTACT", on_STORE_CONTACT},
    {"CANCEL_STORE", on_CANCEL_STORE},
    {"SELECT_STORE", on_CANCEL_STORE},
    {"SEL_CON_STORE", on_SEL_CON_STORE},
    {"ABORT", on_ABORT},
    {"SAVE_NUM", on_SAVE_NUM},
    {"STORE_DIR", on_STORE_DIR},
    {"IMPORT_CONTACT", on_IMPORT_CONTACT},
    {"EXPORT_CONTACT", on_EXPORT_CONTACT},
    {"SPDLIST", on_SPDLIST},
    {"SP_HILITE", on_SP_HILITE},
    {"SEL_SP", on_SEL_SP},
    {"NEWSP", on_NEWSP},
    {"SEL_CONTACT", on_SEL_CONTACT},
    {"CONFIRM_ASSIGN_SP", on_CONFIRM_ASSIGN_SP},
    {"ASSIGN_SPDIAL", on_ASSIGN_SPDIAL},
    {"DEL_YES", on_DEL_YES},
    {"DEL_NO", on_DEL_NO},
    {nullptr, nullptr},
};

}  // namespace

bool handleDirEvent(const std::string& event, Dict* params) {
  AppState& s = state();
  DirState& d = s.dir;
  if (event.compare(0, 8, "PD_DIGIT") == 0 && event.size() == 9) {
    if (d.search.size() < 15) d.search += event[8];
    showList(1);
    return true;
  }
  const DirRow* row = findEventEntry(kDirRows, event.c_str());
  if (row == nullptr) return false;
  row->handle(event, s, d, params);
  return true;
}

}  // namespace hs::apps::skclog
