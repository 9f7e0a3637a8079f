/*
 * Splits a stream of framed documents into their bytes, copied to the target back to back, and
 * their ranges in it. read() calls readFrame() until the data ends between frames. readFrame()
 * checks the start mark, readChunks() copies each chunk, and the closing total must match the
 * bytes copied. Underneath, take() pulls exact byte counts through next() and hasMore(), which
 * refill one held block. m_blockStart and m_blockEnd mark the block's unused part, and m_written
 * counts every byte written to the target.
 */
#include "DocumentFrameReader.h"

#include "DocumentFrame.h"

#include "backend/JobError.h"

#include <QIODevice>
#include <QtEndian>

#include <algorithm>
#include <array>
#include <cerrno>

namespace {

Error cutShort()
{
    return JobError::refused(
        QStringLiteral("the job's data ends inside a document: the job is incomplete"));
}

// A read that must be whole: the data ending before it is a job cut short.
Result<Done> whole(const Result<bool> &read)
{
    if (!read)
        return read.error();
    if (!read.value())
        return cutShort();
    return Done{};
}

Error garbled()
{
    return JobError::refused(
        QStringLiteral("the job's data is not framed as the queue frames documents"));
}

} // namespace

DocumentFrameReader::DocumentFrameReader(QIODevice &source, QIODevice &target,
                                         std::function<bool()> isCancelled)
    : m_source(source)
    , m_target(target)
    , m_isCancelled(std::move(isCancelled))
    , m_block(kBlockSize, Qt::Uninitialized)
{}

// Each readFrame() call consumes one whole frame; an error from any frame ends the read at once,
// and a job whose frames were all empty counts as having no pages.
Result<QList<DocumentRange>> DocumentFrameReader::read()
{
    QList<DocumentRange> documents;
    for (;;) {
        const Result<bool> framed = readFrame(documents);
        if (!framed)
            return framed.error();
        if (!framed.value())
            break;
    }
    if (documents.isEmpty())
        return JobError::refused(QStringLiteral("the job has no pages to print"));
    return documents;
}

Result<bool> DocumentFrameReader::readFrame(QList<DocumentRange> &documents)
{
    std::array<char, DocumentFrame::kStart.size()> start{};
    // The data may end between two frames only.
    const Result<bool> more = hasMore();
    if (!more)
        return more.error();
    if (!more.value())
        return false;
    const Result<bool> started = fill(start.data(), qint64(start.size()));
    if (!started)
        return started.error();
    // A start mark cut short because the data ended is refused the same way as one holding other
    // bytes.
    if (!started.value() ||
        QByteArrayView(start.data(), start.size()) !=
            QByteArrayView(DocumentFrame::kStart.data(), qsizetype(DocumentFrame::kStart.size()))) {
        return JobError::refused(
            QStringLiteral("the job holds data that did not pass the queue's filters "
                           "(a raw job with banner pages): %1")
                .arg(QLatin1String(kRawAdvice)));
    }
    // Ranges count in the target's bytes, not the source's, since frame headers are dropped: the
    // second of two 1000-byte documents is [1000, 2000).
    const qint64 documentStart = m_written;
    if (const Result<Done> chunks = readChunks(); !chunks)
        return chunks.error();
    std::array<char, DocumentFrame::kTotalBytes> totalBytes{};
    if (const Result<Done> ended = whole(fill(totalBytes.data(), qint64(totalBytes.size())));
        !ended)
        return ended.error();
    // The total must equal the chunk bytes copied for this frame: chunks of 65536 and 100 bytes
    // need a total of 65636.
    if (qFromBigEndian<quint64>(totalBytes.data()) != quint64(m_written - documentStart))
        return garbled();
    // An empty frame is read and checked but adds no range.
    if (m_written == documentStart)
        return true;
    // Checked before appending, so a 1001st document that is not empty refuses the job.
    if (documents.size() == kMaxDocuments) {
        return JobError::refused(
            QStringLiteral("the job has more than %1 documents").arg(kMaxDocuments));
    }
    documents.append(DocumentRange{documentStart, m_written});
    return true;
}

Result<Done> DocumentFrameReader::readChunks()
{
    for (;;) {
        std::array<char, DocumentFrame::kLengthBytes> lengthBytes{};
        if (const Result<Done> header = whole(fill(lengthBytes.data(), qint64(lengthBytes.size())));
            !header)
            return header;
        const quint32 length = qFromBigEndian<quint32>(lengthBytes.data());
        // The end mark.
        if (length == 0)
            return Done{};
        // A length above kMaxChunkLength is not one the filter writes, so the data is not a frame.
        if (length > DocumentFrame::kMaxChunkLength)
            return garbled();
        if (const Result<Done> copied = whole(copy(length)); !copied)
            return copied;
    }
}

Result<bool> DocumentFrameReader::hasMore()
{
    if (m_blockStart < m_blockEnd)
        return true;
    if (m_isCancelled())
        return JobError::cancelled();
    const qint64 length = m_source.read(m_block.data(), m_block.size());
    // A cancelled job's data also ends early, or fails, when CUPS stops the filters before us.
    if (m_isCancelled())
        return JobError::cancelled();
    if (length < 0) {
        return JobError::failed(
            EIO, QStringLiteral("cannot read the job's data: %1").arg(m_source.errorString()));
    }
    m_blockStart = 0;
    // A read of 0 bytes leaves the block empty and reports the end of the data; a later call reads
    // the source again.
    m_blockEnd = length;
    return length > 0;
}

Result<QByteArrayView> DocumentFrameReader::next(qint64 wanted)
{
    const Result<bool> more = hasMore();
    if (!more)
        return more.error();
    // When hasMore() found no data both bounds are 0, so the view is empty; the view points into
    // m_block and holds only until the next refill.
    const qint64 length = std::min(wanted, m_blockEnd - m_blockStart);
    const QByteArrayView bytes(m_block.constData() + m_blockStart, length);
    m_blockStart += length;
    return bytes;
}

template <typename Use>
Result<bool> DocumentFrameReader::take(qint64 length, const Use &use)
{
    while (length > 0) {
        const Result<QByteArrayView> bytes = next(length);
        if (!bytes)
            return bytes.error();
        // An empty piece means the source ended before length bytes came.
        if (bytes->isEmpty())
            return false;
        if (const Result<Done> used = use(bytes.value()); !used)
            return used.error();
        length -= bytes->size();
    }
    return true;
}

Result<bool> DocumentFrameReader::fill(char *data, qint64 length)
{
    return take(length, [&data](QByteArrayView bytes) -> Result<Done> {
        data = std::copy(bytes.begin(), bytes.end(), data);
        return Done{};
    });
}

Result<bool> DocumentFrameReader::copy(qint64 length)
{
    return take(length, [this](QByteArrayView bytes) -> Result<Done> {
        // A short write counts as a failure; m_written grows only by bytes the target took,
        // keeping the ranges and the frame totals exact.
        if (m_target.write(bytes.data(), bytes.size()) != bytes.size()) {
            return JobError::failed(
                EIO, QStringLiteral("cannot write the job's file: %1").arg(m_target.errorString()));
        }
        m_written += bytes.size();
        return Done{};
    });
}
