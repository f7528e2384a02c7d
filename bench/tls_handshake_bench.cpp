// Full TLS 1.0 handshakes (AES128-SHA, RSA 2048, the server's chain verified) over TCP on
// loopback against one openssl s_server: our engine's client in this process against
// `openssl s_time -new` run as a child, taking turns. Compared: the client's CPU per handshake
// and the handshakes per second.
#include <openssl/err.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.h"
#include "hs/testing/temp_root.h"
#include "support/peer.h"
#include "support/tls_fixtures.h"

namespace {

const char kSuite[] = "AES128-SHA";
const int kRounds = 5;
const int kOursPerRound = 60;  // 300 in all
const int kAnchorSeconds = 2;  // per round

double CpuSeconds(int who) {
  rusage u;
  getrusage(who, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

// One full handshake of our client; false with a reason when it fails.
bool OurHandshake(SSL_CTX* ctx, int port, std::string* why) {
  const int fd = tlstest::connectLoopback(port);
  if (fd < 0) {
    *why = "connect failed";
    return false;
  }
  SSL* s = SSL_new(ctx);
  BIO* b = BIO_new_socket(fd, BIO_CLOSE);
  SSL_set_bio(s, b, b);
  bool ok = SSL_connect(s) == 1;
  if (!ok) {
    *why = "handshake failed: " + tlstest::firstErrorReason();
  } else if (strcmp(SSL_CIPHER_get_name(SSL_get_current_cipher(s)), kSuite) != 0 ||
             SSL_get_verify_result(s) != X509_V_OK) {
    *why = "wrong suite or unverified chain";
    ok = false;
  } else {
    SSL_shutdown(s);
  }
  SSL_free(s);
  ERR_clear_error();
  return ok;
}

struct Sample {
  long handshakes = 0;
  double wall = 0;
  double cpu = 0;
};

// The anchor: `openssl s_time` for a few seconds; its CPU is read from the reaped child's usage.
bool AnchorRun(int port, const std::string& caFile, Sample* out, std::string* why) {
  const double cpu0 = CpuSeconds(RUSAGE_CHILDREN);
  const double t0 = bench::MonotonicSeconds();
  tlstest::Child st({"openssl", "s_time", "-connect", "127.0.0.1:" + std::to_string(port), "-new",
                     "-tls1", "-cipher", std::string(kSuite) + ":@SECLEVEL=0", "-CAfile", caFile,
                     "-verify", "4", "-time", std::to_string(kAnchorSeconds)});
  const std::string text = st.finish();
  out->wall = bench::MonotonicSeconds() - t0;
  out->cpu = CpuSeconds(RUSAGE_CHILDREN) - cpu0;
  // "<n> connections in <t>s; ..."
  const size_t at = text.find(" connections in ");
  if (at == std::string::npos) {
    *why = "s_time did not report: " + text.substr(0, 300);
    return false;
  }
  size_t start = at;
  while (start > 0 && isdigit(static_cast<unsigned char>(text[start - 1]))) --start;
  out->handshakes = strtol(text.c_str() + start, nullptr, 10);
  if (out->handshakes <= 0) {
    *why = "s_time made no connection: " + text.substr(0, 300);
    return false;
  }
  return true;
}

}  // namespace

int main() {
  if (system("command -v openssl >/dev/null 2>&1") != 0) {
    fprintf(stderr, "the openssl command is needed as the peer and the anchor\n");
    return 2;
  }
  signal(SIGPIPE, SIG_IGN);
  hs::testing::TempRoot root;
  const std::string dir = root.dir();
  tlstest::writeFile(dir + "/ca.pem", tlstest::toPem(tlstest::pki().caCert));
  tlstest::writeFile(dir + "/rsa.pem", tlstest::toPem(tlstest::pki().rsaServer.cert));
  tlstest::writeFile(dir + "/rsakey.pem", tlstest::toPem(tlstest::pki().rsaServer.key));
  const int port = tlstest::freePort();
  tlstest::Child server({"openssl", "s_server", "-accept", "127.0.0.1:" + std::to_string(port),
                         "-tls1", "-cipher", std::string(kSuite) + ":@SECLEVEL=0", "-cert",
                         dir + "/rsa.pem", "-key", dir + "/rsakey.pem", "-quiet"},
                        "", true);
  // The server's output goes nowhere, but its pipe must not fill.
  std::thread drain([fd = server.out_fd] {
    char buf[4096];
    while (read(fd, buf, sizeof buf) > 0) {
    }
  });

  SSL_CTX* ctx = tlstest::clientCtx(kSuite);  // trusts the test CA, verifies the peer
  printf("TLS 1.0 %s full handshakes over TCP to openssl s_server, RSA 2048, chain verified\n",
         kSuite);
  bench::Report report("TLS handshake", 1.0, true);
  std::string why;
  // Both clients must complete a handshake before anything is timed.
  Sample probe;
  if (!OurHandshake(ctx, port, &why) || !AnchorRun(port, dir + "/ca.pem", &probe, &why)) {
    printf("%s\n", why.c_str());
    report.Mismatch("handshake");
  } else {
    // Each round times both clients back to back; the median of the rounds' ratios is judged,
    // so that one round disturbed by the machine does not decide.
    std::vector<double> cpuRatios, rateRatios;
    Sample ours, anchor;
    for (int round = 0; round < kRounds && why.empty(); ++round) {
      Sample o;
      const double cpu0 = CpuSeconds(RUSAGE_SELF);
      const double t0 = bench::MonotonicSeconds();
      for (int i = 0; i < kOursPerRound; ++i) {
        if (!OurHandshake(ctx, port, &why)) break;
        ++o.handshakes;
      }
      o.wall = bench::MonotonicSeconds() - t0;
      o.cpu = CpuSeconds(RUSAGE_SELF) - cpu0;
      Sample a;
      if (!why.empty() || !AnchorRun(port, dir + "/ca.pem", &a, &why)) break;
      const double oursCpu = o.cpu / static_cast<double>(o.handshakes);
      const double anchorCpu = a.cpu / static_cast<double>(a.handshakes);
      const double oursRate = static_cast<double>(o.handshakes) / o.wall;
      const double anchorRate = static_cast<double>(a.handshakes) / a.wall;
      printf("round %d: ours %6.3f ms CPU, %7.1f/s; s_time %6.3f ms CPU, %7.1f/s\n", round + 1,
             oursCpu * 1e3, oursRate, anchorCpu * 1e3, anchorRate);
      cpuRatios.push_back(oursCpu / anchorCpu);
      rateRatios.push_back(oursRate / anchorRate);
      ours.handshakes += o.handshakes;
      ours.wall += o.wall;
      ours.cpu += o.cpu;
      anchor.handshakes += a.handshakes;
      anchor.wall += a.wall;
      anchor.cpu += a.cpu;
    }
    if (!why.empty()) {
      printf("%s\n", why.c_str());
      report.Mismatch("handshake");
    } else {
      printf("ours: %ld handshakes in %.2f s; s_time: %ld handshakes in %.2f s\n", ours.handshakes,
             ours.wall, anchor.handshakes, anchor.wall);
      report.Case("client CPU per handshake", bench::Format("median of %d rounds' ratios", kRounds),
                  bench::Median(cpuRatios), 1.0, false);
      report.Case("handshakes per second", bench::Format("median of %d rounds' ratios", kRounds),
                  bench::Median(rateRatios), 1.0, true);
    }
  }
  SSL_CTX_free(ctx);
  kill(server.pid, SIGTERM);
  drain.join();
  return report.Finish();
}
