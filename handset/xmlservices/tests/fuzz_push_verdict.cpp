// The authentication server's answer to a push, as the push handler reads its
// verdict: the input is the whole HTTP answer the server gives (to the first
// ask and to any ask again after a redirect on the same server).
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

#include "hs/path.h"
#include "hs/testing/fake_cfgmgr.h"
#include "lib5347/cfgstore.h"
#include "lib5347/settings.h"
#include "ui/appmgr.h"
#include "ui/dict.h"
#include "ui/guiqueue.h"
#include "xmlservices/dxxml.h"
#include "xmlservices/http.h"
#include "xmlservices/push.h"

namespace {

std::mutex g_answerMutex;
std::string g_answer;

// The authentication server: reads what the request has sent, answers, closes.
void server(int listenFd) {
  for (;;) {
    int fd = accept(listenFd, nullptr, nullptr);
    if (fd < 0) continue;
    char sink[4096];
    std::string request;
    while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
      ssize_t n = recv(fd, sink, sizeof sink, 0);
      if (n <= 0) break;
      request.append(sink, static_cast<size_t>(n));
    }
    std::string a;
    {
      std::lock_guard<std::mutex> lock(g_answerMutex);
      a = g_answer;
    }
    if (!a.empty()) send(fd, a.data(), a.size(), MSG_NOSIGNAL);
    shutdown(fd, SHUT_WR);
    while (recv(fd, sink, sizeof sink, MSG_DONTWAIT) > 0) {
    }
    close(fd);
  }
}

void setUp() {
  static bool done = false;
  if (done) return;
  done = true;
  char pattern[] = "/tmp/push-verdict-fuzz-XXXXXX";
  const char* root = mkdtemp(pattern);
  if (root == nullptr) abort();
  setenv("HANDSET_ROOT", root, 1);
  static const std::string made = root;
  std::atexit([] { std::filesystem::remove_all(made); });
  for (const char* d : {"/var", "/var/tmp", "/var/log", "/etc"})
    mkdir(hs::resolvePath(d).c_str(), 0755);
  static hs::testing::FakeCfgmgr cfg;
  if (!cfg.createStore() || !cfg.serve()) abort();

  int listenFd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (listenFd < 0 || bind(listenFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      listen(listenFd, 8) != 0 ||
      getsockname(listenFd, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
    abort();
  std::thread(server, listenFd).detach();
  const std::string url =
      "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/cgi/auth.py?x=1";
  auto rec = l5347::cfgstore::inStore<URLSettings>(cfg.store());
  if (!l5347::set(rec, l5347::url::authentication, url)) abort();

  DxXml_RegisterHooks();
  HTTP_InitRequests();
  DNS_CacheReset();
  std::thread([] { HTTP_ConnectLoop(); }).detach();
  std::thread([] { HTTP_ReceiveThread(nullptr); }).detach();
  Push_SetVerdictWait(3000);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  setUp();
  {
    std::lock_guard<std::mutex> lock(g_answerMutex);
    g_answer.assign(reinterpret_cast<const char*>(data), size);
  }
  const int accepted = Auth_AskServer("user", "secret");
  // Only the exact word accepts.
  if (accepted && std::string(reinterpret_cast<const char*>(data), size).find("AUTHORIZED") ==
                      std::string::npos)
    __builtin_trap();
  // What a refused verdict posts to the GUI task is taken off its queue.
  while (queuePending(GUI_Queue()) > 0) {
    int type = 0;
    void* payload = nullptr;
    if (!readQueueMsg(GUI_Queue(), &type, &payload)) break;
    if (type == GUIMSG_PARAMS) Dict_Destroy(static_cast<Dict*>(payload));
  }
  return 0;
}
