#pragma once

// The backend's records of the jobs it publishes, one file per job in the record folder, which
// belongs to the backend's user and which nobody else can write (the installation makes it; it is
// made here when missing, and one that is not the backend user's alone is refused). A record is
// written whole under a temporary name and renamed to its job's name, so that a monitor never
// reads half of one. The monitor runs as a desktop user and cannot remove the backend's files:
// the backend itself removes, at each job, the records whose PDF has left the spool folder
// (handed off, expired or removed by anyone) once they are old enough that no backend can still be
// publishing them. Runs on the calling thread.

#include "foundation/Error.h"
#include "foundation/jobrecord/JobRecord.h"
#include "foundation/sharedtree/SharedFolderFiles.h"

#include <QDateTime>
#include <QString>

#include <chrono>

class JobRecords
{
public:
    // A record is written a moment before its PDF is linked at the job's name: one younger than
    // this may belong to a job being published, whose PDF is not there yet.
    static constexpr std::chrono::seconds kOrphanAge{60};

    explicit JobRecords(QString folder);

    // Writes the record of the job, replacing an earlier one of the same job id.
    Result<Done> write(const JobRecord &record) const;
    // Removes the record of a job that was not published.
    void remove(qint64 jobId) const;
    // Removes the records (and temporary files of backends that died) older than kOrphanAge whose
    // job's PDF in the spool folder is not the file they name. Best effort.
    void removeOrphans(const QString &pdfFolder,
                       const QDateTime &now = QDateTime::currentDateTime()) const;

    const QString &folder() const { return m_folder; }

private:
    Result<FileDescriptor> openFolder() const;
    // Whether the record of the name still names the job's file in the spool folder.
    static bool namesItsPdf(int folder, const QString &name, int pdfFolder);

    QString m_folder;
};
