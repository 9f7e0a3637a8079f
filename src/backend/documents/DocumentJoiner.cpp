#include "DocumentJoiner.h"

#include "DescriptorPipeline.h"
#include "PageTreeCheck.h"
#include "RangeInputSource.h"

#include "backend/JobError.h"
#include "foundation/sharedtree/SharedFolderFiles.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <exception>
#include <memory>
#include <string>
#include <vector>

namespace {

QString nameOf(qsizetype index)
{
    return QStringLiteral("document %1").arg(index + 1);
}

std::unique_ptr<QPDF> readerOf(int source, const DocumentRange &range, const QString &name)
{
    auto document = std::make_unique<QPDF>();
    // qpdf's warnings would reach CUPS's log as lines without a prefix; they are asked for below.
    document->setSuppressWarnings(true);
    // A document qpdf could read only by guessing what its damage hid is refused, never joined
    // from the guess.
    document->setAttemptRecovery(false);
    document->processInputSource(
        std::make_shared<RangeInputSource>(source, range, name.toStdString()));
    return document;
}

// A refusal giving qpdf's first warning when it warned about the document it read: some damage it
// works around without recovering.
Result<Done> withoutWarnings(QPDF &document, const QString &name)
{
    if (!document.anyWarnings())
        return Done{};
    return JobError::refused(
        QStringLiteral("%1 of the job is damaged: %2")
            .arg(name, QString::fromStdString(document.getWarnings().front().what())));
}

Error tooManyPages()
{
    return JobError::refused(
        QStringLiteral("the job is too large to join: it has more than %1 pages")
            .arg(DocumentJoiner::kMaxJoinedPages));
}

// Copies the document's pages to the end of the joined PDF's.
Result<Done> appendPages(int source, const DocumentRange &range, const QString &name,
                         qsizetype &joinedPages, QPDFPageDocumentHelper &joined)
{
    // The copied pages read their streams' data from the job's file itself, not through the
    // reader, which goes when this returns.
    const std::unique_ptr<QPDF> reader = readerOf(source, range, name);
    QPDF &document = *reader;
    const Result<qsizetype> pages =
        PageTreeCheck::pagesOf(document, name, DocumentJoiner::kMaxJoinedPages - joinedPages);
    if (!pages)
        return pages.error();
    joinedPages += pages.value();
    if (joinedPages > DocumentJoiner::kMaxJoinedPages)
        return tooManyPages();
    // A document without pages adds nothing, whatever its page tree lacks.
    if (pages.value() > 0) {
        // Each page then carries the attributes it inherited from its old page tree.
        document.pushInheritedAttributesToPage();
        for (QPDFPageObjectHelper &page : QPDFPageDocumentHelper(document).getAllPages())
            joined.addPage(page, false);
    }
    return withoutWarnings(document, name);
}

Error writeFailure(int errorNumber)
{
    return SharedFolderFiles::systemError(QStringLiteral("cannot write the joined PDF"),
                                          errorNumber);
}

} // namespace

Result<Done> DocumentJoiner::join(int source, const QList<DocumentRange> &documents, int target,
                                  const std::function<bool()> &isCancelled)
{
    DescriptorPipeline output(target, isCancelled);
    try {
        QPDF joined;
        joined.setSuppressWarnings(true);
        joined.emptyPDF();
        QPDFPageDocumentHelper pages(joined);
        qsizetype joinedPages = 0;
        for (qsizetype i = 0; i < documents.size(); ++i) {
            if (isCancelled())
                return JobError::cancelled();
            const Result<Done> appended =
                appendPages(source, documents.at(i), nameOf(i), joinedPages, pages);
            if (!appended)
                return appended.error();
        }
        QPDFWriter writer(joined);
        writer.setOutputPipeline(&output);
        writer.setDecodeLevel(qpdf_dl_none);
        writer.setCompressStreams(false);
        writer.write();
        // The streams' data is read from the documents only now.
        if (const Result<Done> written = withoutWarnings(joined, QStringLiteral("a document"));
            !written)
            return written.error();
    } catch (const std::exception &failure) {
        if (output.cancelled())
            return JobError::cancelled();
        if (output.failed() != 0)
            return writeFailure(output.failed());
        return JobError::refused(QStringLiteral("a document of the job is not a whole PDF: %1")
                                     .arg(QString::fromStdString(failure.what())));
    }
    if (output.failed() != 0)
        return writeFailure(output.failed());
    return Done{};
}
