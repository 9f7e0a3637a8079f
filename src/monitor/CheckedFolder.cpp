/*
 * Pairs a folder's descriptor with the path it was opened at. open and openOrMake differ only in
 * the SharedFolderFiles call that opens it. checked turns that result into a CheckedFolder or
 * passes its error on.
 */
#include "CheckedFolder.h"

CheckedFolder::CheckedFolder(QString path, FileDescriptor descriptor)
    : m_path(std::move(path))
    , m_descriptor(std::move(descriptor))
{}

Result<CheckedFolder> CheckedFolder::checked(const QString &path, Result<FileDescriptor> opened)
{
    if (!opened)
        return opened.error();
    return CheckedFolder(path, std::move(opened.value()));
}

Result<CheckedFolder> CheckedFolder::open(const QString &path)
{
    return checked(path, SharedFolderFiles::openOwnedFolder(path));
}

Result<CheckedFolder> CheckedFolder::openOrMake(const QString &path, mode_t mode,
                                                SharedFolderFiles::Parents parents)
{
    return checked(path, SharedFolderFiles::makeOwnedFolder(path, mode, parents));
}

QString CheckedFolder::filePath(const QString &name) const
{
    // Text only: nothing at the joined path is opened or checked.
    return QStringLiteral("%1/%2").arg(m_path, name);
}
