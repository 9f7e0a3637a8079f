/*
 * Both folder makers pass the path to SharedFolderFiles::makeOwnedFolder and differ only in the
 * mode given; inFolder rebuilds an error with the folder named first.
 */
#include "SharedAccess.h"

#include "backend/BackendDefaults.h"

Result<FileDescriptor> SharedAccess::makeFolder(const QString &path)
{
    return SharedFolderFiles::makeOwnedFolder(path, BackendDefaults::kSharedFolderMode);
}

Result<FileDescriptor> SharedAccess::makeRoot(const QString &path)
{
    return SharedFolderFiles::makeOwnedFolder(path, BackendDefaults::kSpoolRootMode);
}

Error SharedAccess::inFolder(const QString &folder, const Error &error)
{
    // Domain and code are kept; only the description changes, e.g. "/spool" and "denied" give
    // "/spool: denied".
    return Error{error.domain, error.code, QStringLiteral("%1: %2").arg(folder, error.description)};
}
