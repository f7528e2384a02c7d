#include <gtest/gtest.h>
TEST(Skclog, Builds) {}
