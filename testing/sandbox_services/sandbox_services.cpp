// sandbox_services DIR: the XML services peer of the sandbox. Starts lighttpd
// on 127.0.0.1 with DIR as its working folder (the tests' configuration: the
// CGIs of testing/http and the push CGI), serves the pages of
// testing/sandbox_services/www with "@BASE@" replaced by the server's address,
// and points the handset's services and authentication URLs at it. Pushes are
// authenticated with credentials made for this run, written to
// DIR/push.credentials ("user:password", owner-only) for `scripts/run push`.
// Runs until SIGTERM or SIGINT. Without lighttpd it says so and exits 0.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "hs/testing/lighttpd.h"
#include "lib5347/settings.h"

namespace {

std::string randomHex(size_t bytes) {
  std::random_device rd;
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < bytes; ++i) {
    unsigned v = rd() & 0xff;
    out += digits[v >> 4];
    out += digits[v & 15];
  }
  return out;
}

bool writeOwnerOnly(const std::string& path, const std::string& text) {
  unlink(path.c_str());
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  return close(fd) == 0 && ok;
}

// Copies every page into the document root with the server's base URL in.
bool installPages(const hs::testing::Lighttpd& server, const std::string& base) {
  for (const auto& entry : std::filesystem::directory_iterator(HS_SANDBOX_PAGES)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    std::string text = content.str();
    if (entry.path().extension() == ".xml") {
      for (size_t at = text.find("@BASE@"); at != std::string::npos;
           at = text.find("@BASE@", at + base.size()))
        text.replace(at, 6, base);
    }
    if (!server.put(entry.path().filename().string(), text)) return false;
  }
  return true;
}

bool pointHandsetAt(const std::string& base, const std::string& user, const std::string& password) {
  URLSettings urls{};
  if (getURLSettings(&urls) != 1) return false;
  l5347::set(urls, l5347::url::services, base + "/menu.xml");
  l5347::set(urls, l5347::url::authentication,
             base + "/cgi/auth.py?user=" + user + "&pass=" + password);
  if (setURLSettings(&urls) != 1) return false;
  // Personalisation on, so that pushed ring tones and backgrounds can be
  // tried in the sandbox.
  VRTQSettings callControl{};
  if (getVRTQSettings(&callControl) != 1) return false;
  l5347::set(callControl, l5347::vrtq::customRingWord, 1);
  return setVRTQSettings(&callControl) == 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: sandbox_services DIR\n");
    return 2;
  }
  const std::string dir = argv[1];
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);

  hs::testing::Lighttpd server;
  if (!server.start(dir)) {
    std::printf("sandbox_services: no XML services server (%s)\n", server.why().c_str());
    return 0;
  }
  const std::string base = "http://127.0.0.1:" + std::to_string(server.port());
  const std::string user = "sandbox";
  const std::string password = randomHex(8);
  if (!installPages(server, base) ||
      !writeOwnerOnly(dir + "/push.credentials", user + ":" + password) ||
      !pointHandsetAt(base, user, password)) {
    std::fprintf(stderr, "sandbox_services: setting up failed\n");
    return 1;
  }
  // The port file tells scripts/run that the server is up and the settings are in.
  std::ofstream(dir + "/port") << server.port() << "\n";
  std::printf("sandbox_services ready: %s/menu.xml\n", base.c_str());
  std::fflush(stdout);
  int sig = 0;
  sigwait(&set, &sig);
  server.stop();
  return 0;
}
