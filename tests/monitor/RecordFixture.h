#pragma once

// Writes the backend's record of a PDF for the monitor's tests and benchmark, as the backend does
// when it publishes a job: the file, the user who printed it, the row's settings.

#include "foundation/JobRow.h"

#include <QString>

namespace RecordFixture {

// Records the file at the path (its mode made the published one) in the record folder (made when
// missing) as the job printed by the user (this program's user when null); true when written.
// A size from 0 on is recorded in place of the file's size now (for a file still to be written).
bool record(const QString &pdfPath, const QString &recordFolder, const QString &jobId,
            const JobRow &settings = {}, const QString &user = QString(), qint64 size = -1);

// Records the file as record() does and then moves it to "<job id>.pdf" in the spool folder, as
// the backend publishes a job.
bool publish(const QString &pdfPath, const QString &spoolFolder, const QString &recordFolder,
             const QString &jobId, const JobRow &settings = {}, const QString &user = QString());

} // namespace RecordFixture
