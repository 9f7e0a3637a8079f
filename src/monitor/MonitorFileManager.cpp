/*
 * Watches the spool folder and turns each newly seen, recorded PDF into one hand-off. Every folder
 * event rescans: scan sorts PDF entries into accepted jobs and refused entries, getNewFileName
 * picks names unseen or whose entry identity changed, startJob polls a CompletenessWait until the
 * file ends as a PDF must and matches its record at full size, and handOff runs the hand-off on a
 * pool thread and queues finishJob back. m_seenFiles, m_waits and m_handoffsRunning keep a job
 * from being started twice; m_filePaths and m_jobsMap are read under m_stateMutex.
 */
#include "MonitorFileManager.h"

#include "foundation/PdfEndRule.h"
#include "foundation/logging/Log.h"
#include "foundation/sharedtree/SharedFolderFiles.h"
#include "platform/SpoolFolderWatcher.h"

#include <QDebug>
#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The job id of a PDF name (the name without its last extension), or a null text.
QString jobIdOfPdfName(const QString &name)
{
    // dot <= 0 refuses names without a dot and names starting with it, such as ".pdf". The
    // extension test ignores case, so "7.PDF" gives "7" here though JobRecordCheck refuses that
    // name; "a.b.pdf" gives "a.b".
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot <= 0 || name.mid(dot + 1).toLower() != QLatin1String(MonitorDefaults::kPdfExtension))
        return {};
    return name.left(dot);
}

} // namespace

MonitorFileManager::MonitorFileManager(const CheckedFolder &spoolFolder,
                                       const JobRecordCheck &records,
                                       CompletenessWait::Timing timing, JobHandoff handoff,
                                       ExitFunction exitProcess, bool takePresentJobs,
                                       QObject *parent)
    : QObject(parent)
    , m_spoolFolder(spoolFolder)
    , m_records(records)
    , m_timing(timing)
    , m_takesPresentJobs(takePresentJobs)
    , m_handoff(std::move(handoff))
    , m_exitProcess(std::move(exitProcess))
    , m_handoffPool(new QThreadPool(this))
{
    // The first scan marks every job already present as seen; clearing that set when present jobs
    // are taken makes the first handleFolderEvent treat them as new.
    initScanDirectory();
    if (m_takesPresentJobs)
        m_seenFiles.clear();
}

MonitorFileManager::~MonitorFileManager()
{
    m_handoffPool->waitForDone();
}

void MonitorFileManager::monitorFile()
{
    m_watcher = new SpoolFolderWatcher(this);
    // Without a watch no job could ever be seen, so the process ends.
    if (!m_watcher->start(m_spoolFolder.descriptor(), m_spoolFolder.path())) {
        endUnwatched();
        return;
    }
    connect(m_watcher, &SpoolFolderWatcher::folderChanged, this,
            &MonitorFileManager::handleFolderEvent);
    connect(m_watcher, &SpoolFolderWatcher::fileClosedAfterWrite, this,
            &MonitorFileManager::handleFileClosed);
    // A folder removed (and perhaps made again) is no longer watched: end, so that the service
    // manager starts the monitor again on the folder as it is now.
    connect(m_watcher, &SpoolFolderWatcher::watchLost, this, &MonitorFileManager::endUnwatched);
    Log::info(QStringLiteral("version is %1").arg(QLatin1String(MonitorDefaults::kVersion)));
    if (m_takesPresentJobs)
        handleFolderEvent();
}

void MonitorFileManager::endUnwatched()
{
    qInfo().noquote() << QStringLiteral("Unable to open the path = %1").arg(m_spoolFolder.path());
    m_exitProcess(kUnwatchableFolderStatus);
}

std::optional<MonitorFileManager::Listing> MonitorFileManager::scan()
{
    const int folder = m_spoolFolder.descriptor();
    const Result<QStringList> names = SharedFolderFiles::entryNames(folder);
    // A failed listing leaves every map as it was, so getNewFileName starts nothing.
    if (!names)
        return std::nullopt;
    Listing listing{names.value(), {}, {}};
    QStringList jobFileNames;
    for (const QString &name : listing.names) {
        if (jobIdOfPdfName(name).isNull())
            continue;
        // Gone since the listing: nothing to see.
        const Result<SharedFolderFiles::EntryStatus> entry =
            SharedFolderFiles::entryStatus(folder, name);
        if (!entry)
            continue;
        const EntryIdentity key = EntryIdentity::of(entry->status);
        // The Listed stage accepts a file still growing; its size is compared only when its wait
        // completes.
        const Result<JobRecord> record =
            m_records.checkEntry(folder, name, JobRecordCheck::Stage::Listed);
        if (record) {
            listing.jobFiles.insert(name, key);
            jobFileNames.append(name);
            continue;
        }
        listing.refused.insert(name, key);
        // A refusal is logged only when the name is newly refused or its identity changed, so
        // repeated folder events do not repeat the warning.
        const auto reported = m_reportedRefused.constFind(name);
        if (reported == m_reportedRefused.cend() || *reported != key)
            Log::warning(QStringLiteral("the spool entry %1 is no job of this user's (%2); "
                                        "left alone")
                             .arg(m_spoolFolder.filePath(name), record.error().description));
    }
    // Both maps are replaced, not merged: a vanished name is forgotten, so when it reappears it is
    // logged or started again.
    m_reportedRefused = listing.refused;
    m_seenFiles = listing.jobFiles;
    const QHash<QString, QString> pdfs = pdfsPathToJobDictionary(jobFileNames);
    QMutexLocker lock(&m_stateMutex);
    m_filePaths = listing.names;
    m_jobsMap = pdfs;
    return listing;
}

void MonitorFileManager::initScanDirectory()
{
    scan();
}

QHash<QString, QString> MonitorFileManager::pdfsPathToJobDictionary(const QStringList &names)
{
    QHash<QString, QString> jobs;
    for (const QString &name : names) {
        const QString jobId = jobIdOfPdfName(name);
        if (!jobId.isNull())
            jobs.insert(jobId, name);
    }
    return jobs;
}

QStringList MonitorFileManager::getNewFileName()
{
    // Copied first because scan overwrites m_seenFiles with the new listing.
    const QHash<QString, EntryIdentity> seen = m_seenFiles;
    const std::optional<Listing> listing = scan();
    if (!listing)
        return {};
    QStringList newJobs;
    for (auto it = listing->jobFiles.cbegin(); it != listing->jobFiles.cend(); ++it) {
        const auto seenFile = seen.constFind(it.key());
        // A job is new when its name was not seen or its entry identity differs, that is, another
        // file now has the name.
        if (seenFile != seen.cend() && *seenFile == it.value())
            continue;
        const QString jobId = jobIdOfPdfName(it.key());
        // A job already waiting for completeness or being handed off is not started twice.
        if (!newJobs.contains(jobId) && !m_waits.contains(jobId) &&
            !m_handoffsRunning.contains(jobId))
            newJobs.append(jobId);
    }
    return newJobs;
}

bool MonitorFileManager::readFileEOF(int folder, const QString &name)
{
    // Anyone may plant a link or a FIFO at a spool name: neither is followed nor waited on. A file
    // another user put there in place of the job's is never complete.
    const Result<SharedFolderFiles::CheckedFile> file = SharedFolderFiles::openCheckedFile(
        folder, name, O_RDONLY, SharedFolderFiles::FileTrust::Trusted);
    // A missing, linked or otherwise refused entry, like an end that cannot be read, counts as
    // incomplete, and the wait keeps polling until its limit.
    if (!file)
        return false;
    const Result<bool> complete = PdfEndRule::isMetBy(file->file.get(), file->status.st_size);
    return complete && complete.value();
}

QStringList MonitorFileManager::filePaths() const
{
    QMutexLocker lock(&m_stateMutex);
    return m_filePaths;
}

QHash<QString, QString> MonitorFileManager::jobsMap() const
{
    QMutexLocker lock(&m_stateMutex);
    return m_jobsMap;
}

void MonitorFileManager::handleFolderEvent()
{
    const QStringList jobIds = getNewFileName();
    for (const QString &jobId : jobIds)
        startJob(jobId);
}

void MonitorFileManager::handleFileClosed(const QString &name)
{
    const QString jobId = jobIdOfPdfName(name);
    // Only a job with a running wait is woken; a close of any other name does nothing.
    if (CompletenessWait *wait = m_waits.value(jobId))
        wait->wake();
}

void MonitorFileManager::startJob(const QString &jobId)
{
    Log::info(QStringLiteral("monitor new job id : %1").arg(jobId));
    const int folder = m_spoolFolder.descriptor();
    const QString name = jobId + QLatin1String(MonitorDefaults::kPdfNameEnd);
    // Nor is any file but the one recorded, at its recorded size.
    const JobRecordCheck &records = m_records;
    // Both conditions must hold in the same round; records is captured by reference, so the check
    // object must outlive the wait.
    auto *wait = new CompletenessWait(
        [folder, name, &records] {
            return readFileEOF(folder, name) &&
                   records.checkEntry(folder, name, JobRecordCheck::Stage::Complete);
        },
        m_timing, this);
    // Registered before start so that getNewFileName skips the job while it waits.
    m_waits.insert(jobId, wait);
    connect(wait, &CompletenessWait::completed, this, [this, jobId, wait] {
        m_waits.remove(jobId);
        // deleteLater, because the wait is still emitting the signal that runs this slot.
        wait->deleteLater();
        handOff(jobId);
    });
    connect(wait, &CompletenessWait::timedOut, this, [this, jobId, wait] {
        m_waits.remove(jobId);
        wait->deleteLater();
        // A timed-out job stays in m_seenFiles and is not tried again until its entry changes
        // identity.
        Log::warning(QStringLiteral("monitor new job id : %1, integrity error").arg(jobId));
    });
    wait->start();
}

void MonitorFileManager::handOff(const QString &jobId)
{
    Log::info(QStringLiteral("handle message with job id : %1").arg(jobId));
    m_handoffsRunning.insert(jobId);
    // Taken before the hand-off, which may copy and delete the spool file; finishJob compares
    // against it.
    const std::optional<FileIdentity> file = identityOf(jobId);
    m_handoffPool->start([this, jobId, file] {
        m_handoff(jobId);
        QMetaObject::invokeMethod(
            this, [this, jobId, file] { finishJob(jobId, file); }, Qt::QueuedConnection);
    });
}

void MonitorFileManager::finishJob(const QString &jobId, std::optional<FileIdentity> handedOff)
{
    m_handoffsRunning.remove(jobId);
    // The file the hand-off was given is still there (it could not be copied): it stays seen.
    // Otherwise a file now of that name is a new print of a re-used id, which the listings made
    // while the hand-off ran could not take; look again.
    const std::optional<FileIdentity> current = identityOf(jobId);
    // Same entry, ctime and size: the hand-off left the file untouched, so it stays seen and is
    // not retried.
    if (current && current == handedOff)
        return;
    m_seenFiles.removeIf([&jobId](const QHash<QString, EntryIdentity>::iterator &seen) {
        return jobIdOfPdfName(seen.key()) == jobId;
    });
    {
        QMutexLocker lock(&m_stateMutex);
        m_jobsMap.remove(jobId);
    }
    // When no file has the name now, the maps are cleared and no rescan runs.
    if (current)
        handleFolderEvent();
}

std::optional<MonitorFileManager::FileIdentity>
MonitorFileManager::identityOf(const QString &jobId) const
{
    const QByteArray name = QFile::encodeName(jobId + QLatin1String(MonitorDefaults::kPdfNameEnd));
    struct stat status = {};
    if (::fstatat(m_spoolFolder.descriptor(), name.constData(), &status, AT_SYMLINK_NOFOLLOW) != 0)
        return std::nullopt;
    constexpr qint64 kNanosecondsPerSecond = 1000000000;
    // ctime joins the identity because it changes on every write, rename or mode change even when
    // inode and size stay the same: 12 s and 5 ns give 12000000005.
    return FileIdentity{EntryIdentity::of(status),
                        qint64(status.st_ctim.tv_sec) * kNanosecondsPerSecond +
                            status.st_ctim.tv_nsec,
                        qint64(status.st_size)};
}
