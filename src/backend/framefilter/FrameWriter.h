#pragma once

// Writes one document into a frame (DocumentFrame.h): its bytes as they are read, in chunks of at
// most DocumentFrame::kMaxChunkLength each behind its length, then the end mark with the
// document's length. Holds one chunk at a time, whatever the document's size. Does not own the
// descriptors. Runs on the calling thread; a read or write that a signal interrupts is retried.

#include <cstdint>
#include <string>

class FrameWriter
{
public:
    explicit FrameWriter(int output);

    // Frames everything the input holds up to its end. False on a failed read or write, with the
    // reason in error().
    bool write(int input);
    const std::string &error() const { return m_error; }

private:
    bool writeAll(const char *data, std::size_t length);
    bool failed(const char *what);

    int m_output;
    std::string m_error;
};
