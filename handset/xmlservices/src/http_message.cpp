// HTTP/1.0 request texts and the response parser.
#include "xmlservices/http_message.h"

#include <strings.h>
#include <syslog.h>

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "http_internal.h"
#include "lib5347/gui_msg.h"
#include "lib5347/phrase_ids.h"
#include "lib5347/settings.h"
#include "ui/guilock.h"
#include "ui/guistring.h"
#include "xmlservices/http.h"

namespace {

using hs::ui::GuiLockGuard;
using namespace hs::xml;

const char kGetVersion[] = " HTTP/1.0\r\nUser-Agent: Allegro-Software-WebClient/3.12\r\nHost:";
const char kPostVersion[] = " HTTP/1.0\r\nUser-Agent: Allegro-Software-WebClient/3.12\r\n";
const char kDevice[] =
    "x-ZorvaIPPhoneModelName: HQ-5368T\r\nx-ZorvaIPPhoneDisplay: 176, 140, 16, "
    "C\r\nx-ZorvaIPPhoneSDKVersion: 8.0.1\r\n";
const char kAccept[] =
    "Accept: x-ZorvaIPPhone/Directory, x-ZorvaIPPhone/Execute, x-ZorvaIPPhone/IconMenu, "
    "x-ZorvaIPPhone/IconFileMenu, x-ZorvaIPPhone/Image, x-ZorvaIPPhone/ImageFile, "
    "x-ZorvaIPPhone/GraphicMenu, x-ZorvaIPPhone/GraphicFileMenu, x-ZorvaIPPhone/Input, "
    "x-ZorvaIPPhone/Menu, x-ZorvaIPPhone/Text, image/png, text/*, */*\r\n";
constexpr size_t kRequestText = 4096;

// A settings value in a header line: controls are left out, so no value can
// end the line or add one.
std::string headerValue(std::string v) {
  std::string out;
  for (char c : v)
    if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F) out += c;
  return out;
}

void localeHeaders(std::string& t) {
  std::string language, charset;
  UISettings ui;
  if (getUISettings(&ui) == 1) {
    language = headerValue(l5347::get(ui, l5347::ui::userLocale));
    charset = headerValue(l5347::get(ui, l5347::ui::userLocaleCharset));
  }
  for (char& c : language)
    if (c == '_') c = '-';
  if (language.empty()) language = "en";
  if (charset.empty()) charset = "iso-8859-1";
  t += "Accept-Language: " + language + "\r\n";
  t += "Accept-Charset: utf-8," + charset + ";q=0.8\r\n";
}

std::string hostPart(const char* host, uint16_t port) {
  std::string s = host;
  if (port != 80) s += ":" + std::to_string(port);
  return s;
}

bool proxied(const HttpRequest* r) {
  return r->originHost[0] != '\0';
}

// "GET " or "POST ", the proxy's absolute form, "/" and the path.
std::string requestLine(const HttpRequest* r, const char* method) {
  std::string t = method;
  if (proxied(r)) t += "http://" + hostPart(r->originHost, r->originPort);
  t += "/";
  std::string path(std::strlen(r->path != nullptr ? r->path : "") * 3 + 1, '\0');
  size_t n = HTTP_EncodeTarget(r->path != nullptr ? r->path : "", path.data(), path.size());
  path.resize(n);
  t += path;
  return t;
}

std::string hostHeader(const HttpRequest* r) {
  return proxied(r) ? hostPart(r->originHost, r->originPort) : hostPart(r->host, r->port);
}

bool copyOut(const std::string& t, char* out, size_t size) {
  if (t.size() >= size) return false;
  std::memcpy(out, t.c_str(), t.size() + 1);
  return true;
}

const char* skipSpaces(const char* p) {
  while (*p == ' ' || *p == '\t') ++p;
  return p;
}

bool isRedirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307;
}

void setUrl(HttpRequest* r, const std::string& url) {
  std::memcpy(r->url, url.c_str(), url.size() + 1);
  r->path = nullptr;
}

void headerLine(HttpRequest* r, char* line) {
  if (startsNoCase(line, "HTTP/")) {
    const char* sp = std::strchr(line, ' ');
    if (sp == nullptr) return;
    r->status = static_cast<uint16_t>(std::strtoul(sp + 1, nullptr, 10));
    const char* sp2 = std::strchr(sp + 1, ' ');
    r->reason[0] = '\0';
    if (sp2 != nullptr) {
      size_t n = std::strlen(sp2 + 1);
      if (n > sizeof r->reason - 1) n = sizeof r->reason - 1;
      std::memcpy(r->reason, sp2 + 1, n);
      r->reason[n] = '\0';
    }
  } else if (startsNoCase(line, "LOCATION:")) {
    if (!isRedirect(r->status)) return;
    std::string v = skipSpaces(line + 9);
    if (!v.empty() && v.size() <= 320) setUrl(r, v);
  } else if (startsNoCase(line, "Content-Length:")) {
    const char* v = skipSpaces(line + 15);
    char* end = nullptr;
    long n = std::strtol(v, &end, 10);
    if (end != v && n >= 0 && n <= INT_MAX) r->contentRemaining = static_cast<int32_t>(n);
  } else if (startsNoCase(line, "REFRESH:")) {
    const char* v = line + 8;
    const char* semi = std::strchr(v, ';');
    long seconds = 0;
    for (const char* p = v; *p != '\0' && p != semi; ++p)
      if (*p >= '0' && *p <= '9' && seconds < 65535) seconds = seconds * 10 + (*p - '0');
    r->refreshSeconds = static_cast<uint16_t>(seconds > 65535 ? 65535 : seconds);
    if (semi != nullptr && semi[1] != '\0') {
      const char* eq = std::strchr(semi, '=');
      std::string target = eq != nullptr ? eq + 1 : (semi[1] != '\0' ? semi + 2 : "");
      size_t b = target.find_first_not_of(' ');
      target = b == std::string::npos ? std::string() : target.substr(b);
      if (strncasecmp(target.c_str(), "http://", 7) != 0) target = "http://" + target;
      if (target.size() <= 319) setUrl(r, target);
    }
    syslog(LOG_INFO, "+++ Refresh %d %s\n", r->refreshSeconds, loggableUrl(r->url).c_str());
  } else if (startsNoCase(line, "CONTENT-TYPE:")) {
    std::string v = line;
    for (char& c : v) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (v.find("HTML") != std::string::npos) {
      r->contentType = HTTP_TYPE_HTML;
    } else if (v.find("XML") != std::string::npos) {
      r->contentType = HTTP_TYPE_XML;
    } else if (v.find("TEXT") != std::string::npos) {
      r->contentType = HTTP_TYPE_TEXT;
    }
    if (v.find("CHARSET=UTF-8") != std::string::npos) r->contentType |= HTTP_TYPE_UTF8;
  } else if (startsNoCase(line, "EXPIRES:")) {
    HTTP_ParseDate(&r->expires, line + 8);
  } else if (startsNoCase(line, "DATE:")) {
    HTTP_ParseDate(&r->date, line + 5);
  } else if (startsNoCase(line, "SET-COOKIE:")) {
    HttpCookie c{};
    if (Cookie_Parse(&c, line + 11) != 0) return;
    const char* host = proxied(r) ? r->originHost : r->host;
    std::snprintf(c.host, sizeof c.host, "%s", host);
    Cookie_Store(&c);
  }
}

// The header block of a gathered head, up to its blank line. A lone LF ends
// a line as CR LF does. Returns the offset after the blank line, or 0.
size_t parseHead(HttpRequest* r) {
  char* h = r->head;
  size_t used = r->headUsed;
  size_t start = 0;
  while (start < used) {
    char* nl = static_cast<char*>(std::memchr(h + start, '\n', used - start));
    if (nl == nullptr) return 0;
    size_t end = static_cast<size_t>(nl - h);
    if (end == start || (end == start + 1 && h[start] == '\r')) {
      // The lines are parsed only once the whole head is here.
      size_t pos = 0;
      r->status = 404;
      r->date = r->expires = INT_MAX;
      while (pos < start) {
        char* lf = static_cast<char*>(std::memchr(h + pos, '\n', start - pos));
        size_t le = static_cast<size_t>(lf - h);
        std::string line(h + pos, le - pos);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // A NUL inside a line ends it.
        line.resize(std::strlen(line.c_str()));
        headerLine(r, line.data());
        pos = le + 1;
      }
      return end + 1;
    }
    start = end + 1;
  }
  return 0;
}

void bodyPiece(HttpRequest* r, const char* data, size_t length) {
  if (r->method == HTTP_GET && r->writePtr != nullptr) {
    if (r->contentRemaining >= 0) {
      if (length > static_cast<size_t>(r->contentRemaining)) length = r->contentRemaining;
      r->contentRemaining -= static_cast<int32_t>(length);
    }
    // An answer that does not fit gives no page and no file, never a cut one.
    if (length > r->capacity ||
        (r->contentRemaining > 0 &&
         static_cast<uint32_t>(r->contentRemaining) > r->capacity - length)) {
      failRequest(r, "answer larger than its buffer");
      return;
    }
    std::memcpy(r->writePtr, data, length);
    r->writePtr += length;
    r->length += static_cast<uint32_t>(length);
    r->capacity -= static_cast<uint32_t>(length);
    r->delivered += static_cast<uint32_t>(length);
    if (r->state == HTTP_DONE || r->contentRemaining == 0) {
      r->state = HTTP_DONE;
      finishRequest(r);
    }
    return;
  }
  if (r->method == HTTP_GET) {
    if (r->contentRemaining >= 0) {
      if (length > static_cast<size_t>(r->contentRemaining)) length = r->contentRemaining;
      r->contentRemaining -= static_cast<int32_t>(length);
    }
    if (length > 0) {
      r->body = reinterpret_cast<uint8_t*>(const_cast<char*>(data));
      r->length = static_cast<uint32_t>(length);
      r->delivered += static_cast<uint32_t>(length);
      const uint32_t handle = r->handle;
      if (r->callback != nullptr) r->callback(r);
      r = HTTP_FindRequest(handle);
      if (r == nullptr) return;
      r->body = nullptr;
      r->length = 0;
    }
    if (r->state == HTTP_DONE) finishRequest(r);
    return;
  }
  if (r->method == HTTP_POST) {
    if (r->state != HTTP_DONE && (isRedirect(r->status) || length == 0)) return;
    if (!isRedirect(r->status)) {
      r->delivered += static_cast<uint32_t>(length);
      if (length == 10 && std::memcmp(data, "AUTHORIZED", 10) == 0) {
        r->verdict = HTTP_VERDICT_ACCEPTED;
      } else {
        r->verdict = HTTP_VERDICT_REFUSED;
        showStatusPhrase(PH_AUTHORIZATION_REQUIRED);
        postToNone("href=dxxml&amp;event=DISPLAYEMPTY");
      }
    }
    r->state = HTTP_DONE;
    finishRequest(r);
    return;
  }
  r->state = HTTP_DONE;
  finishRequest(r);
}

}  // namespace

extern "C" {

size_t HTTP_EncodeTarget(const char* text, char* out, size_t size) {
  static const char hex[] = "0123456789ABCDEF";
  size_t n = 0;
  if (size == 0) return 0;
  for (const auto* p = reinterpret_cast<const unsigned char*>(text); *p != 0; ++p) {
    if (*p <= 0x20 || *p >= 0x7F) {
      if (n + 3 >= size) break;
      out[n++] = '%';
      out[n++] = hex[*p >> 4];
      out[n++] = hex[*p & 15];
    } else {
      if (n + 1 >= size) break;
      out[n++] = static_cast<char>(*p);
    }
  }
  out[n] = '\0';
  return n;
}

int HTTP_FormatGet(const HttpRequest* r, char* out, size_t size) {
  std::string t = requestLine(r, "GET ");
  t += kGetVersion;
  t += hostHeader(r) + "\r\n";
  t += kDevice;
  t += kAccept;
  localeHeaders(t);
  t += "Connection: Close\r\n";
  char cookie[COOKIE_HEADER_SIZE];
  Cookie_BuildHeader(proxied(r) ? r->originHost : r->host, r->path != nullptr ? r->path : "",
                     cookie, sizeof cookie);
  t += cookie;
  t += "\r\n";
  return copyOut(t, out, size) ? 0 : -1;
}

int HTTP_FormatPostHead(const HttpRequest* r, char* out, size_t size) {
  std::string t = requestLine(r, "POST ");
  t += kPostVersion;
  t += "Host: " + hostHeader(r) + "\r\n";
  t += "Content-Type: application/x-www-form-urlencoded\r\n";
  t += "Content-Length: " + std::to_string(std::strlen(r->postBody)) + "\r\n";
  t += kDevice;
  t += kAccept;
  localeHeaders(t);
  t += "\r\n";
  return copyOut(t, out, size) ? 0 : -1;
}

void HTTP_BuildGet(HttpRequest* r) {
  char text[kRequestText];
  if (HTTP_FormatGet(r, text, sizeof text) != 0) {
    failRequest(r, "request too long");
    return;
  }
  // A failed send ends by the time-out.
  HTTP_Send(r->socket, text, static_cast<unsigned>(std::strlen(text)));
}

int HTTP_BuildPost(HttpRequest* r) {
  char text[kRequestText];
  if (HTTP_FormatPostHead(r, text, sizeof text) != 0) return -1;
  if (HTTP_Send(r->socket, text, static_cast<unsigned>(std::strlen(text)))) return -1;
  if (HTTP_Send(r->socket, r->postBody, static_cast<unsigned>(std::strlen(r->postBody)))) return -1;
  return 0;
}

void HTTP_ParseResponse(int socket, size_t length, const char* data, HttpRequest* r) {
  GuiLockGuard lock;
  if (r == nullptr) return;
  switch (r->state) {
    case HTTP_SENT: {
      if (socket != r->socket) return;
      if (r->head == nullptr) {
        r->head = static_cast<char*>(GUI_malloc(HTTP_HEADER_MAX));
        if (r->head == nullptr) {
          failRequest(r, "no memory for the answer's head");
          return;
        }
        r->headUsed = 0;
      }
      const size_t before = r->headUsed;
      size_t take = HTTP_HEADER_MAX - before;
      if (take > length) take = length;
      std::memcpy(r->head + before, data, take);
      r->headUsed += static_cast<uint32_t>(take);
      size_t end = parseHead(r);
      if (end == 0) {
        if (take < length || r->headUsed >= HTTP_HEADER_MAX)
          failRequest(r, "answer's head too long");
        return;
      }
      r->expired = r->expires != INT_MAX && r->date != INT_MAX && r->date >= r->expires ? 1 : 0;
      r->state = HTTP_BODY;
      const size_t offset = end - before;
      GUI_free(r->head);
      r->head = nullptr;
      r->headUsed = 0;
      bodyPiece(r, data + offset, length - offset);
      return;
    }
    case HTTP_BODY:
      if (socket != r->socket) return;
      bodyPiece(r, data, length);
      return;
    case HTTP_DONE:
      if (r->method == HTTP_POST && r->verdict == HTTP_VERDICT_PENDING) {
        r->verdict = HTTP_VERDICT_REFUSED;
      }
      finishRequest(r);
      return;
    default:
      return;
  }
}

int HTTP_MonthIndex(const char* text) {
  static const char* const names[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  if (text == nullptr) return -1;
  for (int i = 0; i < 12; ++i)
    if (strncasecmp(text, names[i], 3) == 0) return i;
  // Neither "Err" nor an unknown name gives a month.
  return -1;
}

int32_t HTTP_TimeToSeconds(const HttpTime* t) {
  static const int before[] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
  if (t == nullptr || t->year < 70 || t->mon < 0 || t->mon > 11) return -1;
  long long days = t->mday + before[t->mon] - 1;
  if (t->year % 4 == 0 && t->mon >= 2) ++days;
  days += 365LL * (t->year - 70) + (t->year - 69) / 4;
  long long s = days * 86400 + t->hour * 3600LL + t->min * 60LL + t->sec;
  if (s < 0 || s > INT_MAX - 1) return -1;
  return static_cast<int32_t>(s);
}

int HTTP_ParseDate(int32_t* seconds, const char* text) {
  if (seconds == nullptr || text == nullptr) return 0;
  const char* comma = std::strchr(text, ',');
  if (comma == nullptr) {
    *seconds = 0;
    return 0;
  }
  const char* p = skipSpaces(comma + 1);
  if (*p == '-') {
    *seconds = INT_MAX;
    return 1;
  }
  HttpTime t{};
  char month[16] = "";
  int got = std::sscanf(p, "%d%15s%d%d:%d:%d", &t.mday, month, &t.year, &t.hour, &t.min, &t.sec);
  t.mon = got >= 2 ? HTTP_MonthIndex(month) : -1;
  // A date whose month is not known is no date.
  if (got < 3 || t.mon < 0 || t.mday < 1 || t.mday > 31 || t.hour < 0 || t.hour > 23 || t.min < 0 ||
      t.min > 59 || t.sec < 0 || t.sec > 60) {
    *seconds = INT_MAX;
    return 0;
  }
  t.year -= 1900;
  int32_t v = HTTP_TimeToSeconds(&t);
  // A date past what the field holds is no date.
  *seconds = v < 0 && t.year >= 70 ? INT_MAX : v;
  return 1;
}

const char* HTTP_FindAnyChar(const char* text, const char* set) {
  if (text == nullptr || set == nullptr) return nullptr;
  for (const char* c = set; *c != '\0'; ++c)
    if (const char* hit = std::strchr(text, *c)) return hit;
  return nullptr;
}

const char* HTTP_FindNoCase(const char* text, const char* word) {
  if (text == nullptr || word == nullptr) return nullptr;
  size_t n = std::strlen(word);
  for (const char* p = text; *p != '\0'; ++p)
    if (strncasecmp(p, word, n) == 0) return p;
  return n == 0 ? text : nullptr;
}

}  // extern "C"
