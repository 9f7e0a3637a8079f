/*
 * Reads a job file through its descriptor at given offsets, gives its size, and finds where its
 * content ends before trailing PDF white space. That search goes backwards a block at a time and
 * checks for a cancel between blocks.
 */
#include "DescriptorBytes.h"

#include "backend/JobError.h"
#include "foundation/sharedtree/SharedFolderFiles.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

Result<QByteArray> DescriptorBytes::readAt(int descriptor, qint64 offset, qint64 length)
{
    QByteArray bytes(length, Qt::Uninitialized);
    qint64 done = 0;
    // pread may return fewer bytes than asked, so the loop reads on from where the last read
    // stopped; EINTR repeats the same read.
    while (done < length) {
        const ssize_t count =
            ::pread(descriptor, bytes.data() + done, size_t(length - done), off_t(offset + done));
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return SharedFolderFiles::systemError(QStringLiteral("cannot read the job's PDF"),
                                                  errno);
        // A read of 0 bytes before the length is reached means the file ends inside the range
        // asked for.
        if (count == 0) {
            return JobError::failed(EIO,
                                    QStringLiteral("the job's PDF shrank while it was checked"));
        }
        done += count;
    }
    return bytes;
}

Result<qint64> DescriptorBytes::sizeOf(int descriptor)
{
    struct stat status = {};
    if (::fstat(descriptor, &status) != 0)
        return SharedFolderFiles::systemError(QStringLiteral("cannot read the job's PDF"), errno);
    return qint64(status.st_size);
}

Result<qint64> DescriptorBytes::endOfContent(int descriptor, qint64 from, qint64 end,
                                             const std::function<bool()> &isCancelled)
{
    while (end > from) {
        if (isCancelled())
            return JobError::cancelled();
        // Blocks are taken from the end backwards, the last one clipped at from: with from 0, end
        // 100000 and 64 KiB blocks, the first block is [34464, 100000).
        const qint64 start = std::max(from, end - kBlockSize);
        const Result<QByteArray> block = readAt(descriptor, start, end - start);
        if (!block)
            return block.error();
        const auto last = std::find_if_not(block->crbegin(), block->crend(), isBlank);
        // crend() minus the found iterator is one past that byte's index in the block: for a block
        // holding a, b, space, space the search stops at b, index 1, giving start + 2.
        if (last != block->crend())
            return start + (block->crend() - last);
        // This whole block is blank, so the next one ends where this one began.
        end = start;
    }
    return from;
}

bool DescriptorBytes::isBlank(char byte)
{
    switch (byte) {
    case '\0':
    case '\t':
    case '\n':
    case '\f':
    case '\r':
    case ' ':
        return true;
    default:
        return false;
    }
}
