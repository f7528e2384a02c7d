// Certificates and keys made by the openssl command, and a driver that runs a
// client session of the TLS layer against a server session in memory.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "kslibEapTls.h"
#include "kslibImp.h"

namespace kstest {

struct Pki {
  std::string dir;
  std::string path(const std::string& name) const { return dir + "/" + name; }
  std::string read(const std::string& name) const;
  std::vector<unsigned char> bytes(const std::string& name) const;
};

// One set per test process (key generation is the slow part), under a
// temporary directory removed at exit.
const Pki& pki();

// Runs the openssl command with the arguments; true when it exits with 0.
bool openssl(const std::vector<std::string>& args, const std::string& dir);

// The 1024-bit MODP group of RFC 2409 with generator 2, big-endian.
std::vector<unsigned char> modp1024();

// Library start-up for a whole test program, run from main rather than from
// a static constructor.
class KsEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { KS_Initialize(); }
  void TearDown() override { KS_Cleanup(); }
};

struct Endpoints {
  kslibCrypto* clientCrypto = nullptr;
  kslibCrypto* serverCrypto = nullptr;
  kslibIdentity* clientId = nullptr;
  kslibIdentity* serverId = nullptr;
  ~Endpoints();
};

// A server identity with the test server certificate and DH parameters, and a
// client identity that trusts the test CA.
void makeEndpoints(Endpoints* e, bool clientVerifies = true);

struct Conversation {
  Conversation(kslibIdentity* clientId, kslibIdentity* serverId, const char* method);
  ~Conversation();
  // Starts both sessions (after the caller's set-up).
  bool start();
  // Moves packets until the server has nothing more to send; false on a
  // refusal or when it does not settle.
  bool run(uint32_t packetSize = 1020);
  // Moves packets until the server's tunnel is ready (state word 7).
  bool runUntilServerTunnel(uint32_t packetSize = 1020);
  // One exchange: server request, client response. False on a refusal.
  bool step(uint32_t packetSize, bool* done);

  kslibSession* client = nullptr;
  kslibSession* server = nullptr;
  std::vector<uint32_t> clientStates;  // state word after each client input
  int lastClientInput = 0;
  int lastServerInput = 0;
  int packets = 0;
  // Runs after each client input, before the client's next output.
  std::function<void()> beforeClientOutput;
};

// Moves one packet; false when building or processing it fails.
bool serverToClient(Conversation& c, uint32_t packetSize = 1020);
bool clientToServer(Conversation& c, uint32_t packetSize = 1020);
uint32_t stateOf(kslibSession* s);

}  // namespace kstest
