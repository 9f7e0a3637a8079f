#pragma once

// Tells whether a PDF of the spool folder is a job of this monitor's: only the backend's record of
// the job can say so, since every local user can rename, plant and swap entries in the spool
// folder and the job table. A PDF is a job when its record exists in the record folder (a folder
// of the backend's user that nobody else can write, reached without following a link; the record
// a regular file of the backend's user with one name), names this very file (device, inode and
// birth time; its size once the file is complete), which is itself a regular file of the backend's
// user with one name, and was printed by this monitor's own user. Immutable; any thread.

#include "foundation/Error.h"
#include "foundation/jobrecord/JobRecord.h"

#include <QString>

#include <optional>

#include <sys/stat.h>
#include <sys/types.h>

class JobRecordCheck
{
public:
    static constexpr auto kErrorDomain = "JobRecordCheck";

    enum class Stage {
        Listed,   // the file may still grow
        Complete, // the file must have the size recorded
    };

    // Records are trusted only in a folder of the backend's user (none: nothing is trusted), and
    // name jobs of the user.
    JobRecordCheck(QString recordFolder, std::optional<uid_t> backendUser, QString user);

    // The name of the user this program runs as (a null text when the system has none).
    static QString currentUserName();

    // The record of the job whose PDF is the folder's entry of that name (never followed); why
    // not, when it is no job of this user's.
    Result<JobRecord> checkEntry(int folder, const QString &name, Stage stage) const;
    // The same for the PDF of the job id open at the descriptor.
    Result<JobRecord> checkFile(const QString &jobId, int descriptor, Stage stage) const;

    const QString &user() const { return m_user; }

private:
    Result<JobRecord> verify(const QString &jobId, const struct stat &status, const FileKey &file,
                             Stage stage) const;
    Result<JobRecord> readRecord(qint64 jobId) const;

    QString m_recordFolder;
    std::optional<uid_t> m_backendUser;
    QString m_user;
};
