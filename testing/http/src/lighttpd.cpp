#include "hs/testing/lighttpd.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "hs/path.h"

namespace hs::testing {

int freeTcpPort() {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  int port = 0;
  if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) == 0)
    port = ntohs(a.sin_port);
  close(s);
  return port;
}

bool Lighttpd::put(const std::string& name, const std::string& content) const {
  std::ofstream out(docRoot_ + "/" + name, std::ios::binary);
  out << content;
  return static_cast<bool>(out);
}

bool Lighttpd::start(const std::string& dir, const std::map<std::string, std::string>& redirects) {
  if (!eap::programAvailable("lighttpd")) {
    why_ = "lighttpd is not installed";
    return false;
  }
  port_ = freeTcpPort();
  docRoot_ = dir + "/www";
  mkdir(dir.c_str(), 0700);
  mkdir(docRoot_.c_str(), 0755);
  std::ofstream conf(dir + "/lighttpd.conf");
  conf << "server.modules = (\"mod_redirect\", \"mod_alias\", \"mod_setenv\", \"mod_cgi\")\n"
       << "server.document-root = \"" << docRoot_ << "\"\n"
       << "server.bind = \"127.0.0.1\"\n"
       << "server.port = " << port_ << "\n"
       << "server.errorlog = \"" << dir << "/error.log\"\n"
       << "server.stream-response-body = 2\n"
       << "server.max-keep-alive-requests = 0\n"
       << "mimetype.assign = (\".xml\" => \"text/xml\", \".txt\" => \"text/plain\", "
          "\".png\" => \"image/png\")\n"
       << "alias.url = (\"/cgi/\" => \"" << HS_HTTP_CGI_DIR << "/\")\n"
       << "$HTTP[\"url\"] =~ \"^/cgi/\" { cgi.assign = (\".py\" => \"/usr/bin/python3\") }\n"
       // The push CGI reaches the handset's queues below the test's root.
       << "setenv.add-environment = (\"HANDSET_ROOT\" => \"" << hs::handsetRoot() << "\")\n"
       << "alias.url += (\"/push\" => \"" << HS_PUSH_CGI << "\")\n"
       << "$HTTP[\"url\"] =~ \"^/push\" { cgi.assign = (\"push_cgi\" => \"\") }\n";
  if (!redirects.empty()) {
    conf << "url.redirect = (";
    bool first = true;
    for (const auto& [from, target] : redirects) {
      std::string to = target;
      size_t at = to.find("PORT");
      if (at != std::string::npos) to.replace(at, 4, std::to_string(port_));
      conf << (first ? "" : ", ") << "\"" << from << "\" => \"" << to << "\"";
      first = false;
    }
    conf << ")\n";
  }
  conf.close();
  if (!process_.start({"lighttpd", "-D", "-f", dir + "/lighttpd.conf"}, dir + "/lighttpd.log")) {
    why_ = "lighttpd did not start";
    return false;
  }
  // Up once it accepts a connection.
  for (int i = 0; i < 100; ++i) {
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port_));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool up = connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    close(s);
    if (up) return true;
    if (!process_.running()) break;
    usleep(20000);
  }
  why_ = "lighttpd did not come up: " + process_.log();
  return false;
}

}  // namespace hs::testing
