#include "PrinterBackend.h"

#include "BackendDefaults.h"
#include "JobError.h"
#include "backend/cups/CancellableInput.h"
#include "backend/cups/JobArguments.h"
#include "backend/cups/JobContentTypes.h"
#include "backend/cups/JobOptions.h"
#include "backend/cups/NamedDocumentCount.h"
#include "backend/documents/ChildProcessStep.h"
#include "backend/documents/CompletePdfCheck.h"
#include "backend/documents/DocumentFrameReader.h"
#include "backend/documents/DocumentJoiner.h"
#include "backend/record/JobDatabaseWriter.h"
#include "backend/record/JobRecords.h"
#include "backend/spool/SpoolPdfWriter.h"

#include "foundation/SpoolLayout.h"
#include "foundation/TextHelpers/Base64.h"
#include "foundation/sharedtree/SharedFolderFiles.h"

#include <QFile>
#include <QIODevice>

#include <cups/backend.h>
#include <fcntl.h>

#include <cerrno>

namespace {

JobRow rowOf(const JobArguments &job)
{
    const JobOptions options = JobOptions::fromCupsOptions(job.options);
    JobRow row;
    row.jobId = job.jobId;
    row.fileName = Base64::encode(job.title);
    row.copies = QString::number(job.copies);
    row.orientation = QString::number(options.orientation);
    row.duplex = QString::number(options.duplex);
    row.color = QString::number(options.color);
    row.paperSize = QString::number(options.paper.code);
    row.pageType = options.paper.name;
    return row;
}

// What only the backend can vouch for: which file it publishes for whom, with the row it wrote.
Result<JobRecord> recordOf(const JobArguments &job, const JobRow &row, const StagedPdf &pdf)
{
    const Result<FileKey> file = FileKey::of(pdf.descriptor());
    if (!file)
        return file.error();
    return JobRecord{row, file.value(), job.user};
}

} // namespace

PrinterBackend::PrinterBackend(QString spoolRoot, Streams streams,
                               std::function<bool()> isCancelled, PdfStaging staging,
                               JobContentTypes contentTypes)
    : m_spoolRoot(std::move(spoolRoot))
    , m_streams(streams)
    , m_isCancelled(std::move(isCancelled))
    , m_staging(staging)
    , m_contentTypes(std::move(contentTypes))
{}

int PrinterBackend::run(const QByteArrayList &arguments)
{
    if (arguments.isEmpty()) {
        m_streams.output.write(QByteArray(BackendDefaults::kDeviceListing) + '\n');
        return CUPS_BACKEND_OK;
    }
    const Result<JobArguments> job = JobArguments::parse(arguments);
    if (!job)
        return fail(job.error().description);
    if (job->file.isNull())
        return spool(job.value(), m_streams.input);
    const FileDescriptor file(
        ::open(QFile::encodeName(job->file).constData(), O_RDONLY | O_CLOEXEC));
    if (!file.valid()) {
        return fail(SharedFolderFiles::systemError(
                        QStringLiteral("cannot open the job file %1").arg(job->file), errno)
                        .description);
    }
    CancellableInput data(file.get(), m_isCancelled);
    return spool(job.value(), data);
}

int PrinterBackend::spool(const JobArguments &job, QIODevice &data)
{
    const JobContentTypes::Form form = m_contentTypes.form();
    if (form == JobContentTypes::Form::OlderQueue) {
        return refuseUnread(
            data, QStringLiteral("the queue is still set up with an older PPD, whose filters "
                                 "do not hand over the documents as this backend reads them: "
                                 "run scripts/add-printer as root, then print again"));
    }
    // A raw job passes no filter, so nothing marks where one of its documents ends.
    const bool raw = form == JobContentTypes::Form::Raw;
    if (raw && NamedDocumentCount::of(job.options) > 1) {
        return refuseUnread(
            data, QStringLiteral("a raw job is one PDF as it stands, and this one has several "
                                 "documents: %1")
                      .arg(QLatin1String(DocumentFrameReader::kRawAdvice)));
    }
    // The installation makes the spool root; it is made here only where that was skipped.
    if (const Result<FileDescriptor> root =
            SharedFolderFiles::makeOwnedFolder(m_spoolRoot, SpoolLayout::kStickyFolderMode);
        !root)
        return fail(root.error().description);

    const SpoolPdfWriter pdf(
        QStringLiteral("%1/%2").arg(m_spoolRoot, QLatin1String(SpoolLayout::kPdfFolderName)),
        m_isCancelled, m_staging);
    pdf.removeStalePartials();
    const JobRecords records(
        QStringLiteral("%1/%2").arg(m_spoolRoot, QLatin1String(SpoolLayout::kRecordFolderName)));
    records.removeOrphans(
        QStringLiteral("%1/%2").arg(m_spoolRoot, QLatin1String(SpoolLayout::kPdfFolderName)));
    Result<StagedPdf> staged = raw ? pdf.stage(job.jobId, data) : pdf.stageEmpty(job.jobId);
    if (m_isCancelled())
        return cancelled(job);
    if (!staged)
        return fail(staged.error().description);
    std::optional<StagedPdf> joined;
    if (!raw) {
        Result<std::optional<StagedPdf>> framed = joinFrames(job, pdf, staged.value(), data);
        if (m_isCancelled())
            return cancelled(job);
        if (!framed && JobError::isRefusal(framed.error()))
            return refuseUnread(data, framed.error().description);
        if (!framed)
            return reject(framed.error());
        if (framed->has_value())
            joined.emplace(std::move(framed->value()));
    }
    // The PDF to publish: the joined one, or the staged one as it came.
    StagedPdf &whole = joined.has_value() ? joined.value() : staged.value();
    if (const Result<Done> checked = CompletePdfCheck::check(whole.descriptor(), m_isCancelled);
        !checked)
        return reject(checked.error());
    if (m_isCancelled())
        return cancelled(job);

    // The row goes in before the PDF appears under its job name, where the monitor takes it; a
    // job that ends before it is handed over takes its row out again.
    const JobDatabaseWriter database(
        QStringLiteral("%1/%2").arg(m_spoolRoot, QLatin1String(SpoolLayout::kDatabaseFolderName)),
        m_isCancelled);
    const JobRow row = rowOf(job);
    const Result<Done> written = database.write(row);
    // A cancel also ends the wait for a busy table.
    if (m_isCancelled()) {
        if (written)
            database.remove(job.jobId);
        return cancelled(job);
    }
    if (!written)
        return fail(written.error().description);
    // The record too goes in before the PDF has its job name: the monitor takes no PDF without it.
    const Result<JobRecord> record = recordOf(job, row, whole);
    const Result<Done> recorded = record ? records.write(record.value()) : record.error();
    if (!recorded) {
        database.remove(job.jobId);
        return fail(recorded.error().description);
    }
    if (const Result<Done> published = whole.publish(); !published) {
        records.remove(job.jobId);
        database.remove(job.jobId);
        return fail(published.error().description);
    }
    // From here on the job is the monitor's, cancelled or not.
    message("INFO:", QStringLiteral("job %1 handed to the monitor").arg(job.jobId));
    return CUPS_BACKEND_OK;
}

Result<std::optional<StagedPdf>> PrinterBackend::joinFrames(const JobArguments &job,
                                                            const SpoolPdfWriter &pdf,
                                                            const StagedPdf &staged,
                                                            QIODevice &data)
{
    QFile file;
    if (!file.open(staged.descriptor(), QIODevice::WriteOnly, QFileDevice::DontCloseHandle)) {
        return JobError::failed(
            EIO,
            QStringLiteral("cannot write %1: %2").arg(staged.description(), file.errorString()));
    }
    const Result<QList<DocumentRange>> documents =
        DocumentFrameReader(data, file, m_isCancelled).read();
    if (!documents)
        return documents.error();
    // A full disk may only show when the last data leaves the buffer.
    if (!file.flush()) {
        return JobError::failed(
            EIO,
            QStringLiteral("cannot write %1: %2").arg(staged.description(), file.errorString()));
    }
    if (documents->size() == 1)
        return std::optional<StagedPdf>();
    Result<StagedPdf> joined = pdf.stageEmpty(job.jobId);
    if (!joined)
        return joined.error();
    // qpdf copies a large stream without a point where it could stop, and works on another user's
    // bytes: in a child process of its own, a cancel ends it at once and a crash fails only it.
    const auto join = [&] {
        return DocumentJoiner::join(staged.descriptor(), documents.value(), joined->descriptor(),
                                    m_isCancelled);
    };
    if (const Result<Done> written = ChildProcessStep::run(join, m_isCancelled); !written)
        return written.error();
    message("INFO:",
            QStringLiteral("job %1: %2 documents joined").arg(job.jobId).arg(documents->size()));
    return std::optional<StagedPdf>(std::move(joined.value()));
}

int PrinterBackend::cancelled(const JobArguments &job)
{
    message("INFO:", QStringLiteral("job %1 stopped before it was handed over").arg(job.jobId));
    // CUPS keeps the state it gave a job it cancelled or held, whatever the status; a job ended
    // by anyone else is retried rather than counted as printed.
    return CUPS_BACKEND_FAILED;
}

int PrinterBackend::fail(const QString &description)
{
    message("ERROR:", description);
    return CUPS_BACKEND_FAILED;
}

int PrinterBackend::reject(const Error &error)
{
    return JobError::isRefusal(error) ? refuse(error.description) : fail(error.description);
}

int PrinterBackend::refuseUnread(QIODevice &data, const QString &description)
{
    QByteArray block(DocumentFrameReader::kBlockSize, Qt::Uninitialized);
    while (!m_isCancelled() && data.read(block.data(), block.size()) > 0) {
    }
    return refuse(description);
}

int PrinterBackend::refuse(const QString &description)
{
    message("ERROR:", description);
    return CUPS_BACKEND_CANCEL;
}

void PrinterBackend::message(const char *prefix, const QString &text)
{
    // One line per message: CUPS reads the prefix at the start of each line.
    QString oneLine = text;
    oneLine.replace(QLatin1Char('\n'), QLatin1Char(' '));
    m_streams.messages.write(QByteArray(prefix) + ' ' + oneLine.toUtf8() + '\n');
}
