#pragma once

// The lock that keeps a second monitor of the same user from taking jobs: an exclusive flock on a
// file in a folder that only the user can reach, held on its open descriptor until the object goes
// (for vqmmonitor, until the process ends). The folder is the user's runtime folder
// (XDG_RUNTIME_DIR, or the private folder Qt makes in its place), and it is used only when it is
// the user's own with no access for anyone else, so that no other user can hold, plant or remove
// the lock; the file is made there when missing, never reached through a link, and used only when
// it is a regular file of the user's with no other name. The monitors that wait learn the holder's
// pid from the kernel's list of locks. The descriptor is closed on exec: programs the monitor
// starts (the client) never keep the lock. One thread at a time.

#include "foundation/sharedtree/SharedFolderFiles.h"

#include <QString>

#include <sys/types.h>

class MonitorLock
{
public:
    static constexpr mode_t kMode = 0600;
    // The folder's permission bits that nobody but its owner may have.
    static constexpr mode_t kForbiddenFolderBits = 0077;

    enum class State {
        Held,
        HeldByAnother,
        Unusable, // the folder is not the user's alone, the entry is not a plain regular file
                  // of the user's, or it cannot be opened or locked
    };

    struct Attempt
    {
        State state = State::Unusable;
        // With HeldByAnother: the holder's pid, or 0 when the kernel does not tell it.
        qint64 holderPid = 0;
        // With Unusable: why.
        QString reason;
    };

    // The lock file's path; its folder must exist. The file is made when missing.
    explicit MonitorLock(QString path);

    // The lock file in the user's runtime folder.
    static QString defaultPath();

    // Takes the lock when nobody holds it, without waiting. Once held, answers Held.
    Attempt tryLock();
    bool isHeld() const { return m_file.valid(); }
    const QString &path() const { return m_path; }

private:
    Attempt lockEntryOf(int folder, const QString &name);

    const QString m_path;
    FileDescriptor m_file;
};
