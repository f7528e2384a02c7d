// The list-selection screen: one-of-a-few settings as radio rows, and the
// network profile list with check boxes.
#include <syslog.h>

#include <cstring>

#include "lib5347/phrase_ids.h"
#include "settings_app.h"
#include "ui/fontdrv.h"
#include "ui/surface.h"

namespace hs::settings {

namespace {

struct ListDef {
  const char* src;
  int state;
  int title;  // phrase, 0 for the text "DHCP"
};
const ListDef kLists[] = {
    {"netpro", 1, PH_NETWORK_PROFILES},
    {"timeout", 2, PH_DISPLAY_TIMEOUT},
    {"indicator", 3, PH_LED_COVERAGE_INDICATOR},
    {"fontsize", 4, PH_FONT_SIZE},
    {"leftkey", 5, PH_LEFT_SOFTKEY},
    {"keyanswer", 6, PH_ANY_KEY_ANSWER},
    {"keytone", 7, PH_KEYPAD_TONE},
    {"alertpt", 8, PH_ALERT_PATTERN},
    {"ringout", 9, PH_RING_OUTPUT},
    {"usbdhcp", 10, 0},
    {"wavelink", 12, PH_WAVELINK},
    {"altwvsvren", 13, PH_ALTERNATE_WAVELINK_SERVER},
    {"bt", 14, PH_BLUETOOTH},
    {"wlanmode", 16, PH_802_11_MODE},
    {"secmode", 19, PH_SECURITY_MODE},
    {"eapcert", 20, PH_EAP_TLS_CERTIFICATE},
    {"voicepsp", 23, PH_CALL_POWER_SAVE_MODE},
    {"promptmode", 24, PH_PROMPT_MODE},
    {"wepkeylen", 25, PH_WEP_KEY},
    {"keystyle", 26, PH_KEY_STYLE},
};

const ListDef* byName(const char* src) {
  for (const auto& l : kLists)
    if (std::strcmp(l.src, src) == 0) return &l;
  return nullptr;
}
const ListDef* byState(int s) {
  for (const auto& l : kLists)
    if (l.state == s) return &l;
  return nullptr;
}

const Option* tableFor(const State& st, const ListDef& l) {
  if (l.state == 8 && minRingVolume() != 0) return optionTable("alertmin");
  if (l.state == 9 && st.australia) return optionTable("ringoutau");
  return optionTable(l.src);
}

int alertValue(const GlobalModeSettings& g) {
  using namespace l5347::gmode;
  if (l5347::get(g, vibrateOnly) != 0) return 1;
  if (l5347::get(g, silentMode) != 0) return 3;
  return l5347::get(g, alertPattern);
}

int wepIndex(const State& st) {
  return st.wepKeyIndex >= 0 && st.wepKeyIndex < 4 ? st.wepKeyIndex : 0;
}

// The current value of a list's setting.
int32_t currentValue(State& st, int s) {
  using namespace l5347;
  const SnapRefs& sn = snap();
  const WlanProfile& w = sn.editProfile;
  switch (s) {
    case 2: {
      int t = get(sn.gmode, gmode::screenSaverTimeout);
      return t == 0 ? 120 : t;
    }
    case 3:
      return get(sn.gmode, gmode::ledIndicatorOff);
    case 4:
      return get(sn.gmode, gmode::fontSize);
    case 5:
      return get(sn.misc, misc::leftSoftKey);
    case 6:
      return get(sn.gmode, gmode::anyKeyAnswer);
    case 7:
      return get(sn.gmode, gmode::keypadToneVolume);
    case 8:
      return alertValue(sn.gmode);
    case 9:
      return st.australia ? 0 : get(sn.gmode, gmode::ringOutput);
    case 10:
      return get(sn.usb, usb::staticAddress) ? 0 : 1;
    case 12:
      return get(sn.wavelink, wavelink::enabled);
    case 13:
      return get(sn.wavelink, wavelink::useAlternate);
    case 14:
      return get(sn.bt, bluetooth::mode) & 1;
    case 16:
      return get(w, wlan::bandMode);
    case 19:
      return get(w, wlan::securityMode);
    case 20:
      return get(w, wlan::certificateSource);
    case 23:
      return get(w, wlan::voicePowerSave);
    case 24:
      return get(sn.misc, misc::promptMode);
    case 25:
      return get(w, wlan::wepKeySize(static_cast<size_t>(wepIndex(st))));
    case 26:
      if (get(w, wlan::securityMode) == 5) return (get(w, wlan::keyStyle) & 2) ? 0 : 1;
      return get(w, wlan::keyStyle) & 1;
    default:
      return 0;
  }
}

void setValue(State& st, int s, int32_t v) {
  using namespace l5347;
  SnapRefs& sn = snap();
  WlanProfile& w = sn.editProfile;
  switch (s) {
    case 2:
      set(sn.gmode, gmode::screenSaverTimeout, static_cast<uint16_t>(v));
      break;
    case 3:
      set(sn.gmode, gmode::ledIndicatorOff, static_cast<uint16_t>(v));
      break;
    case 4:
      set(sn.gmode, gmode::fontSize, static_cast<uint16_t>(v));
      break;
    case 5:
      set(sn.misc, misc::leftSoftKey, static_cast<uint8_t>(v));
      break;
    case 6:
      set(sn.gmode, gmode::anyKeyAnswer, v);
      break;
    case 7:
      set(sn.gmode, gmode::keypadToneVolume, static_cast<uint16_t>(v));
      break;
    case 8:
      if (v == 1) {
        set(sn.gmode, gmode::vibrateOnly, 1);
        set(sn.gmode, gmode::silentMode, uint16_t{0});
      } else if (v == 3) {
        set(sn.gmode, gmode::silentMode, uint16_t{1});
        set(sn.gmode, gmode::vibrateOnly, 0);
      } else {
        set(sn.gmode, gmode::alertPattern, static_cast<uint16_t>(v));
        set(sn.gmode, gmode::vibrateOnly, 0);
        set(sn.gmode, gmode::silentMode, uint16_t{0});
      }
      break;
    case 9:
      set(sn.gmode, gmode::ringOutput, static_cast<uint8_t>(v));
      break;
    case 10:
      set(sn.usb, usb::staticAddress, v == 1 ? 0 : 1);
      break;
    case 12:
      set(sn.wavelink, wavelink::enabled, v);
      break;
    case 13:
      set(sn.wavelink, wavelink::useAlternate, v);
      break;
    case 14:
      set(sn.bt, bluetooth::mode, (get(sn.bt, bluetooth::mode) & ~1) | (v & 1));
      break;
    case 16:
      set(w, wlan::bandMode, v);
      break;
    case 19:
      set(w, wlan::securityMode, v);
      break;
    case 20:
      set(w, wlan::certificateSource, v);
      break;
    case 23:
      set(w, wlan::voicePowerSave, v);
      break;
    case 24:
      set(sn.misc, misc::promptMode, v);
      break;
    case 25:
      set(w, wlan::wepKeySize(static_cast<size_t>(wepIndex(st))), v);
      break;
    case 26: {
      int32_t style = get(w, wlan::keyStyle);
      if (get(w, wlan::securityMode) == 5)
        style = v == 0 ? (style | 2) : (style & ~2);
      else
        style = (style & ~1) | (v & 1);
      set(w, wlan::keyStyle, style);
      break;
    }
    default:
      break;
  }
}

void saveList(State& st, int s) {
  switch (s) {
    case 10:
      if (uiAccess() == 1)
        setUSBSettings(&snap().usb);
      else
        refuse(PH_THAT_KEY_IS_NOT_ACTIVE_HERE);
      break;
    case 12:
    case 13:
      if (uiAccess() == 1)
        setWavelinkSettings(&snap().wavelink);
      else
        refuse(PH_THAT_KEY_IS_NOT_ACTIVE_HERE);
      break;
    case 14:
      if (uiAccess() == 1) {
        setBluetoothSettings(&snap().bt);
        notifyRefresh();
      } else {
        refuse(PH_THAT_KEY_IS_NOT_ACTIVE_HERE);
      }
      break;
    case 2:
    case 3:
    case 4:
    case 6:
    case 7:
    case 8:
    case 9:
      saveGlobalModeSettings();
      break;
    case 5:
    case 24:
      setMiscSettings(&snap().misc);
      break;
    default:
      if (s > 14) {
        if (uiAccess() == 1) {
          storeEditCopy(st);
          saveWlanProfile(st, st.editIndex, false);
        } else {
          refuse(PH_THAT_KEY_IS_NOT_ACTIVE_HERE);
        }
      }
      break;
  }
}

// The row a choice names; the soft keys name none and mean the highlighted
// row. A row outside the list changes nothing.
bool rowParam(State& st, Dict* d, int rows, int* out) {
  if (!hasParam(d, "sel")) {
    if (st.selRow < 0 || st.selRow >= rows) return false;
    *out = st.selRow;
    return true;
  }
  return parseIndex(param(d, "sel"), rows, out);
}

bool drawNetpro(State& st) {
  if (uiAccess() != 1) {
    refuse(PH_THAT_KEY_IS_NOT_ACTIVE_HERE);
    return false;
  }
  st.listState = 1;
  Answer a(deck::LISTSELECT);
  a.val("listname", phrase(PH_NETWORK_PROFILES))
      .val("listpro", phrase(PH_SELECT_NETWORK_PROFILES))
      .raw("&amp;src=netpro");
  a.val("lock", lockIcon());
  int hilite = 0;
  for (int i = 0; i < kProfiles; ++i) {
    const bool on = l5347::get(st.profiles[i], l5347::wlan::enabled) != 0;
    if (on && hilite == 0) hilite = i + 1;
    a.fmt("i%d=%s", i, on ? "checked.png" : "unchecked.png");
    a.val(("n" + std::to_string(i)).c_str(), profileTitle(st, i));
    a.fmt("h%d=0", i);
  }
  padRows(a, kProfiles, 8, {"i", "n"}, "h");
  a.num("hilite", hilite == 0 ? 1 : hilite);
  st.selRow = (hilite == 0 ? 1 : hilite) - 1;
  st.screen = kListSelect;
  post(a);
  postCard(deck::listselkeys);
  menuPosStep();
  return true;
}

}  // namespace

SETTINGS_HANDLER(LISTSELECT) {
  const char* src = param(d, "src");
  const ListDef* l = nullptr;
  if (src != nullptr && *src != '\0') {
    st.listState = 0;
    l = byName(src);
    if (l == nullptr) {
      // A name of no list: only the previous highlight.
      post(Answer(deck::LISTSELECT).num("hilite", st.selRow + 1));
      return 1;
    }
  } else {
    l = byState(st.listState);
    if (l == nullptr) return 1;
  }
  if (l->state == 1) {
    drawNetpro(st);
    return 1;
  }
  const int s = l->state;
  if ((s == 10 || s == 12 || s == 13) && !st.unlocked) {
    refuse(PH_SETTINGS_LOCKED);
    return 1;
  }
  if (s > 14) {
    // The WLAN lists take their key and list state before any refusal.
    st.listState = s;
    int no = 0;
    if (s == 25 && parseIndex(param(d, "no"), 4, &no)) st.wepKeyIndex = no;
    if (!st.unlocked) {
      refuse(PH_SETTINGS_LOCKED);
      return 1;
    }
    const int lock = profileLock(st.editIndex);
    if (lock == 1 || lock == 2) {
      refuse(lock == 1 ? PH_PROFILE_BLOCKED : PH_FIELD_IS_READ_ONLY);
      return 1;
    }
  }
  Answer a(deck::LISTSELECT);
  if (s == 25) {
    a.raw("&amp;listname=").data(phrase(PH_WEP_KEY)).raw(" " + std::to_string(st.wepKeyIndex + 1));
    a.raw("&amp;src=wepkeylen");
  } else if (s > 14) {
    a.val("listname", phrase(l->title)).raw(std::string("&amp;src=") + l->src);
  } else if (s == 10) {
    a.raw("&amp;listname=DHCP")
        .val("listpro", phrase(PH_DHCP_ENABLE_DISABLE))
        .raw("&amp;src=usbdhcp");
  } else {
    a.val("listname", phrase(l->title));
    a.val("listpro", s == 7 ? phrase(PH_SELECT_VOLUME_LEVEL) : phrasePair(PH_SELECT_S, l->title));
    a.raw(std::string("&amp;src=") + l->src);
  }
  st.listState = s;
  const Option* t = tableFor(st, *l);
  st.selRow = optionIndex(t, currentValue(st, s));
  int rows = 0;
  for (; t[rows].label != nullptr; ++rows) {
    a.fmt("i%d=%s", rows, rows == st.selRow ? "icon_radiosel.png" : "icon_radiounsel.png");
    a.fmt("n%d=%s", rows, t[rows].label).fmt("h%d=0", rows);
  }
  padRows(a, rows, 8, {"i", "n"}, "h");
  if (s >= 16) a.val("listpro", phrase(PH_SELECT_WLAN_SETTING));
  a.num("hilite", st.selRow + 1);
  st.screen = kListSelect;
  post(a);
  postCard(s == 25 ? deck::listselkeys2 : deck::listselkeys);
  menuPosStep();
  return 1;
}

SETTINGS_HANDLER(SETCURSEL) {
  int sel = 0;
  const int limit = st.listState == 1 ? kProfiles : 16;
  if (!parseIndex(param(d, "sel"), limit, &sel)) return 1;
  st.selRow = sel;
  if (st.listState != 1) return 1;
  bool changed = false;
  for (int i = 0; i < kProfiles; ++i)
    if (l5347::get(st.profiles[i], l5347::wlan::enabled) != st.enabledAtMenu[i]) changed = true;
  postCard(st.unlocked && changed ? deck::listsaveeditkeys : deck::listeditbackkeys);
  return 1;
}

SETTINGS_HANDLER(LIST_SELECT) {
  const char* reason = param(d, "reason");
  const bool save = reason != nullptr && std::strcmp(reason, "save") == 0;
  const bool edit = reason != nullptr && std::strcmp(reason, "edit") == 0;
  const ListDef* l = byState(st.listState);
  if (l == nullptr) return 1;
  int sel = 0;
  if (st.listState == 1) {
    if (!rowParam(st, d, kProfiles, &sel)) return 1;
    st.selRow = sel;
    st.editIndex = sel;
    snap().shownProfile = sel;
    if (edit) {
      postEvent("NWKPROCONFIG");
      return 1;
    }
    st.activeAtMenu = sel;
    const bool plain = reason == nullptr || std::strcmp(reason, "select") == 0 || save;
    if (!st.unlocked && plain) {
      refuse(PH_SETTINGS_LOCKED);
    } else if (!save) {
      WlanProfile& p = st.profiles[sel];
      const bool on = l5347::get(p, l5347::wlan::enabled) != 0;
      if (!on && l5347::get(p, l5347::wlan::ssid).empty())
        refuse(PH_CAN_NOT_ENABLE_EMPTY_SSID);
      else
        l5347::set(p, l5347::wlan::enabled, static_cast<uint8_t>(on ? 0 : 1));
    } else if (uiAccess() == 1) {
      for (int i = 0; i < kProfiles; ++i) saveWlanProfile(st, i, false);
    }
    menuPosPush();
    st.keep = true;
    return on_LISTSELECT(st, nullptr);
  }
  const Option* t = tableFor(st, *l);
  int rows = 0;
  while (t[rows].label != nullptr) ++rows;
  if (!rowParam(st, d, rows, &sel)) return 1;
  st.selRow = sel;
  const int s = st.listState;
  int32_t v = t[sel].value;
  if (s == 25 && save && v == 0) v = 40;
  setValue(st, s, v);
  if (s == 25 && save) {
    storeEditCopy(st);
    saveWlanProfile(st, st.editIndex, false);
    Answer a("event=WLANEDIT&amp;var=KEYSTR");
    a.raw(std::to_string(st.wepKeyIndex + 1)).raw("&amp;reason=edit");
    post(a);
    return 1;
  }
  if (save) saveList(st, s);
  menuPosPush();
  st.keep = true;
  return on_LISTSELECT(st, nullptr);
}

void listSetValue(State& st, int list, int32_t value) {
  setValue(st, list, value);
}

void backFromList(State& st, bool save) {
  const int s = st.listState;
  GlobalModeSettings& g = snap().gmode;
  using namespace l5347;
  switch (s) {
    case 1:
      if (save) {
        if (!st.unlocked) {
          refuse(PH_SETTINGS_LOCKED);
          menuPosPush();
          on_LISTSELECT(st, nullptr);
          return;
        }
        if (uiAccess() == 1) {
          for (int pass = 0; pass < 2; ++pass)
            for (int i = 0; i < kProfiles; ++i) {
              const bool on = get(st.profiles[i], wlan::enabled) != 0;
              if (on == (pass == 0)) saveWlanProfile(st, i, true);
            }
        } else {
          refuse(PH_THAT_KEY_IS_NOT_ACTIVE_HERE);
        }
      }
      st.listState = 0;
      on_SETTINGS(st, nullptr);
      return;
    case 2:
    case 3:
      if (save) saveGlobalModeSettings();
      on_DISPLAY_SET(st, nullptr);
      return;
    case 4:
      if (save) {
        saveGlobalModeSettings();
        const int inc = get(g, gmode::fontSize) == 1 ? 1 : 0;
        if (FNT_LoadFonts("/etc/5347-font.dat", inc) != 0)
          FNT_LoadFonts("/usr/share/graphics/default.font", inc);
        GUI_RequestRedraw(255);
      }
      on_DISPLAY_SET(st, nullptr);
      return;
    case 5:
      if (save) setMiscSettings(&snap().misc);
      on_HOMEPAGE(st, nullptr);
      return;
    case 6:
    case 7:
      if (save) saveGlobalModeSettings();
      on_KEYPAD_SET(st, nullptr);
      return;
    case 8:
      if (save) {
        if (get(g, gmode::ringVolume) == 0 && get(g, gmode::vibrateOnly) == 0 &&
            get(g, gmode::silentMode) == 0)
          set(g, gmode::ringVolume, uint16_t{1});
        saveGlobalModeSettings();
        notifyRefresh();
      } else {
        getGlobalModeSettings(&g);
      }
      on_SOUND_SET(st, nullptr);
      return;
    case 9:
      if (save) {
        if (st.australia) set(g, gmode::ringOutput, uint8_t{0});
        saveGlobalModeSettings();
      }
      on_SOUND_SET(st, nullptr);
      return;
    case 10:
      if (save) {
        if (uiAccess() == 1)
          setUSBSettings(&snap().usb);
        else
          refuse(PH_THAT_KEY_IS_NOT_ACTIVE_HERE);
      }
      on_USBCONFIG(st, nullptr);
      return;
    case 12:
    case 13:
      if (save) {
        if (uiAccess() == 1)
          setWavelinkSettings(&snap().wavelink);
        else
          refuse(PH_THAT_KEY_IS_NOT_ACTIVE_HERE);
      } else {
        getWavelinkSettings(&snap().wavelink);
      }
      on_WVLNKCFG(st, nullptr);
      return;
    case 14:
      if (save) {
        if (uiAccess() != 0)
          setBluetoothSettings(&snap().bt);
        else
          refuse(PH_THAT_KEY_IS_NOT_ACTIVE_HERE);
      } else {
        getBluetoothSettings(&snap().bt);
      }
      on_BT_SET(st, nullptr);
      return;
    default:
      if (s >= 15) {
        if (save) {
          if (uiAccess() == 1) {
            storeEditCopy(st);
            saveWlanProfile(st, st.editIndex, false);
          } else {
            refuse(PH_THAT_KEY_IS_NOT_ACTIVE_HERE);
          }
        }
        on_WLANCFG(st, nullptr);
        st.listState = 1;
        return;
      }
      st.keep = false;
      st.listState = 0;
      return;
  }
}

}  // namespace hs::settings
