#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/System.h"

TEST(System, ProcessIdIsOurs) {
    EXPECT_EQ(platform::processId(), static_cast<std::uint32_t>(::getpid()));
}

TEST(System, TickCountNeverGoesBackwards) {
    const auto first = platform::tickCountMs();
    ::usleep(2000);
    const auto second = platform::tickCountMs();
    EXPECT_GE(second, first + 1);
}
