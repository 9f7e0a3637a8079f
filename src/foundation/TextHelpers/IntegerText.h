#pragma once

// Integers read from the start of free text (a copies count, a version part), as the platform's
// text-to-int conversion reads them. Stateless; callable from any thread.

#include <QString>

class IntegerText
{
public:
    // The decimal integer the text starts with, after white space and with an optional sign; 0
    // when there is none. Only ASCII digits count. A value beyond 32 bits is clamped to the
    // nearest bound, so that a huge number never reads as a small or opposite one.
    static int leadingInteger(const QString &text);
};
