/*
 * Builds the job data the backend reads by running the filter's own FrameWriter over each
 * document, with both ends held in memory files. The list overload joins the single frames in
 * order, so an empty list gives empty data, and any failure fails the calling test and gives an
 * empty frame.
 */
#include "TestFrames.h"

#include "backend/framefilter/FrameWriter.h"
#include "foundation/sharedtree/SharedFolderFiles.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

namespace TestFrames {

QByteArray framed(const QByteArray &document)
{
    const FileDescriptor input(::memfd_create("document", MFD_CLOEXEC));
    const FileDescriptor output(::memfd_create("frame", MFD_CLOEXEC));
    if (!input.valid() || !output.valid() ||
        ::write(input.get(), document.constData(), size_t(document.size())) != document.size() ||
        ::lseek(input.get(), 0, SEEK_SET) != 0) {
        ADD_FAILURE() << "cannot hold the document in memory";
        return {};
    }
    FrameWriter writer(output.get());
    if (!writer.write(input.get())) {
        ADD_FAILURE() << writer.error();
        return {};
    }
    // The writer leaves the output's offset at its end, so that offset is the frame's length;
    // pread then reads from zero without moving it.
    const off_t size = ::lseek(output.get(), 0, SEEK_CUR);
    QByteArray frame(qsizetype(size), Qt::Uninitialized);
    if (::pread(output.get(), frame.data(), size_t(size), 0) != size)
        ADD_FAILURE() << "cannot read the frame back";
    return frame;
}

QByteArray framed(const QByteArrayList &documents)
{
    QByteArray frames;
    for (const QByteArray &document : documents)
        frames += framed(document);
    return frames;
}

} // namespace TestFrames
