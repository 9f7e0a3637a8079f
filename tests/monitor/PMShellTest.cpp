// The monitor's shell helper on a real bash.

#include "monitor/PMShell.h"

#include <gtest/gtest.h>

TEST(PMShellCommand, ReturnsStandardOutputOnly)
{
    EXPECT_EQ(PMShell::cmd("echo hello; echo noise >&2; printf '\\377'"),
              QString("hello\n") + QChar(0xFFFD));
}
