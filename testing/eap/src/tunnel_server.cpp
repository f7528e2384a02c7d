#include "hs/testing/eap/tunnel_server.h"

#include <fstream>
#include <iterator>

#include "kslibEapTls.h"

namespace hs::testing::eap {

namespace {

std::vector<uint8_t> readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// RFC 2409 group 2, a MODP group the peer accepts for anonymous provisioning.
const char kModp1024[] =
    "FFFFFFFFFFFFFFFFC90FDAA22168C234C4C6628B80DC1CD129024E088A67CC74020BBEA63B139B22514A08798E3404"
    "DDEF9519B3CD3A431B302B0A6DF25F14374FE1356D6D51C245E485B576625E7EC6F44C42E9A637ED6B0BFF5CB6F406"
    "B7EDEE386BFB5A899FA5AE9F24117C4B1FE649286651ECE65381FFFFFFFFFFFFFFFF";

std::vector<uint8_t> unhex(const char* hex) {
  std::vector<uint8_t> out;
  for (const char* p = hex; p[0] != 0 && p[1] != 0; p += 2)
    out.push_back(static_cast<uint8_t>(std::stoi(std::string(p, 2), nullptr, 16)));
  return out;
}

}  // namespace

ScriptedTunnelServer::ScriptedTunnelServer(const Pki& pki, const std::string& method, Script script)
    : method_(method), script_(std::move(script)) {
  KS_Initialize();
  KS_CryptoCreate(&crypto_);
  const std::vector<uint8_t> prime = unhex(kModp1024);
  const uint8_t g = 2;
  KS_CryptoSetDHParameters(crypto_, prime.data(), static_cast<uint32_t>(prime.size()), &g, 1);
  KS_ServerCreate(crypto_, &identity_);
  const std::vector<uint8_t> cert = readFile(pki.serverCert());
  const std::vector<uint8_t> key = readFile(pki.serverKey());
  KS_IdentitySetCertificate(identity_, KS_FORMAT_PEM, cert.data(),
                            static_cast<uint32_t>(cert.size()));
  KS_IdentitySetPrivateKey(identity_, KS_FORMAT_PEM, key.data(), static_cast<uint32_t>(key.size()),
                           nullptr, 0);
  KS_IdentitySetSessionCache(identity_, 2, 300, 10);
  KS_ServerInitialize(identity_);
}

ScriptedTunnelServer::~ScriptedTunnelServer() {
  if (session_ != nullptr) KS_SessionRelease(session_);
  if (identity_ != nullptr) KS_IdentityRelease(identity_);
  if (crypto_ != nullptr) KS_CryptoRelease(crypto_);
  KS_Cleanup();
}

int ScriptedTunnelServer::onPacOpaque(void* arg, const unsigned char*, uint32_t) {
  ScriptedTunnelServer* self = static_cast<ScriptedTunnelServer*>(arg);
  return KS_SessionSetPacKey(self->session_, self->pacKey_.data(),
                             static_cast<uint32_t>(self->pacKey_.size()));
}

std::vector<uint8_t> ScriptedTunnelServer::start() {
  return identityRequest(identifier_);
}

std::vector<uint8_t> ScriptedTunnelServer::output() {
  std::vector<uint8_t> buffer(1400);
  uint32_t n = 0;
  if (KS_SessionBuildOutput(session_, buffer.data(), 1400, &n) != 0) {
    error_ = "the server session built no request";
    return {};
  }
  if (n == 0) {
    // EAP-TLS done: the server's verdict.
    uint32_t state = 0;
    KS_SessionGetState(session_, &state);
    if ((state & 1) == 0) {
      error_ = "handshake ended without completing";
      return {};
    }
    msk_.assign(64, 0);
    KS_SessionExportKey(session_, "client EAP encryption", msk_.data(), 64);
    return {3, session_->m_nIdentifier, 0, 4};
  }
  buffer.resize(n);
  return buffer;
}

std::vector<uint8_t> ScriptedTunnelServer::receive(const std::vector<uint8_t>& packet) {
  if (packet.size() >= 5 && packet[0] == 2 && packet[4] == 1) {
    // A new conversation (the server identity, and so its session cache, stays).
    if (session_ != nullptr) KS_SessionRelease(session_);
    session_ = nullptr;
    tunnelSeen_ = false;
    innerReceived.clear();
    msk_.clear();
    KS_IdentityCreateSession(identity_, &session_);
    KS_SessionAddMethod(session_, method_.c_str());
    KS_SessionSetVersionRange(session_, lowest_, highest_);
    KS_SessionSetMaxDataSize(session_, 65536);
    if (!authority_.empty()) {
      KS_SessionSetAuthorityId(session_, authority_.data(),
                               static_cast<uint32_t>(authority_.size()));
    }
    if (!pacKey_.empty()) KS_SessionSetPacOpaqueCallback(session_, onPacOpaque, this);
    if (!dhPrime_.empty()) {
      const uint8_t g = 2;
      KS_SessionSetDHParameters(session_, dhPrime_.data(), static_cast<uint32_t>(dhPrime_.size()),
                                &g, 1);
    }
    KS_SessionStart(session_);
    KS_SessionSetEapIdentifier(session_, packet[1]);
    return output();
  }
  if (session_ == nullptr ||
      KS_SessionProcessInput(session_, packet.data(), static_cast<uint32_t>(packet.size())) != 0) {
    error_ = "the server session refused the response";
    return {};
  }
  uint32_t state = 0;
  KS_SessionGetState(session_, &state);
  if ((state & 4) != 0 && method_ != "tls") {
    std::vector<uint8_t> read(8192);
    uint32_t n = 0;
    KS_SessionReadTunnel(session_, read.data(), 8192, &n);
    read.resize(n);
    if (!tunnelSeen_ || n != 0) {
      tunnelSeen_ = true;
      if (n != 0) innerReceived.push_back(read);
      Step step = script_(read, session_);
      if (step.end != 0) {
        if (step.end == 3) {
          msk_ = step.msk;
          if (msk_.empty()) {
            msk_.assign(64, 0);
            KS_SessionExportKey(
                session_, method_ == "ttls" ? "ttls keying material" : "client EAP encryption",
                msk_.data(), 64);
          }
        }
        return {step.end, session_->m_nIdentifier, 0, 4};
      }
      if (!step.send.empty())
        KS_SessionWriteTunnel(session_, step.send.data(), static_cast<uint32_t>(step.send.size()));
    }
  }
  return output();
}

}  // namespace hs::testing::eap
