// The backend reads back each document exactly as the queue's filter framed it, and refuses any
// other data instead of publishing a job with a part of it missing.

#include "TestFrames.h"

#include "backend/JobError.h"
#include "backend/documents/DocumentFrame.h"
#include "backend/documents/DocumentFrameReader.h"

#include <QBuffer>
#include <QtEndian>

#include <gtest/gtest.h>

#include <string>

namespace {

// A frame holds a start mark, then chunks each led by a big-endian length of kLengthBytes, then a
// zero length as its end mark and the document's total length in kTotalBytes; cases sized around
// kChunk cross the chunk boundaries.
constexpr qint64 kChunk = DocumentFrame::kMaxChunkLength;
constexpr qsizetype kStartBytes = qsizetype(DocumentFrame::kStart.size());
constexpr qsizetype kLengthBytes = qsizetype(DocumentFrame::kLengthBytes);
constexpr qsizetype kTotalBytes = qsizetype(DocumentFrame::kTotalBytes);

struct ReadBack
{
    Result<QList<DocumentRange>> documents;
    QByteArray written;
};

// Runs the reader over an in-memory copy of the data and keeps both its result and every byte it
// wrote, so the ranges it returns can be checked against the written bytes.
ReadBack readBack(
    const QByteArray &data, std::function<bool()> isCancelled = [] { return false; })
{
    QBuffer source;
    source.setData(data);
    source.open(QIODevice::ReadOnly);
    QBuffer target;
    target.open(QIODevice::WriteOnly);
    Result<QList<DocumentRange>> documents =
        DocumentFrameReader(source, target, std::move(isCancelled)).read();
    return {std::move(documents), target.data()};
}

// Calls value(), so it is only used once the read is known to have succeeded.
QByteArrayList documentsOf(const ReadBack &read)
{
    QByteArrayList documents;
    for (const DocumentRange &range : read.documents.value())
        documents << read.written.mid(range.start, range.length());
    return documents;
}

// Bytes a document could hold, the filter's own markers among them.
QByteArray document(const QByteArray &label, qint64 size)
{
    // Each piece carries the frame start mark and a zeroed length, so the reader must take these
    // bytes as document content, never as framing.
    const QByteArray piece = label + QByteArray(DocumentFrame::kStart.data(), kStartBytes) +
                             QByteArray(kLengthBytes, '\0') + "%%EOF\n";
    // Repeats the piece enough times, then cuts it to size: a 30-byte piece and size 100 repeat 4
    // times to 120 bytes, cut to 100; size 0 gives an empty document.
    return piece.repeated(size / piece.size() + 1).left(size);
}

// Encodes into all eight bytes and keeps the low ones: value 10 with 4 bytes gives 00 00 00 0A.
QByteArray bigEndian(quint64 value, qsizetype bytes)
{
    QByteArray encoded(sizeof value, Qt::Uninitialized);
    qToBigEndian(value, encoded.data());
    return encoded.right(bytes);
}

struct FramesCase
{
    std::string what;
    QByteArrayList documents;
};

TEST(DocumentFrameReaderTest, readsBackEveryDocumentAsTheFilterFramedIt)
{
    const QByteArray small = document("small", 100);
    const QList<FramesCase> cases = {
        {"one document", {small}},
        {"a document of one byte", {"x"}},
        {"a document of exactly one chunk", {document("one chunk", kChunk)}},
        {"a document one byte longer than a chunk", {document("chunk and one", kChunk + 1)}},
        {"a document of several chunks", {document("several", 3 * kChunk + 17)}},
        {"three documents", {small, document("second", 2 * kChunk), document("third", 5)}},
        {"an empty document between two, which a page range emptied", {small, {}, small}},
        {"an empty document first and last", {{}, small, {}}},
    };
    for (const FramesCase &framesCase : cases) {
        SCOPED_TRACE(framesCase.what);
        const ReadBack read = readBack(TestFrames::framed(framesCase.documents));
        ASSERT_TRUE(read.documents) << read.documents.error().description.toStdString();
        QByteArrayList expected = framesCase.documents;
        // An empty document yields no range and writes nothing, so it is dropped from what the
        // reader should give back.
        expected.removeAll(QByteArray());
        EXPECT_EQ(documentsOf(read), expected);
        // The target holds the documents back to back, with none of the framing between them.
        EXPECT_EQ(read.written, expected.join());
    }
}

struct RefusedCase
{
    std::string what;
    QByteArray data;
    // A text the refusal gives.
    QString reason;
};

TEST(DocumentFrameReaderTest, refusesAnyOtherDataWithItsReason)
{
    const QByteArray pdf = "%PDF-1.4\nraw bytes of a raw document\n%%EOF\n";
    const QByteArray frame = TestFrames::framed(document("framed", 2 * kChunk + 10));
    const QByteArray start(DocumentFrame::kStart.data(), kStartBytes);
    // Where in the frame its first chunk's bytes and its end mark begin.
    const qsizetype firstChunk = kStartBytes + kLengthBytes;
    // The frame holds one document, so its last kLengthBytes + kTotalBytes bytes are the zero
    // length and the total.
    const qsizetype endMark = frame.size() - kLengthBytes - kTotalBytes;
    const QString cut = QStringLiteral("incomplete");
    const QString notFramed = QStringLiteral("not framed");
    const QString raw = QLatin1String(DocumentFrameReader::kRawAdvice);
    const QString noPages = QStringLiteral("no pages");
    QByteArray tooMany;
    // One frame more than kMaxDocuments, just over the limit.
    for (qsizetype i = 0; i <= DocumentFrameReader::kMaxDocuments; ++i)
        tooMany += TestFrames::framed(QByteArray("x"));

    // A partial start mark is not taken as a frame, so it reads as raw data, while a cut after a
    // whole start mark reads as an incomplete frame. The over-long chunk case is a frame whose
    // total matches its one chunk, so only the chunk's length is at fault.
    const QList<RefusedCase> cases = {
        {"no data", {}, noPages},
        {"empty documents only", TestFrames::framed(QByteArrayList{{}, {}}), noPages},
        {"raw bytes alone", pdf, raw},
        {"raw bytes before a frame", pdf + frame, raw},
        {"raw bytes between two frames (a raw job with banner pages)", frame + pdf + frame, raw},
        {"raw bytes after the last frame", frame + pdf, raw},
        {"a part of a frame start after a frame", frame + start.left(3), raw},
        {"cut inside the frame start", frame.left(kStartBytes - 1), raw},
        {"cut inside a chunk's length", frame.left(kStartBytes + 2), cut},
        {"cut inside a chunk", frame.left(firstChunk + 100), cut},
        {"cut before the end mark", frame.left(endMark), cut},
        {"cut inside the document's length", frame.left(frame.size() - 1), cut},
        {"a chunk longer than the filter writes",
         start + bigEndian(kChunk + 1, kLengthBytes) + QByteArray(kChunk + 1, 'x') +
             bigEndian(0, kLengthBytes) + bigEndian(kChunk + 1, kTotalBytes),
         notFramed},
        {"a document's length that does not add up",
         frame.left(frame.size() - kTotalBytes) + bigEndian(10, kTotalBytes), notFramed},
        {"more documents than a job holds", tooMany, QStringLiteral("more than")},
    };
    for (const RefusedCase &refused : cases) {
        SCOPED_TRACE(refused.what);
        const ReadBack read = readBack(refused.data);
        ASSERT_FALSE(read.documents);
        // Every case must be a refusal of the data, not a failure of the system, and its
        // description must carry the expected reason.
        EXPECT_TRUE(JobError::isRefusal(read.documents.error()));
        EXPECT_TRUE(read.documents.error().description.contains(refused.reason))
            << read.documents.error().description.toStdString();
    }
}

TEST(DocumentFrameReaderTest, aCancelEndsTheRead)
{
    // The cancel check always answers true, so the read stops even though the data is well framed.
    const ReadBack read =
        readBack(TestFrames::framed(document("framed", 3 * kChunk)), [] { return true; });
    ASSERT_FALSE(read.documents);
    EXPECT_EQ(read.documents.error().code, JobError::cancelled().code);
    // A cancel has its own error code and is not counted as a refusal of the data.
    EXPECT_FALSE(JobError::isRefusal(read.documents.error()));
}

} // namespace
