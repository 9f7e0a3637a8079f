/*
 * Decides whether a spool PDF, given as a folder entry or an open descriptor, is a job of this
 * user's by matching it against the backend's record file. Both entry points gather the file's
 * status and FileKey and pass them to verify, which checks in a fixed order: the name is a
 * positive job id, the backend user is known, the PDF's owner and mode, then the record (read
 * afresh on every call), its file identity, its size at the Complete stage and the printing user.
 * Every refusal is an Error of this class's domain with EPERM and a readable reason.
 */
#include "JobRecordCheck.h"

#include "MonitorDefaults.h"

#include "foundation/sharedtree/SharedFolderFiles.h"

#include <QFile>

#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>

namespace {

// Room for one user's passwd entry.
constexpr std::size_t kPasswordEntryBufferSize = 4096;
// Nobody but the owner may change the record folder or a record.
constexpr mode_t kWritableByOthers = 0022;

Error refused(const QString &why)
{
    return Error{QString::fromLatin1(JobRecordCheck::kErrorDomain), EPERM, why};
}

// The job id of a PDF name of decimal digits, or nullopt.
std::optional<qint64> jobIdOf(const QString &jobIdText)
{
    // The digit test is needed because toLongLong alone accepts a sign, so "+12" would parse. An
    // empty text passes all_of but fails ok, overflow fails ok, "0" is refused as not positive,
    // and "007" gives 7.
    const bool digitsOnly = std::all_of(jobIdText.cbegin(), jobIdText.cend(), [](QChar c) {
        return c >= QLatin1Char('0') && c <= QLatin1Char('9');
    });
    bool ok = false;
    const qint64 jobId = jobIdText.toLongLong(&ok);
    if (!digitsOnly || !ok || jobId <= 0)
        return std::nullopt;
    return jobId;
}

// Besides SharedFolderFiles::isSingleFileOf, the mode must have neither the group nor the other
// write bit: mode 0644 passes, 0664 is refused.
bool isOwnedFile(const struct stat &status, uid_t owner)
{
    return SharedFolderFiles::isSingleFileOf(status, owner) &&
           (status.st_mode & kWritableByOthers) == 0;
}

} // namespace

JobRecordCheck::JobRecordCheck(QString recordFolder, std::optional<uid_t> backendUser, QString user)
    : m_recordFolder(std::move(recordFolder))
    , m_backendUser(backendUser)
    , m_user(std::move(user))
{}

QString JobRecordCheck::currentUserName()
{
    // If the entry needs more than this buffer, getpwuid_r fails and the null text is returned, as
    // it is when the uid has no entry.
    struct passwd entry = {};
    struct passwd *found = nullptr;
    std::array<char, kPasswordEntryBufferSize> buffer = {};
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 ||
        found == nullptr)
        return {};
    return QString::fromLocal8Bit(found->pw_name);
}

Result<JobRecord> JobRecordCheck::checkEntry(int folder, const QString &name, Stage stage) const
{
    // end is the length of the job id part: "42.pdf" gives 6 - 4 = 2 and id "42"; ".pdf" or
    // shorter gives end <= 0. The suffix test is case sensitive, so "42.PDF" is refused here.
    const qsizetype end = name.size() - qsizetype(qstrlen(MonitorDefaults::kPdfNameEnd));
    if (end <= 0 || !name.endsWith(QLatin1String(MonitorDefaults::kPdfNameEnd)))
        return refused(QStringLiteral("%1 is not named as the backend names a job").arg(name));
    struct stat status = {};
    // AT_SYMLINK_NOFOLLOW makes a link planted at the name be judged by its own status, not its
    // target's.
    if (::fstatat(folder, QFile::encodeName(name).constData(), &status, AT_SYMLINK_NOFOLLOW) != 0)
        return SharedFolderFiles::systemError(QStringLiteral("cannot read %1").arg(name), errno);
    const Result<FileKey> file = FileKey::ofEntry(folder, name);
    if (!file)
        return file.error();
    return verify(name.left(end), status, file.value(), stage);
}

Result<JobRecord> JobRecordCheck::checkFile(const QString &jobId, int descriptor, Stage stage) const
{
    // Status and key come from the descriptor, so the result holds for the file the caller has
    // open even if the name is replaced afterwards.
    struct stat status = {};
    if (::fstat(descriptor, &status) != 0)
        return SharedFolderFiles::systemError(
            QStringLiteral("cannot read the PDF of job %1").arg(jobId), errno);
    const Result<FileKey> file = FileKey::of(descriptor);
    if (!file)
        return file.error();
    return verify(jobId, status, file.value(), stage);
}

Result<JobRecord> JobRecordCheck::verify(const QString &jobIdText, const struct stat &status,
                                         const FileKey &file, Stage stage) const
{
    const std::optional<qint64> jobId = jobIdOf(jobIdText);
    if (!jobId)
        return refused(QStringLiteral("%1 is no job id the backend gives").arg(jobIdText));
    // Without the backend's uid no owner can be checked; this test also guards the dereferences of
    // m_backendUser in readRecord, which is reached only after it.
    if (!m_backendUser)
        return refused(QStringLiteral("the print queue's user is unknown, so no record is"));
    if (!isOwnedFile(status, *m_backendUser))
        return refused(QStringLiteral("a file of user %1 with %2 names and mode %3, not the "
                                      "backend's")
                           .arg(status.st_uid)
                           .arg(status.st_nlink)
                           .arg(status.st_mode & 07777, 4, 8, QLatin1Char('0')));
    Result<JobRecord> record = readRecord(*jobId);
    if (!record)
        return record;
    if (!record->file.isSameFile(file))
        return refused(QStringLiteral("not the file the backend recorded for job %1").arg(*jobId));
    // Only the Complete stage compares sizes, since a Listed file may still be growing towards the
    // recorded size.
    if (stage == Stage::Complete && record->file.size != file.size)
        return refused(QStringLiteral("%1 bytes where the backend recorded %2")
                           .arg(file.size)
                           .arg(record->file.size));
    // An empty own user name, as currentUserName gives when the uid has no entry, matches no
    // record, so nothing is accepted.
    if (m_user.isEmpty() || record->user != m_user)
        return refused(QStringLiteral("printed by %1, not by %2").arg(record->user, m_user));
    return record;
}

Result<JobRecord> JobRecordCheck::readRecord(qint64 jobId) const
{
    const QString name = JobRecord::fileName(jobId);
    const Result<FileDescriptor> folder =
        SharedFolderFiles::openFolderOf(m_recordFolder, *m_backendUser, kWritableByOthers);
    if (!folder)
        return refused(
            QStringLiteral("no record can be trusted: %1").arg(folder.error().description));
    const Result<FileDescriptor> file =
        SharedFolderFiles::openRegularFile(folder->get(), name, O_RDONLY);
    if (!file)
        return refused(
            QStringLiteral("no record of job %1 (%2)").arg(jobId).arg(file.error().description));
    struct stat status = {};
    // The record gets the same owner and mode test as the PDF, on its opened descriptor.
    if (::fstat(file->get(), &status) != 0 || !isOwnedFile(status, *m_backendUser))
        return refused(QStringLiteral("the record of job %1 is not the backend's").arg(jobId));
    Result<JobRecord> record = JobRecord::readFrom(file->get());
    if (!record)
        return refused(QStringLiteral("the record of job %1 is unreadable: %2")
                           .arg(jobId)
                           .arg(record.error().description));
    // A record file holding another job's row is refused, so one record cannot stand in for
    // another job's name.
    if (record->row.jobId != jobId)
        return refused(
            QStringLiteral("the record %1 is of job %2").arg(name).arg(record->row.jobId));
    return record;
}
