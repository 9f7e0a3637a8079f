#pragma once

// Which file or folder an entry of the shared tree is: its device and inode. Another user can
// rename, swap or plant entries between two steps, so a name never says which file it holds;
// comparing this before and after a step does. Plain value, any thread.

#include "foundation/Error.h"

#include <QString>

#include <sys/stat.h>

struct EntryIdentity
{
    quint64 device = 0;
    quint64 inode = 0;

    bool operator==(const EntryIdentity &) const = default;

    static EntryIdentity of(const struct stat &status);
    // The open file or folder.
    static Result<EntryIdentity> ofDescriptor(int descriptor);
    // The folder's entry itself, a link never followed.
    static Result<EntryIdentity> ofEntry(int folder, const QString &name);
    // The entry at the path itself, a link at its last step never followed.
    static Result<EntryIdentity> ofPath(const QString &path);
    // What the path leads to, links followed (a folder reached by any path).
    static Result<EntryIdentity> ofTarget(const QString &path);
};
