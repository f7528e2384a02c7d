// The eight-slot cookie jar. A cookie goes back only to the host that set it;
// the receive thread writes the jar while the connect loop reads it, so both
// go through one lock.
#include <strings.h>

#include <cstring>
#include <mutex>
#include <string>

#include "lib5347/gui_msg.h"
#include "xmlservices/http_message.h"

namespace {

std::mutex gJarMutex;
HttpCookie* gJar = nullptr;

// Copies [begin, end) when it fits; false otherwise.
bool copyField(char* out, size_t size, const char* begin, const char* end) {
  size_t n = static_cast<size_t>(end - begin);
  if (n >= size) return false;
  std::memcpy(out, begin, n);
  out[n] = '\0';
  return true;
}

// The end of a value: the next ';', else the first space, tab, CR or LF,
// trying them in that order.
const char* valueEnd(const char* p) {
  if (const char* semi = std::strchr(p, ';')) return semi;
  return HTTP_FindAnyChar(p, " \t\r\n");
}

}  // namespace

extern "C" {

void Cookie_InitJar(void) {
  std::lock_guard<std::mutex> lock(gJarMutex);
  if (gJar == nullptr)
    gJar = static_cast<HttpCookie*>(GUI_malloc(sizeof(HttpCookie) * COOKIE_SLOTS));
}

int Cookie_Parse(HttpCookie* c, const char* text) {
  if (c == nullptr || text == nullptr) return 1;
  while (*text == ' ' || *text == '\t') ++text;
  if (*text == '\0') return 1;
  const char* eq = std::strchr(text, '=');
  if (eq == nullptr || eq == text || !copyField(c->name, sizeof c->name, text, eq)) return 1;
  const char* value = eq + 1;
  const char* end = valueEnd(value);
  if (end == nullptr) {
    // The header line's end is the value's end.
    end = value + std::strlen(value);
  }
  if (!copyField(c->value, sizeof c->value, value, end)) return 1;
  const char* path = HTTP_FindNoCase(end, "path=");
  c->allPaths = 1;
  c->path[0] = '\0';
  if (path != nullptr) {
    path += 5;
    const char* pend = valueEnd(path);
    if (pend == nullptr) pend = path + std::strlen(path);
    if (!copyField(c->path, sizeof c->path, path, pend)) return 1;
    c->allPaths = std::strcmp(c->path, "/") == 0 || c->path[0] == '\0' ? 1 : 0;
  }
  return 0;
}

int Cookie_Matches(const HttpCookie* a, const HttpCookie* b) {
  if (a == nullptr || b == nullptr || std::strcmp(a->name, b->name) != 0) return 0;
  if (strcasecmp(a->host, b->host) != 0) return 0;
  if (a->allPaths && b->allPaths) return 1;
  return !a->allPaths && !b->allPaths && std::strcmp(a->path, b->path) == 0 ? 1 : 0;
}

int Cookie_Store(const HttpCookie* c) {
  if (c == nullptr || c->name[0] == '\0') return 1;
  std::lock_guard<std::mutex> lock(gJarMutex);
  if (gJar == nullptr) return 1;
  for (int i = 0; i < COOKIE_SLOTS; ++i) {
    if (gJar[i].name[0] != '\0' && Cookie_Matches(&gJar[i], c)) {
      gJar[i] = *c;
      return 0;
    }
  }
  for (int i = 0; i < COOKIE_SLOTS; ++i) {
    if (gJar[i].name[0] == '\0') {
      gJar[i] = *c;
      return 0;
    }
  }
  return 1;
}

void Cookie_BuildHeader(const char* host, const char* path, char* out, size_t size) {
  if (out == nullptr || size == 0) return;
  out[0] = '\0';
  if (host == nullptr || path == nullptr) return;
  std::string line = "Cookie: ";
  bool any = false;
  {
    std::lock_guard<std::mutex> lock(gJarMutex);
    for (int i = 0; gJar != nullptr && i < COOKIE_SLOTS; ++i) {
      const HttpCookie& c = gJar[i];
      if (c.name[0] == '\0' || strcasecmp(c.host, host) != 0) continue;
      // A stored path "/dir" applies to request paths beginning with "dir".
      const char* p = c.path[0] == '/' ? c.path + 1 : c.path;
      if (!c.allPaths && std::strncmp(path, p, std::strlen(p)) != 0) continue;
      std::string piece = std::string(any ? "; " : "") + c.name + "=" + c.value;
      if (line.size() + piece.size() > 125) continue;
      line += piece;
      any = true;
    }
  }
  if (!any) return;
  line += "\r\n";
  if (line.size() < size) std::memcpy(out, line.c_str(), line.size() + 1);
}

void Cookie_ClearAll(void) {
  std::lock_guard<std::mutex> lock(gJarMutex);
  if (gJar != nullptr) std::memset(gJar, 0, sizeof(HttpCookie) * COOKIE_SLOTS);
}

}  // extern "C"
