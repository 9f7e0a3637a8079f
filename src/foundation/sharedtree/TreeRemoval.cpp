/*
 * Works depth-first without recursion. descendOrUnlink either unlinks a non-folder at once or
 * opens the folder relative to its parent and lists it into a Level. removeEntry keeps a stack of
 * Levels and takes names from the top one until its list is empty. It then pops that level and
 * removes the emptied folder from the folder below it, or from the caller's folder.
 */
#include "TreeRemoval.h"

#include "NoFollowPath.h"
#include "SharedFolderFiles.h"

#include <QFile>
#include <QStringList>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <vector>

namespace {

// A folder being emptied, and the names of its entries still to remove.
struct Level
{
    FileDescriptor folder;
    QString name;
    QStringList remaining;
};

// ENOENT counts as done, so an entry that vanished since it was listed does not stop the removal.
// flags is 0 for a non-folder and AT_REMOVEDIR for an emptied folder.
Result<Done> unlinkEntry(int folder, const QString &name, int flags)
{
    if (::unlinkat(folder, QFile::encodeName(name).constData(), flags) != 0 && errno != ENOENT)
        return SharedFolderFiles::systemError(QStringLiteral("cannot remove %1").arg(name), errno);
    return Done{};
}

// Opens the entry as a folder to empty; anything that is not a folder (a link to one included)
// is unlinked at once, and nullopt tells that nothing is left to descend into.
Result<std::optional<Level>> descendOrUnlink(int folder, const QString &name)
{
    Result<FileDescriptor> opened = NoFollowPath::openChildFolder(folder, name);
    if (!opened) {
        const int code = opened.error().code;
        if (code == ENOENT)
            return std::optional<Level>();
        // Only ENOTDIR and ELOOP mean the entry is there but is not a real folder; any other
        // failure stops the removal.
        if (code != ENOTDIR && code != ELOOP)
            return opened.error();
        if (const Result<Done> unlinked = unlinkEntry(folder, name, 0); !unlinked)
            return unlinked.error();
        return std::optional<Level>();
    }
    // The names are taken once here. An entry added later is never removed, so the folder's own
    // AT_REMOVEDIR fails, with ENOTEMPTY, and the removal stops there.
    Result<QStringList> names = SharedFolderFiles::entryNames(opened->get());
    if (!names)
        return names.error();
    return std::optional<Level>(Level{std::move(opened.value()), name, std::move(names.value())});
}

} // namespace

Result<Done> TreeRemoval::removeEntry(int folder, const QString &name)
{
    Result<std::optional<Level>> top = descendOrUnlink(folder, name);
    if (!top)
        return top.error();
    std::vector<Level> levels;
    if (top.value())
        levels.push_back(std::move(*top.value()));
    while (!levels.empty()) {
        Level &current = levels.back();
        if (current.remaining.isEmpty()) {
            // Copied before pop_back, which destroys the level that current refers to and closes
            // its descriptor.
            const QString emptied = current.name;
            levels.pop_back();
            const int parent = levels.empty() ? folder : levels.back().folder.get();
            if (const Result<Done> removed = unlinkEntry(parent, emptied, AT_REMOVEDIR); !removed)
                return removed;
            continue;
        }
        const QString entry = current.remaining.takeLast();
        Result<std::optional<Level>> below = descendOrUnlink(current.folder.get(), entry);
        if (!below)
            return below.error();
        if (!below.value())
            continue;
        // Refused after descending: with 64 levels held, a 65th folder fails with ELOOP, and its
        // just-opened descriptor closes when below goes out of scope.
        if (levels.size() >= std::size_t(kMaximumDepth))
            return SharedFolderFiles::systemError(
                QStringLiteral("cannot remove %1: folders nested deeper than %2")
                    .arg(name)
                    .arg(kMaximumDepth),
                ELOOP);
        levels.push_back(std::move(*below.value()));
    }
    return Done{};
}
