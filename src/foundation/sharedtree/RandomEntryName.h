#pragma once

// Names for a program's own entries in folders every local user can write: a random part nobody
// can predict, so that no one can plant an entry at the name in advance. Plain functions, any
// thread.

#include <QString>

class RandomEntryName
{
public:
    // The length of the random part.
    static constexpr int kRandomDigits = 16;

    // prefix + kRandomDigits lower-case hex digits from the system's random source + suffix.
    static QString make(const QString &prefix, const QString &suffix);
};
