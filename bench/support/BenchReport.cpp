/*
 * Prints each benchmark's figures and closing goal line to standard output, flushing every line
 * through printLine, and turns the command line into a run length. A report collects the names of
 * missed goals through goal(). finish() prints "goal met" and returns 0 when none were missed;
 * otherwise it joins the names with ", " and passes them to abandon(), which prints the "goal
 * missed" line and returns 1.
 */
#include "BenchReport.h"

#include <QFileInfo>

#include <cstdio>

namespace {

void printLine(const QString &line)
{
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
}

} // namespace

std::optional<BenchReport::Length> BenchReport::lengthOf(const QStringList &arguments)
{
    // The program's name is dropped, so only an empty list or exactly "--short" is accepted;
    // "--short" with any further argument, or any other word, prints the usage line and yields no
    // length.
    const QStringList options = arguments.mid(1);
    if (options.isEmpty())
        return Length::Full;
    if (options == QStringList{QLatin1String(kShortOption)})
        return Length::Short;
    std::fprintf(stderr, "usage: %s [%s]   (%s: small sizes, one run)\n",
                 qPrintable(QFileInfo(arguments.value(0)).fileName()), kShortOption, kShortOption);
    return std::nullopt;
}

std::optional<BenchReport::Length> BenchReport::lengthOf(int argc, char **argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    return lengthOf(arguments);
}

void BenchReport::figure(const QString &name, double value, const char *unit, int decimals)
{
    // The value is printed in fixed notation with the given decimals, for example ("x", 3.14159,
    // "ms", 2) as "x = 3.14 ms".
    printLine(QStringLiteral("%1 = %2 %3")
                  .arg(name)
                  .arg(value, 0, 'f', decimals)
                  .arg(QLatin1String(unit)));
}

void BenchReport::goal(bool met, const QString &which)
{
    if (!met)
        m_missed << which;
}

int BenchReport::finish() const
{
    if (m_missed.isEmpty()) {
        printLine(QStringLiteral("goal met"));
        return kExitGoalMet;
    }
    return abandon(m_missed.join(QStringLiteral(", ")));
}

int BenchReport::abandon(const QString &why)
{
    printLine(QStringLiteral("goal missed: ") + why);
    return kExitGoalMissed;
}
