// Small socket routines of the GUI's own reply writers.
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "xmlservices/http.h"

namespace {

constexpr size_t kScratch = 300;

bool sendAll(int socket, const void* data, size_t length) {
  const auto* p = static_cast<const uint8_t*>(data);
  while (length > 0) {
    ssize_t n = send(socket, p, length, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    length -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

extern "C" {

int HTTP_Send(int socket, const void* data, unsigned length) {
  if (socket <= 0 || (data == nullptr && length > 0)) return 1;
  return sendAll(socket, data, length) ? 0 : 1;
}

int HTTP_CloseSocket(int socket) {
  return socket > 0 ? close(socket) : -1;
}

void HTTP_Printf(HttpConnection* c, const char* format, ...) {
  if (c == nullptr || format == nullptr) return;
  char scratch[kScratch];
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(scratch, sizeof scratch, format, args);
  va_end(args);
  if (n < 0) return;
  // One call's text stays below the scratch; the rest is cut.
  size_t length = static_cast<size_t>(n) < sizeof scratch ? static_cast<size_t>(n) : kScratch - 1;
  if (!c->sendEnabled) {
    c->counted += static_cast<uint32_t>(length);
    return;
  }
  if (c->used + length + 2 > sizeof c->data) HTTP_Flush(c);
  std::memcpy(c->data + c->used, scratch, length);
  c->used += static_cast<uint32_t>(length);
}

void HTTP_Flush(HttpConnection* c) {
  if (c == nullptr) return;
  if (c->used > 0 && c->sendEnabled) HTTP_Send(c->socket, c->data, c->used);
  c->used = 0;
}

int NET_SetSockOpt(int socket, int level, int option, const void* value, unsigned length) {
  return setsockopt(socket, level, option, value, length);
}

}  // extern "C"
