// The TFTP request daemon: state shared by its request handling and its
// server choice. One instance, single-threaded; signal handlers only set flags.
#pragma once

#include <netinet/in.h>
#include <signal.h>
#include <sys/un.h>

#include <cstdint>
#include <string>

#include "lib_glue.h"

namespace xferd {

constexpr int MAX_TFTP_SERVERS = 2;
constexpr int kTftpRunning = 99;
constexpr int kTftpIdle = 5;
constexpr int kTimedOutMark = 11;

struct Daemon {
  in_addr_t tftpList[MAX_TFTP_SERVERS] = {0, 0};
  int ctlResult[MAX_TFTP_SERVERS] = {0, 0};
  // Survives between requests, belongs to the slot index.
  volatile sig_atomic_t timeoutMark[MAX_TFTP_SERVERS] = {0, 0};
  pid_t childPid = 0;
  int tftpState = kTftpIdle;
  int secure = 0;
  bool loadServerFlag = false;
  bool wantReply = false;
  sockaddr_un requester{};
  socklen_t requesterLen = 0;
  bool haveRequester = false;
  size_t recvLen = 0;
  NetworkSettings network{};
  int sock = -1;
};

extern Daemon g_daemon;

// Start-up and the receive loop; returns only on a start-up failure.
int xferd_main();

// Server choice and trust list (servers.cpp).
int xferd_selectServers();
int xferd_resolveServer(const char* name);
in_addr_t xferd_getLoadServer();
int xferd_lookupServersInCtl();
std::string addrText(in_addr_t address);

// Status on screen.
void xferd_sendGuiStatus(int phraseId, const char* text);

}  // namespace xferd
