#include "GeneratedBytes.h"

namespace {

// A fixed linear congruential generator, its high bits taken.
constexpr quint32 kGeneratorMultiplier = 1664525;
constexpr quint32 kGeneratorIncrement = 1013904223;
constexpr int kGeneratorShift = 24;

} // namespace

namespace GeneratedBytes {

QByteArray of(qint64 length)
{
    QByteArray bytes(length, Qt::Uninitialized);
    quint32 state = 1;
    for (char &byte : bytes) {
        state = state * kGeneratorMultiplier + kGeneratorIncrement;
        byte = char(state >> kGeneratorShift);
    }
    return bytes;
}

} // namespace GeneratedBytes
