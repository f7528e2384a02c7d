// Messages this library posts to the GUI task.
#include <fcntl.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "gui/queue_send.h"
#include "hs/bytes.h"
#include "hs/path.h"
#include "lib5347/gui.h"
#include "lib5347/gui_msg.h"
#include "lib5347/shrec.h"

namespace hs::gui {

int sendBytes(const char* queue, int code, const uint8_t* bytes, size_t size) {
  // Longer than the transport carries: refused here as it would be there.
  if (queue == nullptr || size > static_cast<size_t>(FIFO_MAX_WORDS) * 4) return -1;
  size_t words = (size + 3) / 4;
  std::vector<uint8_t> padded(words * 4, 0);
  if (size) std::memcpy(padded.data(), bytes, size);
  // The transport takes host words and writes them little-endian.
  std::vector<int32_t> host(words);
  for (size_t i = 0; i < words; ++i) host[i] = static_cast<int32_t>(loadU32le(&padded[4 * i]));
  int r =
      fifoNameSend(queue, code & 0xFFFF, static_cast<int>(words), words ? host.data() : nullptr, 0);
  return r == 0 ? 0 : -1;
}

std::vector<uint8_t> buildStatusPrompt(int kind, uint32_t id, bool match, int duration, int value,
                                       const char* text) {
  std::vector<uint8_t> rec(GUI_STATUS_PROMPT_SIZE, 0);
  ByteWriter w(rec.data(), rec.size());
  if (duration < 0) duration = 0;
  if (duration > 255) duration = 255;
  w.u8(static_cast<uint8_t>(kind));
  w.u8(static_cast<uint8_t>(value));
  w.u16le(static_cast<uint16_t>(duration));
  w.u32le(id);
  w.u32le(match ? 0xFFFFFFFFu : 0xFFFF0000u);
  if (text != nullptr) w.bytes(text, strnlen(text, GUI_STATUS_PROMPT_TEXT));
  return rec;
}

}  // namespace hs::gui

namespace {

std::mutex gFileNoMutex;
int nFileNo = 0;

// Writes the markup to a new card file; false when it cannot be created.
bool writeCardFile(const std::string& devicePath, const std::string& text) {
  std::string path = hs::resolvePath(devicePath);
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) {
    syslog(LOG_ERR, "card file %s: %s", devicePath.c_str(), std::strerror(errno));
    return false;
  }
  const char* p = text.data();
  size_t n = text.size();
  bool ok = true;
  while (n > 0) {
    ssize_t w = write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      ok = false;
      break;
    }
    p += w;
    n -= static_cast<size_t>(w);
  }
  close(fd);
  return ok;
}

// Takes the next card-file name; the counter moves on only once the file is
// written.
std::string postCardFile(const char* format, int wrapAbove, const std::string& text) {
  std::lock_guard<std::mutex> lock(gFileNoMutex);
  char name[64];
  std::snprintf(name, sizeof name, format, hs::gui::kCardFileBase, nFileNo);
  if (!writeCardFile(name, text)) return {};
  if (++nFileNo > wrapAbove) nFileNo = 0;
  return name;
}

// Escapes into at most max bytes, never splitting an entity or a UTF-8
// character.
std::string escapeBounded(const char* text, size_t max) {
  std::string out;
  if (text == nullptr) return out;
  for (const char* p = text; *p != '\0'; ++p) {
    const char* piece;
    char one[2] = {*p, '\0'};
    switch (*p) {
      case '&':
        piece = "&amp;";
        break;
      case '<':
        piece = "&lt;";
        break;
      case '>':
        piece = "&gt;";
        break;
      default:
        piece = one;
    }
    size_t n = std::strlen(piece);
    if (out.size() + n > max) {
      while (!out.empty() && (static_cast<unsigned char>(out.back()) & 0xC0) == 0x80)
        out.pop_back();
      if (!out.empty() && static_cast<unsigned char>(out.back()) >= 0xC0) out.pop_back();
      break;
    }
    out += piece;
  }
  return out;
}

const char cardTemp[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><ZorvaIPPhoneText><Title>%s</Title><Prompt>"
    "</Prompt><Icon>Info</Icon><Text> \n\n%s</Text><SoftKeyItem><Name></Name></SoftKeyItem>"
    "<SoftKeyItem><Name>__Exit;</Name><URL>Softkey:Back</URL></SoftKeyItem></ZorvaIPPhoneText>";

void postPrompt(int kind, unsigned int id, int match, int duration, int value, const char* text) {
  std::vector<uint8_t> rec =
      hs::gui::buildStatusPrompt(kind, id, match != 0, duration, value, text);
  hs::gui::sendBytes(GUI_QUEUE_PATH, GUIMSG_STATUS_PROMPT, rec.data(), rec.size());
}

}  // namespace

L5347_API int SendMsgToGuiNamedQ(const char* queue, int code, const char* text) {
  size_t n = text ? std::strlen(text) : 0;
  return hs::gui::sendBytes(queue, code, reinterpret_cast<const uint8_t*>(text), n);
}

L5347_API void doIdle(void) {
  SendMsgToGuiNamedQ(GUI_QUEUE_PATH, GUIMSG_REQUEST, "card=idle");
}

L5347_API void doInitCard(void) {
  SendMsgToGuiNamedQ(GUI_QUEUE_PATH, GUIMSG_REQUEST, "card=init&amp;hlogin=1");
}

L5347_API void postDynamicCard(const char* text, int code) {
  bool main = code == GUIMSG_DYNAMIC_CARD;
  size_t max = main ? GUIVAR_DYNAMIC_CARD_SIZE - 1 : GUIVAR_DYNAMIC_KEYCARD_SIZE - 1;
  std::string card = text ? text : "";
  if (card.size() > max) {
    syslog(LOG_WARNING, main ? "card overflow:%d" : "keycard overflow:%d",
           static_cast<int>(card.size()));
    card.resize(max);
  }
  if (setGGuiVarVal(SHREC_MODE_STRING, main ? GUIVAR_DYNAMIC_CARD : GUIVAR_DYNAMIC_KEYCARD,
                    card.c_str()) < 0) {
    syslog(LOG_ERR, "# postDynamic error!\n");
    return;
  }
  syslog(LOG_DEBUG, "Dynamic:%d %d", code, static_cast<int>(card.size()));
  SendMsgToGuiNamedQ(GUI_QUEUE_PATH, code, "");
}

L5347_API void GUI_doExtPostCard(const char* text) {
  std::string name = postCardFile("%s.%02d", 99, text ? text : "");
  if (!name.empty()) SendMsgToGuiNamedQ(GUI_QUEUE_PATH, GUIMSG_CARD_FILE, name.c_str());
}

L5347_API void GUI_DisplayMessage(const char* title, const char* text) {
  std::string t = escapeBounded(title, 255);
  std::string x = escapeBounded(text, 1023);
  std::vector<char> card(sizeof cardTemp + t.size() + x.size());
  std::snprintf(card.data(), card.size(), cardTemp, t.c_str(), x.c_str());
  std::string name = postCardFile("%s.%04d", 9999, card.data());
  if (!name.empty()) SendMsgToGuiNamedQ(GUI_QUEUE_PATH, GUIMSG_CARD_FILE, name.c_str());
}

L5347_API void SendStatusPromptMsgToGui(int kind, unsigned int id, int match, int duration,
                                        int value, const char* text) {
  postPrompt(kind, id, match, duration, value, text);
}

L5347_API void SendStatusPromptIdToGui(int kind, unsigned int id, int match, int duration,
                                       int value, int phraseId) {
  if (duration == 0)
    duration = 3;
  else if (duration == -1)
    duration = 0;
  char phrase[GUI_PHRASE_MAX];
  GUI_lookupPhraseByIndex(phraseId, phrase);
  if (phrase[0] == '\0') return;
  postPrompt(kind, id, match, duration, value, phrase);
}

L5347_API void SendStatusPromptIdToGui2(int kind, unsigned int id, int match, int duration,
                                        int value, int phraseId, ...) {
  if (duration == 0) duration = 3;
  char phrase[GUI_PHRASE_MAX];
  GUI_lookupPhraseByIndex(phraseId, phrase);
  // The caller's arguments were written for the built-in text of this id.
  std::string signature;
  const char* builtin = hs::gui::builtinPhrase(phraseId);
  if (builtin == nullptr || !hs::gui::formatSignature(builtin, &signature)) signature.clear();
  char text[95] = "";
  if (hs::gui::formatMatches(phrase, signature)) {
    va_list args;
    va_start(args, phraseId);
    std::vsnprintf(text, sizeof text, phrase, args);
    va_end(args);
  } else {
    std::snprintf(text, sizeof text, "%s", phrase);
  }
  if (text[0] == '\0') return;
  postPrompt(kind, id, match, duration, value, text);
}

L5347_API int IsInvalidEscapeSeq(const char* text) {
  if (text == nullptr) return 1;
  for (const char* e : {"&amp;", "&quot;", "&gt;", "&lt;", "&nbsp;", "&apos;"}) {
    if (std::strncmp(text, e, std::strlen(e)) == 0) return 0;
  }
  if (std::strncmp(text, "&#", 2) != 0) return 1;
  for (const char* p = text + 2; *p != '\0'; ++p) {
    if (*p == ';') return 0;
    if (*p == '&') return 1;
  }
  return 1;
}

L5347_API char* GUI_EscapeSpecialChar(const char* text, char* out) {
  if (out == nullptr) return out;
  char* o = out;
  for (const char* p = text ? text : ""; *p != '\0'; ++p) {
    const char* e = *p == '&' ? "&amp;" : *p == '<' ? "&lt;" : *p == '>' ? "&gt;" : nullptr;
    if (e == nullptr) {
      *o++ = *p;
    } else {
      size_t n = std::strlen(e);
      std::memcpy(o, e, n);
      o += n;
    }
  }
  *o = '\0';
  return out;
}

L5347_API void doDXDownKeys(void) {}
L5347_API void doBootStatus(void) {}
L5347_API void doDuplicatedIp(void) {}
L5347_API void doDuplicatedIpKeys(void) {}
L5347_API void ErrFileNotFound(void) {}
L5347_API void doSoftKeySelect(void) {}
L5347_API void doOnDial(void) {}
