#include "hs/testing/temp_root.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace hs::testing {

TempRoot::TempRoot() {
  std::string tmpl = std::filesystem::temp_directory_path().string() + "/hsroot.XXXXXX";
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  if (!mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed");
  dir_ = buf.data();
  if (const char* prev = std::getenv("HANDSET_ROOT")) {
    hadPrevious_ = true;
    previous_ = prev;
  }
  setenv("HANDSET_ROOT", dir_.c_str(), 1);
  for (const char* d : {"/tmp", "/var/tmp", "/var/run", "/var/log", "/etc", "/dev", "/proc"})
    makeDirs(d);
}

TempRoot::~TempRoot() {
  std::error_code ec;
  std::filesystem::remove_all(dir_, ec);
  if (hadPrevious_)
    setenv("HANDSET_ROOT", previous_.c_str(), 1);
  else
    unsetenv("HANDSET_ROOT");
}

std::string TempRoot::path(std::string_view devicePath) const {
  std::string p = dir_;
  if (devicePath.empty() || devicePath.front() != '/') p += '/';
  p.append(devicePath);
  return p;
}

void TempRoot::makeDirs(std::string_view devicePath) const {
  std::filesystem::create_directories(path(devicePath));
}

void TempRoot::writeFile(std::string_view devicePath, std::string_view content) const {
  std::filesystem::path p = path(devicePath);
  std::filesystem::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
}

std::string TempRoot::readFile(std::string_view devicePath) const {
  std::ifstream in(path(devicePath), std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

bool TempRoot::exists(std::string_view devicePath) const {
  struct stat st;
  return ::stat(path(devicePath).c_str(), &st) == 0;
}

std::string sourceDir() {
  const char* d = std::getenv("HANDSET_SOURCE_DIR");
  return d ? d : ".";
}

std::string binaryDir() {
  const char* d = std::getenv("HANDSET_BINARY_DIR");
  return d ? d : ".";
}

}  // namespace hs::testing
