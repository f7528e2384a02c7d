/* The anchor of the tftp benchmark: a minimal lock-step RFC 1350 client. It
 * sends one octet-mode read request to 127.0.0.1:69, acknowledges each DATA
 * block from the server's transfer port, writes the file and stops at the
 * first block under 512 bytes. No retransmission, no options: it only has to
 * be fast on a clean loopback. It syncs the file before it ends, as the
 * handset's client does, so that the two are compared on the protocol and
 * their start-up, not on the disk.
 *   mini_tftp REMOTE DEST */
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

int main(int argc, char** argv) {
  if (argc != 3) return 9;
  int s = socket(AF_INET, SOCK_DGRAM, 0);
  struct sockaddr_in server = {0};
  server.sin_family = AF_INET;
  server.sin_port = htons(69);
  server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  unsigned char pkt[516];
  size_t name = strlen(argv[1]);
  if (s < 0 || name > 400) return 1;
  pkt[0] = 0;
  pkt[1] = 1;
  memcpy(pkt + 2, argv[1], name + 1);
  memcpy(pkt + 3 + name, "octet", 6);
  if (sendto(s, pkt, 9 + name, 0, (struct sockaddr*)&server, sizeof server) < 0) return 1;
  int out = open(argv[2], O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (out < 0) return 1;
  unsigned expect = 1;
  for (;;) {
    struct pollfd p = {s, POLLIN, 0};
    if (poll(&p, 1, 2000) != 1) return 2;
    struct sockaddr_in from;
    socklen_t len = sizeof from;
    ssize_t n = recvfrom(s, pkt, sizeof pkt, 0, (struct sockaddr*)&from, &len);
    if (n < 4 || pkt[1] != 3) return 3;
    unsigned block = (unsigned)pkt[2] << 8 | pkt[3];
    if (block == expect) {
      if (write(out, pkt + 4, (size_t)n - 4) != n - 4) return 4;
      ++expect;
    }
    unsigned char ack[4] = {0, 4, pkt[2], pkt[3]};
    sendto(s, ack, 4, 0, (struct sockaddr*)&from, len);
    if (block == expect - 1 && n < 516) break;
  }
  if (fsync(out) != 0) return 4;
  close(out);
  close(s);
  return 0;
}
