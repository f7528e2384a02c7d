// The generated skin: every picture of the list exists at its size, and the
// generator's output does not change from run to run.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "hs/testing/temp_root.h"
#include "lib5347/gui_msg.h"
#include "ui/color.h"
#include "ui/skin_pictures.h"

namespace {

std::string readAll(const std::string& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

TEST(SkinPictures, EveryPictureAtItsSize) {
  const std::string dir = hs::testing::binaryDir() + "/share/graphics/";
  size_t n = 0;
  const hs::skin::Picture* list = hs::skin::pictures(&n);
  ASSERT_GT(n, 100u);
  std::set<std::string> names;
  for (size_t i = 0; i < n; ++i) {
    EXPECT_TRUE(names.insert(list[i].name).second) << "twice: " << list[i].name;
    int alpha = -1, w = 0, h = 0;
    uint8_t* px = PNG_LoadFile((dir + list[i].name).c_str(), &alpha, &w, &h);
    ASSERT_NE(px, nullptr) << list[i].name;
    EXPECT_EQ(w, list[i].width) << list[i].name;
    EXPECT_EQ(h, list[i].height) << list[i].name;
    EXPECT_EQ(alpha, list[i].alpha ? 1 : 0) << list[i].name;
    GUI_free(px);
  }
}

TEST(SkinPictures, GeneratorIsDeterministic) {
  hs::testing::TempRoot root;
  root.makeDirs("/out");
  const std::string tool = hs::testing::binaryDir() + "/tools/skingen";
  const std::string out = root.path("/out");
  pid_t pid = fork();
  if (pid == 0) {
    execl(tool.c_str(), tool.c_str(), out.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  const std::string dir = hs::testing::binaryDir() + "/share/graphics/";
  for (const char* name :
       {"statusline.png", "list_selection.png", "icon_bluetooth.png", "startup.png"})
    EXPECT_EQ(readAll(root.path(std::string("/out/") + name)), readAll(dir + name)) << name;
}

}  // namespace
