#include "screen_support.h"

#include <stdint.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "ui/surface.h"

namespace bench {

std::string MakeScreenRoot(const char* prefix, const char* graphicsDir) {
  std::string pattern = std::string("/tmp/") + prefix + ".XXXXXX";
  std::vector<char> dir(pattern.begin(), pattern.end());
  dir.push_back('\0');
  if (!mkdtemp(dir.data())) return {};
  const std::string root = dir.data();
  mkdir((root + "/dev").c_str(), 0755);
  mkdir((root + "/usr").c_str(), 0755);
  mkdir((root + "/usr/share").c_str(), 0755);
  if (symlink(graphicsDir, (root + "/usr/share/graphics").c_str()) != 0) return {};
  FILE* f = std::fopen((root + "/dev/fb0").c_str(), "wb");
  if (!f) return {};
  std::vector<uint8_t> zeros(GUI_FRAME_BYTES);
  std::fwrite(zeros.data(), 1, zeros.size(), f);
  std::fclose(f);
  return root;
}

void RemoveScreenRoot(const std::string& root) {
  if (root.empty()) return;
  unlink((root + "/usr/share/graphics").c_str());
  rmdir((root + "/usr/share").c_str());
  rmdir((root + "/usr").c_str());
  unlink((root + "/dev/fb0").c_str());
  rmdir((root + "/dev").c_str());
  rmdir(root.c_str());
}

double FrameCopyMs() {
  using Clock = std::chrono::steady_clock;
  std::vector<uint8_t> a(GUI_FRAME_BYTES, 1), b(GUI_FRAME_BYTES);
  std::vector<double> copies;
  for (int i = 0; i < 2000; ++i) {
    const auto s = Clock::now();
    std::memcpy(b.data(), a.data(), a.size());
    asm volatile("" : : "r"(b.data()) : "memory");
    copies.push_back(std::chrono::duration<double, std::milli>(Clock::now() - s).count());
  }
  return std::max(Median(copies), 1e-6);
}

}  // namespace bench
