/*
 * Wraps the bytes read from an input descriptor into one frame on the output descriptor: the start
 * mark, one chunk per read, then the end mark with the total. The first failure's message is kept
 * in m_error, and write() returns false.
 */
#include "FrameWriter.h"

#include "backend/documents/DocumentFrame.h"
#include "foundation/DescriptorWrite.h"

#include <endian.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

FrameWriter::FrameWriter(int output)
    : m_output(output)
{}

bool FrameWriter::write(int input)
{
    if (!writeAll(DocumentFrame::kStart.data(), DocumentFrame::kStart.size()))
        return false;
    // Each chunk's length goes right before its bytes, so that one write carries both.
    std::vector<char> chunk(DocumentFrame::kLengthBytes + DocumentFrame::kMaxChunkLength);
    std::uint64_t total = 0;
    for (;;) {
        // Each read is at most kMaxChunkLength bytes, so every chunk's length stays within the
        // frame's limit; a read of 0 is the input's end.
        const ssize_t length = ::read(input, chunk.data() + DocumentFrame::kLengthBytes,
                                      DocumentFrame::kMaxChunkLength);
        if (length < 0 && errno == EINTR)
            continue;
        if (length < 0)
            return failed("cannot read the document");
        // The header is set before the end check so that, at the end, it already holds the 0 of
        // the end mark.
        const std::uint32_t header = htobe32(std::uint32_t(length));
        std::memcpy(chunk.data(), &header, sizeof header);
        if (length == 0)
            break;
        if (!writeAll(chunk.data(), DocumentFrame::kLengthBytes + std::size_t(length)))
            return false;
        total += std::uint64_t(length);
    }
    // The end mark: the length 0 already stands in the chunk's header.
    const std::uint64_t documentLength = htobe64(total);
    std::memcpy(chunk.data() + DocumentFrame::kLengthBytes, &documentLength, sizeof documentLength);
    return writeAll(chunk.data(), DocumentFrame::kLengthBytes + DocumentFrame::kTotalBytes);
}

bool FrameWriter::writeAll(const char *data, std::size_t length)
{
    if (const int error = DescriptorWrite::whole(m_output, data, length); error != 0) {
        // failed() reads errno, so the write's error number is put there first.
        errno = error;
        return failed("cannot write the framed document");
    }
    return true;
}

bool FrameWriter::failed(const char *what)
{
    m_error = std::string(what) + ": " + std::strerror(errno);
    return false;
}
