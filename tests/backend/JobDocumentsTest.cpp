// The backend as CUPS runs it, with the documents of a job as the queue hands them over: framed
// by its last filter, or as a raw job's bytes. Several documents are published as one PDF with
// every page in order and one row; one document is published byte for byte as it came; anything
// else is refused whole, with a reason the user can act on, and leaves nothing behind.

#include "BackendFixture.h"
#include "TestFrames.h"
#include "TestPdfs.h"

#include "backend/documents/DocumentFrame.h"
#include "backend/documents/DocumentFrameReader.h"
#include "support/TestSupport.h"

#include <cups/backend.h>

#include <string>

namespace {

// The job number also names its published file: with 31, the loops below expect the PDF folder to
// hold exactly "31.pdf".
constexpr qint64 kJobId = 31;
// The option text names the documents the user supplied, and banners are not among them, so the
// banner cases pass kOneNamed although their data carries three documents.
const QByteArray kTwoNamed = "document-name-supplied=a.pdf document-name-supplied=b.pdf";
const QByteArray kOneNamed = "document-name-supplied=a.pdf";

// The cases differ in the content types the backend is given. kFramed and kBannerFirst carry the
// framed type second, kRaw carries the raw type first, and kOlderQueue has a plain PDF in both
// places, which the refusal test expects to be turned away with advice naming scripts/add-printer.
const JobContentTypes kFramed{"application/pdf", QByteArray(DocumentFrame::kFramedType.data())};
const JobContentTypes kBannerFirst{"application/vnd.cups-pdf-banner",
                                   QByteArray(DocumentFrame::kFramedType.data())};
const JobContentTypes kRaw{JobContentTypes::kRawType, "application/octet-stream"};
// A queue still set up with the PPD whose filters ended in a plain PDF.
const JobContentTypes kOlderQueue{"application/pdf", "application/pdf"};

class JobDocumentsTest : public BackendFixture
{
protected:
    // Each call starts from a fresh root, so no case in a loop sees the file or row of the case
    // before it; the content types are set before run starts the backend with this job's
    // arguments.
    BackendOutcome runJob(const JobContentTypes &types, const QByteArray &options,
                          const QByteArray &data)
    {
        useFreshRoot();
        useContentTypes(types);
        return run(jobArguments(kJobId, options), data);
    }
};

struct PublishedCase
{
    std::string what;
    JobContentTypes types;
    QByteArray options;
    QByteArray data;
    // The documents whose pages the published PDF shows, in order.
    QByteArrayList documents;
};

// The empty frame in the third case stands for a document a page range emptied: it is expected to
// add no pages and still let the job be published.
TEST_F(JobDocumentsTest, publishesEveryPageOfEveryDocumentInOrder)
{
    const QByteArray first = TestPdfs::make("First", 2);
    const QByteArray second = TestPdfs::make("Second", 3, {.objectStreams = true});
    const QByteArray banner = TestPdfs::make("Banner", 1);
    const QList<PublishedCase> cases = {
        {"two documents", kFramed, kTwoNamed, TestFrames::framed({first, second}), {first, second}},
        {"banners around a document",
         kBannerFirst,
         kOneNamed,
         TestFrames::framed({banner, first, banner}),
         {banner, first, banner}},
        {"a document that a page range emptied between two",
         kFramed,
         kTwoNamed,
         TestFrames::framed({first, {}, second}),
         {first, second}},
    };
    for (const PublishedCase &published : cases) {
        SCOPED_TRACE(published.what);
        const BackendOutcome outcome = runJob(published.types, published.options, published.data);
        ASSERT_EQ(outcome.status, CUPS_BACKEND_OK) << outcome.messages.constData();
        // The expected pages are each document's pages in turn, so documents of 2 and 3 pages give
        // five entries, compared in order with those of the published file.
        QByteArrayList pages;
        for (const QByteArray &document : published.documents)
            pages += TestPdfs::pageContents(document);
        EXPECT_EQ(TestPdfs::pageContents(TestSupport::readFile(pdfPath(kJobId))), pages);
        // Exactly one entry, so nothing staged on the way is left beside the published file.
        EXPECT_EQ(folderEntries(pdfFolder()), QStringList{QStringLiteral("31.pdf")});
        EXPECT_TRUE(row(kJobId));
    }
}

TEST_F(JobDocumentsTest, publishesAJobOfOneDocumentAsItCame)
{
    const QByteArray first = TestPdfs::make("First", 2);
    const QByteArray second = TestPdfs::make("Second", 1);
    const QByteArrayList pdfs = {
        first,
        TestPdfs::make("Carrier", 1, {.attachment = first + second}),
        TestPdfs::withUpdateStartingWithHeader(first),
        TestPdfs::make("Linearized", 2, {.linearized = true}),
    };
    for (const QByteArray &pdf : pdfs) {
        // The framed form puts an empty frame before the PDF, so a job whose only document with
        // pages is this one is still published byte for byte.
        for (const auto &[what, types, data] :
             {std::tuple{"framed", kFramed, TestFrames::framed(QByteArrayList{{}, pdf})},
              std::tuple{"raw", kRaw, pdf}}) {
            // The PDFs carry no label, so the trace names each by its index in pdfs.
            SCOPED_TRACE(std::string(what) + " " + std::to_string(pdfs.indexOf(pdf)));
            const BackendOutcome outcome = runJob(types, kOneNamed, data);
            ASSERT_EQ(outcome.status, CUPS_BACKEND_OK) << outcome.messages.constData();
            EXPECT_EQ(TestSupport::readFile(pdfPath(kJobId)), pdf);
        }
    }
}

struct RefusedCase
{
    std::string what;
    JobContentTypes types;
    QByteArray options;
    QByteArray data;
    // A text the refusal gives.
    QByteArray reason;
};

TEST_F(JobDocumentsTest, refusesAJobItCannotPublishWholeAndLeavesNothing)
{
    const QByteArray pdf = TestPdfs::make("First", 1);
    const QByteArray banner = TestFrames::framed(TestPdfs::make("Banner", 1));
    // Two raw documents and a raw document between banners are both expected to give this advice,
    // matched as text within the messages.
    const QByteArray advice = DocumentFrameReader::kRawAdvice;
    // The cut-short case drops the last byte of a framed job of two documents, and the
    // raw-before-banner case follows a raw PDF with a framed banner.
    const QList<RefusedCase> cases = {
        {"two raw documents", kRaw, kTwoNamed, pdf + pdf, advice},
        {"a raw document between banners", kBannerFirst, kOneNamed, banner + pdf + banner, advice},
        {"a raw document before a banner", kRaw, kOneNamed, pdf + banner, "other data follows"},
        {"a raw text", kRaw, kOneNamed, "a raw text file\n", "not a PDF"},
        {"a framed job cut short", kFramed, kTwoNamed, TestFrames::framed({pdf, pdf}).chopped(1),
         "incomplete"},
        {"a framed document that is not a PDF", kFramed, kOneNamed,
         TestFrames::framed(QByteArray("a text file\n")), "not a PDF"},
        {"a job from a queue with the older PPD", kOlderQueue, kOneNamed, pdf,
         "scripts/add-printer"},
    };
    for (const RefusedCase &refused : cases) {
        SCOPED_TRACE(refused.what);
        const BackendOutcome outcome = runJob(refused.types, refused.options, refused.data);
        // CUPS_BACKEND_CANCEL makes CUPS cancel the job rather than hold it for another try, and
        // the messages must begin with an ERROR: line.
        EXPECT_EQ(outcome.status, CUPS_BACKEND_CANCEL) << outcome.messages.constData();
        EXPECT_TRUE(outcome.messages.startsWith("ERROR: ")) << outcome.messages.constData();
        EXPECT_TRUE(outcome.messages.contains(refused.reason)) << outcome.messages.constData();
        // Whatever refused the job, the PDF folder is left empty and no row exists for it.
        EXPECT_EQ(folderEntries(pdfFolder()), QStringList());
        EXPECT_FALSE(row(kJobId));
    }
}

} // namespace
