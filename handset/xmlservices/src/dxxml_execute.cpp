// Pushed and locally built objects and the Execute objects: checking an
// object before anything of it runs, running its items (device commands,
// one-way RTP streams, the first http link), holding priority-1 items back
// while the phone is busy, and the answer that reports each item.
#include <syslog.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "apps/snapshot.h"
#include "dxxml_internal.h"
#include "lib5347/audio.h"
#include "lib5347/callstate.h"
#include "lib5347/gui.h"
#include "lib5347/gui_msg.h"
#include "lib5347/settings.h"
#include "ui/appmgr.h"
#include "ui/card_elements.h"
#include "ui/engine_state.h"
#include "ui/guistring.h"
#include "ui/markup.h"
#include "ui/request.h"
#include "ui/runtime.h"
#include "ui/services.h"
#include "xmlservices/dxxml.h"
#include "xmlservices/http.h"
#include "xmlservices/push.h"
#include "xmlservices/uri.h"

namespace hs::dxxml {
namespace {

bool starts(const std::string& text, const char* prefix) {
  return text.compare(0, std::strlen(prefix), prefix) == 0;
}

bool callIdleOr8() {
  return GUI_IsCallIdle() || getCurrentCallState() == 8;
}

// One-way streams asked for by the items of one run, started after it.
struct Streams {
  bool rx = false, tx = false;
  uint32_t rxAddr = 0, txAddr = 0;
  int rxPort = 0, txPort = 0, rxMode = 0, txMode = 0, volume = 0;
  int rxEntry = -1;
};

void rtpItem(App::ExecEntry& e, int index, Streams& s) {
  const std::string& u = e.url;
  const bool rx = starts(u, "RTPRx:") || starts(u, "RTPMRx:");
  const bool tx = starts(u, "RTPTx:") || starts(u, "RTPMTx:");
  if (!rx && !tx) return;
  const std::string rest = u.substr(u.find(':') + 1);
  if (rest == "Stop") {
    GUI_CloseStreams(tx ? 1 : 0);
    return;
  }
  const int flags = GUI_StreamFlags();
  if (tx) {
    if (!GUI_IsCallIdle() && getCurrentCallState() != 8) {
      e.status = 4;
    } else if ((flags & (STREAM_TX_UNICAST | STREAM_TX_MULTICAST)) != 0 || s.tx) {
      e.status = 5;
    } else {
      GUI_ParseRtpAddress(rest.c_str(), &s.txAddr, &s.txPort, &s.txMode);
      s.tx = true;
    }
    return;
  }
  if ((flags & (STREAM_RX_UNICAST | STREAM_RX_MULTICAST)) != 0 || s.rx) {
    e.status = 5;
    return;
  }
  s.volume = GUI_ParseRtpAddress(rest.c_str(), &s.rxAddr, &s.rxPort, &s.rxMode);
  s.rx = true;
  s.rxEntry = index;
}

void deferItem(std::string& text, const std::string& url) {
  if (text.empty()) text = "<ZorvaIPPhoneExecute>\n";
  text += "<ExecuteItem URL=\"" + hs::ui::markupText(url) + "\"/>\n";
}

bool hasDisplayItem() {
  const App& a = app();
  for (int i = 0; i < a.execCount; ++i) {
    if (startsNoCase(a.exec[i].url, "Display:")) return true;
  }
  return false;
}

// The one-second tick runs the held-back items once the phone is idle;
// other handlers see the tick too.
int idleHook(void*, int code, void*) {
  if (code == GUIMSG_TICK_SECOND) DxXml_RunDeferredExecute();
  return 0;
}

void setPushDone() {
  Push_SetDone();
}

void answer(int wanted, const char* text) {
  if (wanted) GUI_SendUserDataResponse(text);
}

void answerWithList(int wanted) {
  if (!wanted) return;
  char* text = DxXml_ResponseText();
  GUI_SendUserDataResponse(text != nullptr ? text : "");
  GUI_free(text);
}

// The object parses whole, with nothing but white space after it.
bool checked(const char* body) {
  XML_SetHandlersSuppressed(1);
  const char* pos = body;
  const bool wellFormed = XML_Parse(&pos, 2, nullptr) != 0;
  XML_SetHandlersSuppressed(0);
  XML_SetKeepNewlines(0);
  XML_SetKeepWhitespace(0);
  if (!wellFormed) return false;
  while (*pos == ' ' || *pos == '\t' || *pos == '\r' || *pos == '\n') ++pos;
  return *pos == '\0';
}

}  // namespace

bool personalisationAllowed() {
  // One switch for rings and backgrounds: the call-control custom-ring word,
  // which the idle screen's background and the ring list read too.
  VRTQSettings v{};
  if (getVRTQSettings(&v) != 1) return true;
  return l5347::get(v, l5347::vrtq::customRingWord) != 0;
}

bool phoneIdle() {
  const GuiTaskState* e = GUI_TaskState();
  return e->callState == 2 && !e->callUp;
}

int runExecuteItems(const HttpRequest* record) {
  App& a = app();
  bool dialled = false, linked = false, deferredAny = false;
  int result = 1, ran = 0, listed = 0;
  std::string deferred;
  Streams s;
  for (int i = 0; i < a.execCount; ++i) {
    App::ExecEntry& e = a.exec[i];
    if (e.url.empty() || e.url == " ") continue;
    ++listed;
    const bool now = e.priority == 0 || (starts(e.url, "Vibrate:") && GUI_IsCallIdle()) ||
                     (!dialled && phoneIdle());
    if (!now) {
      if (e.priority == 1) {
        deferItem(deferred, e.url);
        deferredAny = true;
        // The held-back vibration still alerts now.
        if (starts(e.url, "Vibrate:")) AUD_Play_CallWaiting_Tone();
      } else if (e.priority == 2) {
        e.status = 1;
      }
      continue;
    }
    ++ran;
    e.status = 0;
    if (startsNoCase(e.url, "RTP")) {
      rtpItem(e, i, s);
      continue;
    }
    if (!linked && startsNoCase(e.url, "http:")) {
      linked = true;
      DxXmlHistory* h = a.history;
      if (h != nullptr && h->depth != 255 && h->depth > 0 &&
          ((record != nullptr && record->expired) || a.refreshSeconds > 0))
        h->noCache = 1;
      hs::ui::Request r("href=dxxml&amp;event=URL");
      r.add("url", e.url);
      usleep(10000);
      postNone(r.c_str());
      result = 0;
      continue;
    }
    if (DxXml_HandleUri(e.url.c_str(), nullptr) == DXURI_DIALLED) {
      dialled = true;
      result = 0;
    }
  }
  // A new run with items held back replaces the text not yet run.
  if (deferredAny) {
    a.deferred = deferred + "</ZorvaIPPhoneExecute>";
    GUI_AddMessageHook(idleHook, nullptr);
  }
  a.rxEntry = -1;
  bool started = false;
  if (s.rx) {
    DoStreamingEx(0, s.rxAddr, s.rxPort, s.rxMode);
    if (s.volume != 0 && callIdleOr8()) GUI_AdjustVolume(s.volume);
    GUI_StreamEndpoints(nullptr, nullptr, nullptr, &a.rxPort);
    a.rxEntry = s.rxEntry;
    started = true;
  }
  if (s.tx) {
    DoStreamingEx(1, s.txAddr, s.txPort, s.txMode);
    started = true;
  }
  if (started) GUI_NotifyRefresh();
  setPushDone();
  if ((ran > 0 || listed == 0) && !hasDisplayItem()) GUI_SetLcdState(0);
  return result;
}

}  // namespace hs::dxxml

using namespace hs::dxxml;

extern "C" {

uint16_t xmlPageHoldMark = 0;

int GUI_PendingXmlRequest(void) {
  return DxXml_IsActive() || !app().pushWaiting ? 0 : 1;
}

void DxXml_MarkCallFromXml(void) {
  app().callFromXml = true;
}

int DxXml_CallFromXml(void) {
  return app().callFromXml ? 1 : 0;
}

int DxXml_AnswerOwed(void) {
  return app().answerOwed ? 1 : 0;
}

void DxXml_ResetExecute(void) {
  App& a = app();
  a.execCount = 0;
  a.execList = true;
  for (auto& e : a.exec) e = App::ExecEntry{};
}

int DxXml_ParseExecute(const char* objectText) {
  DxXml_ResetExecute();
  if (objectText == nullptr) return 0;
  parsePage(objectText, false);
  return app().execCount;
}

int DxXml_RunExecuteItems(const char*, const HttpRequest* record) {
  return runExecuteItems(record);
}

int DxXml_AnyHttpItem(void) {
  const App& a = app();
  for (int i = 0; i < a.execCount; ++i) {
    if (a.exec[i].url.compare(0, 5, "http:") == 0) return 1;
  }
  return 0;
}

int DxXml_DeferredHttpItem(void) {
  const App& a = app();
  for (int i = 0; i < a.execCount; ++i) {
    if (a.exec[i].priority != 0 && a.exec[i].url.compare(0, 5, "http:") == 0) return 1;
  }
  return 0;
}

const char* DxXml_DeferredExecute(void) {
  return app().deferred.c_str();
}

void DxXml_RunDeferredExecute(void) {
  App& a = app();
  if (a.deferred.empty() || !phoneIdle()) return;
  const std::string text = a.deferred;
  a.deferred.clear();
  DxXml_HandleExecute(text.c_str(), 0);
}

void DxXml_HandleExecute(const char* objectText, int wanted) {
  App& a = app();
  const char* start = objectText != nullptr ? std::strchr(objectText, '<') : nullptr;
  if (start == nullptr) {
    setPushDone();
    return;
  }
  // An object larger than a page is refused whole (error 1).
  if (std::strlen(start) > DXXML_PAGE_MAX) {
    a.errorState = 2;
    answer(wanted, "<ZorvaIPPhoneError Number=\"1\"></ZorvaIPPhoneError>");
    setPushDone();
    return;
  }
  DxXml_SkipProlog(start, 0);
  const char* body = std::strncmp(start, "<?xml", 5) == 0 ? DxXml_SkipProlog(start, 1) : start;
  a.errorState = 0;
  // The whole object is checked before anything of it runs.
  if (!checked(body)) {
    a.errorState = 2;
    answer(wanted, "<ZorvaIPPhoneError Number=\"1\"></ZorvaIPPhoneError>");
    setPushDone();
    return;
  }
  bool owed = false;
  if (std::strstr(body, "<ZorvaIPPhoneExecute") != nullptr) {
    DxXml_ParseExecute(body);
    a.activeAtPush = a.active;
    if (!DxXml_AnyHttpItem() || a.active) {
      runExecuteItems(nullptr);
      answerWithList(wanted);
      return;
    }
    if (a.pushWaiting) {
      setPushDone();
      return;
    }
    if (DxXml_DeferredHttpItem() && !phoneIdle()) {
      runExecuteItems(nullptr);
      answerWithList(wanted);
      return;
    }
    // The http item needs the application: the answer goes out once it has
    // run the object.
    owed = true;
    a.answerOwed = wanted != 0;
  } else {
    DxXml_ResetExecute();
    a.execList = false;
    if (wanted) GUI_SendUserDataResponse("");
  }
  const int kind = DxXml_CommandKind(body);
  if (kind != 0) {
    if (!personalisationAllowed()) {
      a.errorState = 1;
      setPushDone();
      return;
    }
    if (kind != 4) {
      DxXml_ResetExecute();
      parsePage(body, false);
      setPushDone();
      return;
    }
  } else {
    if (std::strstr(body, "<ZorvaIPPhone") == nullptr) {
      setPushDone();
      return;
    }
    a.refreshSeconds = 0;
    a.refreshRequest.clear();
    GUI_SetCardTimer(2, 0, nullptr, nullptr);
    if (!owed) {
      DxXml_ResetExecute();
      a.execCount = 1;
      a.exec[0].url = " ";
      setPushDone();
    }
  }
  GUI_SetLcdState(0);
  pauseMidletForXml();
  a.pushed = body;
  if (a.active) {
    showPushed();
    return;
  }
  a.pushWaiting = true;
  postNone(hs::ui::Request(hs::ui::APP_REQUEST, "&amp;simple=true&amp;target=dxxml").c_str());
}

char* DxXml_ResponseText(void) {
  App& a = app();
  static const char kProlog[] = "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\r\n<";
  std::string out;
  if (a.errorState == 1) {
    out = std::string(kProlog) +
          "errorResponse>\r\n<type> Unsupported Operation</type> \r\n<data> Personalization is "
          "disabled</data> \r\n</errorResponse>\r\n";
    a.errorState = 0;
  } else if (a.errorState == 2) {
    out = std::string(kProlog) + "ZorvaIPPhoneError Number=\"1\"></ZorvaIPPhoneError>\r\n";
    a.errorState = 0;
  } else if (a.execList) {
    out = std::string(kProlog) + "ZorvaIPPhoneResponse>\r\n";
    for (int i = 0; i < 3; ++i) {
      const App::ExecEntry& e = a.exec[i];
      if (e.url.empty()) continue;
      const int status = e.status == 5 ? 1 : e.status;
      const std::string shown = e.url == " " ? "" : hs::ui::markupText(e.url);
      char data[32];
      if (i == a.rxEntry && e.status == 0) {
        std::snprintf(data, sizeof data, "%d", a.rxPort);
      } else {
        std::snprintf(data, sizeof data, "%s",
                      e.status == 4   ? "Unauthorized"
                      : e.status == 1 ? "Busy"
                      : e.status == 5 ? "Tx/Rx is already active"
                                      : "Success");
      }
      out += "\t<ResponseItem Status=\"" + std::to_string(status) + "\" Data=\"" + data +
             "\" URL=\"" + shown + "\"/>\r\n";
    }
    out += "</ZorvaIPPhoneResponse>\r\n";
    a.execList = false;
    a.execCount = 0;
    a.rxEntry = -1;
    for (auto& e : a.exec) e = App::ExecEntry{};
  }
  // The answer grows past its 512 bytes when it must.
  auto* text = static_cast<char*>(GUI_malloc(out.size() + 1 > 512 ? out.size() + 1 : 512));
  if (text == nullptr) return nullptr;
  std::memcpy(text, out.c_str(), out.size() + 1);
  return text;
}

}  // extern "C"
