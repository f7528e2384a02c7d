// Socket and address helpers of the security-daemon client's common module.
#pragma once

#include <cstdint>

int isBlocking(int fd);
int setBlocking(int fd);
int setNonBlocking(int fd);

int secNet_hasSlash(const char* text);
int secNet_isDottedQuad(const char* text);
// Results live in static buffers; empty text on failure.
const char* secNet_nameToAddr(const char* hostName);
const char* secNet_addrToName(const char* addressText);

char* secUtil_numToText(uint32_t value, char* buffer, int base);
// A new "%s=%s" text (free with free()), or null when it does not fit 255.
char* secUtil_nameValue(const char* name, const char* value);

// Dotted text of an IPv4 address in network byte order.
const char* ipToText(uint32_t address);
int setnetwork4(uint32_t address);
