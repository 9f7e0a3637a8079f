#include "HandlerService.h"

#include "MonitorDefaults.h"
#include "StagedCopy.h"
#include "db/BusyDatabaseWait.h"
#include "db/DBBusiness.h"
#include "foundation/HandoffUrl.h"
#include "foundation/TextHelpers/Base64.h"
#include "foundation/TextHelpers/IntegerText.h"
#include "foundation/TextHelpers/UuidText.h"
#include "foundation/logging/Log.h"
#include "platform/PdfDocument.h"
#include "platform/SchemeHandlerRegistry.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <unistd.h>

namespace {

// How a missing text reads in a log line.
QString orNullText(const QString &text)
{
    return text.isNull() ? QStringLiteral("(null)") : text;
}

} // namespace

HandlerService::HandlerService(const CheckedFolder &spoolFolder, const CheckedFolder &copyFolder,
                               const JobRecordCheck &records, SchemeHandlerRegistry &registry,
                               DataBaseHelper *database)
    : m_spoolFolder(spoolFolder)
    , m_copyFolder(copyFolder)
    , m_records(records)
    , m_registry(registry)
    , m_database(database)
{}

DataBaseHelper &HandlerService::database() const
{
    return m_database ? *m_database : DataBaseHelper::sharedInstance();
}

void HandlerService::senderMessageWithJobId(const QString &jobId)
{
    const QString scheme = QLatin1String(kScheme);
    // Taken first: the handler as it was when the hand-off began.
    const QString defaultHandler = m_registry.defaultHandlerForScheme(scheme);

    const QString parameters = getParametersStringFromJobId(jobId);
    if (parameters.isNull()) {
        Log::warning(QStringLiteral("api parame string is nil"));
        return;
    }
    const QString url = QLatin1String(HandoffUrl::prefix) + urlEncodedString(parameters);
    Log::info(url);
    Log::info(QStringLiteral("defaultHandler: %1").arg(orNullText(defaultHandler)));
    Log::info(QStringLiteral("bundleId : %1").arg(QLatin1String(kClientBundleId)));

    const Result<QString> application =
        m_registry.defaultApplicationForUrl(QLatin1String(kSchemeUrl));
    if (!application)
        Log::warning(QStringLiteral("get application url for registered scheme %1---------"
                                    "defaultHandler:%2")
                         .arg(scheme, orNullText(defaultHandler)));
    QString applicationId;
    // The user's own desktop file, not the shared tree: reached through a link (an applications
    // folder linked in by a dotfile manager), it is as present as any.
    if (application && QFileInfo::exists(application.value()))
        applicationId = m_registry.identifierOfApplicationAt(application.value());

    // Registered means the handler's own application is still present; another present handler
    // stays the handler.
    const bool registered = !defaultHandler.isEmpty() && !applicationId.isNull() &&
                            applicationId.toLower() == defaultHandler.toLower();
    if (registered) {
        Log::info(
            QStringLiteral("already registered,applicationURL.path:%1").arg(application.value()));
    } else {
        const int status =
            m_registry.setDefaultHandlerForScheme(scheme, QLatin1String(kClientBundleId));
        Log::warning(QStringLiteral("set default handler for url scheme %1 error%2")
                         .arg(scheme)
                         .arg(status));
    }

    if (!m_registry.openUrl(url))
        Log::warning(QStringLiteral("work space open url failed"));
}

QString HandlerService::getParametersStringFromJobId(const QString &jobId)
{
    // The row is read before anything is copied or deleted: a job whose row cannot be read yet
    // keeps its spool PDF and leaves no copy behind.
    const Result<std::optional<DBJob>> row =
        BusyDatabaseWait::run(QStringLiteral("read the row of job %1").arg(jobId),
                              [&] { return DBBusiness::readJobWithJobId(jobId, database()); });
    if (!row) {
        Log::warning(
            QStringLiteral("can't read job id %1 from db: %2").arg(jobId, row.error().description));
        return {};
    }
    if (!row.value()) {
        Log::warning(QStringLiteral("can't find job id from db"));
        return {};
    }
    const QString source = jobId + QLatin1String(MonitorDefaults::kPdfNameEnd);
    const QString copyName = stringWithUUID() + QLatin1String(MonitorDefaults::kPdfNameEnd);
    // Both folders lie where anyone may plant a link or a FIFO: never follow one, never block.
    const Result<SharedFolderFiles::CheckedFile> opened = StagedCopy::openSource(
        m_spoolFolder.descriptor(), source, SharedFolderFiles::FileTrust::Regular, source);
    if (!opened) {
        Log::warning(QStringLiteral("can't copy file to %1 ")
                         .arg(m_copyFolder.current()->filePath(copyName)));
        return {};
    }
    // Decided on the very file that is copied, before anything is copied: another one swapped in
    // since the watcher looked never reaches the world-readable copy folder.
    const Result<JobRecord> record =
        m_records.checkFile(jobId, opened->file.get(), JobRecordCheck::Stage::Complete);
    if (!record) {
        Log::warning(QStringLiteral("the spool file %1 is no job of this user's (%2); left alone, "
                                    "not handed off")
                         .arg(m_spoolFolder.filePath(source), record.error().description));
        return {};
    }
    std::shared_ptr<const CheckedFolder> copyFolder;
    const Result<Done> copied = copyJob(opened.value(), copyName, copyFolder);
    const QString destination = copyFolder->filePath(copyName);
    if (!copied) {
        Log::warning(QStringLiteral("can't copy file to %1 ").arg(destination));
        return {};
    }
    removeSpoolFile(source, opened->status);
    // Never narrowed; a folder of root's (from the boot-time rule) keeps its own mode.
    SharedFolderFiles::grantMode(copyFolder->descriptor(), CopyFolder::kFolderMode);

    return dictionaryToJsonString(
        handoffObject(handedOffJob(*row.value(), record.value(), destination), destination));
}

Result<Done> HandlerService::copyJob(const SharedFolderFiles::CheckedFile &source,
                                     const QString &copyName,
                                     std::shared_ptr<const CheckedFolder> &copyFolder)
{
    const auto copyInto = [&](const CheckedFolder &folder) {
        return StagedCopy::write(source, folder.descriptor(), copyName, kCopyMode, false);
    };
    copyFolder = m_copyFolder.current();
    Result<Done> copied = copyInto(*copyFolder);
    if (copied || !CopyFolder::isRemoved(*copyFolder))
        return copied;
    const Result<std::shared_ptr<const CheckedFolder>> remade = m_copyFolder.remake(copyFolder);
    if (!remade) {
        Log::warning(QStringLiteral("the copy folder %1 was removed and cannot be made again: %2")
                         .arg(copyFolder->path(), remade.error().description));
        return remade.error();
    }
    copyFolder = remade.value();
    Log::info(QStringLiteral("the copy folder %1 was removed; made again").arg(copyFolder->path()));
    return copyInto(*copyFolder);
}

void HandlerService::removeSpoolFile(const QString &name, const struct stat &copied)
{
    // Only the file that was copied: whatever another user put at the name since (a folder, a
    // link) is no job's file and is not ours to remove.
    const Result<Done> removed =
        SharedFolderFiles::removeCheckedFile(m_spoolFolder.descriptor(), name, copied);
    if (!removed)
        Log::warning(QStringLiteral("the spool file %1 was not removed: %2")
                         .arg(m_spoolFolder.filePath(name), removed.error().description));
}

DBJob HandlerService::handedOffJob(const DBJob &row, const JobRecord &record,
                                   const QString &copyPath)
{
    DBJob job = row;
    const JobRow &recorded = record.row;
    const std::pair<QString DBJob::*, const QString *> settings[] = {
        {&DBJob::fileName, &recorded.fileName},
        {&DBJob::copies, &recorded.copies},
        {&DBJob::orientation, &recorded.orientation},
        {&DBJob::duplex, &recorded.duplex},
        {&DBJob::color, &recorded.color},
        {&DBJob::paperSize, &recorded.paperSize},
        {&DBJob::pageType, &recorded.pageType},
    };
    QStringList changed;
    for (const auto &[column, value] : settings) {
        if (job.*column != *value)
            changed << QStringLiteral("%1 \"%2\"").arg(orNullText(job.*column), *value);
        job.*column = *value;
    }
    if (!changed.isEmpty())
        Log::warning(QStringLiteral("the row of job %1 differs from the backend's record; handed "
                                    "off as recorded (row, then record): %2")
                         .arg(job.job_id)
                         .arg(changed.join(QStringLiteral(", "))));

    if (job.copies.isEmpty())
        job.copies = QLatin1String(kDefaultCopies);
    const long pages = PdfDocument::numberOfPages(copyPath);
    Log::debug(QStringLiteral("totalPages %1").arg(pages));
    job.pages = QString::number(pages);
    job.totalPages = QString::number(qint64(pages) * IntegerText::leadingInteger(job.copies));
    if (!row.pages.isNull() && !row.totalPages.isNull() &&
        (row.pages != job.pages || row.totalPages != job.totalPages))
        Log::warning(QStringLiteral("the row of job %1 gives %2 pages, %3 in all; the copy has "
                                    "%4, %5 in all")
                         .arg(job.job_id)
                         .arg(row.pages, row.totalPages, job.pages, job.totalPages));
    // The row takes the counts (and loses what another user changed in it). A busy database
    // delays the write-back; any other failure leaves the row as it was, and the hand-off carries
    // the job as recorded anyway.
    if (!changed.isEmpty() || row.pages != job.pages || row.totalPages != job.totalPages)
        BusyDatabaseWait::run(QStringLiteral("write the page counts of job %1").arg(job.job_id),
                              [&] { return DBBusiness::writeUpdates({job}, database()); });
    return job;
}

QJsonObject HandlerService::handoffObject(const DBJob &job, const QString &copyPath)
{
    // A NULL column travels as "", so that every member is a text.
    const auto text = [](const QString &value) {
        return value.isNull() ? QStringLiteral("") : value;
    };
    return QJsonObject{
        {QStringLiteral("method"), QLatin1String(kMethod)},
        {QStringLiteral("printjob"), Base64::encode(copyPath)},
        {QStringLiteral("docname"), text(job.fileName)},
        {QStringLiteral("pagetype"), Base64::encode(text(job.pageType))},
        {QStringLiteral("papersize"), text(job.paperSize)},
        {QStringLiteral("orientation"), text(job.orientation)},
        {QStringLiteral("duplex"), text(job.duplex)},
        {QStringLiteral("copies"), text(job.copies)},
        {QStringLiteral("color"), text(job.color)},
        {QStringLiteral("pages"), text(job.pages)},
        {QStringLiteral("totalpages"), text(job.totalPages)},
        {QStringLiteral("jobId"), QString::number(job.job_id)},
        {QStringLiteral("version"), QLatin1String(MonitorDefaults::kVersion)},
    };
}

QString HandlerService::dictionaryToJsonString(const QJsonObject &dictionary)
{
    return HandoffUrl::compactJsonText(dictionary);
}

QString HandlerService::urlEncodedString(const QString &text)
{
    return HandoffUrl::escape(text);
}

QString HandlerService::stringWithUUID()
{
    return UuidText::random();
}

QString HandlerService::dictionaryToUrlString(const QJsonObject &dictionary)
{
    QString pairs;
    for (auto it = dictionary.constBegin(); it != dictionary.constEnd(); ++it) {
        qInfo().noquote() << it.key();
        if (!pairs.isEmpty())
            pairs += QLatin1Char('&');
        pairs += QStringLiteral("%1=%2").arg(it.key(), it.value().toVariant().toString());
    }
    return pairs;
}
