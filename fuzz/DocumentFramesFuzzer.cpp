// The backend's reader of the documents the queue's last filter frames, on whatever bytes a job
// may hold.
//
// Properties, checked on every input:
// - frames as the filter writes them read back as the same documents: the input after its first
//   byte, cut at each occurrence of that byte, is a job's documents; framed by the filter's own
//   writer, they are read back in order, the empty ones left out;
// - any bytes read as a job's data are published only when they are frames of the format (a
//   plain parser of it, written apart, says so), and then as exactly the documents that parser
//   finds; all other bytes are refused, never published short.

#include "FuzzSupport.h"

#include "backend/JobError.h"
#include "backend/documents/DocumentFrame.h"
#include "backend/documents/DocumentFrameReader.h"
#include "backend/framefilter/FrameWriter.h"
#include "foundation/sharedtree/SharedFolderFiles.h"

#include <QBuffer>
#include <QByteArrayList>
#include <QtEndian>

#include <sys/mman.h>
#include <unistd.h>

#include <optional>

namespace {

// The documents the reader gives for the data, or nothing when it refuses it.
std::optional<QByteArrayList> readerDocuments(const QByteArray &data)
{
    QBuffer source;
    source.setData(data);
    source.open(QIODevice::ReadOnly);
    QBuffer target;
    target.open(QIODevice::WriteOnly);
    const Result<QList<DocumentRange>> ranges =
        DocumentFrameReader(source, target, [] { return false; }).read();
    if (!ranges) {
        FuzzSupport::require(JobError::isRefusal(ranges.error()),
                             "data in memory is refused, never failed");
        return std::nullopt;
    }
    QByteArrayList documents;
    qint64 end = 0;
    for (const DocumentRange &range : ranges.value()) {
        FuzzSupport::require(range.start == end && range.length() > 0,
                             "documents lie back to back in the job's file, none empty");
        documents << target.data().mid(range.start, range.length());
        end = range.end;
    }
    FuzzSupport::require(end == target.data().size(), "the job's file holds the documents alone");
    return documents;
}

// The format, parsed from the whole data in memory.
std::optional<QByteArrayList> formatDocuments(const QByteArray &data)
{
    const QByteArrayView start(DocumentFrame::kStart.data(),
                               qsizetype(DocumentFrame::kStart.size()));
    const qsizetype lengthBytes = qsizetype(DocumentFrame::kLengthBytes);
    const qsizetype totalBytes = qsizetype(DocumentFrame::kTotalBytes);
    QByteArrayList documents;
    qsizetype at = 0;
    while (at < data.size()) {
        if (!QByteArrayView(data).sliced(at).startsWith(start))
            return std::nullopt;
        at += start.size();
        QByteArray document;
        for (;;) {
            if (data.size() - at < lengthBytes)
                return std::nullopt;
            const quint32 length = qFromBigEndian<quint32>(data.constData() + at);
            at += lengthBytes;
            if (length == 0)
                break;
            if (length > DocumentFrame::kMaxChunkLength || data.size() - at < qsizetype(length))
                return std::nullopt;
            document += data.mid(at, length);
            at += length;
        }
        if (data.size() - at < totalBytes ||
            qFromBigEndian<quint64>(data.constData() + at) != quint64(document.size()))
            return std::nullopt;
        at += totalBytes;
        if (!document.isEmpty())
            documents << document;
    }
    if (documents.isEmpty() || documents.size() > DocumentFrameReader::kMaxDocuments)
        return std::nullopt;
    return documents;
}

QByteArray framed(const QByteArray &document)
{
    const FileDescriptor input(::memfd_create("document", MFD_CLOEXEC));
    const FileDescriptor output(::memfd_create("frame", MFD_CLOEXEC));
    FuzzSupport::require(input.valid() && output.valid(), "memory files can be made");
    FuzzSupport::require(::write(input.get(), document.constData(), size_t(document.size())) ==
                                 document.size() &&
                             ::lseek(input.get(), 0, SEEK_SET) == 0,
                         "the document can be held in memory");
    FrameWriter writer(output.get());
    FuzzSupport::require(writer.write(input.get()), "the filter frames any document");
    const off_t size = ::lseek(output.get(), 0, SEEK_CUR);
    QByteArray frame(qsizetype(size), Qt::Uninitialized);
    FuzzSupport::require(::pread(output.get(), frame.data(), size_t(size), 0) == size,
                         "the frame can be read back");
    return frame;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    FuzzSupport::initialize(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input = FuzzSupport::rawBytes(data, size);

    const std::optional<QByteArrayList> read = readerDocuments(input);
    FuzzSupport::require(read == formatDocuments(input),
                         "the reader takes exactly the frames of the format, as they are");

    if (input.isEmpty())
        return 0;
    QByteArrayList documents = input.mid(1).split(input.at(0));
    QByteArray frames;
    for (const QByteArray &document : std::as_const(documents))
        frames += framed(document);
    documents.removeAll(QByteArray());
    const std::optional<QByteArrayList> readBack = readerDocuments(frames);
    if (documents.isEmpty())
        FuzzSupport::require(!readBack, "a job without pages is refused");
    else
        FuzzSupport::require(readBack == documents, "framed documents read back as they were");
    return 0;
}
