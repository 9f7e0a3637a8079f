/*
 * Reads a leading decimal integer by hand, bounding it during accumulation and clamping it to int
 * at the end.
 */
#include "IntegerText.h"

#include <algorithm>
#include <limits>

namespace {

constexpr int kDecimalBase = 10;

bool isAsciiDigit(QChar character)
{
    return character >= u'0' && character <= u'9';
}

} // namespace

int IntegerText::leadingInteger(const QString &text)
{
    qsizetype i = 0;
    // QChar::isSpace also accepts Unicode white space, not only ASCII.
    while (i < text.size() && text.at(i).isSpace())
        ++i;
    bool negative = false;
    if (i < text.size() && (text.at(i) == u'-' || text.at(i) == u'+'))
        negative = text.at(i++) == u'-';
    // Accumulated no further than one past the largest int, so that the digits never overflow.
    constexpr qint64 kLimit = qint64(std::numeric_limits<int>::max()) + 1;
    qint64 value = 0;
    for (; i < text.size() && isAsciiDigit(text.at(i)); ++i)
        value = std::min(kLimit, value * kDecimalBase + (text.at(i).unicode() - u'0'));
    value = negative ? -value : value;
    return int(std::clamp<qint64>(value, std::numeric_limits<int>::min(),
                                  std::numeric_limits<int>::max()));
}
