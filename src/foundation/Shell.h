#pragma once

// Runs bash with the given arguments and returns what it writes to standard output. Standard error
// is not caught (it goes where the program's own goes) and the exit status is not examined. Blocks
// the calling thread until bash ends; any thread.

#include <QString>
#include <QStringList>

class Shell
{
public:
    static constexpr auto kShell = "/bin/bash";

    // The standard output as text, invalid UTF-8 repaired.
    static QString standardOutput(const QStringList &arguments);
};
