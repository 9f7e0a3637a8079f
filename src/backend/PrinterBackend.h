#pragma once

// The vqmprinter backend as CUPS runs it. Without arguments it lists its device; with a job it
// copies the job's data into the spool folder out of the monitor's sight: each document as the
// queue's last filter framed it (DocumentFrameReader), several made one PDF (DocumentJoiner), or
// a raw job's bytes as they came, which must be one PDF. It lets the PDF through only as one the
// monitor will take as complete (CompletePdfCheck), records the job's row in the job table and
// its record (JobRecords: the file, the CUPS user who printed it and the row's settings) and only
// then gives the PDF its job name, so both are there by the time the monitor finds the PDF. A
// document that is refused fails only its own job (CUPS cancels it and the queue goes on) and
// leaves neither file nor row; a spool folder or job table that cannot be written fails the job
// as a broken device does, and CUPS retries it. An entry another user planted at the job's name
// never stops it (StagedPdf). Messages for CUPS ("ERROR: ...", "INFO: ...") go to
// the message stream, one a line; an error line is the reason CUPS shows. Runs on the calling
// thread; the cancel check is polled while the data is copied and before each later step (CUPS
// cancels a job with SIGTERM): a job cancelled before its PDF is published leaves neither file nor
// row.

#include "backend/cups/JobContentTypes.h"
#include "backend/spool/PdfStaging.h"
#include "backend/spool/StagedPdf.h"

#include "foundation/Error.h"

#include <QByteArrayList>
#include <QString>

#include <functional>
#include <optional>

class QIODevice;
class SpoolPdfWriter;
struct JobArguments;

class PrinterBackend
{
public:
    struct Streams
    {
        QIODevice &input;    // the job's data when no file is named (a CancellableInput)
        QIODevice &output;   // the device listing
        QIODevice &messages; // status lines for CUPS
    };

    // The spool root holds the "pdf_out" and "db" folders.
    // contentTypes: what CUPS says the job's data is (JobContentTypes::fromEnvironment()).
    PrinterBackend(QString spoolRoot, Streams streams, std::function<bool()> isCancelled,
                   PdfStaging staging = PdfStaging::Unnamed, JobContentTypes contentTypes = {});

    // The arguments after the program name; returns the CUPS backend exit status.
    int run(const QByteArrayList &arguments);

private:
    int spool(const JobArguments &job, QIODevice &data);
    // Reads the documents of a framed job's data into the staged file, back to back; a second
    // staged file with them joined when there are several; none when there is one, which is
    // published as it came.
    Result<std::optional<StagedPdf>> joinFrames(const JobArguments &job, const SpoolPdfWriter &pdf,
                                                const StagedPdf &staged, QIODevice &data);
    // The job was cancelled before it was handed over: nothing of it is left.
    int cancelled(const JobArguments &job);
    // The job cannot be run (its arguments, the spool folder, the job table): CUPS applies the
    // queue's error policy.
    int fail(const QString &description);
    // The document cannot become a job for the monitor: CUPS cancels this job only.
    int refuse(const QString &description);
    // Refuses a job whose data is not read to its end: the rest is read first, so that the filters
    // that send it end as they should and CUPS cancels the job with this reason instead of
    // stopping it for a filter that could not write.
    int refuseUnread(QIODevice &data, const QString &description);
    // Refuses for an error about the document, fails for any other.
    int reject(const Error &error);
    void message(const char *prefix, const QString &text);

    QString m_spoolRoot;
    Streams m_streams;
    std::function<bool()> m_isCancelled;
    PdfStaging m_staging;
    JobContentTypes m_contentTypes;
};
