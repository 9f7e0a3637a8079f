#pragma once

// Writing a whole buffer to a file descriptor: again after a signal interrupts a write, and on
// after a short one. Plain C++ without Qt, for the queue's filter too. Any thread.

#include <unistd.h>

#include <cerrno>
#include <cstddef>

namespace DescriptorWrite {

// 0 once every byte is written; otherwise the errno of the write that failed (EIO for one that
// wrote nothing).
inline int whole(int descriptor, const char *data, std::size_t length)
{
    while (length > 0) {
        const ssize_t written = ::write(descriptor, data, length);
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0)
            return errno;
        if (written == 0)
            return EIO;
        data += written;
        length -= std::size_t(written);
    }
    return 0;
}

} // namespace DescriptorWrite
