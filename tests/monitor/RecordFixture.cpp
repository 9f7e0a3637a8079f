/*
 * Writes a test job's record the way the backend does. It makes the PDF 0644, opens it as a
 * regular file to take its file key, builds the record from the settings, the user (the current
 * one when null) and the job id, and saves it atomically in the record folder. publish then moves
 * the PDF into the spool.
 */
#include "RecordFixture.h"

#include "foundation/jobrecord/JobRecord.h"
#include "foundation/sharedtree/SharedFolderFiles.h"
#include "monitor/JobRecordCheck.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

#include <fcntl.h>

namespace RecordFixture {

namespace {

// Published as the backend publishes, whatever the umask: only its owner writes it.
constexpr QFileDevice::Permissions kPublished = QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                QFileDevice::ReadGroup | QFileDevice::ReadOther;
// Adds search bits for all, giving 0755.
constexpr QFileDevice::Permissions kFolderMode =
    kPublished | QFileDevice::ExeOwner | QFileDevice::ExeGroup | QFileDevice::ExeOther;

} // namespace

bool record(const QString &pdfPath, const QString &recordFolder, const QString &jobId,
            const JobRow &settings, const QString &user, qint64 size)
{
    if (!QFile::setPermissions(pdfPath, kPublished))
        return false;
    const Result<FileDescriptor> pdf = SharedFolderFiles::openRegularFile(pdfPath, O_RDONLY);
    if (!pdf)
        return false;
    const Result<FileKey> file = FileKey::of(pdf->get());
    if (!file)
        return false;
    JobRecord record{settings, file.value(),
                     user.isNull() ? JobRecordCheck::currentUserName() : user};
    record.row.jobId = jobId.toLongLong();
    // A negative size keeps the size taken from the file key, while zero or more overrides it.
    if (size >= 0)
        record.file.size = size;
    if (!QDir().mkpath(recordFolder) || !QFile::setPermissions(recordFolder, kFolderMode))
        return false;
    const QString path = QDir(recordFolder).filePath(JobRecord::fileName(record.row.jobId));
    // QSaveFile writes a temporary file and renames it on commit, so a half-written record never
    // shows.
    QSaveFile text(path);
    // Permissions are set after commit so the umask does not decide the record's mode.
    return text.open(QIODevice::WriteOnly) && text.write(record.toText()) >= 0 && text.commit() &&
           QFile::setPermissions(path, kPublished);
}

bool publish(const QString &pdfPath, const QString &spoolFolder, const QString &recordFolder,
             const QString &jobId, const JobRow &settings, const QString &user)
{
    // The PDF is renamed to "<jobId>.pdf" only once its record exists; a failed rename leaves the
    // record behind.
    return record(pdfPath, recordFolder, jobId, settings, user) &&
           QFile::rename(pdfPath, QDir(spoolFolder).filePath(jobId + QStringLiteral(".pdf")));
}

} // namespace RecordFixture
