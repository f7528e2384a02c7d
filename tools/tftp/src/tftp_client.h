// One-shot TFTP download (RFC 1350 read request, octet mode, 512-byte blocks).
// The outcome is the exit code; see run().
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "hs/tftp_exit.h"

namespace tftp {

struct Config {
  int waitSeconds = 4;  // wait for an answer before each resend
  int resends = 5;      // resends before giving up
};

// Runs one download: "tftp -s address srcFile dstFile [priority]" (the address
// may be joined to "-s"). The destination is a device path. Returns the exit code.
int run(int argc, char** argv, const Config& config);

// Packet builders and the opcode values, for the program and its tests.
enum Opcode : uint16_t { kRrq = 1, kWrq = 2, kData = 3, kAck = 4, kError = 5 };
std::vector<uint8_t> buildRrq(const std::string& file);
std::vector<uint8_t> buildAck(uint16_t block);
std::vector<uint8_t> buildError(uint16_t code, const std::string& text);

}  // namespace tftp
