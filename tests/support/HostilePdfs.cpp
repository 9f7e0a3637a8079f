#include "HostilePdfs.h"

#include <QList>

#include <zlib.h>

#include <functional>

namespace HostilePdfs {

namespace {

constexpr int kOffsetDigits = 10;
// The first two bytes of a zlib stream packed with its best compression.
constexpr char kZlibHeader[] = {'\x78', '\xda'};
constexpr int kRawDeflateWindowBits = -15;
constexpr int kMemoryLevel = 8;
constexpr qsizetype kOutputBlock = 64 * 1024;
// Bytes to unpack that one repeated piece of a bomb holds.
constexpr qint64 kBombPiece = 1024 * 1024;
// A cross-reference stream's entry: type (1 byte), offset (4), generation (2).
constexpr int kEntryBytes = 7;
constexpr qint64 kEntriesPerPiece = kBombPiece / kEntryBytes;
constexpr int kEntryOffsetBytes = 4;
constexpr int kEntryGenerationBytes = 2;
constexpr char kEntryInFile = 1;
constexpr char kEntryInObjectStream = 2;
constexpr int kBitsPerByte = 8;
constexpr QByteArrayView kPdf15Header("%PDF-1.5\n");

struct Piece
{
    QByteArray bytes;
    qint64 times = 1;
};

// The bytes packed by raw deflate up to a point where it starts afresh (a full flush) or ends.
QByteArray rawDeflated(const QByteArray &bytes, int flush)
{
    z_stream stream{};
    deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, kRawDeflateWindowBits, kMemoryLevel,
                 Z_DEFAULT_STRATEGY);
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(bytes.constData()));
    stream.avail_in = uInt(bytes.size());
    QByteArray packed;
    do {
        char block[kOutputBlock];
        stream.next_out = reinterpret_cast<Bytef *>(block);
        stream.avail_out = sizeof block;
        deflate(&stream, flush);
        packed.append(block, qsizetype(sizeof block - stream.avail_out));
    } while (stream.avail_out == 0);
    deflateEnd(&stream);
    return packed;
}

QByteArray bigEndian(quint64 value, int bytes)
{
    QByteArray written(bytes, '\0');
    for (int i = bytes - 1; i >= 0; --i, value >>= kBitsPerByte)
        written[i] = char(quint8(value));
    return written;
}

// The zlib stream, as /FlateDecode reads it, of the pieces one after the other, each repeated as
// often as it says. Deflate starts afresh after a full flush, so every repetition of a piece packs
// to the same bytes and each piece is packed only once.
QByteArray deflated(const QList<Piece> &pieces)
{
    QByteArray packed(kZlibHeader, sizeof kZlibHeader);
    uLong check = adler32(0, nullptr, 0);
    for (const Piece &piece : pieces) {
        packed += rawDeflated(piece.bytes, Z_FULL_FLUSH).repeated(piece.times);
        const uLong pieceCheck = adler32(
            1, reinterpret_cast<const Bytef *>(piece.bytes.constData()), uInt(piece.bytes.size()));
        for (qint64 i = 0; i < piece.times; ++i)
            check = adler32_combine(check, pieceCheck, z_off_t(piece.bytes.size()));
    }
    return packed + rawDeflated({}, Z_FINISH) + bigEndian(check, sizeof(quint32));
}

QByteArray entry(char type, quint64 second, quint64 third)
{
    return type + bigEndian(second, kEntryOffsetBytes) + bigEndian(third, kEntryGenerationBytes);
}

QByteArray object(qsizetype number, const QByteArray &body)
{
    return QByteArray::number(number) + " 0 obj\n" + body + "\nendobj\n";
}

QByteArray stream(const QByteArray &dictionary, const QByteArray &data)
{
    return "<< " + dictionary + " /Length " + QByteArray::number(data.size()) + " >>\nstream\n" +
           data + "\nendstream";
}

// A PDF 1.5 file of the objects, numbered from 1, followed by a cross-reference stream of the
// given entries, which the caller makes from the objects' offsets (the stream's own last).
QByteArray withEntries(const QByteArrayList &bodies,
                       const std::function<QByteArray(const QList<qsizetype> &)> &entries,
                       const QByteArray &dictionary)
{
    QByteArray pdf = kPdf15Header.toByteArray();
    QList<qsizetype> offsets;
    for (qsizetype i = 0; i < bodies.size(); ++i) {
        offsets << pdf.size();
        pdf += object(i + 1, bodies.at(i));
    }
    const qsizetype section = pdf.size();
    offsets << section;
    pdf += object(bodies.size() + 1,
                  stream("/Type /XRef /W [1 4 2] /Root 1 0 R " + dictionary, entries(offsets)));
    return pdf + "startxref\n" + QByteArray::number(section) + "\n%%EOF\n";
}

const QByteArrayList kOnePage{"<< /Type /Catalog /Pages 2 0 R >>",
                              "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                              "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] >>"};

} // namespace

QByteArray handMade(const QByteArrayList &bodies)
{
    QByteArray pdf = "%PDF-1.7\n";
    QByteArray table =
        "xref\n0 " + QByteArray::number(bodies.size() + 1) + "\n0000000000 65535 f \n";
    for (qsizetype i = 0; i < bodies.size(); ++i) {
        table += QByteArray::number(pdf.size()).rightJustified(kOffsetDigits, '0') + " 00000 n \n";
        pdf += object(i + 1, bodies.at(i));
    }
    const qsizetype section = pdf.size();
    return pdf + table + "trailer\n<< /Size " + QByteArray::number(bodies.size() + 1) +
           " /Root 1 0 R >>\nstartxref\n" + QByteArray::number(section) + "\n%%EOF\n";
}

QByteArray withPages(const QByteArray &label, int pages, const QByteArray &attachment)
{
    // Objects 1 to 5: the catalog, the page tree, the font, the attachment's /Filespec entry
    // and data; then each page and its content.
    constexpr int kFirstPage = 6;
    QByteArray kids;
    for (int number = 0; number < pages; ++number)
        kids += QByteArray::number(kFirstPage + 2 * number) + " 0 R ";
    const QByteArray names =
        attachment.isEmpty() ? QByteArray()
                             : " /Names << /EmbeddedFiles << /Names [(attached.pdf) 4 0 R] >> >>";
    QByteArrayList bodies{"<< /Type /Catalog /Pages 2 0 R" + names + " >>",
                          "<< /Type /Pages /Kids [" + kids + "] /Count " +
                              QByteArray::number(pages) + " >>",
                          "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
                          "<< /Type /Filespec /F (attached.pdf) /EF << /F 5 0 R >> >>",
                          stream("/Type /EmbeddedFile", attachment)};
    for (int number = 1; number <= pages; ++number) {
        bodies << "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << "
                  "/F1 3 0 R >> >> /Contents " +
                      QByteArray::number(bodies.size() + 2) + " 0 R >>"
               << stream({}, "BT /F1 24 Tf 72 720 Td (" + label + " page " +
                                 QByteArray::number(number) + ") Tj ET");
    }
    return handMade(bodies);
}

QByteArray withPageTreeChain(int nodes)
{
    // Objects 1 and 2: the catalog and the tree's root; then the chain; then the page.
    constexpr int kFirstNode = 3;
    const int page = kFirstNode + nodes;
    QByteArray everyNode;
    for (int node = kFirstNode; node < page; ++node)
        everyNode += QByteArray::number(node) + " 0 R ";
    QByteArrayList bodies{"<< /Type /Catalog /Pages 2 0 R >>",
                          "<< /Type /Pages /Kids [" + everyNode + "] /Count 1 >>"};
    for (int node = kFirstNode; node < page; ++node) {
        bodies << "<< /Type /Pages /Kids [" + QByteArray::number(node + 1) +
                      " 0 R] /Count 1 /Parent " +
                      QByteArray::number(node == kFirstNode ? 2 : node - 1) + " 0 R >>";
    }
    bodies << "<< /Type /Page /Parent " + QByteArray::number(page - 1) +
                  " 0 R /MediaBox [0 0 595 842] >>";
    return handMade(bodies);
}

QByteArray withPageTreeCycle()
{
    return handMade({"<< /Type /Catalog /Pages 2 0 R >>",
                     "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                     "<< /Type /Pages /Kids [2 0 R 4 0 R] /Count 1 /Parent 2 0 R >>",
                     "<< /Type /Page /Parent 3 0 R /MediaBox [0 0 595 842] >>"});
}

QByteArray withPageListedTwice()
{
    return handMade({"<< /Type /Catalog /Pages 2 0 R >>",
                     "<< /Type /Pages /Kids [3 0 R 3 0 R] /Count 2 >>",
                     "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] >>"});
}

QByteArray withReferenceChain(int objects)
{
    // Objects 1 to 3: the catalog, the page tree and the page; then the chain.
    constexpr int kFirstLink = 4;
    QByteArrayList bodies = kOnePage;
    bodies[2] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources " +
                QByteArray::number(kFirstLink) + " 0 R >>";
    for (int link = kFirstLink; link < kFirstLink + objects - 1; ++link)
        bodies << "<< /Next " + QByteArray::number(link + 1) + " 0 R >>";
    bodies << "<< >>";
    return handMade(bodies);
}

QByteArray withObjectStreamBomb(qint64 unpackedBytes)
{
    // Object 6, the page's resources, is the object stream's only object, followed by blanks;
    // object 4 the object stream, 5 the cross-reference stream.
    constexpr QByteArrayView kObjects("6 0 << >>");
    constexpr int kFirstObjectAt = 4;
    const QByteArray layer =
        deflated({Piece{kObjects.toByteArray()},
                  Piece{QByteArray(kBombPiece, ' '), unpackedBytes / kBombPiece}});
    QByteArrayList bodies = kOnePage;
    bodies[2] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources 6 0 R >>";
    bodies << stream("/Type /ObjStm /N 1 /First " + QByteArray::number(kFirstObjectAt) +
                         " /Filter [/FlateDecode /FlateDecode]",
                     deflated({Piece{layer}}));
    const auto entries = [](const QList<qsizetype> &offsets) {
        constexpr int kObjectStream = 4;
        QByteArray all = entry(0, 0, 0);
        for (qsizetype i = 0; i < kObjectStream; ++i)
            all += entry(kEntryInFile, quint64(offsets.at(i)), 0);
        return all + entry(kEntryInFile, quint64(offsets.last()), 0) +
               entry(kEntryInObjectStream, kObjectStream, 0);
    };
    return withEntries(bodies, entries, "/Size 7");
}

QByteArray withCrossReferenceStreamBomb(qint64 objects)
{
    const auto entries = [objects](const QList<qsizetype> &offsets) {
        QByteArray listed;
        for (const qsizetype offset : offsets)
            listed += entry(kEntryInFile, quint64(offset), 0);
        // Every other object lies where the catalog does: nobody reads them.
        const QByteArray filler = entry(kEntryInFile, quint64(offsets.first()), 0);
        return deflated(
            {Piece{listed}, Piece{filler.repeated(kEntriesPerPiece), objects / kEntriesPerPiece}});
    };
    // The page's objects and the stream itself, then the filler.
    const qint64 listed = objects / kEntriesPerPiece * kEntriesPerPiece + kOnePage.size() + 1;
    return withEntries(kOnePage, entries,
                       "/Size " + QByteArray::number(listed + 1) + " /Index [1 " +
                           QByteArray::number(listed) + "] /Filter /FlateDecode");
}

} // namespace HostilePdfs
