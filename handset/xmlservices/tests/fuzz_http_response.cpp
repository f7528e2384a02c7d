// Answers split into blocks at places the input chooses, into a buffered or
// streamed GET or a POST.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "ui/appmgr.h"
#include "ui/dict.h"
#include "ui/guiqueue.h"
#include "xmlservices/http.h"
#include "xmlservices/http_message.h"

namespace {
void ignore(HttpRequest*) {}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  static bool init = [] {
    HTTP_InitRequests();
    return true;
  }();
  (void)init;
  const uint8_t mode = data[0];
  const uint8_t split = data[1];
  data += 2;
  size -= 2;
  // A record that is never queued, made ready as if its request went out.
  char url[] = "none://";
  std::vector<uint8_t> buffer(64 + (mode >> 2) * 16);
  HttpRequest* r = OpenURL(url, nullptr, 0, ignore, HTTP_GET, 0);
  if (r == nullptr) return 0;
  std::strcpy(r->url, "http://h.test/p");
  std::strcpy(r->host, "h.test");
  r->path = r->url + 14;
  r->port = 80;
  r->socket = -1;
  r->contentRemaining = -1;
  r->method = (mode & 1) ? HTTP_POST : HTTP_GET;
  if ((mode & 2) && r->method == HTTP_GET) {
    r->body = r->writePtr = buffer.data();
    r->capacity = static_cast<uint32_t>(buffer.size() - 1);
  }
  r->state = HTTP_SENT;
  const uint32_t handle = r->handle;
  size_t at = 0;
  while (at < size) {
    size_t n = 1 + (split == 0 ? size : (data[at] % split));
    if (n > size - at) n = size - at;
    if (n > HTTP_RECV_BLOCK) n = HTTP_RECV_BLOCK;
    std::vector<char> block(data + at, data + at + n);
    block.push_back('\0');
    HTTP_HandleEvent(handle, 4, n, block.data());
    at += n;
  }
  HTTP_HandleEvent(handle, 3, 0, nullptr);
  HTTP_ReleaseHandle(handle);
  // What a refused verdict posts to the GUI task is taken off its queue.
  while (queuePending(GUI_Queue()) > 0) {
    int type = 0;
    void* payload = nullptr;
    if (!readQueueMsg(GUI_Queue(), &type, &payload)) break;
    if (type == GUIMSG_PARAMS) Dict_Destroy(static_cast<Dict*>(payload));
  }
  return 0;
}
