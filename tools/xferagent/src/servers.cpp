#include <arpa/inet.h>
#include <netdb.h>
#include <syslog.h>
#include <unistd.h>

#include <cstring>

#include "lib5347/gui.h"
#include "lib5347/gui_msg.h"
#include "secd/sec_req.h"
#include "secd/sec_req_ctl.h"
#include "xferd.h"

namespace xferd {

namespace {

namespace netfile = l5347::netfile;
constexpr int kPhraseNotAuthorized = 713;

// An address field as in_addr_t (its four bytes stay in network order).
template <class Rec, l5347::FieldKind K>
in_addr_t addressOf(const Rec& record, l5347::Field<Rec, K> field) {
  static_assert(K == l5347::FieldKind::Addr, "an address field");
  return static_cast<in_addr_t>(l5347::get(record, field));
}

// Rules 7 and 9: a dotted address is taken as it is, anything else resolved.
int takeName(const std::string& name) {
  in_addr a{};
  if (inet_aton(name.c_str(), &a) && a.s_addr != 0 && a.s_addr != INADDR_BROADCAST) {
    g_daemon.tftpList[0] = a.s_addr;
    return 0;
  }
  return xferd_resolveServer(name.c_str());
}

}  // namespace

std::string addrText(in_addr_t address) {
  char text[INET_ADDRSTRLEN] = "0.0.0.0";
  in_addr a{};
  a.s_addr = address;
  inet_ntop(AF_INET, &a, text, sizeof text);
  return text;
}

in_addr_t xferd_getLoadServer() {
  if (!g_daemon.loadServerFlag) return 0;
  StatusInfo status;
  if (!readStatusInfo(&status)) return 0;
  return addressOf(status, l5347::status::loadServer);
}

int xferd_resolveServer(const char* name) {
  hostent* h = gethostbyname(name);
  if (!h) {
    syslog(LOG_INFO, "resolve --- error, h_errno = %d \n", h_errno);
    return -h_errno;
  }
  if (h->h_addrtype != AF_INET || h->h_length != 4) return 0;
  for (char** p = h->h_addr_list; *p; ++p) {
    in_addr_t a;
    std::memcpy(&a, *p, sizeof a);
    if (a != 0 && a != INADDR_BROADCAST) {
      g_daemon.tftpList[0] = a;
      break;
    }
  }
  return 0;
}

int xferd_selectServers() {
  NetworkSettings net;
  if (!readNetworkSettings(&net)) {
    // No handler: the daemon ends when it expires, and init starts it again.
    alarm(15);
    return 0;
  }
  in_addr_t load = xferd_getLoadServer();
  g_daemon.network = net;
  g_daemon.tftpList[0] = g_daemon.tftpList[1] = 0;
  if (load != 0) {
    syslog(LOG_NOTICE, "trying to use load server %s  for this request", addrText(load).c_str());
    g_daemon.tftpList[0] = load;
    return 0;
  }
  if (addressOf(net, netfile::profileTftp1) != 0) {
    g_daemon.tftpList[0] = addressOf(net, netfile::profileTftp1);
    g_daemon.tftpList[1] = addressOf(net, netfile::profileTftp2);
    return 0;
  }
  if (static_cast<uint32_t>(l5347::get(net, netfile::flags)) & netfile::kProfileTftp) return 0;
  if (addressOf(net, netfile::dhcpTftp1) != 0) {
    g_daemon.tftpList[0] = addressOf(net, netfile::dhcpTftp1);
    g_daemon.tftpList[1] = addressOf(net, netfile::dhcpTftp2);
    return 0;
  }
  std::string name1 = l5347::get(net, netfile::dhcpTftpName);
  if (!name1.empty()) return takeName(name1);
  if (addressOf(net, netfile::fallbackTftp) != 0) {
    g_daemon.tftpList[0] = addressOf(net, netfile::fallbackTftp);
    return 0;
  }
  std::string name2 = l5347::get(net, netfile::fallbackTftpName);
  if (!name2.empty()) return takeName(name2);
  return 0;
}

int xferd_lookupServersInCtl() {
  g_daemon.ctlResult[0] = g_daemon.ctlResult[1] = 0;
  syslog(LOG_NOTICE, "auth server - tftpList[0] = %s \n", addrText(g_daemon.tftpList[0]).c_str());
  for (int j = 0; j < MAX_TFTP_SERVERS; ++j) {
    if (g_daemon.tftpList[j] == 0) continue;
    std::string text = addrText(g_daemon.tftpList[j]);
    syslog(LOG_NOTICE, "look up server - %d \n", j);
    int r = secReq_LookupSrvr(text.c_str(), SEC_SRVR_TFTP);
    syslog(LOG_NOTICE, "secVal = 0x%x \n", r);
    if (r == SRVR_SECURE) {
      g_daemon.ctlResult[j] = SRVR_SECURE;
      syslog(LOG_NOTICE, "%s is a secure server \n", text.c_str());
    } else if (r == 1) {
      g_daemon.ctlResult[j] = 1;
      syslog(LOG_NOTICE, "return - NONsecure server *** secReq_LookupSrvr failed *** \n");
    } else if (r == SRVR_NONSECURE) {
      g_daemon.ctlResult[j] = SRVR_NONSECURE;
      syslog(LOG_NOTICE, "%s is a NONsecure server \n", text.c_str());
    } else if (r == SRVR_NOT_FOUND) {
      g_daemon.ctlResult[j] = SRVR_NOT_FOUND;
      syslog(LOG_NOTICE, " %s could not be found \n", text.c_str());
      xferd_sendGuiStatus(kPhraseNotAuthorized, text.c_str());
    }
  }
  bool sawNonSecure = false;
  for (int j = 0; j < MAX_TFTP_SERVERS; ++j) {
    if (g_daemon.tftpList[j] == 0) continue;
    switch (g_daemon.ctlResult[j]) {
      case SRVR_SECURE:
        syslog(LOG_NOTICE, "retval = SRVR_SECURE \n");
        return SRVR_SECURE;
      case 1:
        syslog(LOG_NOTICE, "retval = SRVR_NONSECURE \n");
        return SRVR_NONSECURE;
      case SRVR_NONSECURE:
        syslog(LOG_NOTICE, "temp retval = SRVR_NONSECURE, keep looking \n");
        sawNonSecure = true;
        break;
      case SRVR_NOT_FOUND:
        syslog(LOG_NOTICE, "retval = SRVR_NOT_FOUND, keep looking \n");
        break;
      default:
        break;
    }
  }
  int v = sawNonSecure ? SRVR_NONSECURE : SRVR_NOT_FOUND;
  syslog(LOG_NOTICE, "retval = %d \n", v);
  return v;
}

void xferd_sendGuiStatus(int phraseId, const char* text) {
  if (text) {
    char phrase[GUI_PHRASE_MAX] = {};
    GUI_lookupPhraseByIndex(phraseId, phrase);
    // The phrase comes from a translation file: only its first "%s" is
    // replaced, nothing else of it is taken as a format.
    std::string message = phrase;
    std::string::size_type at = message.find("%s");
    if (at != std::string::npos) message.replace(at, 2, text);
    if (message.size() > 299) message.resize(299);
    syslog(LOG_DEBUG, "Sending message to GUI %s", message.c_str());
    GUI_AddStatusMessage(0, message.c_str());
    SendStatusPromptIdToGui2(5, 0x90001, 0, 3, 0, phraseId, text);
  } else {
    SendStatusPromptIdToGui(5, 0x90001, 0, 3, 0, phraseId);
    GUI_AddStatusMessage(phraseId, nullptr);
  }
}

}  // namespace xferd
