#pragma once

// Writes the backend's record of a PDF for the monitor's tests and benchmark, as the backend does
// when it publishes a job: the file at the name, the user who printed it, the row's settings.

#include "foundation/JobRow.h"

#include <QString>

namespace RecordFixture {

// Records the file now at spoolFolder/<jobId>.pdf in the record folder (made when missing) as the
// job printed by the user (this program's user when null); true when written.
bool record(const QString &spoolFolder, const QString &recordFolder, const QString &jobId,
            const JobRow &settings = {}, const QString &user = QString());

} // namespace RecordFixture
