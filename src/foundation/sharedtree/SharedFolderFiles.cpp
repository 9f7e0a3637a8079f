/*
 * Works on entries of folders that other users may write, mostly through an opened folder's
 * descriptor and the *at calls, so that a name is resolved inside the folder that was checked.
 * openOwnedFolder accepts only folders owned by root, by the effective user or by the user named
 * by VQM_BACKEND_USER. Files are created exclusively, opened only as regular files, and removed
 * only while they are still the entry an earlier check saw. Creation times come from statx, and
 * every failure becomes an Error whose description ends in the strerror text of its errno.
 */
#include "SharedFolderFiles.h"

#include "NoFollowPath.h"

#include <QFile>
#include <QFileInfo>

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <optional>

namespace {

// Every descriptor here is closed on exec: the programs start others (the client, helpers).
constexpr int kCreateFlags = O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
// O_NOFOLLOW refuses a link at the name with ELOOP. O_NONBLOCK keeps a FIFO from stalling the
// open. O_NOCTTY keeps a terminal device from becoming the controlling terminal.
constexpr int kOpenFlags = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
// The permission bits together with set-user-id, set-group-id and sticky, used for reading and
// printing a mode.
constexpr mode_t kPermissionBits = 07777;
// Room for one user's passwd entry; the system's own entries are far smaller.
constexpr std::size_t kPasswordEntryBufferSize = 4096;

QByteArray checkedName(const QString &name)
{
    // An empty result marks a refused name. A plain name never encodes to empty, so callers can
    // test isEmpty.
    return SharedFolderFiles::isPlainName(name) ? QFile::encodeName(name) : QByteArray();
}

Result<FileDescriptor> checkedRegular(FileDescriptor file, const QString &what)
{
    struct stat status = {};
    if (::fstat(file.get(), &status) != 0)
        return SharedFolderFiles::systemError(QStringLiteral("cannot read %1").arg(what), errno);
    // Folders, FIFOs, devices and sockets are refused here, after the open, so the check applies
    // to what was opened rather than to a name that may change.
    if (!S_ISREG(status.st_mode))
        return SharedFolderFiles::systemError(QStringLiteral("%1 is not a regular file").arg(what),
                                              EINVAL);
    // Opened without blocking so that a FIFO cannot hold the open; reads and writes of the regular
    // file block as usual.
    const int flags = ::fcntl(file.get(), F_GETFL);
    // Only O_NONBLOCK is cleared from the status flags; the other flags stay.
    if (flags < 0 || ::fcntl(file.get(), F_SETFL, flags & ~O_NONBLOCK) != 0)
        return SharedFolderFiles::systemError(QStringLiteral("cannot use %1").arg(what), errno);
    return file;
}

std::optional<uid_t> backendUser()
{
    // Looked up once per process, because a C++ local static is initialised only once even with
    // several threads. A failed lookup, a missing user or a buffer too small (ERANGE) all give no
    // user.
    static const std::optional<uid_t> user = []() -> std::optional<uid_t> {
        struct passwd entry = {};
        struct passwd *found = nullptr;
        std::array<char, kPasswordEntryBufferSize> buffer = {};
        if (::getpwnam_r(VQM_BACKEND_USER, &entry, buffer.data(), buffer.size(), &found) != 0 ||
            found == nullptr)
            return std::nullopt;
        return found->pw_uid;
    }();
    return user;
}

Result<FileDescriptor> checkedOwner(FileDescriptor folder, const QString &what)
{
    struct stat status = {};
    if (::fstat(folder.get(), &status) != 0)
        return SharedFolderFiles::systemError(QStringLiteral("cannot read %1").arg(what), errno);
    if (!SharedFolderFiles::isTrustedOwner(status.st_uid)) {
        return SharedFolderFiles::systemError(
            QStringLiteral("the folder %1 belongs to user %2, not to root, to %3 or to this user")
                .arg(what)
                .arg(status.st_uid)
                .arg(QLatin1String(VQM_BACKEND_USER)),
            EPERM);
    }
    return folder;
}

// Why a folder could not be opened. A link answers ENOTDIR (or ELOOP) to O_DIRECTORY|O_NOFOLLOW,
// which would read as if nothing were wrong with it; say what it is.
Error folderOpenError(int parent, const QByteArray &name, const QString &what, int errorNumber)
{
    struct stat status = {};
    if ((errorNumber == ENOTDIR || errorNumber == ELOOP) &&
        ::fstatat(parent, name.constData(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISLNK(status.st_mode)) {
        return SharedFolderFiles::systemError(
            QStringLiteral("the folder %1 is a symbolic link, which is never followed").arg(what),
            errorNumber);
    }
    return SharedFolderFiles::systemError(QStringLiteral("cannot open the folder %1").arg(what),
                                          errorNumber);
}

// The folder itself at the name, never a link to one.
Result<FileDescriptor> openedFolder(int parent, const QByteArray &name, const QString &what)
{
    const int folder =
        ::openat(parent, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder < 0)
        return folderOpenError(parent, name, what, errno);
    return FileDescriptor(folder);
}

Result<FileDescriptor> openedRegular(int descriptor, const QString &what)
{
    // The errno of the failed open is still current here, as nothing has run in between.
    if (descriptor < 0)
        return SharedFolderFiles::systemError(QStringLiteral("cannot open %1").arg(what), errno);
    return checkedRegular(FileDescriptor(descriptor), what);
}

} // namespace

bool SharedFolderFiles::isTrustedOwner(uid_t owner)
{
    // Comparing with an empty optional gives false, so when that user cannot be found, only root
    // and the effective user are trusted.
    return owner == 0 || owner == ::geteuid() || owner == backendUser();
}

std::optional<uid_t> SharedFolderFiles::backendUserId()
{
    return backendUser();
}

bool SharedFolderFiles::isTrustedFile(const struct stat &status)
{
    // A trusted file is a regular file with one link whose owner is trusted. One link means no
    // second name elsewhere shares the file.
    return isTrustedOwner(status.st_uid) && isSingleFileOf(status, status.st_uid);
}

bool SharedFolderFiles::isOwnedByThisUser(const struct stat &status)
{
    return status.st_uid == ::geteuid();
}

bool SharedFolderFiles::isSingleFileOf(const struct stat &status, uid_t owner)
{
    return S_ISREG(status.st_mode) && status.st_nlink == 1 && status.st_uid == owner;
}

Result<FileDescriptor> SharedFolderFiles::openFolder(const QString &path)
{
    // O_NOFOLLOW covers only the last name; links on the folders above it are followed.
    return openedFolder(AT_FDCWD, QFile::encodeName(path), path);
}

Result<FileDescriptor> SharedFolderFiles::openOwnedFolder(const QString &path)
{
    Result<FileDescriptor> folder = openFolder(path);
    if (!folder)
        return folder;
    return checkedOwner(std::move(folder.value()), path);
}

Result<FileDescriptor> SharedFolderFiles::openOwnedFolder(int parent, const QString &name)
{
    const QByteArray encoded = checkedName(name);
    if (encoded.isEmpty())
        return systemError(QStringLiteral("cannot open the folder %1").arg(name), EINVAL);
    Result<FileDescriptor> folder = openedFolder(parent, encoded, name);
    if (!folder)
        return folder;
    return checkedOwner(std::move(folder.value()), name);
}

Result<FileDescriptor> SharedFolderFiles::makeOwnedFolder(const QString &path, mode_t mode,
                                                          Parents parents)
{
    const QByteArray encoded = QFile::encodeName(path);
    // The first try is made without parents. Only ENOENT, meaning a folder above is missing, leads
    // to making them.
    bool made = ::mkdir(encoded.constData(), mode) == 0;
    if (!made && errno == ENOENT && parents == Parents::Make) {
        // QFileInfo::path gives the parent ("/var/log/app" gives "/var/log"), which is walked and
        // made without following a link. Only the success of that walk matters here.
        const Result<FileDescriptor> above =
            NoFollowPath::openFolder(QFileInfo(path).path(), NoFollowPath::Missing::Make);
        if (!above)
            return systemError(QStringLiteral("cannot create the folders above %1: %2")
                                   .arg(path, above.error().description),
                               above.error().code);
        made = ::mkdir(encoded.constData(), mode) == 0;
    }
    // Another process may make the same folder at the same moment.
    if (!made && errno != EEXIST)
        return systemError(QStringLiteral("cannot create the folder %1").arg(path), errno);
    // A folder that already existed at the name is checked too: a link, or a folder with an
    // untrusted owner, is refused.
    Result<FileDescriptor> folder = openOwnedFolder(path);
    if (folder && made) {
        // Only a folder made here gets the mode, because mkdir's mode is narrowed by the umask:
        // 0755 under umask 027 gives 0750, and fchmod restores 0755. An existing folder keeps its
        // own mode.
        if (auto modeSet = setMode(folder->get(), mode); !modeSet)
            return systemError(QStringLiteral("cannot set the mode of %1").arg(path),
                               modeSet.error().code);
    }
    return folder;
}

Result<FileDescriptor> SharedFolderFiles::openFolderOf(const QString &path, uid_t owner,
                                                       mode_t forbidden)
{
    Result<FileDescriptor> folder = openFolder(path);
    if (!folder)
        return folder;
    struct stat status = {};
    if (::fstat(folder->get(), &status) != 0)
        return systemError(QStringLiteral("cannot read %1").arg(path), errno);
    // forbidden holds bits that must all be clear; with 0, only the owner is checked.
    if (status.st_uid != owner || (status.st_mode & forbidden) != 0) {
        return systemError(QStringLiteral("the folder %1 belongs to user %2 with mode %3, not to "
                                          "user %4 alone")
                               .arg(path)
                               .arg(status.st_uid)
                               .arg(status.st_mode & kPermissionBits, 4, 8, QLatin1Char('0'))
                               .arg(owner),
                           EPERM);
    }
    return folder;
}

Result<FileDescriptor> SharedFolderFiles::makeFolderOf(const QString &path, mode_t mode)
{
    constexpr mode_t kAccessBits = 0777;
    const bool made = ::mkdir(QFile::encodeName(path).constData(), mode) == 0;
    if (!made && errno != EEXIST)
        return systemError(QStringLiteral("cannot create the folder %1").arg(path), errno);
    // A folder made here by this user is still its own when it is opened; one at the name that
    // was made by anyone else since is refused there.
    if (made) {
        // A folder just made is checked for this user only, because its mode is set next.
        Result<FileDescriptor> folder = openFolderOf(path, ::geteuid(), 0);
        if (!folder)
            return folder;
        if (auto modeSet = setMode(folder->get(), mode); !modeSet)
            return modeSet.error();
    }
    // forbidden is every bit that mode leaves out: mode 0700 forbids 0077, so any group or other
    // access makes the folder refused, whether it was made or found.
    return openFolderOf(path, ::geteuid(), kAccessBits & ~mode);
}

Result<QStringList> SharedFolderFiles::entryNames(int folder)
{
    // A new open of the same folder rather than a dup, which would share the read position.
    const int own = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (own < 0)
        return systemError(QStringLiteral("cannot list the folder"), errno);
    // closedir also closes own, so own is not closed separately once fdopendir succeeds.
    const std::unique_ptr<DIR, int (*)(DIR *)> listing(::fdopendir(own), ::closedir);
    if (!listing) {
        // When fdopendir fails it leaves own open, hence the close after errno is saved.
        const int code = errno;
        ::close(own);
        return systemError(QStringLiteral("cannot list the folder"), code);
    }
    QStringList names;
    // readdir returns null both at the end of the listing and on an error. errno, cleared before
    // each call, tells the two apart.
    errno = 0;
    while (const dirent *entry = ::readdir(listing.get())) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            names.append(QFile::decodeName(entry->d_name));
        errno = 0;
    }
    if (errno != 0)
        return systemError(QStringLiteral("cannot list the folder"), errno);
    return names;
}

Result<SharedFolderFiles::EntryStatus> SharedFolderFiles::entryStatus(int folder,
                                                                      const QString &name)
{
    const QByteArray encoded = checkedName(name);
    if (encoded.isEmpty())
        return systemError(QStringLiteral("cannot read %1").arg(name), EINVAL);
    EntryStatus entry = {};
    struct statx times = {};
    // fstatat fills the status that callers use for type and owner, and statx is asked for the
    // birth and modification times. Neither call follows a link.
    if (::fstatat(folder, encoded.constData(), &entry.status, AT_SYMLINK_NOFOLLOW) != 0 ||
        ::statx(folder, encoded.constData(), AT_SYMLINK_NOFOLLOW, STATX_BTIME | STATX_MTIME,
                &times) != 0)
        return systemError(QStringLiteral("cannot read %1").arg(name), errno);
    // Not every file system reports a birth time; when it is missing, the modification time is
    // used.
    const statx_timestamp &stamp =
        (times.stx_mask & STATX_BTIME) ? times.stx_btime : times.stx_mtime;
    // tv_sec 10 and tv_nsec 500000000 give 10.5 s, which is 10500 ms after the epoch. Any
    // sub-millisecond rest is cut off.
    const auto sinceEpoch =
        std::chrono::seconds(stamp.tv_sec) + std::chrono::nanoseconds(stamp.tv_nsec);
    entry.created = QDateTime::fromMSecsSinceEpoch(
        std::chrono::duration_cast<std::chrono::milliseconds>(sinceEpoch).count());
    return entry;
}

Result<FileDescriptor> SharedFolderFiles::createFile(int folder, const QString &name, mode_t mode,
                                                     bool readable)
{
    const QByteArray encoded = checkedName(name);
    if (encoded.isEmpty())
        return systemError(QStringLiteral("cannot create %1").arg(name), EINVAL);
    // O_CREAT|O_EXCL fails with EEXIST on any entry at the name, a dangling link included, so an
    // existing file is never reused. readable chooses O_RDWR over O_WRONLY.
    FileDescriptor file(
        ::openat(folder, encoded.constData(), (readable ? O_RDWR : O_WRONLY) | kCreateFlags, mode));
    if (!file.valid())
        return systemError(QStringLiteral("cannot create %1").arg(name), errno);
    // fchmod sets the exact mode, which the umask narrowed at creation. If fchmod fails, the name
    // just created is unlinked before the error is returned.
    if (auto modeSet = setMode(file.get(), mode); !modeSet) {
        ::unlinkat(folder, encoded.constData(), 0);
        return modeSet.error();
    }
    return file;
}

Result<FileDescriptor> SharedFolderFiles::createUnnamedFile(int folder, mode_t mode)
{
    // O_TMPFILE makes a file with no name in the folder, and it gains a name only through
    // linkFile. A failed fchmod therefore leaves no name to remove.
    FileDescriptor file(::openat(folder, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, mode));
    if (!file.valid())
        return systemError(QStringLiteral("cannot create an unnamed file"), errno);
    if (auto modeSet = setMode(file.get(), mode); !modeSet)
        return modeSet.error();
    return file;
}

bool SharedFolderFiles::isUnnamedFileRefused(const Error &error)
{
    // These are the codes an O_TMPFILE open gives where the kernel or the file system does not
    // offer it. Only errors of this class's domain count.
    return error.domain == QLatin1String(kErrorDomain) &&
           (error.code == EOPNOTSUPP || error.code == EISDIR || error.code == EINVAL);
}

Result<Done> SharedFolderFiles::linkFile(int file, int folder, const QString &name)
{
    const QByteArray encoded = checkedName(name);
    if (encoded.isEmpty())
        return systemError(QStringLiteral("cannot name the file %1").arg(name), EINVAL);
    // Linking through the descriptor needs a privilege (AT_EMPTY_PATH); its /proc entry does not.
    const QByteArray source = "/proc/self/fd/" + QByteArray::number(file);
    // AT_SYMLINK_FOLLOW makes linkat take the file that the /proc entry leads to, not the entry
    // itself. An entry already at the name makes linkat fail with EEXIST.
    if (::linkat(AT_FDCWD, source.constData(), folder, encoded.constData(), AT_SYMLINK_FOLLOW) != 0)
        return systemError(QStringLiteral("cannot name the file %1").arg(name), errno);
    return Done{};
}

Result<FileDescriptor> SharedFolderFiles::replaceFile(int folder, const QString &name, mode_t mode,
                                                      bool readable)
{
    // A few rounds: another user may plant the name again between the unlink and the create.
    constexpr int kAttempts = 3;
    Result<FileDescriptor> created = createFile(folder, name, mode, readable);
    // Traced with the name taken each time: the first create fails, two rounds of unlink and
    // create follow, and the last EEXIST is returned. Any other error ends the loop at once.
    for (int attempt = 1; attempt < kAttempts && !created && created.error().code == EEXIST;
         ++attempt) {
        // ENOENT means the entry went away in the meantime, and the next create handles that case.
        // unlinkat with no flags refuses a folder at the name.
        if (::unlinkat(folder, QFile::encodeName(name).constData(), 0) != 0 && errno != ENOENT)
            return systemError(QStringLiteral("cannot remove the stale %1").arg(name), errno);
        created = createFile(folder, name, mode, readable);
    }
    return created;
}

Result<FileDescriptor> SharedFolderFiles::openRegularFile(int folder, const QString &name,
                                                          int flags)
{
    const QByteArray encoded = checkedName(name);
    if (encoded.isEmpty())
        return systemError(QStringLiteral("cannot open %1").arg(name), EINVAL);
    // The caller's flags are joined with kOpenFlags, so a link at the name fails, and a FIFO opens
    // at once only to be refused by checkedRegular.
    return openedRegular(::openat(folder, encoded.constData(), flags | kOpenFlags), name);
}

Result<FileDescriptor> SharedFolderFiles::openRegularFile(const QString &path, int flags)
{
    // With a path, O_NOFOLLOW covers only the last name; folders above it are reached through
    // links too.
    return openedRegular(::open(QFile::encodeName(path).constData(), flags | kOpenFlags), path);
}

Result<SharedFolderFiles::CheckedFile>
SharedFolderFiles::openCheckedFile(int folder, const QString &name, int flags, FileTrust trust)
{
    Result<FileDescriptor> file = openRegularFile(folder, name, flags);
    if (!file)
        return file.error();
    CheckedFile checked{std::move(file.value()), {}};
    // The status is kept with the file so that removeCheckedFile can later confirm the entry is
    // still this file.
    if (::fstat(checked.file.get(), &checked.status) != 0)
        return systemError(QStringLiteral("cannot read %1").arg(name), errno);
    const struct stat &status = checked.status;
    if (trust == FileTrust::Trusted && !isTrustedFile(status))
        return systemError(QStringLiteral("%1 belongs to user %2 with %3 links, not to root, to %4 "
                                          "or to this user with one")
                               .arg(name)
                               .arg(status.st_uid)
                               .arg(status.st_nlink)
                               .arg(QLatin1String(VQM_BACKEND_USER)),
                           EPERM);
    // Other trust values add no owner check.
    if (trust == FileTrust::ThisUser && !isOwnedByThisUser(status))
        return systemError(
            QStringLiteral("%1 belongs to user %2, not to this user").arg(name).arg(status.st_uid),
            EPERM);
    return checked;
}

Result<Done> SharedFolderFiles::removeCheckedFile(int folder, const QString &name,
                                                  const struct stat &checked)
{
    return removeCheckedEntry(folder, name, checked, Removable::RegularFile);
}

Result<Done> SharedFolderFiles::removeCheckedEntry(int folder, const QString &name,
                                                   const struct stat &checked, Removable removable)
{
    const QByteArray encoded = checkedName(name);
    if (encoded.isEmpty())
        return systemError(QStringLiteral("cannot remove %1").arg(name), EINVAL);
    struct stat current = {};
    if (::fstatat(folder, encoded.constData(), &current, AT_SYMLINK_NOFOLLOW) != 0)
        return systemError(QStringLiteral("cannot remove %1").arg(name), errno);
    // RegularFile accepts only a regular file. Otherwise anything but a folder may go, a link
    // included.
    const bool removableKind =
        removable == Removable::RegularFile ? S_ISREG(current.st_mode) : !S_ISDIR(current.st_mode);
    // The name is read again just before unlinkat and must still hold the device and inode that
    // were checked, so an entry swapped in meanwhile is left alone.
    if (!removableKind || EntryIdentity::of(current) != EntryIdentity::of(checked)) {
        return systemError(
            QStringLiteral("%1 is no longer the file that was checked; left alone").arg(name),
            ESTALE);
    }
    if (::unlinkat(folder, encoded.constData(), 0) != 0)
        return systemError(QStringLiteral("cannot remove %1").arg(name), errno);
    return Done{};
}

Result<Done> SharedFolderFiles::setMode(int descriptor, mode_t mode)
{
    if (::fchmod(descriptor, mode) != 0)
        return systemError(QStringLiteral("cannot set the mode"), errno);
    return Done{};
}

Result<Done> SharedFolderFiles::grantMode(int descriptor, mode_t mode)
{
    struct stat status = {};
    if (::fstat(descriptor, &status) != 0)
        return systemError(QStringLiteral("cannot read the mode"), errno);
    const mode_t current = status.st_mode & kPermissionBits;
    // Bits are only ever added: 0600 with 0044 becomes 0644. When all the asked bits are already
    // present, no fchmod is made.
    if ((current | mode) == current)
        return Done{};
    return setMode(descriptor, current | mode);
}

Result<Done> SharedFolderFiles::setEntryMode(int folder, const QString &name, mode_t mode)
{
    Result<FileDescriptor> entry = openOwnedFolder(folder, name);
    // If the name is not an owned folder, it is taken as a regular file, but only inside a folder
    // whose own owner is trusted. The first error is dropped.
    if (!entry) {
        struct stat status = {};
        if (::fstat(folder, &status) != 0 || !isTrustedOwner(status.st_uid))
            return systemError(
                QStringLiteral("the folder of %1 is not one of a trusted owner").arg(name), EPERM);
        entry = openRegularFile(folder, name, O_RDONLY);
    }
    if (!entry)
        return entry.error();
    return setMode(entry->get(), mode);
}

bool SharedFolderFiles::isPlainName(const QString &name)
{
    // "a/b", "", "." and ".." are refused, while "..x" is accepted: a plain name always stays
    // within the folder it is used in.
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
           !name.contains(QLatin1Char('/')) && !name.contains(QChar(0));
}

Error SharedFolderFiles::prefixed(const QString &place, const Error &error)
{
    // The domain and code are kept; only the place is put before the description.
    return Error{error.domain, error.code, QStringLiteral("%1: %2").arg(place, error.description)};
}

Error SharedFolderFiles::systemError(const QString &what, int errorNumber, const char *domain)
{
    // strerror's text is in the locale's encoding, hence fromLocal8Bit.
    return Error{
        QString::fromLatin1(domain), errorNumber,
        QStringLiteral("%1: %2").arg(what, QString::fromLocal8Bit(std::strerror(errorNumber)))};
}
