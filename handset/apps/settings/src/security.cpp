// Security settings: state, trust list, CTL file and certificate updates.
#include <syslog.h>

#include <cstring>

#include "lib5347/gui.h"
#include "lib5347/gui_codes.h"
#include "lib5347/phrase_ids.h"
#include "settings_app.h"
#include "ui/runtime.h"
#include "ui/surface.h"

namespace hs::settings {

std::string securityModeText(int mode);
std::string webAccessText(int web);

namespace {
SecuritySummary gSummary;

void collect() {
  statusText(1, 0x60001, phrase(PH_LOADING_PLEASE_WAIT));
  GUI_RequestRedraw(4);
  GUI_RunRedraw();
  // The daemon may take its time: the watchdog allows the long limit meanwhile.
  GUI_SetWatchdogLimit(20);
  if (Sec_GetSummary(&gSummary) != 0) std::memset(&gSummary, 0, sizeof gSummary);
  GUI_SetWatchdogLimit(10);
}

}  // namespace

std::string ctlHashText(const SecuritySummary& sum) {
  if (!sum.ctlPresent) return phrase(PH_NOT_FOUND);
  std::string s;
  const int n = sum.ctlHashLength < 0 ? 0 : sum.ctlHashLength > 20 ? 20 : sum.ctlHashLength;
  for (int i = 0; i < n; ++i) {
    char b[4];
    std::snprintf(b, sizeof b, "%02x ", sum.ctlHash[i]);
    s += b;
    if (i % 7 == 6 && i + 1 < n) s += '\v';
  }
  return s;
}

namespace {

void appendEntries(Answer& a) {
  const int n = gSummary.lineCount < 0 ? 0 : gSummary.lineCount > 64 ? 64 : gSummary.lineCount;
  for (int i = 0; i < n; ++i) {
    Answer row("");
    row.fmt("ic%d=icon_certificate.png", i).fmt("list%d=", i);
    gSummary.lines[i].type[31] = '\0';
    gSummary.lines[i].text[255] = '\0';
    row.data(gSummary.lines[i].type).raw("\v").data(gSummary.lines[i].text);
    // A list drops whole rows that would not fit.
    if (a.size() + row.size() >= kAnswerMax - 64) break;
    a.raw(row.str());
  }
}

int enrpMode() {
  SecuritySettings s;
  if (!getSecuritySettings(&s)) return -1;
  return l5347::get(s, l5347::security::enrpAuthMode);
}
}  // namespace

SETTINGS_HANDLER(SECCONFIG) {
  const bool repeat = hasParam(d, "repeat");
  if (repeat && st.screen != kSecConfig) return 1;
  if (uiAccess() != 1) {
    refuse(PH_THAT_KEY_IS_NOT_ACTIVE_HERE);
    return 1;
  }
  collect();
  std::string lscKeys;
  const int mode = enrpMode();
  if (!st.unlocked)
    lscKeys = deck::secexitkeys.id;
  else if (mode == 1 && st.lscState == 4)
    lscKeys = deck::lscupdkeys.id;
  else if (st.lscState == 1)
    lscKeys = deck::lsccancelkeys.id;
  else if (st.lscState == 2 || st.lscState == 4)
    lscKeys = deck::lscexitkeys.id;
  else
    lscKeys = deck::lscupdkeys.id;
  const bool micExit = gSummary.micPresent || st.micRunning || !st.unlocked;
  Answer a(deck::SECCONFIG_MENU);
  a.val("lock", lockIcon()).val("sec", securityModeText(gSummary.securityMode));
  a.val("web", webAccessText(l5347::get(snap().vrtq, l5347::vrtq::webAccess)));
  a.val("mic", phrase(gSummary.micPresent ? PH_INSTALLED : PH_NOT_INSTALLED))
      .val("lsc", phrase(gSummary.lscPresent ? PH_INSTALLED : PH_NOT_INSTALLED));
  a.raw(gSummary.ctlPresent ? "&amp;ctlicon=setting_locked.png" : "&amp;ctlicon=");
  a.val("ctl", ctlHashText(gSummary));
  gSummary.enrpServer[255] = '\0';
  a.val("enrp", gSummary.enrpServer);
  a.raw(micExit ? "&amp;mickeys=secexitkeys" : "&amp;mickeys=micupdkeys");
  a.raw("&amp;lsckeys=" + lscKeys);
  a.val("micpro", st.micStatus)
      .val("lscpro", st.lscStatus)
      .val("defpro", phrase(PH_SELECT_SECURITY_SETTING));
  st.screen = kSecConfig;
  post(a);
  if (!repeat) menuPosStep();
  GUI_KickWatchdog();
  return 1;
}

SETTINGS_HANDLER(TRUSTLIST) {
  (void)d;
  collect();
  Answer a(deck::TRUSTLIST_MENU);
  appendEntries(a);
  st.screen = kTrustList;
  post(a);
  menuPosStep();
  GUI_KickWatchdog();
  return 1;
}

SETTINGS_HANDLER(CTLFILE) {
  (void)d;
  collect();
  Answer a(deck::CTLFILE_MENU);
  a.val("lock", lockIcon()).val("ctlicon", gSummary.ctlPresent ? lockIcon() : std::string());
  a.val("ctl", ctlHashText(gSummary));
  appendEntries(a);
  st.screen = kCtlFile;
  post(a);
  postCard(st.unlocked && gSummary.ctlPresent ? deck::CTLEraseKeys : deck::CTLKeys);
  menuPosStep();
  GUI_KickWatchdog();
  return 1;
}

SETTINGS_HANDLER(CTLERASE) {
  (void)st;
  (void)d;
  if (Sec_EraseCtl() != 0) {
    // The trust list is still there: say so, and do not reset.
    refuse(PH_FAILED);
    return 1;
  }
  postAppRelease();
  statusText(2, 0x20003, phrase(PH_CTL_FILE_ERASED));
  return 1;
}

SETTINGS_HANDLER(MIC_UPDATE) {
  (void)d;
  st.micStatus.clear();
  if (Sec_StartMicUpdate() != 0)
    st.micStatus = phrase(PH_MIC_UPDATE_FAILED);
  else
    st.micRunning = true;
  on_SECCONFIG(st, nullptr);
  menuPosPop();
  return 1;
}

SETTINGS_HANDLER(LSC_UPDATE) {
  (void)d;
  const int mode = enrpMode();
  if (mode >= 0 && mode != 1) {
    refuse(PH_THAT_KEY_IS_NOT_ACTIVE_HERE);
    return 1;
  }
  postCard(deck::LSCUPDATE);
  st.screen = kLscUpdate;
  menuPosStep();
  return 1;
}

SETTINGS_HANDLER(LSC_SUBMIT) {
  const char* auth = param(d, "authstr");
  if (auth == nullptr || std::strlen(auth) < 4) {
    refuse(PH_MINIMUM_LENGTH_REQUIRED);
    return 1;
  }
  if (auth[0] == '-') {
    // Never an option of the enrolment program.
    refuse(PH_INVALID_INPUT_VALUE);
    return 1;
  }
  st.lscStatus.clear();
  if (Sec_StartLscUpdate(auth) == 0) {
    st.lscState = 1;
    st.lscStatus = phrase(PH_LSC_OPERATION_IN_PROGRESS);
  } else {
    st.lscStatus = phrase(PH_LSC_UPDATE_FAILED);
  }
  st.keep = true;
  return on_SECCONFIG(st, nullptr);
}

SETTINGS_HANDLER(LSC_CANCEL) {
  (void)d;
  if (Sec_CancelLsc() == 0) {
    st.lscState = 2;
    st.lscStatus = phrase(PH_SELECT_SECURITY_SETTING);
  }
  menuPosPush();
  st.keep = true;
  return on_SECCONFIG(st, nullptr);
}

}  // namespace hs::settings

extern "C" {

void settingsCertResult(int code, const char* text) {
  using hs::settings::state;
  if (text == nullptr || (code != GUIMSG_MFG_CERT_RESULT && code != GUIMSG_LSC_RESULT)) return;
  char translated[256] = {0};
  GUI_lookupPhrase(text, translated);
  const std::string shown = translated[0] != '\0' ? translated : text;
  const auto has = [text](const char* word) { return std::strstr(text, word) != nullptr; };
  if (code == GUIMSG_MFG_CERT_RESULT) {
    state().micStatus = shown;
    if (std::strcmp(text, "Success") == 0 || has("failed") || has("Failed"))
      state().micRunning = false;
  } else {
    state().lscStatus = shown;
    if (std::strcmp(text, "Success") == 0)
      state().lscState = 4;
    else if (has("failed") || has("Failed") || has("cancelled"))
      state().lscState = 3;
  }
}

const char* settingsCertStatusText(int code) {
  using hs::settings::state;
  return code == GUIMSG_MFG_CERT_RESULT ? state().micStatus.c_str() : state().lscStatus.c_str();
}

int settingsCertState(int code) {
  using hs::settings::state;
  return code == GUIMSG_MFG_CERT_RESULT ? (state().micRunning ? 1 : 0) : state().lscState;
}

void settingsSetMfgCertUpdating(int running) {
  hs::settings::state().micRunning = running != 0;
}

}  // extern "C"
