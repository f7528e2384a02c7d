// TLS 1.0 bulk data (AES128-SHA): a 64 MiB file fetched over TCP on loopback
// from `openssl s_server -WWW` by our engine's client in this process, against
// `openssl s_client` fetching the same from the same server, taking turns.
// Compared: the client's CPU per MB after the handshake (s_client's run for an
// empty file is taken off its total). Goal: ours at most the anchor's CPU per
// MB.
#include <fcntl.h>
#include <openssl/err.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench_support.h"
#include "hs/testing/temp_root.h"
#include "support/peer.h"
#include "support/tls_fixtures.h"

namespace {

const char kSuite[] = "AES128-SHA";
constexpr size_t kMiB = 1024 * 1024;
constexpr size_t kBulkBytes = 64 * kMiB;
constexpr int kRounds = 5;

// `openssl s_server -WWW` on a private folder with the bulk file and an empty
// one: the fastest server at hand, so that each client is what limits its own
// read.
class Server {
 public:
  explicit Server(const std::string& dir) : port_(tlstest::freePort()) {
    const std::string cert = dir + "/rsa.pem", key = dir + "/rsakey.pem";
    tlstest::writeFile(cert, tlstest::toPem(tlstest::pki().rsaServer.cert));
    tlstest::writeFile(key, tlstest::toPem(tlstest::pki().rsaServer.key));
    pid_ = fork();
    if (pid_ == 0) {
      const int null = open("/dev/null", O_RDWR);
      dup2(null, 0);
      dup2(null, 1);
      dup2(null, 2);
      if (chdir(dir.c_str()) != 0) _exit(127);
      const std::string accept = "127.0.0.1:" + std::to_string(port_);
      const std::string cipher = std::string(kSuite) + ":@SECLEVEL=0";
      execlp("openssl", "openssl", "s_server", "-accept", accept.c_str(), "-tls1", "-cipher",
             cipher.c_str(), "-cert", cert.c_str(), "-key", key.c_str(), "-WWW", "-quiet",
             static_cast<char*>(nullptr));
      _exit(127);
    }
  }
  ~Server() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  int port() const { return port_; }

 private:
  int port_;
  pid_t pid_ = -1;
};

struct Sample {
  size_t bytes = 0;
  double cpu = 0;
  double wall = 0;
};

// Our client: CPU of this thread and wall time from after the handshake to the
// server's close.
bool OurRead(SSL_CTX* ctx, int port, const std::string& file, Sample* out, std::string* why) {
  const int fd = tlstest::connectLoopback(port);
  if (fd < 0) {
    *why = "connect failed";
    return false;
  }
  SSL* s = SSL_new(ctx);
  BIO* b = BIO_new_socket(fd, BIO_CLOSE);
  SSL_set_bio(s, b, b);
  bool ok = SSL_connect(s) == 1;
  if (!ok) *why = "handshake failed: " + tlstest::firstErrorReason();
  const std::string request = "GET /" + file + " HTTP/1.0\r\n\r\n";
  ok = ok && SSL_write(s, request.data(), static_cast<int>(request.size())) ==
                 static_cast<int>(request.size());
  std::vector<unsigned char> buf(16 * 1024);
  const double cpu0 = bench::ThreadCpuSeconds();
  const double t0 = bench::MonotonicSeconds();
  size_t got = 0;
  while (ok) {
    const int n = SSL_read(s, buf.data(), static_cast<int>(buf.size()));
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  out->cpu = bench::ThreadCpuSeconds() - cpu0;
  out->wall = bench::MonotonicSeconds() - t0;
  out->bytes = got;
  bench::Consume(buf.data(), 16);
  SSL_free(s);
  ERR_clear_error();
  return ok;
}

// s_client reading until the server closes, its output discarded; its CPU from
// the reaped child's usage. Our engine offers no secure renegotiation, which
// OpenSSL 3's client then refuses unless told otherwise.
bool AnchorRun(int port, const std::string& caFile, const std::string& file, Sample* out,
               std::string* why) {
  // The request comes through a pipe that stays open: at end of input s_client would spin on
  // its readable stdin and count that against itself.
  int in[2];
  if (pipe(in) != 0) return false;
  const double t0 = bench::MonotonicSeconds();
  const pid_t pid = fork();
  if (pid == 0) {
    const int null = open("/dev/null", O_RDWR);
    dup2(in[0], 0);
    close(in[1]);
    dup2(null, 1);
    dup2(null, 2);
    const std::string connect = "127.0.0.1:" + std::to_string(port);
    const std::string cipher = std::string(kSuite) + ":@SECLEVEL=0";
    execlp("openssl", "openssl", "s_client", "-connect", connect.c_str(), "-tls1", "-cipher",
           cipher.c_str(), "-CAfile", caFile.c_str(), "-verify_return_error",
           "-legacy_server_connect", "-quiet", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(in[0]);
  const std::string request = "GET /" + file + " HTTP/1.0\r\n\r\n";
  const bool sent =
      write(in[1], request.data(), request.size()) == static_cast<ssize_t>(request.size());
  int status = 0;
  rusage u{};
  const bool reaped = pid > 0 && wait4(pid, &status, 0, &u) == pid;
  close(in[1]);
  if (!sent || !reaped || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    *why = "s_client failed: status " + std::to_string(status);
    return false;
  }
  out->wall = bench::MonotonicSeconds() - t0;
  out->cpu = static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
             static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
  return true;
}

}  // namespace

int main() {
  signal(SIGPIPE, SIG_IGN);
  hs::testing::TempRoot root;
  const std::string ca = root.dir() + "/ca.pem";
  tlstest::writeFile(ca, tlstest::toPem(tlstest::pki().caCert));
  std::string bulk(kBulkBytes, '\0');
  for (size_t i = 0; i < bulk.size(); ++i) bulk[i] = static_cast<char>((i * 2654435761u) >> 13);
  tlstest::writeFile(root.dir() + "/bulk.bin", bulk);
  tlstest::writeFile(root.dir() + "/empty.bin", "");
  Server www(root.dir());
  SSL_CTX* ctx = tlstest::clientCtx(kSuite);
  std::printf(
      "TLS 1.0 %s bulk: a 64 MiB file from openssl s_server -WWW on loopback, read by "
      "our client and by openssl s_client\n",
      kSuite);
  bench::Report report("TLS bulk", 1.0, false);
  std::string why;
  const double mb = static_cast<double>(kBulkBytes) / 1e6;
  std::vector<double> cpuRatios, rateRatios;
  for (int r = 0; r < kRounds && why.empty(); ++r) {
    Sample ours, anchor, anchorEmpty;
    if (!OurRead(ctx, www.port(), "bulk.bin", &ours, &why)) break;
    // The file and the server's short HTTP head.
    if (ours.bytes < kBulkBytes || ours.bytes > kBulkBytes + 1024) {
      why = "our client read " + std::to_string(ours.bytes) + " bytes";
      break;
    }
    if (!AnchorRun(www.port(), ca, "bulk.bin", &anchor, &why) ||
        !AnchorRun(www.port(), ca, "empty.bin", &anchorEmpty, &why))
      break;
    const double oursCpu = ours.cpu / mb;
    const double anchorCpu = (anchor.cpu - anchorEmpty.cpu) / mb;
    const double oursRate = mb / ours.wall;
    const double anchorRate = mb / (anchor.wall - anchorEmpty.wall);
    std::printf("round %d: ours %.3f ms CPU/MB, %.0f MB/s; s_client %.3f ms CPU/MB, %.0f MB/s\n",
                r + 1, oursCpu * 1e3, oursRate, anchorCpu * 1e3, anchorRate);
    cpuRatios.push_back(oursCpu / anchorCpu);
    rateRatios.push_back(oursRate / anchorRate);
  }
  if (!why.empty()) {
    std::printf("%s\n", why.c_str());
    report.Mismatch("bulk read");
  } else {
    report.Case("client CPU per MB",
                bench::Format("median of %d rounds' ratios; throughput ratio %.2f", kRounds,
                              bench::Median(rateRatios)),
                bench::Median(cpuRatios));
  }
  SSL_CTX_free(ctx);
  return report.Finish();
}
