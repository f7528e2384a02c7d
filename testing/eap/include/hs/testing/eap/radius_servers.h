// hostapd 2.10 (integrated EAP server, driver=none) and FreeRADIUS 3.2 as RADIUS servers on
// 127.0.0.1, with configurations, users and certificates written into a directory of the test.
#pragma once

#include <string>
#include <vector>

#include "hs/testing/eap/process.h"

namespace hs::testing::eap {

// The EAP-FAST authority both servers announce (A-ID in hex, A-ID-Info).
extern const char* const kFastAuthorityIdHex;
extern const char* const kFastAuthorityInfo;

struct RadiusUser {
  std::string name;
  std::string password;
  // hostapd's method names of the user's phase-1 line, in the order offered ("MD5,GTC,MSCHAPV2").
  std::string hostapdMethods = "MD5,GTC,MSCHAPV2";
  // hostapd's phase-2 line inside the tunnels ("MD5,GTC,MSCHAPV2,TTLS-PAP"), none when empty.
  std::string hostapdPhase2;
  // The name is a prefix ("1" matches every EAP-SIM permanent identity).
  bool prefix = false;
  // FreeRADIUS: reply items of the user ("EAP-Sim-Rand1 = 0x..."), in place of the password
  // when set.
  std::string freeradiusItems = {};
};

class RadiusServer {
 public:
  virtual ~RadiusServer() = default;
  virtual const char* name() const = 0;
  // The program to look for on PATH.
  virtual const char* program() const = 0;
  // Writes the configuration into dir and starts the server; false (with the log kept) when it
  // does not get ready in time.
  virtual bool start(const std::string& dir, const Pki& pki,
                     const std::vector<RadiusUser>& users) = 0;
  void stop() { process_.stop(); }
  int port() const { return port_; }
  const std::string& secret() const { return secret_; }
  std::string log() const { return process_.log(); }
  // The last lines of the log, for a failing case's output.
  std::string logTail(size_t lines = 40) const;

 protected:
  ServerProcess process_;
  int port_ = 0;
  std::string secret_ = "testing123";
};

// Starts a test's server in dir/<name>: "" when it runs, else why not (the program is missing,
// the certificates could not be made, or its log when it did not get ready).
std::string startForTest(RadiusServer& server, const std::string& dir, const Pki& pki, bool pkiOk,
                         const std::vector<RadiusUser>& users);

class HostapdServer : public RadiusServer {
 public:
  // hostapd ignores Framed-MTU: its fragment size is a setting (0 keeps its default).
  explicit HostapdServer(int fragmentSize = 0) : fragmentSize_(fragmentSize) {}
  // Lines added to the configuration (eap_sim_db=...).
  std::string extraConfig;
  const char* name() const override { return "hostapd"; }
  const char* program() const override { return "hostapd"; }
  bool start(const std::string& dir, const Pki& pki, const std::vector<RadiusUser>& users) override;

 private:
  int fragmentSize_;
};

class FreeRadiusServer : public RadiusServer {
 public:
  // The EAP type FreeRADIUS offers first ("md5" makes every other method a Nak away).
  explicit FreeRadiusServer(std::string defaultEapType = "md5")
      : defaultEapType_(std::move(defaultEapType)) {}
  // Sub-modules added to the eap section ("sim {\n}\n").
  std::string extraEapModules;
  // The users file is read before eap, so its items are there for the first EAP round (the
  // SIM triplets).
  bool filesBeforeEap = false;
  const char* name() const override { return "freeradius"; }
  const char* program() const override { return "freeradius"; }
  bool start(const std::string& dir, const Pki& pki, const std::vector<RadiusUser>& users) override;

 private:
  std::string defaultEapType_;
};

}  // namespace hs::testing::eap
