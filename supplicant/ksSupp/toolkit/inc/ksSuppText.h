// Texts crossing the toolkit's records: cut before the first byte sequence that is not UTF-8
// (forms of 1 to 6 bytes pass).
#pragma once

#include <string>

std::string ksUtf8Prefix(const char* text);
