// Joining a job's documents into one PDF with qpdf: every page of every document in order, a file
// the monitor takes as complete and qpdf reads without a warning; a document qpdf cannot read, or
// reads only by repairing it, or whose page tree it could not walk safely, refuses the job, as does
// a job of too many pages; a target that cannot be written fails it as a system error.

#include "TestPdfs.h"

#include "backend/CompletePdfCheck.h"
#include "backend/DescriptorPipeline.h"
#include "backend/DocumentJoiner.h"
#include "backend/PageTreeCheck.h"
#include "foundation/PdfEndRule.h"
#include "support/HostilePdfs.h"

#include <QTemporaryFile>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <string>

namespace {

class DocumentJoinerTest : public ::testing::Test
{
protected:
    // The descriptor of the job's file.
    int source(const QByteArray &job)
    {
        EXPECT_TRUE(m_source.open() && m_source.resize(0) && m_source.write(job) == job.size() &&
                    m_source.flush());
        return m_source.handle();
    }

    // Joins the documents of the job file at the ranges; the joined PDF, or the error.
    Result<QByteArray> joined(const QByteArray &job, const QList<DocumentRange> &ranges)
    {
        QTemporaryFile target;
        if (!target.open())
            return Error{QStringLiteral("test"), 1, QStringLiteral("cannot make the target")};
        const Result<Done> done =
            DocumentJoiner::join(source(job), ranges, target.handle(), TestPdfs::kNotCancelled);
        if (!done)
            return done.error();
        const Result<bool> complete = PdfEndRule::isMetBy(target.handle(), target.size());
        EXPECT_TRUE(complete && complete.value()) << "the monitor would not take the joined PDF";
        target.seek(0);
        return target.readAll();
    }

    // The job file of the documents, back to back, with the boundaries the backend finds.
    Result<QByteArray> joinedDocuments(const QByteArrayList &documents)
    {
        QList<DocumentRange> ranges;
        for (const QByteArray &document : documents) {
            const qint64 start = ranges.isEmpty() ? 0 : ranges.last().end;
            ranges << DocumentRange{start, start + document.size()};
        }
        return joined(documents.join(), ranges);
    }

    QTemporaryFile m_source;
};

TEST_F(DocumentJoinerTest, keepsEveryPageInOrder)
{
    const QByteArray first = TestPdfs::make("First", 2);
    const QByteArray second = TestPdfs::make("Second", 3, {.objectStreams = true});
    const QByteArray third = TestPdfs::make("Third", 1, {.linearized = true});
    const Result<QByteArray> result = joinedDocuments({first, second, third});
    ASSERT_TRUE(result) << result.error().description.toStdString();
    EXPECT_EQ(TestPdfs::pageContents(result.value()), TestPdfs::pageContents(first) +
                                                          TestPdfs::pageContents(second) +
                                                          TestPdfs::pageContents(third));
}

// The documents of a job as CUPS's filter wrote them: qpdf reads them without a repair.
TEST_F(DocumentJoinerTest, joinsWhatCupsSends)
{
    const QByteArray job = TestPdfs::recorded("pdf-text-pdf.pdftopdf");
    QByteArrayList documents;
    for (qsizetype start = 0; start >= 0;) {
        const qsizetype next = job.indexOf("%PDF-", start + 1);
        documents << job.mid(start, next < 0 ? -1 : next - start);
        start = next;
    }
    ASSERT_EQ(documents.size(), 3);
    QByteArrayList expected;
    for (const QByteArray &document : documents)
        expected += TestPdfs::pageContents(document);
    const Result<QByteArray> result = joinedDocuments(documents);
    ASSERT_TRUE(result) << result.error().description.toStdString();
    EXPECT_EQ(TestPdfs::pageContents(result.value()), expected);
}

// The page size a page inherits from its old page tree stays its own.
TEST_F(DocumentJoinerTest, keepsInheritedPageSizes)
{
    const Result<QByteArray> result = joinedDocuments(
        {TestPdfs::make("Small", 1, {.inheritedMediaBox = true}), TestPdfs::make("A4", 1)});
    ASSERT_TRUE(result) << result.error().description.toStdString();
    QPDF document;
    document.processMemoryFile("joined", result->constData(), size_t(result->size()));
    std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(document).getAllPages();
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_EQ(pages[0].getMediaBox().unparseResolved(), "[ 0 0 420 595 ]");
    EXPECT_EQ(pages[1].getMediaBox().unparseResolved(), "[ 0 0 595 842 ]");
}

// A document joined whole, with what it carries: its attachment stays out of the pages.
TEST_F(DocumentJoinerTest, keepsACarriersOwnPage)
{
    const QByteArray carrier = HostilePdfs::withPages("Carrier", 1, TestPdfs::make("Attached", 2));
    const QByteArray second = HostilePdfs::withPages("Second", 2);
    const Result<QByteArray> result = joinedDocuments({carrier, second});
    ASSERT_TRUE(result) << result.error().description.toStdString();
    EXPECT_EQ(TestPdfs::pageContents(result.value()),
              TestPdfs::pageContents(carrier) + TestPdfs::pageContents(second));
    EXPECT_TRUE(TestPdfs::pageContents(carrier).first().contains("Carrier page 1"));
}

// The hand-made PDF with its last stream's length changed, every object where it was.
QByteArray withLastStreamLength(const QByteArray &pdf, qsizetype length)
{
    QByteArray changed = pdf;
    const QByteArray key = "/Length ";
    const qsizetype at = changed.lastIndexOf(key) + key.size();
    const qsizetype end = changed.indexOf(' ', at);
    return changed.replace(at, end - at, QByteArray::number(length).leftJustified(end - at, ' '));
}

// The hand-made PDF with its cross-reference table giving object 3 an offset one byte on.
QByteArray withObjectThreeMisplaced(const QByteArray &pdf)
{
    constexpr int kEntryLength = 20;
    constexpr int kOffsetDigits = 10;
    QByteArray changed = pdf;
    const QByteArray table = "\nxref\n";
    const qsizetype subsection = changed.indexOf('\n', changed.lastIndexOf(table) + table.size());
    const qsizetype entry = subsection + 1 + 3 * kEntryLength;
    const qint64 offset = changed.mid(entry, kOffsetDigits).toLongLong() + 1;
    return changed.replace(entry, kOffsetDigits,
                           QByteArray::number(offset).rightJustified(kOffsetDigits, '0'));
}

struct UntrustedCase
{
    const char *name;
    QByteArrayList documents;
    // In the refusal's reason; nothing: the documents are joined, with this many pages.
    const char *reason;
    qsizetype pages = 0;
};

// Whatever a document's bytes, the job is joined whole or refused with its reason; the documents
// are small, but each shape would make qpdf crash, guess or take long.
TEST_F(DocumentJoinerTest, joinsWholeOrRefusesWhatItCannotTrust)
{
    const QByteArray pdf = HostilePdfs::withPages("Plain", 1);
    const int half = int(DocumentJoiner::kMaxJoinedPages / 2);
    const QList<UntrustedCase> cases{
        {"chain also listed under the root", {pdf, HostilePdfs::withPageTreeChain(60000)}, "twice"},
        {"cycle", {pdf, HostilePdfs::withPageTreeCycle()}, "twice"},
        {"page listed twice", {pdf, HostilePdfs::withPageListedTwice()}, "twice"},
        {"too deep", {pdf, TestPdfs::withPageTreeDepth(PageTreeCheck::kMaxDepth)}, "levels deep"},
        {"as deep as allowed",
         {pdf, TestPdfs::withPageTreeDepth(PageTreeCheck::kMaxDepth - 1)},
         nullptr,
         2},
        {"end hidden by a NUL tail",
         {TestPdfs::make("NUL", 1) + QByteArray(1100, '\0'), pdf},
         "document 1"},
        {"object away from its offset",
         {pdf, withObjectThreeMisplaced(pdf)},
         "document 2 of the job is damaged"},
        {"stream shorter than its length",
         {pdf, withLastStreamLength(pdf, 4)},
         "document 2 of the job is damaged"},
        {"not a PDF", {pdf, "%PDF-1.7\nthis is no PDF\n%%EOF\n"}, "document 2"},
        {"a document without pages whose page tree has no kids",
         {HostilePdfs::handMade(
              {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Count 0 >>"}),
          pdf},
         nullptr,
         1},
        {"pages up to the cap",
         {HostilePdfs::withPages("A", half), HostilePdfs::withPages("B", half)},
         nullptr,
         2 * half},
        {"a page beyond the cap",
         {HostilePdfs::withPages("A", half), HostilePdfs::withPages("B", half + 1)},
         "too large to join"},
    };
    for (const UntrustedCase &item : cases) {
        SCOPED_TRACE(item.name);
        const Result<QByteArray> result = joinedDocuments(item.documents);
        if (item.reason == nullptr) {
            ASSERT_TRUE(result) << result.error().description.toStdString();
            EXPECT_EQ(TestPdfs::pageContents(result.value()).size(), item.pages);
            continue;
        }
        ASSERT_FALSE(result);
        EXPECT_TRUE(CompletePdfCheck::isRefusal(result.error()));
        EXPECT_TRUE(result.error().description.contains(QLatin1String(item.reason)))
            << result.error().description.toStdString();
    }
}

// A full disk, both when qpdf writes a block and when it finishes the file.
TEST_F(DocumentJoinerTest, failsWhenTheTargetCannotBeWritten)
{
    const QByteArray small = TestPdfs::make("Small", 1);
    const QByteArray large = TestPdfs::make(
        "Large", 1, {.attachment = QByteArray(2 * DescriptorPipeline::kBlockSize, 'x')});
    for (const QByteArray &first : {small, large}) {
        SCOPED_TRACE(first.size());
        const QByteArray job = first + small;
        const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
        ASSERT_GE(full, 0);
        const Result<Done> done = DocumentJoiner::join(
            source(job), {DocumentRange{0, first.size()}, DocumentRange{first.size(), job.size()}},
            full, TestPdfs::kNotCancelled);
        ::close(full);
        ASSERT_FALSE(done);
        EXPECT_FALSE(CompletePdfCheck::isRefusal(done.error()));
        EXPECT_EQ(done.error().code, ENOSPC);
    }
}

} // namespace
