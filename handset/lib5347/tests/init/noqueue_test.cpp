// Without init's queue every command fails at opening it, and a shutdown still
// writes the power-off boot cookie first.
#include <gtest/gtest.h>

#include <cerrno>

#include "hs/devices.h"
#include "hs/testing/temp_root.h"
#include "lib5347/init.h"

namespace {

class NoQueueTest : public hs::testing::RootTest {};

TEST_F(NoQueueTest, CommandsReturnTheOpenError) {
  hs::devices::createStandIns();
  EXPECT_EQ(init_clnt(), ENOENT);  // the key file is missing
  EXPECT_EQ(SendShutdownEventToInit(), ENOENT);
  EXPECT_EQ(root.readFile("/proc/vlox_cookie"), "bl_action 2");
  EXPECT_EQ(SendUpgradeEventToInit(), -4);

  root.writeFile("/tmp/initmsgq", "");
  EXPECT_EQ(init_clnt(), ENOENT);  // a key, but no queue
  EXPECT_EQ(SendPowerOnKeyEventToInit(), ENOENT);
}

}  // namespace
