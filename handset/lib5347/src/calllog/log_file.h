// The call-log file: a 26-byte version line and 99 slot lines of 335 bytes,
// each at a fixed place, so one changed entry rewrites one line.
#pragma once

#include <string>
#include <vector>

#include "calllog/list_view.h"

namespace l5347::calllog {

void setLogDirectory(const std::string& directory);
std::string logPath(int list);

std::string versionLine(const ListView& v);
std::string slotLine(const ListView& v, int slot);
// The escaped text cut to width (an escape pair that would not fit is dropped).
std::string escapeField(const std::string& text, size_t width);
// The fields of a slot line, split at unescaped commas and unescaped.
std::vector<std::string> splitFields(const std::string& line);

// Both clear the flush-pending flag when written, and set it when not, so the
// next flush tries again. A file that is not whole is written whole.
bool writeWholeFile(const ListView& v);
bool writeSlots(const ListView& v, std::vector<int> slots);

// Loads the list from its file, repairing or replacing a damaged one.
void loadList(const ListView& v);

}  // namespace l5347::calllog
