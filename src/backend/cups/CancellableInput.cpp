/*
 * Reads a descriptor as an unbuffered, read-only QIODevice whose reads wait in poll slices of
 * kCancelCheckInterval. The cancel callback is checked before each slice, and the idle callback is
 * called after a slice that timed out. Any failure sets the error string and returns -1.
 */
#include "CancellableInput.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

CancellableInput::CancellableInput(int descriptor, std::function<bool()> isCancelled,
                                   std::function<void()> onIdle)
    : m_descriptor(descriptor)
    , m_isCancelled(std::move(isCancelled))
    , m_onIdle(std::move(onIdle))
{
    open(QIODevice::ReadOnly | QIODevice::Unbuffered);
}

qint64 CancellableInput::readData(char *data, qint64 maxSize)
{
    for (;;) {
        if (m_isCancelled())
            return failed(QStringLiteral("the job was cancelled"));
        pollfd ready = {m_descriptor, POLLIN, 0};
        const int waited = ::poll(&ready, 1, int(kCancelCheckInterval.count()));
        // A signal that interrupts the wait only starts another round, so the cancel check runs
        // again.
        if (waited < 0 && errno == EINTR)
            continue;
        if (waited < 0)
            return failed(QString::fromLocal8Bit(std::strerror(errno)));
        if (waited == 0) {
            if (m_onIdle)
                m_onIdle();
            continue;
        }
        // A closed writer shows as POLLHUP and reads as the end of the data.
        if (ready.revents & POLLNVAL)
            return failed(QString::fromLocal8Bit(std::strerror(EBADF)));
        const ssize_t length = ::read(m_descriptor, data, size_t(maxSize));
        if (length >= 0)
            return length;
        // EINTR or EAGAIN retries the whole loop, including the cancel check and the poll.
        if (errno != EINTR && errno != EAGAIN)
            return failed(QString::fromLocal8Bit(std::strerror(errno)));
    }
}

qint64 CancellableInput::failed(const QString &reason)
{
    setErrorString(reason);
    return -1;
}
