#include "ChildProcessStep.h"

#include "backend/JobError.h"
#include "foundation/DescriptorWrite.h"
#include "foundation/sharedtree/SharedFolderFiles.h"

#include <QByteArray>
#include <QFile>
#include <QList>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <new>
#include <optional>

namespace {

constexpr char kSeparator = '\n';
constexpr qsizetype kReadBlock = 4096;
// Where the child's result could not be sent.
constexpr int kExitUnsent = 2;
// How long a child that outlives the processor time limit's signal may go on before it is killed.
constexpr rlim_t kProcessorGraceSeconds = 1;
constexpr qint64 kBytesPerMegabyte = 1000 * 1000;
// qpdf copies a document's objects by recursion, a level per reference it follows, so a document
// whose objects refer to one another in a long chain needs a deep stack: with this much, the
// memory limit ends any chain before the stack does.
constexpr size_t kStepStackSize = size_t(128) * 1024 * 1024;

// new's handler can hold no state of its own. Only a child sets it, and it runs one step and ends.
bool memoryRanOut = false;

void noteMemoryRanOut()
{
    memoryRanOut = true;
    throw std::bad_alloc();
}

// The address space the process holds now, as the kernel counts it for RLIMIT_AS; nothing when
// the kernel's account cannot be read.
std::optional<qint64> addressSpaceInUse()
{
    QFile account(QStringLiteral("/proc/self/statm"));
    if (!account.open(QIODevice::ReadOnly))
        return std::nullopt;
    bool read = false;
    const qint64 pages = account.readLine().split(' ').first().toLongLong(&read);
    if (!read)
        return std::nullopt;
    return pages * ::sysconf(_SC_PAGESIZE);
}

Error tooLarge(const QString &beyond)
{
    return JobError::refused(QStringLiteral("the job is too large to join: it needs more "
                                            "than %1")
                                 .arg(beyond));
}

QString memoryOf(const ChildLimits &limits)
{
    return QStringLiteral("%1 MB of memory").arg(limits.addressSpaceGrowth / kBytesPerMegabyte);
}

QString processorTimeOf(const ChildLimits &limits)
{
    return QStringLiteral("%1 s of processor time").arg(limits.processorTime.count());
}

// At the processor time limit the kernel sends SIGXCPU, which ends the child. The address space
// is the step's stack and the growth allowed beyond what the child started with.
bool heldWithin(qint64 addressSpace, const ChildLimits &limits)
{
    const rlimit memory{rlim_t(addressSpace), rlim_t(addressSpace)};
    const auto seconds = rlim_t(limits.processorTime.count());
    const rlimit processor{seconds, seconds + kProcessorGraceSeconds};
    const rlimit noCoreFile{0, 0};
    return ::setrlimit(RLIMIT_AS, &memory) == 0 && ::setrlimit(RLIMIT_CPU, &processor) == 0 &&
           ::setrlimit(RLIMIT_CORE, &noCoreFile) == 0;
}

// The error as the child sends it: code, domain, then the description, which may hold anything.
QByteArray encoded(const Error &error)
{
    return QByteArray::number(error.code) + kSeparator + error.domain.toUtf8() + kSeparator +
           error.description.toUtf8();
}

Error decoded(const QByteArray &bytes)
{
    const qsizetype first = bytes.indexOf(kSeparator);
    const qsizetype second = bytes.indexOf(kSeparator, first + 1);
    return Error{QString::fromUtf8(bytes.mid(first + 1, second - first - 1)),
                 bytes.left(first).toInt(), QString::fromUtf8(bytes.mid(second + 1))};
}

struct StepRun
{
    const std::function<Result<Done>()> &step;
    Result<Done> result = Done{};
};

void *runStep(void *argument)
{
    auto *run = static_cast<StepRun *>(argument);
    try {
        run->result = run->step();
    } catch (const std::bad_alloc &) {
        // Told by the caller: new's handler noted it.
    }
    return nullptr;
}

Result<Done> onItsOwnStack(const std::function<Result<Done>()> &step)
{
    pthread_attr_t attributes;
    ::pthread_attr_init(&attributes);
    ::pthread_attr_setstacksize(&attributes, kStepStackSize);
    StepRun run{step};
    pthread_t thread{};
    const int started = ::pthread_create(&thread, &attributes, runStep, &run);
    ::pthread_attr_destroy(&attributes);
    if (started != 0)
        return SharedFolderFiles::systemError(QStringLiteral("cannot start the step"), started);
    ::pthread_join(thread, nullptr);
    return run.result;
}

[[noreturn]] void runChild(const std::function<Result<Done>()> &step, qint64 addressSpace,
                           const ChildLimits &limits, int resultWriter)
{
    Result<Done> result =
        heldWithin(addressSpace, limits)
            ? Result<Done>(Done{})
            : SharedFolderFiles::systemError(QStringLiteral("cannot limit the step"), errno);
    std::set_new_handler(noteMemoryRanOut);
    if (result)
        result = onItsOwnStack(step);
    // qpdf takes some failures for damage in the document; running out of memory is the job's size.
    if (memoryRanOut)
        result = tooLarge(memoryOf(limits));
    const QByteArray report = result.ok() ? QByteArray() : encoded(result.error());
    const bool sent =
        DescriptorWrite::whole(resultWriter, report.constData(), size_t(report.size())) == 0;
    // No exit handlers: they belong to the parent.
    ::_exit(sent ? EXIT_SUCCESS : kExitUnsent);
}

int reaped(pid_t child)
{
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

} // namespace

Result<Done> ChildProcessStep::run(const std::function<Result<Done>()> &step,
                                   const std::function<bool()> &isCancelled,
                                   const ChildLimits &limits)
{
    const std::optional<qint64> inUse = addressSpaceInUse();
    if (!inUse)
        return SharedFolderFiles::systemError(QStringLiteral("cannot start the step"), EIO);
    int ends[2] = {-1, -1};
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return SharedFolderFiles::systemError(QStringLiteral("cannot start the step"), errno);
    const FileDescriptor reader(ends[0]);
    FileDescriptor writer(ends[1]);
    const pid_t child = ::fork();
    if (child < 0)
        return SharedFolderFiles::systemError(QStringLiteral("cannot start the step"), errno);
    if (child == 0)
        runChild(step, *inUse + qint64(kStepStackSize) + limits.addressSpaceGrowth, limits,
                 writer.get());
    writer.reset();

    QByteArray sent;
    for (;;) {
        if (isCancelled()) {
            ::kill(child, SIGKILL);
            reaped(child);
            return JobError::cancelled();
        }
        pollfd ready = {reader.get(), POLLIN, 0};
        const int waited = ::poll(&ready, 1, int(kCancelCheckInterval.count()));
        if (waited <= 0)
            continue;
        char block[kReadBlock];
        const ssize_t count = ::read(reader.get(), block, sizeof block);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            break;
        sent.append(block, count);
    }
    const int status = reaped(child);
    // SIGKILL: a child that outlived SIGXCPU's grace.
    if (WIFSIGNALED(status) && (WTERMSIG(status) == SIGXCPU || WTERMSIG(status) == SIGKILL))
        return tooLarge(processorTimeOf(limits));
    if (!WIFEXITED(status) || WEXITSTATUS(status) != EXIT_SUCCESS) {
        return JobError::refused(
            WIFSIGNALED(status) ? QStringLiteral("a document of the job cannot be read (signal %1)")
                                      .arg(WTERMSIG(status))
                                : QStringLiteral("a document of the job cannot be read"));
    }
    if (!sent.isEmpty())
        return decoded(sent);
    return Done{};
}
