#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "lib5347/nu.h"
#include "lib5347/shrec.h"

namespace {

int mapType(int type) {
  switch (type) {
    case NU_TYPE_STREAM:
      return SOCK_STREAM;
    case NU_TYPE_DGRAM:
      return SOCK_DGRAM;
    case NU_TYPE_RAW:
      return SOCK_RAW;
    case NU_TYPE_SEQPACKET:
      return SOCK_SEQPACKET;
    case NU_TYPE_RDM:
      return SOCK_RDM;
    default:
      return type;
  }
}

int limitCount(int count) {
  int max = NU_FD_WORDS * 32 < FD_SETSIZE ? NU_FD_WORDS * 32 : FD_SETSIZE;
  if (count < 0) return 0;
  return count > max ? max : count;
}

void toFdSet(const NU_FD_SET* in, fd_set* out, int count) {
  FD_ZERO(out);
  for (int d = 0; d < count; ++d)
    if (NU_FD_Check(d, in)) FD_SET(d, out);
}

void fromFdSet(const fd_set* in, NU_FD_SET* out, int count) {
  NU_FD_Init(out);
  for (int d = 0; d < count; ++d)
    if (FD_ISSET(d, in)) NU_FD_Set(d, out);
}

int setNonblocking(int socket, bool on) {
  int s = static_cast<int16_t>(socket);
  if (s < 0) return 0;
  int flags = fcntl(s, F_GETFL);
  if (flags < 0) return 0;
  int wanted = on ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
  if (wanted != flags && fcntl(s, F_SETFL, wanted) != 0) return 0;
  flags = fcntl(s, F_GETFL);
  if (flags < 0) return 0;
  return ((flags & O_NONBLOCK) != 0) == on ? 1 : 0;
}

}  // namespace

L5347_API int NU_Socket(int family, int type, int protocol) {
  return socket(static_cast<int16_t>(family), mapType(type), static_cast<int16_t>(protocol));
}

L5347_API int NU_Connect(int socket, const NU_ADDR_STRUCT* address) {
  if (!address) {
    errno = EFAULT;
    return -1;
  }
  struct sockaddr_in sin;
  std::memset(&sin, 0, sizeof sin);
  sin.sin_family = AF_INET;
  sin.sin_port = htons(address->port);
  sin.sin_addr.s_addr = htonl(address->address);
  return connect(socket, reinterpret_cast<struct sockaddr*>(&sin), sizeof sin);
}

L5347_API int NU_Send(int socket, const void* data, int length, int flags) {
  return static_cast<int>(send(static_cast<int16_t>(socket), data, static_cast<uint16_t>(length),
                               static_cast<int16_t>(flags)));
}

L5347_API int NU_Recv(int socket, void* buffer, int size, int flags) {
  return static_cast<int>(recv(static_cast<int16_t>(socket), buffer, static_cast<uint16_t>(size),
                               static_cast<int16_t>(flags)));
}

L5347_API int NU_Select(int count, NU_FD_SET* readSet, NU_FD_SET* writeSet, NU_FD_SET* errorSet,
                        int ticks) {
  int n = limitCount(count);
  fd_set r, w, e;
  if (readSet) toFdSet(readSet, &r, n);
  if (writeSet) toFdSet(writeSet, &w, n);
  if (errorSet) toFdSet(errorSet, &e, n);
  // Split before scaling: ticks * 10 ms overflows a 32-bit long after 24 days.
  struct timeval tv = {ticks / 100, static_cast<suseconds_t>(ticks % 100) * 10000};
  int rc = select(n, readSet ? &r : nullptr, writeSet ? &w : nullptr, errorSet ? &e : nullptr, &tv);
  if (rc < 0) return errno == EINTR ? NU_TIMEOUT : -1;
  if (rc == 0) return NU_TIMEOUT;
  if (readSet) fromFdSet(&r, readSet, n);
  if (writeSet) fromFdSet(&w, writeSet, n);
  if (errorSet) fromFdSet(&e, errorSet, n);
  return 0;
}

L5347_API void NU_FD_Init(NU_FD_SET* set) {
  if (set) std::memset(set->words, 0, sizeof set->words);
}

L5347_API void NU_FD_Set(int descriptor, NU_FD_SET* set) {
  if (!set || descriptor < 0 || descriptor >= NU_FD_WORDS * 32) return;
  set->words[descriptor / 32] |= 1u << (descriptor % 32);
}

L5347_API int NU_FD_Check(int descriptor, const NU_FD_SET* set) {
  if (!set || descriptor < 0 || descriptor >= NU_FD_WORDS * 32) return 0;
  return (set->words[descriptor / 32] >> (descriptor % 32)) & 1u;
}

L5347_API int NU_Close_Socket(int socket) {
  return close(socket);
}

L5347_API int NU_Is_Connected(int socket) {
  return socket >= 0 ? 1 : 0;
}

L5347_API int NU_Fcntl(int descriptor, int command, int argument) {
  return fcntl(descriptor, command == 1 ? F_SETFL : command, argument);
}

L5347_API int NU_SetFlag_Nonblocking(int socket) {
  return setNonblocking(socket, true);
}
L5347_API int NU_SetFlag_Blocking(int socket) {
  return setNonblocking(socket, false);
}

L5347_API int NU_Push(void) {
  return 0;
}
L5347_API int tftpGet(void) {
  return 0;
}
L5347_API int tftpSetSource(void) {
  return 0;
}
L5347_API void tftpCloseSource(void) {}
L5347_API int ipcheck(void) {
  return 0;
}
L5347_API void NU_Dhcp_Release(void) {}

L5347_API int getDSCPValue(int socket) {
  int on = 1;
  if (setsockopt(socket, IPPROTO_IP, IP_RECVTOS, &on, sizeof on) != 0) {
    printf("getDSCPValue : setting IP_RECVTOS failed err=%m\n");
    return -1;
  }
  uint8_t data[8];
  alignas(struct cmsghdr) uint8_t control[1024];
  struct iovec iov = {data, sizeof data};
  struct msghdr msg;
  ssize_t n = -1;
  for (int attempt = 0; attempt < 6; ++attempt) {
    std::memset(&msg, 0, sizeof msg);
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    n = recvmsg(socket, &msg, MSG_PEEK | MSG_DONTWAIT);
    if (n >= 0 || errno != EAGAIN) break;
    usleep(20);
  }
  int result = -1;
  if (n < 0) {
    syslog(LOG_ERR, "getDSCPValue : recvmsg failed err=%m(%d)\n", errno);
    result = -2;
  } else {
    for (struct cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
      if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_TOS && c->cmsg_len > CMSG_LEN(0)) {
        result = *CMSG_DATA(c);
        break;
      }
    }
  }
  on = 0;
  if (setsockopt(socket, IPPROTO_IP, IP_RECVTOS, &on, sizeof on) != 0)
    syslog(LOG_DEBUG, "getDSCPValue : setting IP_RECVTOS failed err=%m\n");
  return result;
}

L5347_API int getGNetutilVarPoint(void** pointer, int* semid) {
  return getStructPointer(GNETUTIL_SHM_KEY, GNETUTIL_SHM_SIZE, GNETUTIL_SEM_KEY, 1, 0, pointer,
                          semid);
}

L5347_API int releaseGNetutilVarPoint(void* pointer, int semid) {
  return releaseStructPointer(0, pointer, semid);
}

L5347_API int getGNetutilVarVal(int mode, int offset, void* destination) {
  return getStructVal(GNETUTIL_SHM_KEY, GNETUTIL_SHM_SIZE, GNETUTIL_SEM_KEY, 1, 0, mode, offset,
                      destination);
}

L5347_API int setGNetutilVarVal(int mode, int offset, const void* source) {
  return setStructVal(GNETUTIL_SHM_KEY, GNETUTIL_SHM_SIZE, GNETUTIL_SEM_KEY, 1, 0, mode, offset,
                      source);
}

L5347_API int setGNetutilVarIntVal(int mode, int offset, int value) {
  return setGNetutilVarVal(mode, offset, &value);
}
