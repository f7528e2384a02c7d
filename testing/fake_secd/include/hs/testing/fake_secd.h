// A fake of the security daemon: speaks the 16-byte request and 84-byte reply
// headers on "/tmp/secSrvrSock", answers trust-list lookups from a list the
// test gives and verifies or decrypts files the way the test asks.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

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
  std::atomic<unsigned> lastMode_{0};
};

}  // namespace hs::testing
