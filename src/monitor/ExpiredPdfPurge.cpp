/*
 * Each entry is dated and removed through the opened folder's descriptor, never through a path.
 */
#include "ExpiredPdfPurge.h"

#include "foundation/sharedtree/SharedFolderFiles.h"

#include <QFileInfo>
#include <QStringList>

void ExpiredPdfPurge::removeExpiredFilesInFolder(int folder, std::chrono::seconds maxAge,
                                                 const QDateTime &now)
{
    // A folder that cannot be listed purges nothing.
    const Result<QStringList> names = SharedFolderFiles::entryNames(folder);
    if (!names)
        return;
    // For example, a maxAge of 3600 s gives 3,600,000 ms. An entry created exactly that long
    // before now is kept, since only a greater age removes it.
    const qint64 maxAgeMs = std::chrono::duration_cast<std::chrono::milliseconds>(maxAge).count();
    for (const QString &name : names.value()) {
        if (QFileInfo(name).suffix().toLower() != QLatin1String(MonitorDefaults::kPdfExtension))
            continue;
        // Dated as the entry itself: a link by its own times, never by its target's.
        const Result<SharedFolderFiles::EntryStatus> entry =
            SharedFolderFiles::entryStatus(folder, name);
        // An entry that cannot be stat'ed (one removed since the listing, say) is skipped.
        if (!entry || S_ISDIR(entry->status.st_mode) || entry->created.msecsTo(now) <= maxAgeMs)
            continue;
        // The status just read is passed on, so the removal happens only if that same entry is
        // still at the name.
        SharedFolderFiles::removeCheckedEntry(folder, name, entry->status,
                                              SharedFolderFiles::Removable::AnyButFolder);
    }
}
