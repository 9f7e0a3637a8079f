/*
 * Reads a file's key with statx, either from an open descriptor or from a folder entry.
 * `isSameFile` compares two keys by identity, and by birth time only when both of them carry one.
 */
#include "FileKey.h"

#include "foundation/sharedtree/SharedFolderFiles.h"

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

namespace {

constexpr qint64 kNanosecondsPerSecond = 1000000000;

// The birth time stays 0 when statx does not report it, and `isSameFile` reads 0 as unknown.
Result<FileKey> keyOf(int folder, const char *name, int flags, const QString &what)
{
    struct statx status = {};
    if (::statx(folder, name, flags, STATX_INO | STATX_SIZE | STATX_BTIME, &status) != 0)
        return SharedFolderFiles::systemError(QStringLiteral("cannot read %1").arg(what), errno);
    FileKey key;
    // The major number goes in the upper 32 bits and the minor in the lower ones, so distinct
    // devices keep distinct values.
    key.device = (quint64(status.stx_dev_major) << 32) | status.stx_dev_minor;
    key.inode = status.stx_ino;
    key.size = qint64(status.stx_size);
    if (status.stx_mask & STATX_BTIME)
        key.birthNs =
            qint64(status.stx_btime.tv_sec) * kNanosecondsPerSecond + status.stx_btime.tv_nsec;
    return key;
}

} // namespace

bool FileKey::isSameFile(const FileKey &other) const
{
    // A key read where birth times are not kept matches on device and inode alone.
    const bool birthKnown = birthNs != 0 && other.birthNs != 0;
    return EntryIdentity::operator==(other) && (!birthKnown || birthNs == other.birthNs);
}

Result<FileKey> FileKey::of(int descriptor)
{
    return keyOf(descriptor, "", AT_EMPTY_PATH, QStringLiteral("the open file"));
}

Result<FileKey> FileKey::ofEntry(int folder, const QString &name)
{
    // A name that fails the plain-name check never reaches statx and is refused with EINVAL.
    if (!SharedFolderFiles::isPlainName(name))
        return SharedFolderFiles::systemError(QStringLiteral("cannot read %1").arg(name), EINVAL);
    return keyOf(folder, QFile::encodeName(name).constData(), AT_SYMLINK_NOFOLLOW, name);
}
