#include "hs/testing/eap/radius_servers.h"

#include <sys/stat.h>

#include <fstream>
#include <sstream>

namespace hs::testing::eap {

const char* const kFastAuthorityIdHex = "a1d0c0ffee0102030405060708090a0b";
const char* const kFastAuthorityInfo = "handset test authority";

namespace {

bool writeFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  // FreeRADIUS refuses world-writable files; nothing here needs more than the owner.
  chmod(path.c_str(), 0600);
  return static_cast<bool>(out);
}

// Quotes a text for either server's configuration (the test's own names and passwords only).
std::string quoted(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

}  // namespace

std::string RadiusServer::logTail(size_t lines) const {
  std::string text = log();
  size_t pos = text.size();
  for (size_t n = 0; n <= lines && pos != std::string::npos && pos > 0; ++n) {
    pos = text.rfind('\n', pos - 1);
  }
  return pos == std::string::npos ? text : text.substr(pos + 1);
}

bool HostapdServer::start(const std::string& dir, const Pki& pki,
                          const std::vector<RadiusUser>& users) {
  mkdir(dir.c_str(), 0700);
  port_ = freeUdpPort();
  std::ostringstream u;
  for (const RadiusUser& user : users) {
    u << quoted(user.name) << (user.prefix ? "*" : "") << " " << user.hostapdMethods;
    if (!user.password.empty()) u << " " << quoted(user.password);
    u << "\n";
    if (!user.hostapdPhase2.empty()) {
      u << quoted(user.name) << " " << user.hostapdPhase2 << " " << quoted(user.password)
        << " [2]\n";
    }
  }
  writeFile(dir + "/eap_users", u.str());
  writeFile(dir + "/clients", "127.0.0.1/32 " + secret_ + "\n");
  std::ostringstream c;
  c << "driver=none\n"
    << "logger_stdout=-1\n"
    << "logger_stdout_level=0\n"
    << "eap_server=1\n"
    << "eap_user_file=" << dir << "/eap_users\n"
    << "ca_cert=" << pki.caCert() << "\n"
    << "server_cert=" << pki.serverCert() << "\n"
    << "private_key=" << pki.serverKey() << "\n"
    << "dh_file=" << pki.dhParams() << "\n"
    << "radius_server_clients=" << dir << "/clients\n"
    << "radius_server_auth_port=" << port_ << "\n"
    << "tls_flags=[ENABLE-TLSv1.0]\n"
    << "openssl_ciphers=DEFAULT:@SECLEVEL=0\n"
    << "tls_session_lifetime=3600\n"
    << (fragmentSize_ != 0 ? "fragment_size=" + std::to_string(fragmentSize_) + "\n" : "")
    // EAP-FAST: anonymous in-band provisioning only.
    << "eap_fast_a_id=" << kFastAuthorityIdHex << "\n"
    << "eap_fast_a_id_info=" << kFastAuthorityInfo << "\n"
    << "pac_opaque_encr_key=000102030405060708090a0b0c0d0e0f\n"
    << "eap_fast_prov=1\n"
    << "pac_key_lifetime=604800\n"
    << "pac_key_refresh_time=86400\n"
    << extraConfig;
  writeFile(dir + "/hostapd.conf", c.str());
  // -K shows the keys in the log instead of "[REMOVED]", for a failing case's output.
  if (!process_.start({"hostapd", "-dd", "-K", dir + "/hostapd.conf"}, dir + "/hostapd.log")) {
    return false;
  }
  return process_.waitForLog("Setup of interface done.", 10000);
}

bool FreeRadiusServer::start(const std::string& dir, const Pki& pki,
                             const std::vector<RadiusUser>& users) {
  mkdir(dir.c_str(), 0700);
  mkdir((dir + "/mods-enabled").c_str(), 0700);
  mkdir((dir + "/tlscache").c_str(), 0700);
  port_ = freeUdpPort();
  std::ostringstream u;
  for (const RadiusUser& user : users) {
    if (!user.freeradiusItems.empty()) {
      u << quoted(user.name) << "\n  " << user.freeradiusItems << "\n";
    } else {
      u << quoted(user.name) << " Cleartext-Password := " << quoted(user.password) << "\n";
    }
  }
  writeFile(dir + "/users", u.str());
  writeFile(dir + "/mods-enabled/files", "files {\n  filename = ${confdir}/users\n}\n");
  writeFile(dir + "/mods-enabled/pap", "pap {\n}\n");
  writeFile(dir + "/mods-enabled/chap", "chap {\n}\n");
  writeFile(dir + "/mods-enabled/mschap", "mschap {\n}\n");
  writeFile(dir + "/mods-enabled/always", "always ok {\n  rcode = ok\n}\n");
  std::ostringstream e;
  e << "eap {\n"
    << "  default_eap_type = " << defaultEapType_ << "\n"
    << "  timer_expire = 60\n"
    << "  ignore_unknown_eap_types = no\n"
    << "  max_sessions = 64\n"
    << "  tls-config tls-common {\n"
    << "    private_key_file = " << pki.serverKey() << "\n"
    << "    certificate_file = " << pki.serverCert() << "\n"
    << "    ca_file = " << pki.caCert() << "\n"
    << "    fragment_size = 1024\n"
    << "    include_length = yes\n"
    << "    tls_min_version = \"1.0\"\n"
    << "    tls_max_version = \"1.2\"\n"
    << "    cipher_list = \"DEFAULT:@SECLEVEL=0\"\n"
    << "    cipher_server_preference = no\n"
    << "    cache {\n      enable = yes\n      lifetime = 1\n      name = \"handset-test\"\n"
    << "      persist_dir = \"${confdir}/tlscache\"\n    }\n"
    << "    verify {\n    }\n"
    << "  }\n"
    << "  tls {\n    tls = tls-common\n  }\n"
    << "  ttls {\n    tls = tls-common\n    virtual_server = \"inner-tunnel\"\n  }\n"
    << "  peap {\n    tls = tls-common\n    virtual_server = \"inner-tunnel\"\n  }\n"
    // EAP-FAST's anonymous provisioning needs an anonymous-DH suite, which DEFAULT leaves out.
    << "  tls-config tls-fast {\n"
    << "    private_key_file = " << pki.serverKey() << "\n"
    << "    certificate_file = " << pki.serverCert() << "\n"
    << "    ca_file = " << pki.caCert() << "\n"
    << "    fragment_size = 1024\n"
    << "    include_length = yes\n"
    << "    tls_min_version = \"1.0\"\n"
    << "    tls_max_version = \"1.2\"\n"
    << "    cipher_list = \"ALL:!EXPORT:!eNULL:!SSLv2:@SECLEVEL=0\"\n"
    << "    cipher_server_preference = no\n"
    << "    verify {\n    }\n"
    << "  }\n"
    << "  fast {\n    tls = tls-fast\n"
    << "    cipher_list = \"ALL:!EXPORT:!eNULL:!SSLv2:@SECLEVEL=0\"\n"
    << "    pac_lifetime = 604800\n"
    << "    authority_identity = \"" << kFastAuthorityIdHex << "\"\n"
    << "    pac_opaque_key = \"000102030405060708090a0b0c0d0e0f\"\n"
    << "    virtual_server = \"inner-tunnel\"\n  }\n"
    << "  md5 {\n  }\n"
    << "  gtc {\n    auth_type = PAP\n  }\n"
    // send_error: a wrong password gets the MS-CHAP-V2 Failure text, not only an EAP-Failure.
    << "  mschapv2 {\n    send_error = yes\n  }\n"
    << extraEapModules << "}\n";
  writeFile(dir + "/mods-enabled/eap", e.str());
  std::ostringstream c;
  c << "prefix = /usr\nexec_prefix = /usr\nsysconfdir = /etc\nlocalstatedir = /var\n"
    << "sbindir = /usr/sbin\n"
    << "confdir = " << dir << "\n"
    << "logdir = ${confdir}/log\nraddbdir = ${confdir}\nradacctdir = ${logdir}/radacct\n"
    << "name = freeradius\nmodconfdir = ${confdir}/mods-config\ncertdir = ${confdir}\n"
    << "cadir = ${confdir}\nrun_dir = ${confdir}/run\ndb_dir = ${confdir}\n"
    << "libdir = /usr/lib/freeradius\npidfile = ${run_dir}/radiusd.pid\n"
    << "max_request_time = 30\ncleanup_delay = 5\nmax_requests = 1024\n"
    << "hostname_lookups = no\n"
    << "log {\n  destination = stdout\n  auth = no\n}\n"
    << "security {\n  allow_core_dumps = no\n  max_attributes = 200\n  reject_delay = 0\n"
    << "  status_server = no\n}\n"
    << "thread pool {\n  start_servers = 2\n  max_servers = 4\n  min_spare_servers = 1\n"
    << "  max_spare_servers = 3\n  max_requests_per_server = 0\n}\n"
    << "client localhost {\n  ipaddr = 127.0.0.1\n  secret = " << secret_ << "\n"
    << "  require_message_authenticator = yes\n}\n"
    << "modules {\n  $INCLUDE mods-enabled/\n}\n"
    << "server default {\n"
    << "  listen {\n    type = auth\n    ipaddr = 127.0.0.1\n    port = " << port_ << "\n  }\n"
    << "  authorize {\n"
    << (filesBeforeEap ? "    files\n" : "") << "    eap {\n      ok = return\n    }\n"
    << (filesBeforeEap ? "" : "    files\n") << "    pap\n  }\n"
    << "  authenticate {\n    Auth-Type PAP {\n      pap\n    }\n"
    << "    Auth-Type CHAP {\n      chap\n    }\n"
    << "    Auth-Type MS-CHAP {\n      mschap\n    }\n    eap\n  }\n"
    << "}\n"
    // The tunnels' inner conversations (PEAP, TTLS).
    << "server inner-tunnel {\n"
    << "  authorize {\n    chap\n    mschap\n    eap {\n      ok = return\n    }\n"
    << "    files\n    pap\n  }\n"
    << "  authenticate {\n    Auth-Type PAP {\n      pap\n    }\n"
    << "    Auth-Type CHAP {\n      chap\n    }\n"
    << "    Auth-Type MS-CHAP {\n      mschap\n    }\n    eap\n  }\n"
    << "}\n";
  writeFile(dir + "/radiusd.conf", c.str());
  if (!process_.start({"freeradius", "-f", "-xx", "-l", "stdout", "-d", dir},
                      dir + "/freeradius.log")) {
    return false;
  }
  return process_.waitForLog("Ready to process requests", 15000);
}

std::string startForTest(RadiusServer& server, const std::string& dir, const Pki& pki, bool pkiOk,
                         const std::vector<RadiusUser>& users) {
  if (!programAvailable(server.program())) return std::string(server.program()) + " is not installed";
  if (!pkiOk) return "openssl could not make the certificates";
  if (!server.start(dir + "/" + server.name(), pki, users)) return "did not start:\n" + server.logTail();
  return "";
}

}  // namespace hs::testing::eap
