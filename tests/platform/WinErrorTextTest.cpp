// The Windows program's failure texts keep the bare number.
#include <gtest/gtest.h>

#include "platform/ErrorText.h"
#include "platform/Http.h"

namespace qw {
namespace {

TEST(WinErrorText, CodesStayBareNumbers) {
    for (std::uint32_t code : {0u, 2u, 5u, 112u, 12002u, 12029u, 12175u}) {
        EXPECT_EQ(describeErrorCode(code), "") << code;
    }
}

}  // namespace
}  // namespace qw
