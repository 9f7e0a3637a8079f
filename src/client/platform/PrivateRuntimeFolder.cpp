/*
 * Makes the folder when it is absent, then has SharedFolderFiles::openFolderOf check it through a
 * descriptor against the user and the group and other write bits. Permission failures are
 * re-tagged with this class's domain; other errors pass through. The descriptor is kept and later
 * named through /proc/self/fd.
 */
#include "PrivateRuntimeFolder.h"

#include <QFile>

#include <cerrno>

#include <sys/stat.h>

namespace {

constexpr mode_t kWritableByOthers = S_IWGRP | S_IWOTH;
constexpr auto kDescriptorPath = "/proc/self/fd/%1";

Error refusal(const QString &description)
{
    return Error{QString::fromLatin1(PrivateRuntimeFolder::kErrorDomain), EPERM, description};
}

} // namespace

PrivateRuntimeFolder::PrivateRuntimeFolder(FileDescriptor folder)
    : m_folder(std::move(folder))
{}

Result<PrivateRuntimeFolder> PrivateRuntimeFolder::open(const QString &path, uid_t user)
{
    // Whatever stands there already is judged below, through the descriptor.
    if (::mkdir(QFile::encodeName(path).constData(), kMode) != 0 && errno != EEXIST)
        return SharedFolderFiles::systemError(QStringLiteral("cannot make the folder %1").arg(path),
                                              errno);
    Result<FileDescriptor> folder = SharedFolderFiles::openFolderOf(path, user, kWritableByOthers);
    if (!folder && folder.error().code == EPERM)
        return refusal(folder.error().description);
    if (!folder)
        return folder.error();
    return PrivateRuntimeFolder(std::move(folder).value());
}

QString PrivateRuntimeFolder::path() const
{
    // The path uses the descriptor's number, so it names the folder only while this object holds
    // that descriptor.
    return QString::fromLatin1(kDescriptorPath).arg(m_folder.get());
}
