// A fake of the security daemon: speaks the 16-byte request and 84-byte reply
// headers on "/tmp/secSrvrSock", answers trust-list lookups from a list the
// test gives, verifies or decrypts files the way the test asks, keeps a trust
// list (summary, items, update from the fetched file, delete), answers
// certificate information with records the test sets and serves the ENRP
// server table and enrolment state.
//
// Its state comes from a text (load(), or the program's configuration file),
// one entry a line, '#' starting a comment:
//   server <name> <result>        lookup result (9 secure, 10 not secure);
//                                 "<name> <result>" alone means the same
//   item <type> <ip> <dns> <hasCert> <name...>
//                                 a trust-list item ("-" for an empty text);
//                                 the fetched trust-list file holds such lines
//   ctl [valid V] [time T] [hash H] [signer H] [issuer H] [serial H]
//                                 the summary (H: hex bytes, lengths follow)
//   cert <0|1> [present P] [valid V] [hash H] [subject H] [issuer H]
//        [serial H] [from T] [until T]
//   enrp-server <ip> <dns> <port> <priority>
//   enrp-status <ip> <status> <end reason>
//   fail <type> <status> <code> <subcode> <description...>
//                                 answer every request of the type so
//   delay <type> <ms>             answer the type after a pause
// Texts are written to their reply fields as they are, cut at the field's
// end without a NUL when they fill it.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "secd/sec_req_records.h"

namespace hs::testing {

class FakeSecd {
 public:
  struct Lookup {
    int serverType = 0;
    std::string name;
  };
  struct Verify {
    std::string path;          // device path as sent
    std::string expectedName;  // name asked from the server, with its suffix
    int isEncrypted = 0;
  };
  // Decides a verification; hostPath is the file on this machine. Returns the
  // result word (12 verified, 13 failed, 14 decrypted, 17 decryption failed...).
  using Verifier = std::function<int(const Verify&, const std::string& hostPath)>;

  // The default verifier's file format: a signed file ends with kSignature; an
  // encrypted one holds its bytes XOR kXorKey before the signature. A good
  // file is rewritten in place without the signature (and decrypted).
  static constexpr char kSignature[] = "\n--signed--\n";
  static constexpr unsigned char kXorKey = 0x5A;
  static std::string sign(const std::string& plain);
  static std::string signEncrypted(const std::string& plain);
  static int defaultVerify(const Verify& v, const std::string& hostPath);

  FakeSecd();
  ~FakeSecd();
  FakeSecd(const FakeSecd&) = delete;
  FakeSecd& operator=(const FakeSecd&) = delete;

  // Adds the entries of a state text (see above); false at the first line
  // it cannot read.
  bool load(const std::string& text);
  // Every request received, in order. With a record path (a host path) each
  // is also appended to that file as a 32-bit little-endian length and its
  // bytes, before it is answered.
  std::vector<std::vector<uint8_t>> requests() const;
  void setRecordPath(const std::string& hostPath);
  std::vector<CtlItem> ctlItems() const;
  std::vector<EnrpServerInfo> enrpServers() const;

  // Binds the socket below the current $HANDSET_ROOT and starts serving.
  bool start();
  void stop();

  // Lookup result for a server name (9 secure, 10 not secure); others get 11.
  void setServer(const std::string& name, int result);
  void setVerifier(Verifier v);
  // Answers every request with this reply status (0: normal answers).
  void setReplyStatus(int status);

  std::vector<Lookup> lookups() const;
  std::vector<Verify> verifications() const;
  // Mode bits of the file while the last verification ran.
  unsigned lastModeSeen() const { return lastMode_; }

 private:
  void serve();
  void handle(const unsigned char* data, size_t length, const void* from, unsigned fromLength);
  bool loadLine(const std::string& line, std::vector<CtlItem>* items);
  // Answers the trust-list, certificate and ENRP requests; false for a type
  // it does not know. Called with mu_ held.
  bool answerState(int type, const unsigned char* data, size_t length, unsigned char* rep,
                   size_t* repLen, int* status);
  struct Failure {
    int status = 1;
    int code = 0;
    int subcode = 0;
    std::string desc;
  };

  int fd_ = -1;
  std::string path_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  mutable std::mutex mu_;
  std::map<std::string, int> servers_;
  Verifier verifier_;
  int replyStatus_ = 0;
  std::vector<Lookup> lookups_;
  std::vector<Verify> verifications_;
  std::vector<std::vector<uint8_t>> requests_;
  std::string recordPath_;
  std::vector<CtlItem> items_;
  CtlInfo ctl_;
  CertInfo certs_[2];
  std::vector<EnrpServerInfo> enrpServers_;
  EnrpStatusInfo enrpStatus_;
  std::map<int, Failure> failures_;
  std::map<int, int> delays_;
  std::atomic<unsigned> lastMode_{0};
};

}  // namespace hs::testing
