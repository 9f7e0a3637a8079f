/*
 * Pads the 64-bit system random value to kRandomDigits hex digits, so 255 gives fourteen zeros
 * followed by "ff".
 */
#include "RandomEntryName.h"

#include <QRandomGenerator>

QString RandomEntryName::make(const QString &prefix, const QString &suffix)
{
    constexpr int kHexBase = 16;
    const quint64 random = QRandomGenerator::system()->generate64();
    return prefix + QStringLiteral("%1").arg(random, kRandomDigits, kHexBase, QLatin1Char('0')) +
           suffix;
}
