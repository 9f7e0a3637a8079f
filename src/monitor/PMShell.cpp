/*
 * Runs the line through Shell::standardOutput with the arguments "-c" and the line.
 */
#include "PMShell.h"

#include "foundation/Shell.h"

QString PMShell::cmd(const QString &commandLine)
{
    return Shell::standardOutput({QStringLiteral("-c"), commandLine});
}
