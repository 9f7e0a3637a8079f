#pragma once

// The kit's core: safe access to entries of folders that every local user can write (the spool
// tree, the copy folder, /tmp). Anything found there may have been planted by another user, so:
// - folders are opened with O_DIRECTORY|O_NOFOLLOW and entries are reached relative to that
//   descriptor, never by a path checked earlier;
// - files are created with O_CREAT|O_EXCL|O_NOFOLLOW and their mode set with fchmod;
// - existing files are opened with O_NOFOLLOW|O_NONBLOCK (a FIFO never blocks the open) and used
//   only when fstat says they are regular files.
// Plain functions on descriptors; any thread.

#include "EntryIdentity.h"
#include "FileDescriptor.h"
#include "foundation/Error.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>

#include <sys/stat.h>
#include <sys/types.h>

class SharedFolderFiles
{
public:
    static constexpr auto kErrorDomain = "SharedFolderFiles";
    // Which files openCheckedFile accepts.
    enum class FileTrust {
        // Any regular file.
        Regular,
        // One the programs could have made in the shared tree (isTrustedFile).
        Trusted,
        // A regular file of this user's.
        ThisUser,
    };
    // An opened file and its status, as it was checked.
    struct CheckedFile
    {
        FileDescriptor file;
        struct stat status;
    };
    // Which entries removeCheckedEntry removes.
    enum class Removable {
        RegularFile,
        // Anything but a folder: a file, a link itself (never its target), a FIFO.
        AnyButFolder,
    };

    // Opens the folder itself (not a link to one) for use with the functions below.
    static Result<FileDescriptor> openFolder(const QString &path);

    // Whose entries of the shared tree are trusted: root, the user CUPS runs backends as (looked
    // up by name once) and the user this program runs as.
    static bool isTrustedOwner(uid_t owner);
    // The user CUPS runs backends as, where the system has one.
    static std::optional<uid_t> backendUserId();
    // Whether the entry is one the programs could have made in the shared tree (a job's PDF, the
    // job table): a regular file with one link (never a hard link to someone else's file), owned
    // by a trusted owner.
    static bool isTrustedFile(const struct stat &status);
    // Whether this user owns the entry.
    static bool isOwnedByThisUser(const struct stat &status);
    // A regular file with one link (never a hard link to someone else's file), owned by the owner.
    static bool isSingleFileOf(const struct stat &status, uid_t owner);

    // As openFolder, for a folder of the shared tree that this program works in: it must also be
    // owned by a trusted owner. A folder that another user made or put at the name is refused
    // with EPERM, its owner named.
    static Result<FileDescriptor> openOwnedFolder(const QString &path);
    // The same for an entry of an opened folder.
    static Result<FileDescriptor> openOwnedFolder(int parent, const QString &name);
    // Whether makeOwnedFolder makes the folders missing above the one asked for.
    enum class Parents {
        MustExist,
        // Made by a walk that never follows a link (NoFollowPath); folders above that exist are
        // used as they are, links included (/tmp may be one).
        Make,
    };
    // As openOwnedFolder(path), making the folder first when nothing is at the path. A folder
    // made here gets the mode through its descriptor, so that the umask does not narrow it; one
    // that exists keeps its own. mkdir never follows a link at the name.
    static Result<FileDescriptor> makeOwnedFolder(const QString &path, mode_t mode,
                                                  Parents parents = Parents::MustExist);

    // A folder that only its owner may change (or, with the group's and the others' bits all
    // forbidden, reach): owned by exactly that user, with none of the forbidden permission bits.
    // Anything else at the path is refused with EPERM, saying why; a link is never followed.
    static Result<FileDescriptor> openFolderOf(const QString &path, uid_t owner, mode_t forbidden);
    // As openFolderOf for this user's folder with no permission bits beyond the mode's, making it
    // with the mode first when nothing is at the path (its parent must exist).
    static Result<FileDescriptor> makeFolderOf(const QString &path, mode_t mode);

    // The names of the opened folder's entries ("." and ".." left out), listed through a
    // descriptor of its own, so that listings on several threads never share a read position.
    static Result<QStringList> entryNames(int folder);

    struct EntryStatus
    {
        struct stat status;
        // The creation time, or, where the file system keeps none, the modification time.
        QDateTime created;
    };
    // The entry itself, a link never followed.
    static Result<EntryStatus> entryStatus(int folder, const QString &name);

    // Creates a new file in the folder, open for writing (and reading when readable is set), and
    // sets its mode with fchmod so that the umask does not narrow it. Fails when the name exists.
    static Result<FileDescriptor> createFile(int folder, const QString &name, mode_t mode,
                                             bool readable = false);

    // Creates a file without a name in the folder (O_TMPFILE), open for reading and writing, and
    // sets its mode with fchmod. Nobody can open, list or swap it until linkFile names it; it is
    // gone when its last descriptor closes. A file system without unnamed files refuses it
    // (isUnnamedFileRefused).
    static Result<FileDescriptor> createUnnamedFile(int folder, mode_t mode);
    // Whether createUnnamedFile failed because the folder's file system has no unnamed files
    // (EOPNOTSUPP; EISDIR or EINVAL from kernels that predate them).
    static bool isUnnamedFileRefused(const Error &error);
    // Gives the open file (unnamed, or named elsewhere in the same file system) a new name in the
    // folder, through the descriptor itself, so the entry made is that very file whatever happened
    // to its other names. Never replaces an entry at the name: EEXIST when it is taken.
    static Result<Done> linkFile(int file, int folder, const QString &name);

    // As createFile, for a name that is the caller's own temporary name: whatever stands there
    // (a stale file of an earlier run, or a planted link) is unlinked first, which removes a link
    // and never its target, and the create is tried again.
    static Result<FileDescriptor> replaceFile(int folder, const QString &name, mode_t mode,
                                              bool readable = false);

    // Opens an existing regular file of the folder (flags: O_RDONLY, O_WRONLY or O_RDWR, plus
    // O_APPEND where wanted). A link, a FIFO, a folder or any other kind of entry is refused with
    // ELOOP, or EINVAL for a non-regular file, without blocking. The descriptor is left blocking.
    static Result<FileDescriptor> openRegularFile(int folder, const QString &name, int flags);
    // The same by path: only the last component is refused when it is a link.
    static Result<FileDescriptor> openRegularFile(const QString &path, int flags);
    // As openRegularFile, with the trust decision made on the opened file itself: a file the
    // trust refuses is refused with EPERM, saying why, before anything reads it.
    static Result<CheckedFile> openCheckedFile(int folder, const QString &name, int flags,
                                               FileTrust trust);

    // Removes the entry only while it is still the regular file that was checked (same device and
    // inode, the name itself never followed). Anything else now at the name (a folder, a link,
    // another file) is left alone and reported with ESTALE.
    static Result<Done> removeCheckedFile(int folder, const QString &name,
                                          const struct stat &checked);
    // As removeCheckedFile, for the kinds of entry given.
    static Result<Done> removeCheckedEntry(int folder, const QString &name,
                                           const struct stat &checked, Removable removable);

    // Sets the mode through the open descriptor.
    static Result<Done> setMode(int descriptor, mode_t mode);
    // Adds the permission bits of the mode to the file's own, never removing any.
    static Result<Done> grantMode(int descriptor, mode_t mode);
    // Gives the folder's entry the mode through a descriptor of the entry itself: a folder of a
    // trusted owner, or, in a folder of a trusted owner, a regular file. A link, another user's
    // folder or any other kind of entry is refused, so that nothing planted hands its target to
    // every user.
    static Result<Done> setEntryMode(int folder, const QString &name, mode_t mode);

    // A name that stays inside its folder: not empty, not "." or "..", and without a slash.
    static bool isPlainName(const QString &name);

    // The error with the place it happened at (a folder, an entry) named first.
    static Error prefixed(const QString &place, const Error &error);
    // An error for errno, naming what failed, in this domain unless another is given.
    static Error systemError(const QString &what, int errorNumber,
                             const char *domain = kErrorDomain);
};
