#pragma once

// Runs one step of a job in a child process of its own, so that a cancel ends it at once whatever
// the step is doing (qpdf copies a large stream in one go, without a point where it could look at
// the cancel), and so that a step that dies on the bytes it was given ends only the child. The
// child inherits the descriptors and works on the same files; its result comes back over a pipe.
// The calling thread waits, checking the cancel every kCancelCheckInterval; on a cancel the child
// is killed and reaped before run() returns, so nothing of it outlives the call.
//
// The child runs within ChildLimits: a job whose step needs more memory or processor time than
// they allow is refused as too large to join, rather than left to slow the machine down or to be
// killed by the system at random. It writes no core file. The step runs on a thread of the child
// with a stack deep enough for the recursion of any step that stays within the memory limit.

#include "ChildLimits.h"

#include "foundation/Error.h"

#include <chrono>
#include <functional>

class ChildProcessStep
{
public:
    static constexpr std::chrono::milliseconds kCancelCheckInterval{100};
    // Room to join any job a user would print (qpdf holds each document's objects, not their
    // streams' data), and little enough that the machine does not notice a job that needs more.
    static constexpr ChildLimits kDefaultLimits{qint64(256) * 1024 * 1024, std::chrono::seconds{2}};

    // The step's result; JobError::cancelled() after a cancel; a refusal (JobError::refused())
    // when the child died without one, or went beyond the limits (saying that the job is too
    // large to join).
    static Result<Done> run(const std::function<Result<Done>()> &step,
                            const std::function<bool()> &isCancelled,
                            const ChildLimits &limits = kDefaultLimits);
};
