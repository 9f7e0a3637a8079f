/*
 * Makes test PDFs with qpdf and reads them back. make builds the pages around one shared Helvetica
 * font object and hands the document to written, which serializes it in memory in the shape asked
 * for. withPageTreeDepth writes raw object bodies through handMade instead, and
 * withUpdateStartingWithHeader appends bytes by hand to an existing file. pageContents parses a
 * file, collects each page's content text and fails the calling test if qpdf warned while reading
 * it.
 */
#include "TestPdfs.h"

#include "support/HostilePdfs.h"
#include "support/TestSupport.h"

#include <qpdf/Buffer.hh>
#include <qpdf/Pl_Buffer.hh>
#include <qpdf/Pl_Discard.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFEFStreamObjectHelper.hh>
#include <qpdf/QPDFEmbeddedFileDocumentHelper.hh>
#include <qpdf/QPDFFileSpecObjectHelper.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <gtest/gtest.h>

#include <string>

namespace TestPdfs {

namespace {

// A static ID makes the output the same on every run, and uncompressed streams keep the page text
// readable in the bytes; object streams and linearization follow the shape.
QByteArray written(QPDF &document, const Shape &shape)
{
    QPDFWriter writer(document);
    writer.setOutputMemory();
    writer.setStaticID(true);
    writer.setCompressStreams(false);
    writer.setObjectStreamMode(shape.objectStreams ? qpdf_o_generate : qpdf_o_disable);
    writer.setLinearization(shape.linearized);
    writer.write();
    // qpdf hands the buffer's ownership to the caller, so the unique_ptr frees it once its bytes
    // are copied.
    const std::unique_ptr<Buffer> buffer(writer.getBuffer());
    return QByteArray(reinterpret_cast<const char *>(buffer->getBuffer()),
                      qsizetype(buffer->getSize()));
}

} // namespace

QByteArray make(const QByteArray &label, int pages, const Shape &shape)
{
    QPDF document;
    document.emptyPDF();
    const QPDFObjectHandle font = document.makeIndirectObject(
        QPDFObjectHandle::parse("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"));
    for (int number = 1; number <= pages; ++number) {
        const std::string text = "BT /F1 24 Tf 72 720 Td (" + label.toStdString() + " page " +
                                 std::to_string(number) + ") Tj ET";
        // With inheritedMediaBox the page has no box of its own and takes 420 by 595 from the
        // /Pages root set after the loop; otherwise each page is 595 by 842.
        QPDFObjectHandle page = document.makeIndirectObject(QPDFObjectHandle::parse(
            shape.inheritedMediaBox ? "<< /Type /Page >>"
                                    : "<< /Type /Page /MediaBox [0 0 595 842] >>"));
        QPDFObjectHandle resources = QPDFObjectHandle::parse("<< /Font << >> >>");
        resources.getKey("/Font").replaceKey("/F1", font);
        page.replaceKey("/Resources", resources);
        page.replaceKey("/Contents", QPDFObjectHandle::newStream(&document, text));
        // Passing false appends the page after those already added, so page n shows "page n".
        document.addPage(page, false);
    }
    if (shape.inheritedMediaBox)
        document.getRoot().getKey("/Pages").replaceKey("/MediaBox",
                                                       QPDFObjectHandle::parse("[0 0 420 595]"));
    if (!shape.attachment.isEmpty()) {
        QPDFEmbeddedFileDocumentHelper attachments(document);
        const QPDFEFStreamObjectHelper file =
            QPDFEFStreamObjectHelper::createEFStream(document, shape.attachment.toStdString());
        attachments.replaceEmbeddedFile("attached.pdf", QPDFFileSpecObjectHelper::createFileSpec(
                                                            document, "attached.pdf", file));
    }
    return written(document, shape);
}

QByteArray handMade(const QByteArrayList &bodies)
{
    return HostilePdfs::handMade(bodies);
}

QByteArray withPageTreeDepth(int levels)
{
    // Object 1 is the catalog and object 2 the top /Pages; the node of level k is object k + 1 and
    // lists object k + 2 as its kid, so the page is object levels + 2. For levels 2: object 2
    // lists 3, object 3 has /Parent 2 and lists 4, and page 4 has /Parent 3.
    QByteArrayList bodies{"<< /Type /Catalog /Pages 2 0 R >>"};
    for (int level = 1; level <= levels; ++level) {
        const QByteArray parent =
            level == 1 ? QByteArray() : " /Parent " + QByteArray::number(level) + " 0 R";
        bodies << "<< /Type /Pages /Kids [" + QByteArray::number(level + 2) + " 0 R] /Count 1" +
                      parent + " >>";
    }
    bodies << "<< /Type /Page /Parent " + QByteArray::number(levels + 1) +
                  " 0 R /MediaBox [0 0 595 842] >>";
    return handMade(bodies);
}

QByteArray withUpdateStartingWithHeader(const QByteArray &pdf)
{
    // "startxref" is 9 bytes long, so the first line after it is the offset of the last
    // cross-reference section, which the update's /Prev must name.
    const qsizetype keyword = pdf.lastIndexOf("startxref");
    const QByteArray previous = pdf.mid(keyword + 9).trimmed().split('\n').first().trimmed();
    QPDF original;
    original.processMemoryFile("original", pdf.constData(), size_t(pdf.size()));
    // The new object takes the number /Size, the first free one: /Size 7 gives object 7 0, a
    // subsection "7 1" and a trailer /Size 8.
    const int size = original.getTrailer().getKey("/Size").getIntValueAsInt();
    const QByteArray root =
        QByteArray::fromStdString(original.getTrailer().getKey("/Root").unparse());

    QByteArray update = pdf + "%PDF-1.7\n";
    const qsizetype object = update.size();
    update += QByteArray::number(size) + " 0 obj\n<< /Updated true >>\nendobj\n";
    const qsizetype section = update.size();
    // An entry's offset is written as 10 zero-padded digits, so 1234 becomes 0000001234; startxref
    // then points at the new xref keyword.
    update += "xref\n" + QByteArray::number(size) + " 1\n" +
              QByteArray::number(object).rightJustified(10, '0') + " 00000 n \n" +
              "trailer\n<< /Size " + QByteArray::number(size + 1) + " /Root " + root + " /Prev " +
              previous + " >>\nstartxref\n" + QByteArray::number(section) + "\n%%EOF\n";
    return update;
}

QByteArrayList pageContents(const QByteArray &pdf)
{
    QPDF document;
    document.setSuppressWarnings(true);
    document.processMemoryFile("read back", pdf.constData(), size_t(pdf.size()));
    QByteArrayList contents;
    for (QPDFPageObjectHelper &page : QPDFPageDocumentHelper(document).getAllPages()) {
        Pl_Buffer data("page contents");
        // pipeContents gives all of the page's content streams as one run of bytes; trimming drops
        // the surrounding whitespace so make()'s pages compare as their text alone.
        page.pipeContents(&data);
        const std::unique_ptr<Buffer> bytes(data.getBuffer());
        contents << QByteArray(reinterpret_cast<const char *>(bytes->getBuffer()),
                               qsizetype(bytes->getSize()))
                        .trimmed();
    }
    // Every object read, as qpdf --check does, so that any damage shows as a warning.
    QPDFWriter check(document);
    Pl_Discard discard;
    check.setOutputPipeline(&discard);
    check.write();
    EXPECT_FALSE(document.anyWarnings()) << "qpdf warned reading the PDF";
    return contents;
}

QByteArray recorded(const char *name)
{
    return TestSupport::readFile(QStringLiteral(VQM_BACKEND_TEST_DOCUMENTS "/") +
                                 QLatin1String(name));
}

} // namespace TestPdfs
