#pragma once

// Reads the documents of a job the queue framed (DocumentFrame.h): each frame is one document of
// the job, a banner page included, and its bytes are written to the target back to back; an
// empty frame (a document that a page range emptied) adds nothing. The bounds come from the
// lengths in the frames alone: data that is not frames as the filter writes them (cut short, a
// length that does not add up, bytes that did not pass the queue's filters, as raw data between
// banner pages) refuses the job, so that no document is ever dropped without a word. Reads the
// source in blocks of its own and holds one block, whatever the job's size. Runs on the calling
// thread; the cancel check is made before each block.

#include "DocumentRange.h"

#include "foundation/Error.h"

#include <QByteArray>
#include <QList>

#include <functional>

class QIODevice;

class DocumentFrameReader
{
public:
    static constexpr qint64 kBlockSize = 64 * 1024;
    // More documents than any real job holds; a job of more is refused.
    static constexpr qsizetype kMaxDocuments = 1000;
    // Why raw data next to frames is refused, for the user who can mend it.
    static constexpr auto kRawAdvice = "print the files without the raw option, or one at a time";

    DocumentFrameReader(QIODevice &source, QIODevice &target, std::function<bool()> isCancelled);

    // Reads the source to its end. The ranges of the documents in what was written to the target,
    // in order, one at least. A refusal (JobError::refused()) refuses the job; a cancel ends it
    // with JobError::cancelled(); a failed read or write gives a failure (JobError::failed()).
    Result<QList<DocumentRange>> read();

private:
    // Whether the source holds more bytes; reads its next block once the last is used up.
    Result<bool> hasMore();
    // Up to `wanted` bytes of the source, one at least, or none once its data has ended.
    Result<QByteArrayView> next(qint64 wanted);
    // Exactly `length` bytes of the source, handed piece by piece as they are read to `use` (a
    // callable from QByteArrayView to Result<Done>, inlined on this hot path); false when the
    // data ends before them.
    template <typename Use>
    Result<bool> take(qint64 length, const Use &use);
    // Exactly `length` bytes; false when the data ends before them.
    Result<bool> fill(char *data, qint64 length);
    // The document's bytes of one chunk, to the target; false when the data ends before them.
    Result<bool> copy(qint64 length);
    // One frame, its document's range added to the documents unless it is empty; false once the
    // data has ended before a frame.
    Result<bool> readFrame(QList<DocumentRange> &documents);
    // A frame's chunks up to its end mark, their bytes to the target.
    Result<Done> readChunks();

    QIODevice &m_source;
    QIODevice &m_target;
    std::function<bool()> m_isCancelled;
    QByteArray m_block;
    qint64 m_blockStart = 0;
    qint64 m_blockEnd = 0;
    qint64 m_written = 0;
};
