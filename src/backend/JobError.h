#pragma once

// The errors of a job in the backend, told apart by what CUPS is to do with the job: a refusal
// (the document cannot become a job for the monitor; CUPS cancels this job only and the queue goes
// on), a cancel (the job was stopped before it was handed over), or any other failure (the job's
// arguments or data cannot be read, the spool folder or the job table cannot be written; CUPS
// applies the queue's error policy). Errors of the system's domain count as failures too. Plain
// functions, any thread.

#include "foundation/Error.h"

#include <QString>

class JobError
{
public:
    static constexpr auto kDomain = "vqmprinter";
    // The domain of the errors that refuse the document itself.
    static constexpr auto kRefusalDomain = "vqmprinter.document";

    // An error of kRefusalDomain giving the reason.
    static Error refused(const QString &reason);
    // The error of a step that stopped because the job was cancelled.
    static Error cancelled();
    // A failure of the job's own, with the errno-style code that says what kind it is.
    static Error failed(int code, const QString &description);

    static bool isRefusal(const Error &error);
};
