#include "PRTools.h"

#include "ExpiredPdfPurge.h"
#include "StagedCopy.h"
#include "foundation/sharedtree/NoFollowPath.h"
#include "foundation/sharedtree/TreeRemoval.h"

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

namespace {

// What a copy takes of its source's mode: the permission bits, never a set-id or sticky bit.
constexpr mode_t kCopiedPermissionBits = 0777;

// An error of the walk or of a shared-folder step (its description names the cause already) in
// this domain, naming the path it happened on.
Error onPath(const QString &path, const Error &error)
{
    Error named = SharedFolderFiles::prefixed(path, error);
    named.domain = QString::fromLatin1(PRTools::kErrorDomain);
    return named;
}

// Whether an entry of any kind is at the place's name, a link counted as itself.
bool isEntryAt(const NoFollowPath::Place &place)
{
    struct stat status = {};
    return ::fstatat(place.folder.get(), QFile::encodeName(place.name).constData(), &status,
                     AT_SYMLINK_NOFOLLOW) == 0;
}

} // namespace

Result<Done> PRTools::copyItemAtPath(const QString &source, const QString &toPath, bool overwrite)
{
    const Result<NoFollowPath::Place> from = NoFollowPath::placeOf(source);
    if (!from) {
        const int code = from.error().code;
        return code == ENOENT || code == ENOTDIR ? StagedCopy::sourceMissing(source)
                                                 : onPath(source, from.error());
    }
    const Result<SharedFolderFiles::CheckedFile> opened = StagedCopy::openSource(
        from->folder.get(), from->name, SharedFolderFiles::FileTrust::Regular, source);
    if (!opened)
        return opened.error();
    const Result<NoFollowPath::Place> to =
        NoFollowPath::placeOf(toPath, NoFollowPath::Missing::Make);
    if (!to)
        return onPath(toPath, to.error());
    if (const Result<Done> written =
            StagedCopy::write(opened.value(), to->folder.get(), to->name,
                              opened->status.st_mode & kCopiedPermissionBits, overwrite);
        !written)
        return onPath(toPath, written.error());
    return Done{};
}

Result<Done> PRTools::removeItemAtPath(const QString &path)
{
    const Result<NoFollowPath::Place> place = NoFollowPath::placeOf(path);
    if (!place)
        return onPath(path, place.error());
    if (!isEntryAt(place.value()))
        return onPath(path,
                      SharedFolderFiles::systemError(QStringLiteral("cannot remove it"), errno));
    if (const Result<Done> removed = TreeRemoval::removeEntry(place->folder.get(), place->name);
        !removed)
        return onPath(path, removed.error());
    return Done{};
}

Result<Done> PRTools::createDirectoryAtPath(const QString &path)
{
    const Result<FileDescriptor> folder =
        NoFollowPath::openFolder(path, NoFollowPath::Missing::Make);
    if (!folder)
        return onPath(path, folder.error());
    return Done{};
}

bool PRTools::isExistsAtPath(const QString &path)
{
    const Result<NoFollowPath::Place> place = NoFollowPath::placeOf(path);
    // "/" and "." have no last component: the walk's own start is what is there.
    if (!place)
        return place.error().code == EINVAL && NoFollowPath::openFolder(path);
    return isEntryAt(place.value());
}

QString PRTools::directoryAtPath(const QString &path)
{
    const QChar slash = QLatin1Char('/');
    auto withoutTrailingSlashes = [slash](QString text) {
        while (text.size() > 1 && text.endsWith(slash))
            text.chop(1);
        return text;
    };
    const QString trimmed = withoutTrailingSlashes(path);
    const qsizetype last = trimmed.lastIndexOf(slash);
    if (last < 0)
        return QLatin1String("");
    if (last == 0)
        return QString(slash);
    return withoutTrailingSlashes(trimmed.left(last));
}

bool PRTools::removeFileAtPath(const QString &path)
{
    const Result<NoFollowPath::Place> place = NoFollowPath::placeOf(path);
    if (!place)
        return place.error().code == ENOENT || place.error().code == ENOTDIR;
    if (!isEntryAt(place.value()))
        return errno == ENOENT;
    return TreeRemoval::removeEntry(place->folder.get(), place->name).ok();
}

void PRTools::removeExpiredFilesAtDirPath(const QString &path, std::chrono::seconds maxAge,
                                          const QDateTime &now)
{
    const Result<FileDescriptor> folder = NoFollowPath::openFolder(path);
    if (!folder)
        return;
    struct stat status = {};
    if (::fstat(folder->get(), &status) == 0 && SharedFolderFiles::isTrustedOwner(status.st_uid))
        ExpiredPdfPurge::removeExpiredFilesInFolder(folder->get(), maxAge, now);
}

void PRTools::setSharedMode(const QString &path)
{
    // Reached without following a link at any step, so that a link planted at the path (or on
    // the way to it) is refused instead of handing its target to every user.
    const Result<NoFollowPath::Place> place = NoFollowPath::placeOf(path);
    if (place)
        SharedFolderFiles::setEntryMode(place->folder.get(), place->name, kSharedMode);
}
