/*
 * Starts bash through QProcess, waits for it with no time limit and decodes its output.
 */
#include "Shell.h"

#include "TextHelpers/Utf8.h"

#include <QProcess>

QString Shell::standardOutput(const QStringList &arguments)
{
    QProcess shell;
    shell.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    shell.start(QLatin1String(kShell), arguments);
    shell.waitForFinished(-1);
    return Utf8::utf8String(shell.readAllStandardOutput());
}
