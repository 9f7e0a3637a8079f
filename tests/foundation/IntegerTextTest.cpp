#include "foundation/TextHelpers/IntegerText.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

constexpr int kMax = std::numeric_limits<int>::max();
constexpr int kMin = std::numeric_limits<int>::min();

TEST(IntegerText, LeadingIntegerReadsTheStartAndClampsBeyond32Bits)
{
    struct Case
    {
        QString text;
        int expected;
    };
    const Case cases[] = {
        {"", 0},
        {"copies", 0},
        {"2", 2},
        {" \t\n 12 pages", 12},
        {"+7", 7},
        {"-3", -3},
        {"1.9", 1},
        {"007", 7},
        {"- 5", 0},
        {"--5", 0},
        {"x5", 0},
        // Digits of other scripts are no decimal digits here.
        {QString::fromUtf16(u"\u0663"), 0},
        {QString::fromUtf16(u"4\u0663"), 4},
        {"2147483647", kMax},
        {"-2147483648", kMin},
        // One past either bound, and far past it: the bound, never 0 or a wrapped value.
        {"2147483648", kMax},
        {"-2147483649", kMin},
        {"4294967298", kMax},
        {"99999999999999999999999999999999", kMax},
        {"-99999999999999999999999999999999", kMin},
    };
    for (const Case &c : cases)
        EXPECT_EQ(IntegerText::leadingInteger(c.text), c.expected) << c.text.toStdString();
}

} // namespace
