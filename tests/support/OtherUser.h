#pragma once

// Plants entries in shared folders as another local user would, for tests of what a program does
// with entries it did not make. An entry the test's own user makes is not one an attacker can
// make, so the command runs as "nobody" (through setpriv), which only root can do: a test that
// plays him (or gives a file to him) skips elsewhere, with the reason
// (SKIP_WITHOUT_OTHER_USER()).

#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <sys/types.h>

// Skips the running test, or every test of a fixture when used in its set-up, with the reason,
// where no other user can be played.
#define SKIP_WITHOUT_OTHER_USER()                                                                  \
    if (!OtherUser::skipReason().isNull())                                                         \
    GTEST_SKIP() << OtherUser::skipReason().toStdString()

namespace OtherUser {

inline constexpr auto kNeedsRoot =
    "needs root: only root acts as another user and gives files away";

// Why another user cannot be played here, or a null text when he can (the test runs as root).
QString skipReason();

// The user he is.
uid_t uid();

// Runs the command as "nobody"; true when it ran and succeeded. What it writes to standard error
// shows in the test's output.
bool run(const QStringList &command);

// The command line that runs the command as run() does, for a command that runs in the background.
QStringList commandLine(const QStringList &command);

// Runs `sh -c script` in the same way, with the arguments as $1, $2, ...
bool runScript(const QString &script, const QStringList &arguments);

// A symbolic link at link that leads to target (which need not exist).
bool plantLink(const QString &target, const QString &link);

// Opens the folder to every user, as the shared folders are, and lets every user pass through
// the folder above it (a temporary folder is private to its maker).
bool shareFolder(const QString &folder, const QString &parent);

} // namespace OtherUser
