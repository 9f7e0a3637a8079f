/*
 * Runs the checks in order: empty path, non-plain path, an openable copy folder, the named folder
 * being that same folder, then an open of the entry relative to the folder's descriptor, limited
 * to this user's files. Its own refusals carry this class's domain with EINVAL. Other open errors
 * pass through unchanged, so isMissing() sees the shared-files domain's ENOENT.
 */
#include "CopyFolderCheck.h"

#include "foundation/sharedtree/EntryIdentity.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace {

// EINVAL in this domain, so isMissing() never matches a refusal made here.
Error refused(const QString &why)
{
    return Error{QString::fromLatin1(CopyFolderCheck::kErrorDomain), EINVAL, why};
}

// Compares identities of the open descriptor and of the path's target; if either lookup fails, the
// answer is false.
bool isSameFolder(int folder, const QString &path)
{
    const Result<EntryIdentity> opened = EntryIdentity::ofDescriptor(folder);
    const Result<EntryIdentity> named = EntryIdentity::ofTarget(path);
    return opened && named && opened.value() == named.value();
}

} // namespace

CopyFolderCheck::CopyFolderCheck(QString copyFolder)
    : m_copyFolder(std::move(copyFolder))
{}

Result<FileDescriptor> CopyFolderCheck::openCopy(const QString &pdfPath) const
{
    if (pdfPath.isEmpty())
        return refused(QStringLiteral("no file is named"));
    // "/a/./b.pdf" cleans to "/a/b.pdf", which differs, so it is refused.
    if (!QDir::isAbsolutePath(pdfPath) || QDir::cleanPath(pdfPath) != pdfPath ||
        pdfPath.contains(QChar(0)))
        return refused(QStringLiteral("the path is not plain and absolute"));

    const Result<FileDescriptor> folder = SharedFolderFiles::openFolder(m_copyFolder);
    if (!folder)
        return refused(QStringLiteral("the copy folder %1 cannot be used: %2")
                           .arg(m_copyFolder, folder.error().description));
    const QFileInfo named(pdfPath);
    if (!isSameFolder(folder->get(), named.path()))
        return refused(QStringLiteral("the file is not in the copy folder %1").arg(m_copyFolder));
    // Every user may put files in the copy folder; only one of this user's, as the monitor leaves
    // its copies, is uploaded to this user's account.
    Result<SharedFolderFiles::CheckedFile> copy = SharedFolderFiles::openCheckedFile(
        folder->get(), named.fileName(), O_RDONLY, SharedFolderFiles::FileTrust::ThisUser);
    // EPERM from the checked open is re-tagged into this domain as a refusal.
    if (!copy && copy.error().code == EPERM)
        return refused(copy.error().description);
    // Other errors keep their own domain and code, so a missing copy stays recognisable.
    if (!copy)
        return copy.error();
    return std::move(copy->file);
}

bool CopyFolderCheck::isMissing(const Error &refusal)
{
    return refusal.domain == QLatin1String(SharedFolderFiles::kErrorDomain) &&
           refusal.code == ENOENT;
}

QString CopyFolderCheck::refusal(const QString &pdfPath) const
{
    const Result<FileDescriptor> copy = openCopy(pdfPath);
    // Opened or missing both give an empty string.
    if (copy || isMissing(copy.error()))
        return {};
    return copy.error().description;
}
