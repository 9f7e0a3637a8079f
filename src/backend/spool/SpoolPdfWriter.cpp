/*
 * Stages a job's PDF in the spool folder. stage() gets an empty staged file from stageEmpty() and
 * then fills it through copy(). stageEmpty() opens the folder, making it if it is missing, and
 * tries an unnamed file first. It falls back to stageAtHiddenName(), which creates a file at a
 * fresh partial name and locks it, when the staging asks for that or the file system refuses
 * unnamed files. The folder path, cancel check and staging choice are fixed at construction, and
 * removeStalePartials() works on the same folder on its own.
 */
#include "SpoolPdfWriter.h"

#include "PartialFileName.h"
#include "StalePartialSweep.h"

#include "backend/BackendDefaults.h"
#include "backend/JobError.h"
#include "foundation/SpoolLayout.h"
#include "foundation/sharedtree/EntryIdentity.h"
#include "foundation/sharedtree/SharedFolderFiles.h"

#include <QFile>
#include <QIODevice>

#include <sys/file.h>
#include <sys/stat.h>

#include <cerrno>

namespace {

// The job's published name, e.g. job 42 gives "42.pdf".
QString pdfName(qint64 jobId)
{
    return QStringLiteral("%1.pdf").arg(jobId);
}

// Locks the new file and makes sure it is still at its name: a sweep may have taken it between
// its creation and the lock. False when it was lost (the caller tries another name).
bool lockAtName(int folder, const QString &name, int file)
{
    // The file's own status is taken before the lock so that a removal can be checked against this
    // very file.
    struct stat own = {};
    if (::fstat(file, &own) != 0)
        return false;
    // A failed non-blocking lock means another holder already has this file locked, so the name is
    // given up and removed, with the file's own status passed along for the check.
    if (::flock(file, LOCK_EX | LOCK_NB) != 0) {
        SharedFolderFiles::removeCheckedFile(folder, name, own);
        return false;
    }
    // False when the name is gone or now names another entry, e.g. one a sweep removed and someone
    // else recreated.
    const Result<EntryIdentity> named = EntryIdentity::ofEntry(folder, name);
    return named && named.value() == EntryIdentity::of(own);
}

} // namespace

SpoolPdfWriter::SpoolPdfWriter(QString folder, std::function<bool()> isCancelled,
                               PdfStaging staging)
    : m_folder(std::move(folder))
    , m_isCancelled(std::move(isCancelled))
    , m_staging(staging)
{}

Result<StagedPdf> SpoolPdfWriter::stage(qint64 jobId, QIODevice &source) const
{
    // When the copy below fails, the staged file is destroyed on return, and its destructor
    // removes a partial name, so nothing is left in the folder.
    Result<StagedPdf> staged = stageEmpty(jobId);
    if (!staged)
        return staged;
    if (const Result<Done> copied = copy(source, staged.value()); !copied)
        return copied.error();
    return staged;
}

Result<StagedPdf> SpoolPdfWriter::stageEmpty(qint64 jobId) const
{
    // The folder is opened afresh on every call; it is made with the shared mode only when it is
    // missing.
    Result<FileDescriptor> folder =
        SharedFolderFiles::makeOwnedFolder(m_folder, SpoolLayout::kSharedMode);
    if (!folder)
        return folder.error();
    if (m_staging == PdfStaging::Unnamed) {
        Result<FileDescriptor> file =
            SharedFolderFiles::createUnnamedFile(folder->get(), BackendDefaults::kStagingFileMode);
        if (file)
            return StagedPdf(std::move(folder.value()), m_folder, pdfName(jobId),
                             std::move(file.value()));
        // Only a refusal of unnamed files falls through to a hidden name; any other failure ends
        // staging with the folder prefixed.
        if (!SharedFolderFiles::isUnnamedFileRefused(file.error()))
            return SharedFolderFiles::prefixed(m_folder, file.error());
    }
    // Also reached directly when the staging is not Unnamed.
    return stageAtHiddenName(jobId, std::move(folder.value()));
}

Result<StagedPdf> SpoolPdfWriter::stageAtHiddenName(qint64 jobId, FileDescriptor folder) const
{
    Error lastError;
    // Each attempt draws a new random name. A taken name (EEXIST) or a lost lock (EAGAIN) retries,
    // up to 8 times, and the last of these errors is returned. Any other create error ends at
    // once.
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        const QString partial = PartialFileName::make(jobId);
        // Readable too: the check reads the copy back through the same descriptor.
        Result<FileDescriptor> file = SharedFolderFiles::createFile(
            folder.get(), partial, BackendDefaults::kStagingFileMode, true);
        if (!file && file.error().code != EEXIST)
            return SharedFolderFiles::prefixed(m_folder, file.error());
        if (!file) {
            lastError = file.error();
            continue;
        }
        if (!lockAtName(folder.get(), partial, file->get())) {
            lastError = SharedFolderFiles::systemError(
                QStringLiteral("cannot keep %1").arg(partial), EAGAIN);
            continue;
        }
        // The StagedPdf takes the folder and the locked descriptor, so the lock lasts as long as
        // it does.
        return StagedPdf(std::move(folder), m_folder, pdfName(jobId), std::move(file.value()),
                         partial);
    }
    return SharedFolderFiles::prefixed(m_folder, lastError);
}

void SpoolPdfWriter::removeStalePartials() const
{
    // Best effort: when the folder cannot be opened or made, no sweep is done and no error is
    // reported.
    if (const Result<FileDescriptor> folder =
            SharedFolderFiles::makeOwnedFolder(m_folder, SpoolLayout::kSharedMode);
        folder)
        StalePartialSweep::removeStale(folder->get());
}

Result<Done> SpoolPdfWriter::copy(QIODevice &source, const StagedPdf &target) const
{
    const auto failure = [&](const QString &what, const QIODevice &device) {
        // Every failure is reported as EIO, with the failing device's own error text.
        return JobError::failed(EIO, QStringLiteral("%1: %2").arg(what, device.errorString()));
    };
    const QString targetPath = target.description();
    QFile file;
    // DontCloseHandle lets QFile borrow the staged file's descriptor, so the file stays open for
    // the check and publish() after this QFile goes.
    if (!file.open(target.descriptor(), QIODevice::WriteOnly, QFileDevice::DontCloseHandle))
        return failure(QStringLiteral("cannot write %1").arg(targetPath), file);
    // One 64 KiB buffer is reused for every block.
    QByteArray block(kBlockSize, Qt::Uninitialized);
    for (;;) {
        const qint64 length = source.read(block.data(), block.size());
        // A cancelled job's data also ends early, or fails, when CUPS stops the filters before us.
        if (m_isCancelled()) {
            // Checked before the length, so a short or failed read of a cancelled job is not taken
            // for the end of the data or for an I/O error.
            return JobError::cancelled();
        }
        if (length < 0)
            return failure(QStringLiteral("cannot read the job's data"), source);
        if (length == 0)
            break;
        // A short write counts as a failure, just as an error does.
        if (file.write(block.constData(), length) != length)
            return failure(QStringLiteral("cannot write %1").arg(targetPath), file);
    }
    // A full disk may only show when the last data leaves the buffer.
    if (!file.flush())
        return failure(QStringLiteral("cannot write %1").arg(targetPath), file);
    return Done{};
}
