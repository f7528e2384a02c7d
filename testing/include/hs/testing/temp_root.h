// A fresh device root per test case: $HANDSET_ROOT points at a new temporary
// tree for the life of the object, and the tree is removed afterwards.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace hs::testing {

class TempRoot {
 public:
  TempRoot();
  ~TempRoot();
  TempRoot(const TempRoot&) = delete;
  TempRoot& operator=(const TempRoot&) = delete;

  const std::string& dir() const { return dir_; }
  // Host path of a device path ("/var/tmp/x" -> "<root>/var/tmp/x").
  std::string path(std::string_view devicePath) const;
  // Creates the device directory and its parents.
  void makeDirs(std::string_view devicePath) const;
  // Writes a device file (parents created).
  void writeFile(std::string_view devicePath, std::string_view content) const;
  std::string readFile(std::string_view devicePath) const;
  bool exists(std::string_view devicePath) const;

 private:
  std::string dir_;
  std::string previous_;
  bool hadPrevious_ = false;
};

// Base fixture: every case runs against its own root.
class RootTest : public ::testing::Test {
 protected:
  TempRoot root;
};

// Directory of the source tree and of the build tree, from CTest's environment.
std::string sourceDir();
std::string binaryDir();

}  // namespace hs::testing
