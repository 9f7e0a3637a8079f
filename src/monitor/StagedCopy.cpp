#include "StagedCopy.h"

#include "foundation/DescriptorWrite.h"
#include "foundation/sharedtree/RandomEntryName.h"
#include "foundation/sharedtree/TreeRemoval.h"

#include <QFile>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>

namespace {

constexpr size_t kCopyBufferSize = 64 * 1024;
// A copy being written is nobody else's to open; it gets its own mode just before it is moved.
constexpr mode_t kStagingMode = 0600;
// Staging names are random: a name that is taken was planted, and a few tries get past it.
constexpr int kStagingAttempts = 3;

// From the start of the source whatever was read from it before (a copy tried once already).
bool copyContents(int from, int to)
{
    const auto buffer = std::make_unique<char[]>(kCopyBufferSize);
    for (off_t offset = 0;;) {
        const ssize_t length = ::pread(from, buffer.get(), kCopyBufferSize, offset);
        if (length < 0 && errno == EINTR)
            continue;
        if (length < 0)
            return false;
        if (length == 0)
            return true;
        if (const int error = DescriptorWrite::whole(to, buffer.get(), size_t(length));
            error != 0) {
            errno = error;
            return false;
        }
        offset += length;
    }
}

struct StagedFile
{
    FileDescriptor file;
    QString name;
};

Result<StagedFile> stageFile(int folder)
{
    Result<FileDescriptor> created = Error{};
    for (int attempt = 0; attempt < kStagingAttempts; ++attempt) {
        const QString name = RandomEntryName::make(QStringLiteral("."), QStringLiteral(".copy"));
        created = SharedFolderFiles::createFile(folder, name, kStagingMode);
        if (created)
            return StagedFile{std::move(created.value()), name};
        if (created.error().code != EEXIST)
            break;
    }
    return created.error();
}

// Renames the staged copy to the name: at once over a file or a link (the link itself, never its
// target); a folder, which a file cannot replace, is removed first.
Result<Done> moveIntoPlace(int folder, const QString &staged, const QString &name, bool overwrite)
{
    const QByteArray from = QFile::encodeName(staged);
    const QByteArray to = QFile::encodeName(name);
    if (::renameat2(folder, from.constData(), folder, to.constData(),
                    overwrite ? 0 : RENAME_NOREPLACE) == 0)
        return Done{};
    if (overwrite && errno == EISDIR) {
        if (const Result<Done> removed = TreeRemoval::removeEntry(folder, name); !removed)
            return SharedFolderFiles::prefixed(name, removed.error());
        if (::renameat2(folder, from.constData(), folder, to.constData(), RENAME_NOREPLACE) == 0)
            return Done{};
    }
    return SharedFolderFiles::systemError(QStringLiteral("cannot put the copy at %1").arg(name),
                                          errno);
}

} // namespace

Result<SharedFolderFiles::CheckedFile> StagedCopy::openSource(int folder, const QString &name,
                                                              SharedFolderFiles::FileTrust trust,
                                                              const QString &shownAs)
{
    Result<SharedFolderFiles::CheckedFile> source =
        SharedFolderFiles::openCheckedFile(folder, name, O_RDONLY, trust);
    if (!source && source.error().code == ENOENT)
        return sourceMissing(shownAs);
    if (!source)
        return SharedFolderFiles::prefixed(shownAs, source.error());
    return source;
}

Result<Done> StagedCopy::write(const SharedFolderFiles::CheckedFile &source, int folder,
                               const QString &name, mode_t mode, bool overwrite)
{
    Result<StagedFile> staged = stageFile(folder);
    if (!staged)
        return SharedFolderFiles::prefixed(name, staged.error());
    const struct timespec times[2] = {source.status.st_atim, source.status.st_mtim};
    Result<Done> written = Done{};
    if (!copyContents(source.file.get(), staged->file.get()) ||
        ::futimens(staged->file.get(), times) != 0)
        written = SharedFolderFiles::systemError(QStringLiteral("cannot copy to %1").arg(name),
                                                 errno ? errno : EIO);
    else if (const Result<Done> modeSet = SharedFolderFiles::setMode(staged->file.get(), mode);
             !modeSet)
        written = SharedFolderFiles::prefixed(name, modeSet.error());
    else
        written = moveIntoPlace(folder, staged->name, name, overwrite);
    struct stat own = {};
    if (!written && ::fstat(staged->file.get(), &own) == 0)
        SharedFolderFiles::removeCheckedFile(folder, staged->name, own);
    return written;
}

Error StagedCopy::sourceMissing(const QString &source)
{
    return Error{QString::fromUtf8(kSourceMissingErrorName), ENOENT,
                 QString::fromUtf8(kSourceMissingErrorFormat).arg(source)};
}
