/*
 * Holds each open of a spool file through a fanotify permission mark, copies a newly published
 * "<job id>.pdf" from the held descriptor, then lets the open go on. start() makes the mark group
 * and an eventfd, then starts the worker. On that worker, answerOpens() reads events and passes
 * each held open to answer(), which decides whether to copy and then writes FAN_ALLOW back. The
 * captures and failures it records are shared with the querying thread under m_mutex. stop() wakes
 * the worker through the eventfd, joins it, then closes both descriptors.
 */
#include "PublishedPdfCapture.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QRegularExpression>

#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <sys/eventfd.h>
#include <sys/fanotify.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>

namespace {

constexpr mode_t kCopyMode = 0644;
// sendfile may move less than asked, so copy() loops until it returns zero; this bounds one call,
// not the file.
constexpr size_t kCopyStepSize = 64 * 1024 * 1024;
constexpr size_t kEventBufferSize = 4096;
constexpr size_t kLinkTargetSize = 4096;
constexpr auto kPlantingUser = "nobody";
// Stands for "no such user": then no file is skipped for its owner.
constexpr uid_t kNoUser = uid_t(-1);

// Looked up once, at construction; an unknown user yields kNoUser, which isOwnedBy treats as
// owning nothing.
uid_t uidOf(const char *user)
{
    const passwd *entry = ::getpwnam(user);
    return entry ? entry->pw_uid : kNoUser;
}

// A failed fstat also gives false, so such a file is handled like any other published one.
bool isOwnedBy(int descriptor, uid_t user)
{
    struct stat status = {};
    return user != kNoUser && ::fstat(descriptor, &status) == 0 && status.st_uid == user;
}

// The path the descriptor was opened at, as this process sees it.
QString pathOf(int descriptor)
{
    std::array<char, kLinkTargetSize> target{};
    const QByteArray link = QByteArrayLiteral("/proc/self/fd/") + QByteArray::number(descriptor);
    // One byte is kept back because readlink does not terminate its result. A failure gives a null
    // path, whose empty file name never matches the published pattern.
    const ssize_t length = ::readlink(link.constData(), target.data(), target.size() - 1);
    return length > 0 ? QFile::decodeName(QByteArray(target.data(), length)) : QString();
}

} // namespace

// The spool path is cleaned because answer() compares it as text with the directory of each opened
// path.
PublishedPdfCapture::PublishedPdfCapture(QString spoolFolder, QString copyFolder)
    : m_spoolFolder(QDir::cleanPath(spoolFolder))
    , m_copyFolder(std::move(copyFolder))
    , m_plantingUser(uidOf(kPlantingUser))
{}

PublishedPdfCapture::~PublishedPdfCapture()
{
    stop();
}

Result<Done> PublishedPdfCapture::start()
{
    // FAN_CLASS_CONTENT allows permission events. FAN_NONBLOCK keeps a read after poll from
    // blocking. The event descriptors are opened read-only, as copy() needs.
    m_marks.reset(::fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC | FAN_NONBLOCK,
                                  O_RDONLY | O_CLOEXEC | O_LARGEFILE));
    if (!m_marks.valid())
        return SharedFolderFiles::systemError(
            QStringLiteral("cannot watch the opens in %1 (fanotify needs root)").arg(m_spoolFolder),
            errno);
    // Opens of the folder's files only, not of the folder itself (no FAN_ONDIR).
    if (::fanotify_mark(m_marks.get(), FAN_MARK_ADD, FAN_OPEN_PERM | FAN_EVENT_ON_CHILD, AT_FDCWD,
                        QFile::encodeName(m_spoolFolder).constData()) != 0)
        return SharedFolderFiles::systemError(QStringLiteral("cannot mark %1").arg(m_spoolFolder),
                                              errno);
    // Used only to wake the worker's poll when stop() writes to it.
    m_wakeUp.reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!m_wakeUp.valid())
        return SharedFolderFiles::systemError(
            QStringLiteral("cannot make the capture's wake-up descriptor"), errno);
    // The worker starts only once both descriptors are valid. If start() fails earlier, no worker
    // runs, and stop() only closes what was made.
    m_worker = std::thread([this] { answerOpens(); });
    return Done{};
}

void PublishedPdfCapture::stop()
{
    if (m_worker.joinable()) {
        // An eventfd takes an 8-byte count; any non-zero value makes it readable, so the worker's
        // poll returns.
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = ::write(m_wakeUp.get(), &one, sizeof one);
        m_worker.join();
    }
    // Closing the group lets every open it still holds go on.
    m_marks.reset();
    m_wakeUp.reset();
}

void PublishedPdfCapture::answerOpens()
{
    // Aligned for fanotify_event_metadata, since the events are read in place from this buffer.
    alignas(fanotify_event_metadata) std::array<char, kEventBufferSize> buffer{};
    for (;;) {
        std::array<pollfd, 2> watched{pollfd{m_marks.get(), POLLIN, 0},
                                      pollfd{m_wakeUp.get(), POLLIN, 0}};
        // Waits without a timeout. A signal retries; any other poll error ends the worker.
        if (::poll(watched.data(), watched.size(), -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        // The wake-up is checked before any events, so stop() ends the loop even with opens
        // pending; those go on when stop() closes the group.
        if (watched[1].revents != 0)
            return;
        ssize_t length = ::read(m_marks.get(), buffer.data(), buffer.size());
        // With FAN_NONBLOCK, a read with nothing queued fails with EAGAIN; that, like an empty
        // read, just polls again.
        if (length <= 0)
            continue;
        const auto *event = reinterpret_cast<const fanotify_event_metadata *>(buffer.data());
        for (; FAN_EVENT_OK(event, length); event = FAN_EVENT_NEXT(event, length)) {
            // A negative fd comes with a queue overflow event, which carries no open to answer or
            // close.
            if (event->fd < 0)
                continue;
            // Only permission events need a response. The event's descriptor is closed in every
            // case, after the response has used it.
            if (event->mask & FAN_OPEN_PERM)
                answer(event->fd);
            ::close(event->fd);
        }
    }
}

void PublishedPdfCapture::answer(int eventDescriptor)
{
    // Only digits followed by ".pdf" count: "17.pdf" gives job 17, while "17.pdf.part" and
    // "x17.pdf" do not match.
    static const QRegularExpression publishedName(QStringLiteral("^(\\d+)\\.pdf$"));
    const QFileInfo opened(pathOf(eventDescriptor));
    const QRegularExpressionMatch published = publishedName.match(opened.fileName());
    if (opened.path() == m_spoolFolder && published.hasMatch() &&
        !isOwnedBy(eventDescriptor, m_plantingUser)) {
        const qint64 jobId = published.captured(1).toLongLong();
        // Only the first open of a job is copied. The lock is held just for this lookup, so
        // queries never wait on a copy.
        const bool taken = [&] {
            const QMutexLocker lock(&m_mutex);
            return m_captures.contains(jobId);
        }();
        if (!taken) {
            // Times the copy alone, which is how long the open is held for it; holdOf reports
            // this.
            QElapsedTimer held;
            held.start();
            const Result<Done> copied = copy(eventDescriptor, opened.fileName());
            const QMutexLocker lock(&m_mutex);
            // A failed copy records its message but no capture, so a later open of the same job
            // tries again.
            if (copied)
                m_captures.insert(jobId, {m_copyFolder + u'/' + opened.fileName(),
                                          std::chrono::nanoseconds(held.nsecsElapsed())});
            else
                m_failures << copied.error().description;
        }
    }
    // Every open is allowed, copied or not. The response names the event's descriptor, which
    // answerOpens closes only after this returns.
    const fanotify_response allow{eventDescriptor, FAN_ALLOW};
    [[maybe_unused]] const ssize_t written = ::write(m_marks.get(), &allow, sizeof allow);
}

Result<Done> PublishedPdfCapture::copy(int source, const QString &name) const
{
    // The copy folder is opened again for each copy. Any error from opening it or creating the
    // file is returned as its description.
    const Result<FileDescriptor> folder = SharedFolderFiles::openFolder(m_copyFolder);
    if (!folder)
        return folder.error();
    const Result<FileDescriptor> target =
        SharedFolderFiles::createFile(folder->get(), name, kCopyMode);
    if (!target)
        return target.error();
    // Copied in the kernel, to hold the open as briefly as can be.
    off_t offset = 0;
    for (;;) {
        // Passing an offset leaves the held descriptor's own file position untouched, so the
        // opener still reads from the start.
        const ssize_t length = ::sendfile(target->get(), source, &offset, kCopyStepSize);
        if (length < 0)
            return SharedFolderFiles::systemError(
                QStringLiteral("cannot copy the published %1").arg(name), errno);
        if (length == 0)
            return Done{};
    }
}

// A job without a capture yields a value-initialised Capture: a null path and a zero hold.
QString PublishedPdfCapture::copyOf(qint64 jobId) const
{
    const QMutexLocker lock(&m_mutex);
    return m_captures.value(jobId).copy;
}

std::chrono::nanoseconds PublishedPdfCapture::holdOf(qint64 jobId) const
{
    const QMutexLocker lock(&m_mutex);
    return m_captures.value(jobId).hold;
}

// Returned as a copy under the lock, since the worker may append while the caller reads.
QStringList PublishedPdfCapture::failures() const
{
    const QMutexLocker lock(&m_mutex);
    return m_failures;
}
