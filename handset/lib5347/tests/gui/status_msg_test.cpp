#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "gui/gui_fixture.h"
#include "lib5347/gui.h"
#include "lib5347/phrase_ids.h"

using guitest::GuiRecordTest;

namespace {

// The records of the file, as texts, newest first.
std::vector<std::string> records(const hs::testing::TempRoot& root) {
  std::string data = root.readFile(hs::gui::kStatusMsgPath);
  EXPECT_EQ(data.size() % hs::gui::kStatusRecordSize, 0u);
  std::vector<std::string> out;
  for (size_t at = 0; at + hs::gui::kStatusRecordSize <= data.size();
       at += hs::gui::kStatusRecordSize) {
    EXPECT_EQ(data[at + hs::gui::kStatusRecordSize - 1], '\0');
    out.push_back(std::string(data.c_str() + at));
  }
  return out;
}

// The message part of a record: what follows "<seconds> ".
std::string message(const std::string& record) {
  size_t blank = record.find(' ');
  EXPECT_NE(blank, std::string::npos);
  EXPECT_GT(blank, 0u);
  for (size_t i = 0; i < blank; ++i) EXPECT_TRUE(isdigit(record[i])) << record;
  return record.substr(blank + 1);
}

class StatusMessages : public GuiRecordTest {
 protected:
  void SetUp() override {
    GuiRecordTest::SetUp();
    root.makeDirs("/var/tmp");
    GUI_LoadBuiltinPhrases();
  }
};

}  // namespace

TEST_F(StatusMessages, NewestFirstAtMostThirtyFromTwoProcesses) {
  GUI_AddStatusMessage(0, "first");
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    for (int i = 1; i <= 30; ++i) GUI_AddStatusMessage(0, ("msg " + std::to_string(i)).c_str());
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  auto recs = records(root);
  ASSERT_EQ(recs.size(), 30u);
  EXPECT_EQ(message(recs.front()), "msg 30");
  EXPECT_EQ(message(recs.back()), "msg 1");  // "first" dropped off the end
  struct stat st;
  ASSERT_EQ(stat(root.path(hs::gui::kStatusMsgPath).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(StatusMessages, WritersAtOnceNeverTearARecord) {
  std::vector<pid_t> kids;
  for (int k = 0; k < 2; ++k) {
    pid_t c = fork();
    ASSERT_GE(c, 0);
    if (c == 0) {
      for (int i = 0; i < 25; ++i)
        GUI_AddStatusMessage(0, (std::string(k ? "beta " : "alpha ") + std::to_string(i)).c_str());
      _exit(0);
    }
    kids.push_back(c);
  }
  for (pid_t c : kids) {
    int status = 0;
    ASSERT_EQ(waitpid(c, &status, 0), c);
  }
  auto recs = records(root);
  ASSERT_EQ(recs.size(), 30u);
  int lastAlpha = 99, lastBeta = 99;
  for (const auto& r : recs) {
    std::string m = message(r);
    int* last = m.rfind("alpha ", 0) == 0 ? &lastAlpha : &lastBeta;
    ASSERT_TRUE(m.rfind("alpha ", 0) == 0 || m.rfind("beta ", 0) == 0) << m;
    int n = std::stoi(m.substr(m.find(' ') + 1));
    EXPECT_LT(n, *last) << "each writer's messages stay newest first";
    *last = n;
  }
}

TEST_F(StatusMessages, PhraseLengthAndNothingToAdd) {
  GUI_AddStatusMessage(0, nullptr);
  GUI_AddStatusMessage(0, "");
  EXPECT_FALSE(root.exists(hs::gui::kStatusMsgPath));
  GUI_AddStatusMessage(0, std::string(120, 'm').c_str());
  GUI_AddStatusMessage(PH_TFTP_TIMEOUT, "ignored with an id");
  auto recs = records(root);
  ASSERT_EQ(recs.size(), 2u);
  EXPECT_EQ(message(recs[0]), "TFTP Timeout");
  // At most 95 characters of it, and the record keeps its NUL after the clock.
  size_t room = 104 - recs[1].find(' ') - 1;
  EXPECT_EQ(message(recs[1]), std::string(room < 95 ? room : 95, 'm'));
}

TEST_F(StatusMessages, ShortTailOfAForeignFileIsDropped) {
  root.writeFile(hs::gui::kStatusMsgPath, std::string(105, '\0').replace(0, 5, "7 old") + "xyz");
  GUI_AddStatusMessage(0, "new");
  auto recs = records(root);
  ASSERT_EQ(recs.size(), 2u);
  EXPECT_EQ(message(recs[0]), "new");
  EXPECT_EQ(recs[1], "7 old");
}
