// A subscriber gateway for hostapd's eap_sim_db=unix:<path> interface: GSM triplets from the
// test SIM's formula and UMTS vectors from Milenage, for the subscribers the test lists.
//
//   sim_gateway <socket path> <subscriber file>
//
// Subscriber file lines (the file is the test's, owner-only):
//   SIM <imsi> <secret text>
//   AKA <imsi> <K hex> <OPc hex> <AMF hex> <SQN decimal>
// Requests are single-line datagrams; each answer goes back to the sender's address. Every
// request's verb and IMSI are printed (never keys or challenges), then "gateway ready" once
// the socket is bound.
#include <openssl/rand.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "hs/testing/eap/mschap_reference.h"
#include "hs/testing/eap/subscriber.h"
#include "hs/unix_socket.h"

using namespace hs::testing::eap;

namespace {

constexpr size_t kMaxRequest = 1024;
constexpr size_t kMaxTokens = 8;
constexpr size_t kMaxImsi = 20;

struct SimSubscriber {
  std::string secret;
};

struct AkaSubscriber {
  Block16 k{}, opc{};
  uint8_t amf[2] = {};
  uint64_t sqn = 0;
};

std::map<std::string, SimSubscriber> g_sim;
std::map<std::string, AkaSubscriber> g_aka;

bool toBlock(const std::string& hex, Block16* out) {
  std::vector<uint8_t> v;
  if (!parseHex(hex, &v) || v.size() != 16) return false;
  std::copy(v.begin(), v.end(), out->begin());
  return true;
}

bool loadSubscribers(const char* path) {
  std::ifstream in(path);
  if (!in) return false;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream f(line);
    std::string kind, imsi;
    f >> kind >> imsi;
    if (kind == "SIM") {
      std::string secret;
      std::getline(f >> std::ws, secret);
      g_sim[imsi].secret = secret;
    } else if (kind == "AKA") {
      std::string k, opc, amf;
      AkaSubscriber s;
      std::vector<uint8_t> amfBytes;
      f >> k >> opc >> amf >> s.sqn;
      if (!toBlock(k, &s.k) || !toBlock(opc, &s.opc) || !parseHex(amf, &amfBytes) ||
          amfBytes.size() != 2) {
        return false;
      }
      memcpy(s.amf, amfBytes.data(), 2);
      g_aka[imsi] = s;
    }
  }
  return true;
}

std::string hex(const uint8_t* data, size_t n) {
  return ref::toHex(ref::Bytes(data, data + n));
}

bool isImsi(const std::string& s) {
  if (s.empty() || s.size() > kMaxImsi) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// The subscriber for the IMSI as hostapd sends it: exactly, or without a leading method digit.
template <class M>
typename M::mapped_type* find(M& table, const std::string& imsi) {
  auto it = table.find(imsi);
  if (it == table.end() && imsi.size() > 1) it = table.find(imsi.substr(1));
  return it == table.end() ? nullptr : &it->second;
}

Block16 freshRand() {
  Block16 r{};
  RAND_bytes(r.data(), 16);
  return r;
}

std::string simAnswer(const std::vector<std::string>& t) {
  // SIM-REQ-AUTH <IMSI> <max_chal>
  if (t.size() != 3 || !isImsi(t[1])) return {};
  const std::string failure = "SIM-RESP-AUTH " + t[1] + " FAILURE";
  SimSubscriber* s = find(g_sim, t[1]);
  int max = atoi(t[2].c_str());
  if (s == nullptr || max < 1) return failure;
  if (max > 3) max = 3;
  std::string out = "SIM-RESP-AUTH " + t[1];
  std::vector<Block16> rands;
  while (static_cast<int>(rands.size()) < max) {
    Block16 r = freshRand();
    bool repeated = false;
    for (const Block16& o : rands) repeated |= o == r;
    if (!repeated) rands.push_back(r);
  }
  for (const Block16& r : rands) {
    std::vector<uint8_t> a = testSimAnswer(s->secret, r.data());
    out += " " + hex(a.data() + 4, 8) + ":" + hex(a.data(), 4) + ":" + hex(r.data(), 16);
  }
  return out;
}

std::string akaAnswer(const std::vector<std::string>& t) {
  // AKA-REQ-AUTH <IMSI>
  if (t.size() != 2 || !isImsi(t[1])) return {};
  AkaSubscriber* s = find(g_aka, t[1]);
  if (s == nullptr) return "AKA-RESP-AUTH " + t[1] + " FAILURE";
  ++s->sqn;
  AkaVector v = makeAkaVector(Milenage(s->k, s->opc), s->sqn, s->amf, freshRand());
  return "AKA-RESP-AUTH " + t[1] + " " + hex(v.rand.data(), 16) + " " + hex(v.autn.data(), 16) +
         " " + hex(v.ik.data(), 16) + " " + hex(v.ck.data(), 16) + " " +
         hex(v.res.data(), v.res.size());
}

void resynchronise(const std::vector<std::string>& t) {
  // AKA-AUTS <IMSI> <AUTS> <RAND>: no answer; hostapd asks for a vector again.
  if (t.size() != 4 || !isImsi(t[1])) return;
  AkaSubscriber* s = find(g_aka, t[1]);
  std::vector<uint8_t> auts, rand;
  Block16 r{};
  if (s == nullptr || !parseHex(t[2], &auts) || auts.size() != 14 || !toBlock(t[3], &r)) {
    printf("AKA-AUTS %s refused\n", t[1].c_str());
    return;
  }
  auto sqn = checkAuts(Milenage(s->k, s->opc), r, auts.data());
  if (!sqn) {
    printf("AKA-AUTS %s: MAC-S wrong\n", t[1].c_str());
    return;
  }
  s->sqn = *sqn;
  printf("AKA-AUTS %s: resynchronised\n", t[1].c_str());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: sim_gateway <socket path> <subscriber file>\n");
    return 2;
  }
  setvbuf(stdout, nullptr, _IOLBF, 0);
  if (!loadSubscribers(argv[2])) {
    fprintf(stderr, "sim_gateway: cannot read %s\n", argv[2]);
    return 1;
  }
  sockaddr_un addr{};
  socklen_t len = 0;
  if (!hs::unixAddress(argv[1], addr, len)) return 1;
  int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  unlink(argv[1]);
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&addr), len) != 0) {
    perror("sim_gateway: bind");
    return 1;
  }
  chmod(argv[1], 0600);
  printf("gateway ready\n");
  char buffer[kMaxRequest + 1];
  while (true) {
    sockaddr_un from{};
    socklen_t fromLen = sizeof from;
    ssize_t n = recvfrom(fd, buffer, kMaxRequest, 0, reinterpret_cast<sockaddr*>(&from), &fromLen);
    if (n <= 0) continue;
    std::string line(buffer, static_cast<size_t>(n));
    while (!line.empty() && (line.back() == '\n' || line.back() == '\0')) line.pop_back();
    std::vector<std::string> tokens;
    size_t start = 0;
    while (start <= line.size() && tokens.size() <= kMaxTokens) {
      size_t space = line.find(' ', start);
      if (space == std::string::npos) space = line.size();
      tokens.push_back(line.substr(start, space - start));
      start = space + 1;
    }
    if (tokens.empty() || tokens.size() > kMaxTokens) continue;
    printf("%s %s\n", tokens[0].c_str(), tokens.size() > 1 ? tokens[1].c_str() : "");
    std::string answer;
    if (tokens[0] == "SIM-REQ-AUTH") {
      answer = simAnswer(tokens);
    } else if (tokens[0] == "AKA-REQ-AUTH") {
      answer = akaAnswer(tokens);
    } else if (tokens[0] == "AKA-AUTS") {
      resynchronise(tokens);
    }
    if (!answer.empty() && fromLen > sizeof(sa_family_t)) {
      sendto(fd, answer.data(), answer.size(), 0, reinterpret_cast<sockaddr*>(&from), fromLen);
    }
  }
}
