#pragma once

// The backend's record of one job it published: which file it put at the job's name, the CUPS
// user who printed the job and the settings it wrote into the job table. The backend keeps it in
// a folder that only its own user can write, so it is the one account of a job that nobody else
// can forge or change: the monitor takes a PDF only when its record names that very file and the
// monitor's own user, and hands off the record's settings. Its text is a small JSON object whose
// members are all texts (numbers beyond 2^53 stay exact). Plain value, any thread.

#include "FileKey.h"

#include "foundation/Error.h"
#include "foundation/JobRow.h"

#include <QByteArray>
#include <QString>

struct JobRecord
{
    // A record's file is named by its job id and this ending.
    static constexpr auto kNameEnd = ".json";
    // Far more than any record; a longer file is no record.
    static constexpr qint64 kMaximumTextSize = 64 * 1024;
    static constexpr auto kErrorDomain = "JobRecord";

    JobRow row;
    FileKey file;
    QString user; // the CUPS user who printed the job

    bool operator==(const JobRecord &) const = default;

    QByteArray toText() const;
    // Fails unless the text is a record with every member.
    static Result<JobRecord> fromText(const QByteArray &text);
    // Reads the open file, up to the longest record and no further.
    static Result<JobRecord> readFrom(int descriptor);

    static QString fileName(qint64 jobId);
};
