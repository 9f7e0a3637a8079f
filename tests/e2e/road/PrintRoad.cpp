/*
 * Brings up the whole print road in a fixed order and answers the tests' questions about it.
 * start() first checks the private namespace and the work folder, then opens one or two
 * DesktopSession objects and installs the staged backend into the fixed folders. It then starts
 * the PDF capture, the private cupsd and its queue, the service simulator and its INI file, each
 * session's bus, the optional caller hook and finally each monitor. The owned helpers (m_sessions,
 * m_capture, m_cups, m_simulator) are the state every query reads, so queries need start() to have
 * created them. stop() unwinds them, checking each before stopping it, so it also copes with a
 * start that failed part-way. Request ids from print() become CUPS job numbers through
 * PrivateCups::jobIdOf before any per-job lookup.
 */
#include "PrintRoad.h"

#include "Polling.h"
#include "PrivateRoadCheck.h"
#include "RoadFiles.h"
#include "Tool.h"

#include "foundation/JobDatabase.h"
#include "foundation/SpoolLayout.h"

#include <SQLiteCpp/SQLiteCpp.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>

#include <csignal>

namespace {

constexpr auto kErrorDomain = "e2e.road";
// Each service in start() gets this long to come up: cupsd, the simulator, every session bus and
// every monitor.
constexpr std::chrono::seconds kStartLimit{20};
// How long stop() waits for client processes after SIGTERM; stop() goes on with the rest whether
// or not they ended.
constexpr std::chrono::seconds kClientEndLimit{5};
// Passed to SQLite as the busy timeout, so hasJobRow waits up to five seconds for another writer's
// lock instead of failing at once.
constexpr int kDatabaseBusyLimitMs = 5000;
// Names of CMake install components for stageComponent: the backend one is staged in start(), the
// session one only through installCopyFolder().
constexpr auto kBackendComponent = "backend";
constexpr auto kSessionComponent = "session";
constexpr auto kPpdName = "Tarvello.ppd";
constexpr auto kDesktopEntryName = "com.dalvemor.vqm.client.desktop";
// Where the second desktop user's folders are made in the road's folder.
constexpr auto kSecondSessionFolder = "second-desktop";

// Every road failure carries the same domain and code 1, so callers tell them apart only by the
// description.
Error roadError(const QString &description)
{
    return Error{QString::fromLatin1(kErrorDomain), 1, description};
}

// Turns one of the build's compile-time path definitions used in ofThisBuild into a QString, read
// as UTF-8.
QString fromBuild(const char *value)
{
    return QString::fromUtf8(value);
}

// The processes of this (private) process namespace that run the program.
QList<qint64> processesRunning(const QString &program)
{
    const QString wanted = QFileInfo(program).canonicalFilePath();
    QList<qint64> found;
    // Only numeric entries of /proc are processes; names such as self or sys fail the toLongLong
    // check and are skipped.
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString &entry : entries) {
        bool numeric = false;
        const qint64 pid = entry.toLongLong(&numeric);
        // A process that has ended (a zombie included) has no program any more.
        if (numeric && QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(pid)) == wanted)
            found << pid;
    }
    return found;
}

} // namespace

// Both accounts share one company name; start() hands every session's account to the simulator.
const ServiceSimProcess::Account PrintRoad::kAccount{QStringLiteral("E2E"), QStringLiteral("alice"),
                                                     QStringLiteral("road-secret")};
const ServiceSimProcess::Account PrintRoad::kSecondAccount{
    QStringLiteral("E2E"), QStringLiteral("bob"), QStringLiteral("other-road-secret")};

// All paths come from compile definitions; the two colon-separated lists drop empty items, so an
// empty definition gives an empty list rather than one empty path.
PrintRoad::Programs PrintRoad::Programs::ofThisBuild()
{
    const QString source = fromBuild(VQM_E2E_SOURCE_DIR);
    return Programs{
        .cmake = fromBuild(VQM_E2E_CMAKE),
        .buildDir = fromBuild(VQM_E2E_BUILD_DIR),
        .monitor = fromBuild(VQM_E2E_MONITOR),
        .client = fromBuild(VQM_E2E_CLIENT),
        .simulator = fromBuild(VQM_E2E_SIMULATOR),
        .notificationRecorder = fromBuild(VQM_E2E_RECORDER),
        .withoutUnnamedFiles = fromBuild(VQM_E2E_WITHOUT_UNNAMED_FILES),
        .addPrinterScript = source + QStringLiteral("/scripts/add-printer"),
        .desktopEntry =
            source + QStringLiteral("/packaging/desktop/") + QLatin1String(kDesktopEntryName),
        .ppdFolder = fromBuild(VQM_E2E_PPD_DIR),
        .iniFile = fromBuild(VQM_E2E_INI_FILE),
        .privateRoadScript = source + QStringLiteral("/tests/e2e/private-road"),
        .shadowedFolders = fromBuild(VQM_E2E_SHADOWED).split(u':', Qt::SkipEmptyParts),
        .ownedFiles = fromBuild(VQM_E2E_OWNED).split(u':', Qt::SkipEmptyParts),
        .frameFilter = fromBuild(VQM_E2E_FRAME_FILTER),
        .tmpfilesFolder = fromBuild(VQM_E2E_TMPFILES_DIR),
    };
}

// The shadowed folders followed by the parent folder of each owned file, unsorted; a folder
// holding two owned files appears twice.
QStringList PrintRoad::Programs::privateFolders() const
{
    QStringList folders = shadowedFolders;
    for (const QString &file : ownedFiles)
        folders << QFileInfo(file).path();
    return folders;
}

// Each shadowed folder becomes --shadow and each owned file --own, in list order; e.g. folders
// {"/a"} and files {"/b/c"} give --shadow /a --own /b/c.
QStringList PrintRoad::Programs::privateRoadOptions() const
{
    QStringList options;
    for (const QString &folder : shadowedFolders)
        options << QStringLiteral("--shadow") << folder;
    for (const QString &file : ownedFiles)
        options << QStringLiteral("--own") << file;
    return options;
}

PrintRoad::PrintRoad(Programs programs)
    : m_programs(std::move(programs))
{}

// Stopping here means a test that returns early still ends every process the road started.
PrintRoad::~PrintRoad()
{
    stop();
}

QString PrintRoad::workPath(const QString &name) const
{
    return m_work.filePath(name);
}

// ppdFolder is an absolute path, so appending it to the stage folder gives the staged copy; e.g. a
// ppdFolder of /p gives <work>/stage/p/<ppd name>.
QString PrintRoad::queuePpd() const
{
    return workPath(QStringLiteral("stage")) + m_programs.ppdFolder + u'/' +
           QLatin1String(kPpdName);
}

Result<Done> PrintRoad::start(const std::function<Result<Done>()> &beforeMonitorStarts)
{
    // Checked before any folder or file is written; a failed check ends start() with that check's
    // error.
    if (auto isolated = PrivateRoadCheck::verify(m_programs.privateFolders()); !isolated)
        return isolated;
    if (!m_work.isValid())
        return roadError(QStringLiteral("cannot create the road's folder"));
    // Sessions must exist before the cupsd is made below, because cupsd's lp runs behind the first
    // session's commandLine().
    if (auto opened = openSessions(); !opened)
        return opened;
    // cupsd runs the backend as its unprivileged user, who must reach the job files in the
    // private server's spool below this folder.
    QFile::setPermissions(m_work.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                             QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther |
                                             QFile::ExeOther);
    // Folders for the private cupsd, the simulator's data and the captured PDFs.
    for (const char *name : {"cups", "sim", "published"}) {
        if (!QDir().mkpath(workPath(QLatin1String(name))))
            return roadError(QStringLiteral("cannot create %1").arg(workPath(QLatin1String(name))));
    }
    // Each session's prepare() runs before any service starts; the first failure ends start().
    for (const auto &session : m_sessions) {
        if (auto prepared = session->prepare(); !prepared)
            return prepared;
    }

    // The backend and the staged PPD must be in place before cupsd starts and addQueue uses
    // queuePpd().
    if (auto installed = installBackend(); !installed)
        return installed;
    // Started before cupsd, so the capture is watching the spool's PDF folder before any job can
    // run.
    m_capture = std::make_unique<PublishedPdfCapture>(QLatin1String(SpoolLayout::kPdfFolder),
                                                      workPath(QStringLiteral("published")));
    if (auto capturing = m_capture->start(); !capturing)
        return capturing;
    // cupsd runs behind the no-unnamed-files launcher only after stageAtHiddenNames(); otherwise
    // the launcher list is empty and cupsd starts directly.
    m_cups = std::make_unique<PrivateCups>(
        workPath(QStringLiteral("cups")), session().commandLine(),
        m_hiddenStaging ? QStringList{m_programs.withoutUnnamedFiles} : QStringList());
    if (auto started = m_cups->start(kStartLimit); !started)
        return started;
    if (auto added = m_cups->addQueue(m_programs.addPrinterScript, queuePpd()); !added)
        return added;

    // The simulator is given every session's account, so the second user can log in too when one
    // was added.
    m_simulator =
        std::make_unique<ServiceSimProcess>(m_programs.simulator, workPath(QStringLiteral("sim")));
    QList<ServiceSimProcess::Account> accounts;
    for (const auto &session : m_sessions)
        accounts << session->account();
    if (auto started = m_simulator->start(accounts, kStartLimit); !started)
        return started;
    // The INI file names the simulator's HTTP port, so it can only be written once the simulator
    // has started.
    if (auto written = writeIniFile(); !written)
        return written;

    // Every bus starts before the hook and every monitor after it, so the hook can set up what the
    // monitors find when they start.
    for (const auto &session : m_sessions) {
        if (auto started = session->startBus(kStartLimit); !started)
            return started;
    }
    if (beforeMonitorStarts) {
        if (auto prepared = beforeMonitorStarts(); !prepared)
            return prepared;
    }
    for (const auto &session : m_sessions) {
        if (auto started = session->startMonitor(kStartLimit); !started)
            return started;
    }
    return Done{};
}

// Makes the first session from private-road's user in the road's own folder and, only after
// addSecondUser(), a second one in a subfolder; failing to find either user returns that user's
// error.
Result<Done> PrintRoad::openSessions()
{
    const DesktopSession::Programs programs{.monitor = m_programs.monitor,
                                            .client = m_programs.client,
                                            .notificationRecorder = m_programs.notificationRecorder,
                                            .desktopEntry = m_programs.desktopEntry};
    Result<DesktopUser> user = DesktopUser::ofPrivateRoad();
    if (!user)
        return user.error();
    // The first user's folders are the road's own, where the tests find his settings.
    m_sessions.push_back(std::make_unique<DesktopSession>(std::move(user.value()), m_work.path(),
                                                          kAccount, programs));
    if (!m_hasSecondUser)
        return Done{};
    Result<DesktopUser> second = DesktopUser::ofPrivateRoad(DesktopUser::kSecondVariable);
    if (!second)
        return second.error();
    m_sessions.push_back(std::make_unique<DesktopSession>(
        std::move(second.value()), workPath(QLatin1String(kSecondSessionFolder)), kSecondAccount,
        programs));
    return Done{};
}

// Needs start() to have made the cupsd.
QProcessEnvironment PrintRoad::cupsClientEnvironment() const
{
    return m_cups->clientEnvironment();
}

// Runs cmake --install for one component with DESTDIR set, so each installed path lands below the
// stage; e.g. a file installed to /x/y lands at <stage>/x/y.
Result<Done> PrintRoad::stageComponent(const char *component, const QString &stage) const
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DESTDIR"), stage);
    if (auto installed = Tool::run(m_programs.cmake,
                                   {QStringLiteral("--install"), m_programs.buildDir,
                                    QStringLiteral("--component"), QLatin1String(component)},
                                   environment);
        !installed)
        return installed.error();
    return Done{};
}

Result<Done> PrintRoad::installBackend()
{
    // Staged, so that nothing lands outside the folders this namespace has made its own.
    const QString stage = workPath(QStringLiteral("stage"));
    if (auto staged = stageComponent(kBackendComponent, stage); !staged)
        return staged;
    // Shadowed folders the backend component put nothing into are skipped.
    for (const QString &folder : std::as_const(m_programs.shadowedFolders)) {
        if (!QFileInfo::exists(stage + folder))
            continue;
        // "cp -a" keeps the modes the installation gave (the backend's 0755, the spool root's 1777
        // and its folders' 0777); each file is a new one, as a package's installation puts it,
        // never written into whatever stood at its name.
        if (auto copied = Tool::run(QStringLiteral("cp"),
                                    {QStringLiteral("-a"), QStringLiteral("--remove-destination"),
                                     stage + folder + QStringLiteral("/."), folder});
            !copied)
            return copied.error();
    }
    // Unlike the folders above, owned files are not skipped when the stage lacks them; each is
    // copied from its staged path to the same path outside the stage.
    for (const QString &file : std::as_const(m_programs.ownedFiles)) {
        if (auto copied =
                Tool::run(QStringLiteral("cp"), {QStringLiteral("-a"), stage + file, file});
            !copied)
            return copied.error();
    }
    return Done{};
}

// Stages the session component apart from the backend's stage, then applies each *.conf rule it
// installed with systemd-tmpfiles --create, in entryList's name order; a stage without the rules
// folder applies none.
Result<Done> PrintRoad::installCopyFolder() const
{
    const QString stage = workPath(QStringLiteral("session-stage"));
    if (auto staged = stageComponent(kSessionComponent, stage); !staged)
        return staged;
    const QDir rules(stage + m_programs.tmpfilesFolder);
    for (const QString &rule : rules.entryList({QStringLiteral("*.conf")}, QDir::Files)) {
        if (auto applied = Tool::run(QStringLiteral("systemd-tmpfiles"),
                                     {QStringLiteral("--create"), rules.filePath(rule)});
            !applied)
            return applied.error();
    }
    return Done{};
}

// Points the client at the simulator on the loopback address over plain HTTP with the private
// queue's name; every other key is written empty or 0.
Result<Done> PrintRoad::writeIniFile() const
{
    const QString ini = QStringLiteral("PrinterName=%1\n"
                                       "ServiceIP=127.0.0.1\n"
                                       "ServicePort=%2\n"
                                       "EnableHttps=0\n"
                                       "EntKey=\n"
                                       "FTPName=\n"
                                       "NeedQrcode=0\n")
                            .arg(QLatin1String(PrivateCups::kQueue))
                            .arg(m_simulator->httpPort());
    if (!RoadFiles::writeText(m_programs.iniFile, ini))
        return roadError(QStringLiteral("cannot write %1").arg(m_programs.iniFile));
    return Done{};
}

// Monitors end first, then every client process in the namespace gets SIGTERM and up to
// kClientEndLimit to end, and only then do the buses, simulator, cupsd and capture stop.
void PrintRoad::stop()
{
    for (const auto &session : m_sessions)
        session->stopMonitor();
    const QList<qint64> clients = processesRunning(m_programs.client);
    for (const qint64 pid : clients)
        ::kill(pid_t(pid), SIGTERM);
    Polling::until([this] { return processesRunning(m_programs.client).isEmpty(); },
                   kClientEndLimit);
    for (const auto &session : m_sessions)
        session->stopBus();
    if (m_simulator)
        m_simulator->stop();
    if (m_cups)
        m_cups->stop();
    if (m_capture)
        m_capture->stop();
}

// Needs start(); the ids come back in the order of the requests.
Result<QStringList> PrintRoad::print(const QList<PrivateCups::PrintRequest> &requests)
{
    return m_cups->print(requests);
}

// Counts every report received so far, so count is a running total, not a number of new ones; on
// timeout the message reads e.g. "1 of 3 upload reports arrived within 60 s" followed by the
// diagnostics.
Result<Done> PrintRoad::waitForReports(int count, std::chrono::milliseconds limit)
{
    if (Polling::until([this, count] { return reports().size() >= count; }, limit))
        return Done{};
    return roadError(QStringLiteral("%1 of %2 upload reports arrived within %3 s\n%4")
                         .arg(reports().size())
                         .arg(count)
                         .arg(std::chrono::duration_cast<std::chrono::seconds>(limit).count())
                         .arg(diagnostics()));
}

// Ends once no process in the namespace runs the client program; the message gives the limit cut
// to whole seconds, e.g. 1500 ms shows as 1 s.
Result<Done> PrintRoad::waitForClientExit(std::chrono::milliseconds limit)
{
    if (Polling::until([this] { return processesRunning(m_programs.client).isEmpty(); }, limit))
        return Done{};
    return roadError(QStringLiteral("the client still runs after %1 s\n%2")
                         .arg(std::chrono::duration_cast<std::chrono::seconds>(limit).count())
                         .arg(diagnostics()));
}

// An id jobIdOf cannot read gives job 0.
QString PrintRoad::publishedCopyOf(const QString &requestId) const
{
    return m_capture->copyOf(PrivateCups::jobIdOf(requestId));
}

std::chrono::nanoseconds PrintRoad::captureHoldOf(const QString &requestId) const
{
    return m_capture->holdOf(PrivateCups::jobIdOf(requestId));
}

Result<QDateTime> PrintRoad::filterStartOf(const QString &requestId) const
{
    return m_cups->firstFilterStart(PrivateCups::jobIdOf(requestId));
}

Result<Done> PrintRoad::cancel(const QString &requestId) const
{
    return m_cups->cancel(PrivateCups::jobIdOf(requestId));
}

Result<QJsonObject> PrintRoad::jobAttributes(const QString &requestId) const
{
    return m_cups->jobAttributes(PrivateCups::jobIdOf(requestId));
}

// Polls until a query fails or job-state is at or above kJobCanceled; a failed query ends the wait
// and is returned as it is, even before the limit.
Result<QJsonObject> PrintRoad::waitForJobEnd(const QString &requestId,
                                             std::chrono::milliseconds limit)
{
    const qint64 jobId = PrivateCups::jobIdOf(requestId);
    // Asked at the first look.
    Result<QJsonObject> attributes{Error{}};
    const bool ended = Polling::until(
        [&] {
            attributes = m_cups->jobAttributes(jobId);
            return !attributes || attributes->value(QStringLiteral("job-state")).toInt() >=
                                      PrivateCups::kJobCanceled;
        },
        limit);
    if (!attributes)
        return attributes;
    // On timeout the last attributes seen go into the error as JSON.
    if (!ended)
        return roadError(
            QStringLiteral("CUPS has not ended %1 within %2 s: %3\n%4")
                .arg(requestId)
                .arg(std::chrono::duration_cast<std::chrono::seconds>(limit).count())
                .arg(QString::fromUtf8(QJsonDocument(attributes.value()).toJson()), diagnostics()));
    return attributes;
}

Result<QJsonObject> PrintRoad::queueAttributes() const
{
    return m_cups->queueAttributes();
}

// Reads the fixed spool folder itself, not a folder below the road's.
QStringList PrintRoad::spoolEntries() const
{
    return QDir(QLatin1String(SpoolLayout::kPdfFolder))
        .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

// A missing database file counts as no row rather than an error; a file SQLite cannot open or
// query gives an error carrying SQLite's message.
Result<bool> PrintRoad::hasJobRow(const QString &requestId) const
{
    const QString path = QStringLiteral("%1/%2").arg(QLatin1String(SpoolLayout::kDatabaseFolder),
                                                     QLatin1String(JobDatabase::kFileName));
    if (!QFileInfo::exists(path))
        return false;
    try {
        SQLite::Database database(QFile::encodeName(path).toStdString(), SQLite::OPEN_READONLY,
                                  kDatabaseBusyLimitMs);
        SQLite::Statement query(database, QStringLiteral("SELECT COUNT(*) FROM %1 WHERE job_id = ?")
                                              .arg(QLatin1String(JobDatabase::kTableName))
                                              .toStdString());
        query.bind(1, static_cast<int64_t>(PrivateCups::jobIdOf(requestId)));
        // A query that yields no row also answers false; otherwise a count above zero means the
        // job has a row.
        return query.executeStep() && query.getColumn(0).getInt64() > 0;
    } catch (const std::exception &failure) {
        return roadError(QStringLiteral("cannot read the job table in %1: %2")
                             .arg(path, QString::fromUtf8(failure.what())));
    }
}

// Each of these record queries asks the simulator for the requests it recorded under one endpoint
// name.
QList<QJsonObject> PrintRoad::submissions() const
{
    return m_simulator->requests(QStringLiteral("addSubmitJobInfo"));
}

QList<QJsonObject> PrintRoad::reports() const
{
    return m_simulator->requests(QStringLiteral("fileFtpUploadInfo"));
}

// Concatenates the FTP root, the dir the simulator answered with and the job's org_job_path
// without adding separators; e.g. "/r", "/u/" and "a.pdf" give "/r/u/a.pdf", and a missing key
// gives an empty part.
QString PrintRoad::storedFileOf(const QJsonObject &submission) const
{
    const QJsonObject answer = submission.value(QStringLiteral("reply"))
                                   .toObject()
                                   .value(QStringLiteral("answer"))
                                   .toObject();
    const QString fileName = submission.value(QStringLiteral("members"))
                                 .toObject()
                                 .value(QStringLiteral("org_job_path"))
                                 .toString();
    return m_simulator->ftpRoot() + answer.value(QStringLiteral("dir")).toString() + fileName;
}

// Walks every subfolder of the FTP root, hidden files included.
QStringList PrintRoad::storedFiles() const
{
    QStringList files;
    QDirIterator found(m_simulator->ftpRoot(), QDir::Files | QDir::Hidden,
                       QDirIterator::Subdirectories);
    while (found.hasNext())
        files << found.next();
    return files;
}

QList<QJsonObject> PrintRoad::logins() const
{
    return m_simulator->requests(QStringLiteral("userLogin"));
}

// Each session's own text comes first, then sections headed "--- title"; only the newest client
// log is included, since QDir::Time sorts newest first, and helpers not yet made add no section.
QString PrintRoad::diagnostics() const
{
    QString text;
    const auto section = [&text](const QString &title, const QString &body) {
        text += QStringLiteral("--- %1\n%2\n").arg(title, body);
    };
    for (const auto &session : m_sessions)
        text += session->diagnostics();
    const QFileInfoList clientLogs =
        QDir(QLatin1String(SpoolLayout::kClientLogFolder)).entryInfoList(QDir::Files, QDir::Time);
    if (!clientLogs.isEmpty())
        section(QStringLiteral("client log"), RoadFiles::tail(clientLogs.first().filePath()));
    if (m_simulator)
        section(QStringLiteral("simulator output"), m_simulator->logTail());
    if (m_cups)
        section(QStringLiteral("cupsd error log"), m_cups->errorLogTail());
    if (m_capture && !m_capture->failures().isEmpty())
        section(QStringLiteral("published PDFs not kept"), m_capture->failures().join(u'\n'));
    return text;
}
