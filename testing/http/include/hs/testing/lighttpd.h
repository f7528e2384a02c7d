// lighttpd on 127.0.0.1 in the test's namespace, configured by the test:
// a document root of files it writes, the CGIs of testing/http/cgi, and
// redirects.
#pragma once

#include <map>
#include <string>

#include "hs/testing/eap/process.h"

namespace hs::testing {

class Lighttpd {
 public:
  // Writes the configuration into dir and starts the server ("PORT" in a
  // redirect's target becomes its port); false (with the
  // reason in why()) when lighttpd is missing or does not come up.
  bool start(const std::string& dir, const std::map<std::string, std::string>& redirects = {});
  void stop() { process_.stop(); }
  int port() const { return port_; }
  const std::string& docRoot() const { return docRoot_; }
  // Writes a file below the document root.
  bool put(const std::string& name, const std::string& content) const;
  const std::string& why() const { return why_; }
  std::string log() const { return process_.log(); }

 private:
  eap::ServerProcess process_;
  int port_ = 0;
  std::string docRoot_;
  std::string why_;
};

// A free TCP port on 127.0.0.1.
int freeTcpPort();

}  // namespace hs::testing
