// Phone settings menu, display, brightness, key pad, auto-lock, home page and
// background picture.
#include <unistd.h>

#include <cstring>

#include "hs/path.h"
#include "lib5347/phrase_ids.h"
#include "settings_app.h"

namespace hs::settings {

using namespace l5347;

namespace {
const struct {
  int seconds;
  int phrase;
} kLockOptions[] = {{0, PH_DISABLE}, {15, PH_N_SECONDS}, {30, PH_N_SECONDS}, {60, PH_N_SECONDS}};

std::string autoLockText(int i) {
  return i == 0 ? phrase(PH_DISABLE) : phraseFmtInt(PH_N_SECONDS, kLockOptions[i].seconds);
}

int autoLockIndex(State& st, int seconds) {
  int i = 3;
  for (int k = 0; k < 4; ++k)
    if (kLockOptions[k].seconds >= seconds) {
      i = k;
      break;
    }
  st.autoLockSel = kLockOptions[i].seconds;
  return i;
}

bool btUnavailable() {
  return get(snap().bt, bluetooth::mode) == 2;
}

void postBrightness(State& st, int level) {
  (void)st;
  if (level > 15) level = 15;
  if (level < 0) level = 0;
  Answer a(deck::SETTINGS_BRIGHTNESS);
  a.num("bright", level).num("max", 15).val("level", phraseFmtInt(PH_LEVEL_N, level / 3 + 1));
  post(a);
}

bool exists(const char* devicePath) {
  return access(hs::resolvePath(devicePath).c_str(), F_OK) == 0;
}
}  // namespace

SETTINGS_HANDLER(PHONESET) {
  (void)d;
  st.screen = kPhoneSet;
  if (uiAccess() == 0)
    postCard(deck::PHONESET_MENU, "&amp;color=DARKGRAY&amp;btcolor=DARKGRAY");
  else if (btUnavailable())
    postCard(deck::PHONESET_MENU, "&amp;btcolor=DARKGRAY");
  else
    postCard(deck::PHONESET_MENU);
  menuPosStep();
  return 1;
}

SETTINGS_HANDLER(DISPLAY_SET) {
  (void)d;
  if (uiAccess() == 0) {
    refuse(PH_THAT_KEY_IS_NOT_ACTIVE_HERE);
    return 1;
  }
  GlobalModeSettings& g = snap().gmode;
  getGlobalModeSettings(&g);
  int t = get(g, gmode::screenSaverTimeout);
  if (t == 0) t = 120;
  Answer a(deck::DISPLAYSET_MENU);
  if (t > 120)
    a.val("timeout", phrase(PH_DISABLED));
  else
    a.raw("&amp;timeout=").raw(optionLabel(optionTable("timeout"), t));
  a.val("indicator", phrase(get(g, gmode::ledIndicatorOff) == 1 ? PH_DISABLED : PH_ENABLED));
  a.val("fontsize", phrase(get(g, gmode::fontSize) == 1 ? PH_INCREASED : PH_DEFAULT));
  st.screen = kDisplaySet;
  post(a);
  menuPosStep();
  return 1;
}

SETTINGS_HANDLER(BRIGHTNESS) {
  (void)d;
  st.savedBrightness = get(snap().gmode, gmode::brightness);
  int level = st.savedBrightness > 15 ? 15 : st.savedBrightness;
  setLcdBrightness(level);
  postBrightness(st, level);
  st.screen = kBrightness;
  menuPosStep();
  return 1;
}

namespace {
int briStep(State& st, int delta) {
  if (st.screen != kBrightness) return 1;
  int level = getLcdBrightness() + delta;
  if (level > 15) level = 15;
  if (level < 0) level = 0;
  setLcdBrightness(level);
  postBrightness(st, level);
  return 1;
}
}  // namespace

SETTINGS_HANDLER(BRI_UP) {
  (void)d;
  return briStep(st, 3);
}
SETTINGS_HANDLER(BRI_DOWN) {
  (void)d;
  return briStep(st, -3);
}

SETTINGS_HANDLER(KEYPAD_SET) {
  (void)d;
  if (uiAccess() == 0) {
    refuse(PH_THAT_KEY_IS_NOT_ACTIVE_HERE);
    return 1;
  }
  GlobalModeSettings& g = snap().gmode;
  getGlobalModeSettings(&g);
  Answer a(deck::KEYPADSET_MENU);
  a.val("keyanswer", phrase(get(g, gmode::anyKeyAnswer) == 1 ? PH_ENABLED : PH_DISABLED));
  const int lock = get(g, gmode::keypadLockTimeout);
  a.val("autolockopt", lock != 0 ? autoLockText(autoLockIndex(st, lock)) : phrase(PH_DISABLED));
  st.autoLockSel = -1;
  const int tone = get(g, gmode::keypadToneVolume);
  if (tone != 0)
    a.raw("&amp;keytone=").raw(optionLabel(optionTable("keytone"), tone));
  else
    a.val("keytone", phrase(PH_DISABLED));
  st.screen = kKeypadSet;
  post(a);
  menuPosStep();
  return 1;
}

SETTINGS_HANDLER(AUTO_LOCK) {
  (void)d;
  // A stored time between the options selects the next option up.
  if (st.autoLockSel < 0) autoLockIndex(st, get(snap().gmode, gmode::keypadLockTimeout));
  Answer a(deck::SETTINGS_AUTO_LOCK);
  int hilite = 0;
  for (int i = 0; i < 4; ++i) {
    a.fmt("src%d=%d", i, kLockOptions[i].seconds).fmt("txt%d=", i).data(autoLockText(i));
    const bool on = kLockOptions[i].seconds == st.autoLockSel;
    if (on && hilite == 0) hilite = i + 1;
    a.fmt("i%d=%s", i, on ? "icon_radiosel.png" : "icon_radiounsel.png");
  }
  a.num("hilite", hilite == 0 ? 1 : hilite);
  st.screen = kAutoLock;
  post(a);
  menuPosStep();
  return 1;
}

SETTINGS_HANDLER(AUTOLOCK_SELECT) {
  if (st.screen != kAutoLock) return 1;
  const char* src = param(d, "src");
  int v = 0;
  if (!parseIndex(src, 121, &v)) return 1;
  st.autoLockSel = v;
  menuPosPush();
  st.keep = true;
  return on_AUTO_LOCK(st, nullptr);
}

SETTINGS_HANDLER(HOMEPAGE) {
  (void)d;
  if (uiAccess() == 0) {
    refuse(PH_THAT_KEY_IS_NOT_ACTIVE_HERE);
    return 1;
  }
  getMiscSettings(&snap().misc);
  Answer a(deck::homepage, "&amp;key=");
  a.raw(optionLabel(optionTable("leftkey"), get(snap().misc, misc::leftSoftKey)));
  a.num("hb", get(snap().vrtq, vrtq::customRingWord) == 0 ? 1 : 0);
  st.screen = kHomePage;
  post(a);
  menuPosStep();
  return 1;
}

SETTINGS_HANDLER(SEL_BACKIMG) {
  const char* sel = param(d, "sel");
  int choice = 0;
  if (sel != nullptr) {
    if (!parseIndex(sel, 2, &choice)) return 1;
  } else {
    getGlobalModeSettings(&snap().gmode);
    choice = get(snap().gmode, gmode::backgroundImage);
  }
  const bool custom = exists("/usr/share/graphics/customback.png") &&
                      exists("/usr/share/graphics/custombackicon.png") &&
                      get(snap().vrtq, vrtq::customRingWord) != 0;
  if (!custom) choice = 0;
  st.backChoice = choice;
  Answer a(deck::backimage);
  a.val("bkpro", phrasePair(PH_SELECT_S, PH_BACKGROUND_IMAGE));
  a.fmt("ic0=%s", choice == 0 ? "icon_radiosel.png" : "icon_radiounsel.png");
  a.fmt("ic1=%s", choice == 1 ? "icon_radiosel.png" : "icon_radiounsel.png");
  a.num("hc", custom ? 0 : 1).num("hd", custom ? 1 : 0);
  st.screen = kBackImage;
  post(a);
  if (sel == nullptr) menuPosStep();
  return 1;
}

}  // namespace hs::settings
