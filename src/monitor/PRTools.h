#pragma once

// The monitor's file helpers by path: copy, removal, folder creation and existence, each path
// walked without following a link at any step (NoFollowPath) and its last component acted on
// through its folder's descriptor; the purge of expired spool PDFs by path; the shared mode. The
// work itself is the shared-tree kit's, the staged copy's (StagedCopy) and the purge's
// (ExpiredPdfPurge). Stateless; any thread.

#include "MonitorDefaults.h"
#include "foundation/Error.h"
#include "foundation/SpoolLayout.h"
#include "foundation/sharedtree/SharedFolderFiles.h"

#include <QDateTime>
#include <QString>

#include <chrono>

class PRTools
{
public:
    static constexpr auto kErrorDomain = "PRTools";
    // The mode of every file and folder the monitor shares with other users' processes.
    static constexpr mode_t kSharedMode = SpoolLayout::kSharedMode;

    // Kept for completeness of the monitor's file helpers.
    // Copies the regular file at the source to the destination, with the source's permission bits
    // (never a set-id bit) and times, making the destination's folder with its missing parents.
    // The copy is staged under a hidden name and renamed into place, so the destination is never
    // seen half written; with overwrite, whatever is there (a file, a link, a folder) is replaced,
    // a file or link at once, never leaving the name empty. Without overwrite an existing
    // destination fails the copy. A source that is a link or not a regular file (a FIFO) fails
    // without blocking.
    static Result<Done> copyItemAtPath(const QString &source, const QString &toPath,
                                       bool overwrite);
    // Kept for completeness of the monitor's file helpers.
    // Deletes the file, link (never its target) or folder with everything in it.
    static Result<Done> removeItemAtPath(const QString &path);
    // Kept for completeness of the monitor's file helpers.
    // Creates the folder and any missing parents; an existing folder is success.
    static Result<Done> createDirectoryAtPath(const QString &path);
    // Kept for completeness of the monitor's file helpers.
    // Whether an entry of any kind (a link counted as itself) is reached at the path.
    static bool isExistsAtPath(const QString &path);
    // Kept for completeness of the monitor's file helpers.
    // The path without its last component.
    static QString directoryAtPath(const QString &path);
    // Kept for completeness of the monitor's file helpers.
    // True when nothing is at the path; otherwise removes it as removeItemAtPath and tells whether
    // that worked.
    static bool removeFileAtPath(const QString &path);
    // Kept for completeness of the monitor's file helpers.
    // As ExpiredPdfPurge, on the folder at the path when it is one of root's, the backend user's
    // or this user's.
    static void
    removeExpiredFilesAtDirPath(const QString &path,
                                std::chrono::seconds maxAge = MonitorDefaults::kSpoolMaxAge,
                                const QDateTime &now = QDateTime::currentDateTime());

    // Gives the folder or regular file at the path the shared mode; a failure (another owner,
    // nothing there, a link, a folder of another user's or any other kind of entry) is ignored.
    static void setSharedMode(const QString &path);
};
