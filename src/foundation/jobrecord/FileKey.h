#pragma once

// Which file an entry is, as a record can name it: its identity (device and inode), its birth time
// where the file system keeps one (an inode number freed and given to a new file gets a new birth
// time), and its size. Every local user can rename and plant entries in the shared folders, so a
// name never says which file it holds; this does. Plain value, any thread.

#include "foundation/Error.h"
#include "foundation/sharedtree/EntryIdentity.h"

#include <QString>

struct FileKey : EntryIdentity
{
    qint64 birthNs = 0; // nanoseconds since the epoch; 0 where the file system keeps none
    qint64 size = 0;

    // The same file: device and inode, and the birth time where both sides know it. The size is
    // left to the caller, who knows whether the file is complete.
    bool isSameFile(const FileKey &other) const;
    bool operator==(const FileKey &) const = default;

    // The key of the open file.
    static Result<FileKey> of(int descriptor);
    // The key of the folder's entry itself, a link never followed.
    static Result<FileKey> ofEntry(int folder, const QString &name);
};
