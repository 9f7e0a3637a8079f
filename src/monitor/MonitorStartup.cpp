/*
 * Sets up a monitor process and keeps the watcher alive. run() takes the lock first and blocks on
 * it, then works through the spool and log folders. It installs the logger before it reports any
 * folder refusal, so the refusal line reaches the rolling log files as well as standard error. The
 * startup object owns the opened folders, the record check and the file manager. Those must
 * outlive the manager, and the members are declared so the manager is destroyed first. runProcess
 * drives run() off the main thread while the main event loop hosts the watcher.
 */
#include "MonitorStartup.h"

#include "CopyFolder.h"
#include "ExpiredPdfPurge.h"
#include "MonitorLogFileManager.h"
#include "PRTools.h"
#include "foundation/DatePattern.h"
#include "foundation/Dispatch.h"
#include "foundation/logging/LogSetup.h"
#include "foundation/sharedtree/NoFollowPath.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFile>
#include <QThread>
#include <QThreadPool>

#include <unistd.h>

MonitorStartup::MonitorStartup(Options options, HandoffFactory handoff,
                               MonitorFileManager::ExitFunction exitProcess, QThread *watcherThread)
    : m_options(std::move(options))
    , m_handoff(std::move(handoff))
    , m_exitProcess(std::move(exitProcess))
    , m_watcherThread(watcherThread)
    , m_lock(m_options.lockFile)
    , m_records(m_options.recordFolder, m_options.backendUser, m_options.user)
{}

MonitorStartup::~MonitorStartup() = default;

void MonitorStartup::run()
{
    // Blocks until the lock is held. The result is valid only when at least one attempt failed.
    const QDateTime waitedSince = waitForLock();
    Result<CheckedFolder> spool = CheckedFolder::open(m_options.spoolFolder);
    // The purge runs only on an opened spool folder. It runs before logging is installed, so any
    // lines it writes go wherever logging pointed before.
    if (spool)
        ExpiredPdfPurge::removeExpiredFilesInFolder(
            spool->descriptor(), m_options.spoolMaxAge,
            waitedSince.isValid() ? waitedSince : QDateTime::currentDateTime());
    deleteOutOfDateLog(m_options.logFolder, m_options.logLookBack);
    initDDlog(m_options.logFolder, m_options.syslogIdent);
    // Reported only now, after initDDlog, so the line also reaches the log folder.
    if (!spool) {
        takeNoJobs(QStringLiteral("Unable to open the path = %1 (%2)")
                       .arg(m_options.spoolFolder, spool.error().description));
        return;
    }
    Result<CheckedFolder> copies = CopyFolder::make(m_options.copyFolder);
    if (!copies) {
        takeNoJobs(QStringLiteral("The copy folder %1 cannot be used (%2)")
                       .arg(m_options.copyFolder, copies.error().description));
        return;
    }
    // Kept in members because the manager and the hand-off hold references to these folders.
    m_spoolFolder = std::make_unique<CheckedFolder>(std::move(spool.value()));
    m_copyFolder = std::make_unique<CheckedFolder>(std::move(copies.value()));

    // A monitor that waited for its lock takes the PDFs already present instead of counting them
    // as seen.
    auto fileManager = std::make_unique<MonitorFileManager>(
        *m_spoolFolder, m_records, m_options.timing,
        m_handoff(*m_spoolFolder, *m_copyFolder, m_records), m_exitProcess, waitedSince.isValid());
    // Moved before monitorFile is queued, so the watch and its handlers run on the watcher
    // thread's event loop.
    fileManager->moveToThread(m_watcherThread);
    MonitorFileManager *watcher = fileManager.get();
    // Ownership passes to the member before the call is queued, so the raw pointer stays valid
    // after this function returns.
    m_fileManager = std::move(fileManager);
    QMetaObject::invokeMethod(watcher, &MonitorFileManager::monitorFile, Qt::QueuedConnection);
}

void MonitorStartup::takeNoJobs(const QString &reason)
{
    qInfo().noquote() << QStringLiteral("%1; this vqmmonitor (pid %2) takes no jobs.")
                             .arg(reason)
                             .arg(::getpid());
    // In runProcess this exit is queued to the application loop, so it takes effect even when
    // called before exec().
    m_exitProcess(MonitorFileManager::kUnwatchableFolderStatus);
}

int MonitorStartup::runProcess(Options options, HandoffFactory handoff)
{
    // Start-up runs on the pool and may end the process before the event loop runs: the exit is
    // queued to the loop, which an exit() made earlier would not reach.
    QCoreApplication *application = QCoreApplication::instance();
    MonitorStartup startup(
        std::move(options), std::move(handoff),
        [application](int status) {
            QMetaObject::invokeMethod(
                application, [status] { QCoreApplication::exit(status); }, Qt::QueuedConnection);
        },
        application->thread());
    // startup is captured by reference. It lives on this frame until after the pool has drained
    // below.
    dispatchGlobal([&startup] { startup.run(); });
    // Runs for good; it returns only when the spool folder cannot be watched.
    const int status = QCoreApplication::exec();
    // Lets pool work still running finish before the log is shut down, so its last lines are
    // written.
    QThreadPool::globalInstance()->waitForDone();
    LogSetup::shutdown();
    return status;
}

QDateTime MonitorStartup::waitForLock()
{
    QDateTime waitedSince;
    QString lastReport;
    // Any failed attempt, held by another or unusable, starts the wait clock. Only the first
    // failure sets it.
    for (;;) {
        const MonitorLock::Attempt attempt = m_lock.tryLock();
        if (attempt.state == MonitorLock::State::Held)
            break;
        if (!waitedSince.isValid())
            waitedSince = QDateTime::currentDateTime();
        // Said again only when the reason changes (another holder, another fault).
        const QString report = waitReport(attempt);
        if (report != lastReport)
            qInfo().noquote() << report;
        lastReport = report;
        QThread::msleep(qulonglong(MonitorDefaults::kLockRetryInterval.count()));
    }
    // lastReport is non-null only after a failed attempt, so a lock taken on the first try logs
    // nothing here.
    if (!lastReport.isNull())
        qInfo().noquote() << QStringLiteral("This vqmmonitor (pid %1) holds %2 now and takes the "
                                            "jobs of %3.")
                                 .arg(QString::number(::getpid()), m_options.lockFile,
                                      m_options.spoolFolder);
    return waitedSince;
}

QString MonitorStartup::waitReport(const MonitorLock::Attempt &attempt) const
{
    const QString self = QStringLiteral("this vqmmonitor (pid %1)").arg(::getpid());
    if (attempt.state == MonitorLock::State::HeldByAnother) {
        const QString holder =
            attempt.holderPid > 0
                ? QStringLiteral("Another vqmmonitor (pid %1)").arg(attempt.holderPid)
                : QStringLiteral("Another vqmmonitor");
        return QStringLiteral("%1 of this user is watching %2; %3 takes no jobs and waits for it "
                              "to end.")
            .arg(holder, m_options.spoolFolder, self);
    }
    return QStringLiteral("The monitor lock file %1 cannot be used (%2); %3 takes no jobs and "
                          "tries again every %4 ms.")
        .arg(m_options.lockFile, attempt.reason, self)
        .arg(MonitorDefaults::kLockRetryInterval.count());
}

void MonitorStartup::deleteOutOfDateLog(const QString &folder, std::chrono::seconds lookBack,
                                        const QDateTime &now)
{
    // For example, at 10:30 on day D with a lookBack of 259200 s, the time becomes 10:30 on D-3,
    // and the cut-off is local midnight starting D-3.
    const QDate day = now.toLocalTime().addSecs(-lookBack.count()).date();
    const QDateTime cutOff(day, QTime(0, 0), Qt::LocalTime);
    const Result<CheckedFolder> logs = CheckedFolder::open(folder);
    if (!logs)
        return;
    const Result<QStringList> names = SharedFolderFiles::entryNames(logs->descriptor());
    if (!names)
        return;
    for (const QString &name : names.value()) {
        QString dateText = name;
        // remove() strips every occurrence, not only a leading prefix or trailing extension. A
        // name that then does not parse is left alone.
        dateText.remove(QLatin1String(MonitorLogFileManager::kExtension));
        dateText.remove(QLatin1String(MonitorLogFileManager::kNamePrefix));
        const QDateTime date =
            DatePattern::parse(QLatin1String(MonitorLogFileManager::kDatePattern), dateText,
                               QLatin1String(kLogNameTimeZone));
        // Never a folder, and a link itself rather than what it leads to.
        if (date.isValid() && date < cutOff)
            ::unlinkat(logs->descriptor(), QFile::encodeName(name).constData(), 0);
    }
}

void MonitorStartup::initDDlog(const QString &folder, const QString &syslogIdent)
{
    LogSetupOptions options;
    options.syslogIdent = syslogIdent;
    options.toStderr = true;
    options.fileFolder = folder;
    options.naming = std::make_shared<MonitorLogFileManager>();
    options.limits.maximumNumberOfLogFiles = kMaximumLogFiles;
    options.limits.logFilesDiskQuota = kLogFilesDiskQuota;
    // Made here rather than at the first entry, so that it gets the shared mode from the start.
    NoFollowPath::openFolder(folder, NoFollowPath::Missing::Make);
    LogSetup::install(options);
    // Reached without following links. If the folder cannot be reached or changed, nothing is
    // reported.
    PRTools::setSharedMode(folder);
}
