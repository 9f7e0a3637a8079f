#pragma once

// Writes the row of a job into the job table that the monitor reads, creating the database
// folder, the file and the table when they are missing, and takes a job's row out again when the
// job ends before it is handed over. The file is opened for each write and closed again, so the
// backend holds no lock between jobs. Every local user can write to the database folder and the
// file: it is opened as data only (JobTableConnection), a link standing at its name is never
// followed, neither to open the database nor to set its mode, and the write fails instead; entries
// planted at SQLite's side file names are cleared out of the way first (DatabaseSideFiles). A
// file that cannot serve as the job table (not a database, a damaged one, a view or anything else
// named t_job, a t_job without the table's columns and key, one whose rows cannot go in) is moved
// aside (PlantedEntry) and a new table made for the row. A write waits for a lock another process
// holds, until its time limit or until the cancel check says the job was cancelled, and then
// fails.
// Runs on the calling thread.

#include "JobTableConnection.h"
#include "foundation/JobRow.h"

#include "foundation/Error.h"
#include "foundation/jobrecord/FileKey.h"

#include <QString>

#include <chrono>
#include <functional>
#include <optional>

class JobDatabaseWriter
{
public:
    // How long a write waits for a lock the monitor holds.
    static constexpr std::chrono::milliseconds kBusyTimeout{5000};
    // How long taking a row out may wait: it runs when a job ends, cancelled ones too, which
    // must end at once.
    static constexpr std::chrono::milliseconds kRemovalLimit{500};
    // The domain of the errors SQLite reported; their code is SQLite's.
    static constexpr auto kSqliteErrorDomain = "SQLite";
    // Writes tried: on the file found, then once more on a new table when it was unusable.
    static constexpr int kTableRounds = 2;

    JobDatabaseWriter(QString folder, std::function<bool()> isCancelled);

    // Replaces any row left under the same job id (CUPS may number jobs anew).
    Result<Done> write(const JobRow &row) const;

    // Removes the job's row; a missing row or table is no fault.
    Result<Done> remove(qint64 jobId) const;

    QString databasePath() const;

private:
    // Runs the work on the opened database, in one transaction; what fails is named for the job.
    Result<Done> change(qint64 jobId, JobTableConnection::Patience patience,
                        const std::function<void(SQLite::Database &)> &work) const;

    // The file now at the table's name, if any.
    std::optional<FileKey> tableFile() const;
    // Moves the table aside while it is still the file that was tried.
    Result<Done> moveTableAside(const std::optional<FileKey> &tried) const;
    // Opens the file up to the shared mode, through a descriptor of the file itself.
    static Result<Done> grantSharedMode(int folder);

    QString m_folder;
    std::function<bool()> m_isCancelled;
};
