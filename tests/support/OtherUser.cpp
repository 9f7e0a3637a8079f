/*
 * Runs commands as the user nobody by prefixing them with setpriv, which needs root. run() takes
 * its argument list from commandLine(), and runScript() and plantLink() go through run(), so all
 * share its time limit and exit check.
 */
#include "OtherUser.h"

#include <QFile>
#include <QProcess>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr auto kUser = "nobody";
constexpr int kCommandLimitMs = 30000;
constexpr mode_t kPassThroughMode = 0755;
constexpr mode_t kSharedFolderMode = 0777;

bool setMode(const QString &path, mode_t mode)
{
    return ::chmod(QFile::encodeName(path).constData(), mode) == 0;
}

} // namespace

QString OtherUser::skipReason()
{
    // Only an effective uid of 0 gives a null reason.
    return ::geteuid() == 0 ? QString() : QString::fromLatin1(kNeedsRoot);
}

uid_t OtherUser::uid()
{
    const passwd *entry = ::getpwnam(kUser);
    // uid_t(-1) stands for no such user.
    return entry ? entry->pw_uid : uid_t(-1);
}

QStringList OtherUser::commandLine(const QStringList &command)
{
    return QStringList{QStringLiteral("setpriv"),
                       QStringLiteral("--reuid=%1").arg(QLatin1String(kUser)),
                       QStringLiteral("--regid=nogroup"), QStringLiteral("--clear-groups")} +
           command;
}

bool OtherUser::run(const QStringList &command)
{
    QStringList arguments = commandLine(command);
    // QProcess wants the program apart from its arguments, so setpriv is split off.
    const QString program = arguments.takeFirst();
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(program, arguments);
    // On timeout the process is killed and reaped, and the call fails.
    if (!process.waitForFinished(kCommandLimitMs)) {
        process.kill();
        process.waitForFinished();
        return false;
    }
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

bool OtherUser::runScript(const QString &script, const QStringList &arguments)
{
    // The second "sh" fills $0, so the arguments start at $1.
    return run(
        QStringList{QStringLiteral("sh"), QStringLiteral("-c"), script, QStringLiteral("sh")} +
        arguments);
}

bool OtherUser::plantLink(const QString &target, const QString &link)
{
    return run({QStringLiteral("ln"), QStringLiteral("-s"), QStringLiteral("--"), target, link});
}

bool OtherUser::shareFolder(const QString &folder, const QString &parent)
{
    // If the parent's mode cannot be set, the folder's is left alone.
    return setMode(parent, kPassThroughMode) && setMode(folder, kSharedFolderMode);
}
