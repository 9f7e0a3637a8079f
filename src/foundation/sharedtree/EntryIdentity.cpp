/*
 * Reads the device and inode pair through fstat or fstatat: on an open descriptor, on a name in an
 * opened folder, or on a path from the working folder. A failed read becomes a system error
 * carrying errno.
 */
#include "EntryIdentity.h"

#include "SharedFolderFiles.h"

#include <QFile>

#include <fcntl.h>

#include <cerrno>

EntryIdentity EntryIdentity::of(const struct stat &status)
{
    return EntryIdentity{quint64(status.st_dev), quint64(status.st_ino)};
}

Result<EntryIdentity> EntryIdentity::ofDescriptor(int descriptor)
{
    struct stat status = {};
    if (::fstat(descriptor, &status) != 0)
        return SharedFolderFiles::systemError(QStringLiteral("cannot read the open file"), errno);
    return of(status);
}

Result<EntryIdentity> EntryIdentity::ofEntry(int folder, const QString &name)
{
    if (!SharedFolderFiles::isPlainName(name))
        return SharedFolderFiles::systemError(QStringLiteral("cannot read %1").arg(name), EINVAL);
    struct stat status = {};
    // AT_SYMLINK_NOFOLLOW gives the link's own identity, so a link at the name never reads as the
    // file it leads to. A name that is not plain is refused with EINVAL before any call is made.
    if (::fstatat(folder, QFile::encodeName(name).constData(), &status, AT_SYMLINK_NOFOLLOW) != 0)
        return SharedFolderFiles::systemError(QStringLiteral("cannot read %1").arg(name), errno);
    return of(status);
}

namespace {

Result<EntryIdentity> ofPathWith(const QString &path, int flags)
{
    struct stat status = {};
    if (::fstatat(AT_FDCWD, QFile::encodeName(path).constData(), &status, flags) != 0)
        return SharedFolderFiles::systemError(QStringLiteral("cannot read %1").arg(path), errno);
    return EntryIdentity::of(status);
}

} // namespace

Result<EntryIdentity> EntryIdentity::ofPath(const QString &path)
{
    return ofPathWith(path, AT_SYMLINK_NOFOLLOW);
}

Result<EntryIdentity> EntryIdentity::ofTarget(const QString &path)
{
    return ofPathWith(path, 0);
}
