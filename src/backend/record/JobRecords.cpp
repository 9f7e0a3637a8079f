/*
 * Keeps one record file per job in the record folder, and opens the folder afresh through
 * openFolder on every call. Each record is written under a random hidden temporary name, synced,
 * then renamed over the job's name, so that the final name only ever holds a whole record.
 * removeOrphans sweeps the folder and skips anything that is not a regular file or is younger than
 * kOrphanAge. Of the rest, it removes leftover temporaries and records that no longer name the
 * job's PDF, which namesItsPdf checks by reading the record and comparing file identities.
 */
#include "JobRecords.h"

#include "foundation/SpoolLayout.h"
#include "foundation/sharedtree/RandomEntryName.h"

#include <QFile>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace {

constexpr auto kTemporaryEnd = ".tmp";

// Writes through a QFile that leaves the descriptor open for the caller, then fsyncs so that the
// bytes are on disk before the rename makes them visible; a short write is reported as EIO with
// QFile's reason.
Result<Done> writeAll(int descriptor, const QByteArray &text)
{
    QFile file;
    if (!file.open(descriptor, QIODevice::WriteOnly, QFileDevice::DontCloseHandle) ||
        file.write(text) != text.size() || !file.flush())
        return SharedFolderFiles::systemError(
            QStringLiteral("cannot write the record (%1)").arg(file.errorString()), EIO);
    if (::fsync(descriptor) != 0)
        return SharedFolderFiles::systemError(QStringLiteral("cannot write the record"), errno);
    return Done{};
}

} // namespace

JobRecords::JobRecords(QString folder)
    : m_folder(std::move(folder))
{}

Result<FileDescriptor> JobRecords::openFolder() const
{
    return SharedFolderFiles::makeFolderOf(m_folder, SpoolLayout::kRecordFolderMode);
}

Result<Done> JobRecords::write(const JobRecord &record) const
{
    const Result<FileDescriptor> folder = openFolder();
    if (!folder)
        return SharedFolderFiles::prefixed(m_folder, folder.error());
    const QString name = JobRecord::fileName(record.row.jobId);
    // The name starts with a dot and ends in kTemporaryEnd, which is how removeOrphans recognises
    // a temporary left behind.
    const QString temporary =
        RandomEntryName::make(u'.' + name + u'.', QLatin1String(kTemporaryEnd));
    const Result<FileDescriptor> file =
        SharedFolderFiles::createFile(folder->get(), temporary, SpoolLayout::kReadOnlyFileMode);
    if (!file)
        return SharedFolderFiles::prefixed(m_folder, file.error());
    Result<Done> written = writeAll(file->get(), record.toText());
    if (written && ::renameat(folder->get(), QFile::encodeName(temporary).constData(),
                              folder->get(), QFile::encodeName(name).constData()) != 0)
        written = SharedFolderFiles::systemError(QStringLiteral("cannot name %1").arg(name), errno);
    // On a failed write or rename the temporary is unlinked so that it does not linger; a failure
    // of that unlink is ignored.
    if (!written) {
        ::unlinkat(folder->get(), QFile::encodeName(temporary).constData(), 0);
        return SharedFolderFiles::prefixed(m_folder, written.error());
    }
    return Done{};
}

void JobRecords::remove(qint64 jobId) const
{
    // Best effort: a folder that cannot be opened or a record already gone leaves nothing to
    // report.
    if (const Result<FileDescriptor> folder = openFolder(); folder)
        ::unlinkat(folder->get(), QFile::encodeName(JobRecord::fileName(jobId)).constData(), 0);
}

void JobRecords::removeOrphans(const QString &pdfFolder, const QDateTime &now) const
{
    const Result<FileDescriptor> folder = openFolder();
    const Result<FileDescriptor> pdfs = SharedFolderFiles::openOwnedFolder(pdfFolder);
    if (!folder || !pdfs)
        return;
    const Result<QStringList> names = SharedFolderFiles::entryNames(folder->get());
    if (!names)
        return;
    const qint64 orphanAgeMs = std::chrono::milliseconds(kOrphanAge).count();
    for (const QString &name : names.value()) {
        const Result<SharedFolderFiles::EntryStatus> entry =
            SharedFolderFiles::entryStatus(folder->get(), name);
        if (!entry || !S_ISREG(entry->status.st_mode) || entry->created.msecsTo(now) < orphanAgeMs)
            continue;
        // A temporary this old is removed without being read.
        const bool temporary = name.endsWith(QLatin1String(kTemporaryEnd));
        if (temporary || !namesItsPdf(folder->get(), name, pdfs->get()))
            SharedFolderFiles::removeCheckedFile(folder->get(), name, entry->status);
    }
}

bool JobRecords::namesItsPdf(int folder, const QString &name, int pdfFolder)
{
    const Result<FileDescriptor> file = SharedFolderFiles::openRegularFile(folder, name, O_RDONLY);
    if (!file)
        return false;
    const Result<JobRecord> record = JobRecord::readFrom(file->get());
    // A record whose job id does not map back to its own file name counts as not naming its PDF,
    // so it is removed too.
    if (!record || JobRecord::fileName(record->row.jobId) != name)
        return false;
    const Result<FileKey> pdf =
        FileKey::ofEntry(pdfFolder, QStringLiteral("%1.pdf").arg(record->row.jobId));
    // Compares file identities, not names: a new PDF at the same job name does not keep an old
    // record alive.
    return pdf && pdf->isSameFile(record->file);
}
