/*
 * Runs a cupsd of the test's own, configured entirely below one folder and reached through a local
 * socket there, and drives it with the standard CUPS command-line clients. start() writes the
 * configuration and the ipptool request files, launches cupsd in the foreground and polls until
 * lpstat reports the scheduler. Later calls (addQueue, print, cancel, the attribute queries) reach
 * it through clientEnvironment(), which sets CUPS_SERVER to that socket. print() starts one lp per
 * request behind the printing user's command prefix, all at once, and collects the request ids in
 * order. The error log written in the folder is read back for failure messages and to time a job's
 * first filter.
 */
#include "PrivateCups.h"

#include "Polling.h"
#include "RoadFiles.h"
#include "Tool.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>
#include <QProcess>
#include <QRegularExpression>
#include <QTimeZone>
#include <QUrl>

#include <memory>
#include <vector>

namespace {

constexpr auto kErrorDomain = "e2e.cups";
// Each lp gets up to 30 s; the waits run one after another, so several hung lp processes add up.
constexpr int kClientLimitMs = 30000;
// Passed to ipptool -T as its timeout in seconds.
constexpr auto kIppLimitSeconds = "30";

// ipptool requests, each asking for the attributes the road reads; $uri is the URI ipptool is
// given.
struct IppRequest
{
    // File name below the ipp folder, where writeConfiguration puts the request.
    const char *fileName;
    // The request in ipptool's test-file syntax.
    const char *text;
};
// Asks for a job's state, its state reasons and the printer's message, and expects successful-ok.
constexpr IppRequest kJobRequest{"job.test",
                                 "{\n"
                                 "  NAME \"job attributes\"\n"
                                 "  OPERATION Get-Job-Attributes\n"
                                 "  GROUP operation-attributes-tag\n"
                                 "  ATTR charset attributes-charset utf-8\n"
                                 "  ATTR naturalLanguage attributes-natural-language en\n"
                                 "  ATTR uri job-uri $uri\n"
                                 "  ATTR keyword requested-attributes "
                                 "job-state,job-state-reasons,job-printer-state-message\n"
                                 "  STATUS successful-ok\n"
                                 "}\n"};
constexpr IppRequest kQueueRequest{"queue.test",
                                   "{\n"
                                   "  NAME \"queue attributes\"\n"
                                   "  OPERATION Get-Printer-Attributes\n"
                                   "  GROUP operation-attributes-tag\n"
                                   "  ATTR charset attributes-charset utf-8\n"
                                   "  ATTR naturalLanguage attributes-natural-language en\n"
                                   "  ATTR uri printer-uri $uri\n"
                                   "  ATTR keyword requested-attributes "
                                   "printer-state,printer-state-reasons,printer-is-accepting-jobs\n"
                                   "  STATUS successful-ok\n"
                                   "}\n"};

Error cupsError(const QString &description)
{
    return Error{QString::fromLatin1(kErrorDomain), 1, description};
}

} // namespace

// printingUser is the command prefix lp runs behind unless a request names its own; daemonLauncher
// goes before cupsd and is empty to run it directly; cupsd's own output goes to cupsd.out in the
// folder.
PrivateCups::PrivateCups(QString folder, QStringList printingUser, QStringList daemonLauncher)
    : m_folder(std::move(folder))
    , m_printingUser(std::move(printingUser))
    , m_daemonLauncher(std::move(daemonLauncher))
    , m_daemon(QStringLiteral("cupsd"), m_folder + QStringLiteral("/cupsd.out"))
{}

// Joins with a slash, so nested names such as etc/cupsd.conf work as they are.
QString PrivateCups::path(const QString &name) const
{
    return m_folder + u'/' + name;
}

QString PrivateCups::socketPath() const
{
    return path(QStringLiteral("cups.sock"));
}

Result<Done> PrivateCups::writeConfiguration() const
{
    // Every folder the configuration names is made before the configuration is written.
    for (const char *name : {"etc", "state", "spool", "cache", "log", "ipp"}) {
        if (!QDir().mkpath(path(QLatin1String(name))))
            return cupsError(QStringLiteral("cannot create %1").arg(path(QLatin1String(name))));
    }
    // Files and folders of its own. ServerBin stays the machine's: its filters (cups-filters'),
    // and its backend folder, which the road fills. The temporary folder is left to cupsd, which
    // makes it below the spool for the filters' user (pdftopdf keeps piped input there).
    const QString files = QStringLiteral("ServerRoot %1\n"
                                         "StateDir %2\n"
                                         "RequestRoot %3\n"
                                         "CacheDir %4\n"
                                         "ErrorLog %5/error_log\n"
                                         "AccessLog %5/access_log\n"
                                         "PageLog %5/page_log\n"
                                         "Printcap %6\n"
                                         "SystemGroup root\n")
                              .arg(path("etc"), path("state"), path("spool"), path("cache"),
                                   path("log"), path("printcap"));
    // Only the road's users reach the socket (in the road's own folder), so no request needs a
    // login.
    // Log times to the microsecond, so that a job's steps can be timed from the log.
    const QString daemon = QStringLiteral("LogLevel info\n"
                                          "LogTimeFormat usecs\n"
                                          "Listen %1\n"
                                          "ErrorPolicy retry-job\n"
                                          "JobRetryInterval %2\n"
                                          "Browsing No\n"
                                          "WebInterface No\n"
                                          "DefaultAuthType None\n"
                                          "PassEnv ASAN_OPTIONS UBSAN_OPTIONS LSAN_OPTIONS\n"
                                          "<Location />\n"
                                          "  Order allow,deny\n"
                                          "  Allow all\n"
                                          "</Location>\n"
                                          "<Policy default>\n"
                                          "  <Limit All>\n"
                                          "    Order deny,allow\n"
                                          "  </Limit>\n"
                                          "</Policy>\n")
                               .arg(socketPath())
                               .arg(kJobRetryInterval.count());
    // These are the files start() hands to cupsd through -c and -s.
    if (!RoadFiles::writeText(path("etc/cups-files.conf"), files) ||
        !RoadFiles::writeText(path("etc/cupsd.conf"), daemon))
        return cupsError(QStringLiteral("cannot write the configuration in %1").arg(path("etc")));
    for (const IppRequest &request : {kJobRequest, kQueueRequest}) {
        const QString file = path(QStringLiteral("ipp/") + QLatin1String(request.fileName));
        if (!RoadFiles::writeText(file, QString::fromLatin1(request.text)))
            return cupsError(QStringLiteral("cannot write %1").arg(file));
    }
    return Done{};
}

Result<Done> PrivateCups::start(std::chrono::milliseconds limit)
{
    if (auto written = writeConfiguration(); !written)
        return written;
    QStringList command =
        m_daemonLauncher + QStringList{QStringLiteral("cupsd"), QStringLiteral("-f"),
                                       QStringLiteral("-c"),    path("etc/cupsd.conf"),
                                       QStringLiteral("-s"),    path("etc/cups-files.conf")};
    // The first word, the launcher's program or cupsd itself, is started and the rest become its
    // arguments; -f keeps cupsd in the foreground so m_daemon tracks it.
    const QString program = command.takeFirst();
    auto started = m_daemon.start(program, command, QProcessEnvironment::systemEnvironment());
    if (!started)
        return started;
    // Stops early if cupsd exits, so a dead daemon is reported at once; otherwise both the socket
    // and an answer from lpstat are needed.
    const bool ready = Polling::until(
        [this] { return !m_daemon.isRunning() || (QFileInfo::exists(socketPath()) && answers()); },
        limit);
    if (!ready || !m_daemon.isRunning())
        return cupsError(QStringLiteral("cupsd did not start answering on %1; %2\n%3")
                             .arg(socketPath(), m_daemon.logTail(), errorLogTail()));
    return Done{};
}

void PrivateCups::stop()
{
    m_daemon.stop();
}

// lpstat -r prints "scheduler is running" once it reaches the scheduler named by CUPS_SERVER.
bool PrivateCups::answers() const
{
    const Result<QByteArray> status =
        Tool::run(QStringLiteral("lpstat"), {QStringLiteral("-r")}, clientEnvironment());
    return status && status->contains("scheduler is running");
}

// Runs the add-printer script through bash with the client environment, so it configures this
// cupsd.
Result<Done> PrivateCups::addQueue(const QString &addPrinterScript, const QString &ppd) const
{
    const Result<QByteArray> added =
        Tool::run(QStringLiteral("/bin/bash"), {addPrinterScript, QStringLiteral("--ppd"), ppd},
                  clientEnvironment());
    if (!added)
        return added.error();
    return Done{};
}

// Every lp starts before any is waited for, so the jobs reach cupsd together; the first lp that
// times out, exits non-zero or prints no request id fails the whole call.
Result<QStringList> PrivateCups::print(const QList<PrintRequest> &requests) const
{
    std::vector<std::unique_ptr<QProcess>> printers;
    for (const PrintRequest &request : requests) {
        auto lp = std::make_unique<QProcess>();
        lp->setProcessEnvironment(clientEnvironment());
        lp->setProcessChannelMode(QProcess::MergedChannels);
        QStringList arguments{QStringLiteral("-d"), QLatin1String(kQueue),
                              QStringLiteral("-t"), request.title,
                              QStringLiteral("-n"), QString::number(request.copies),
                              QStringLiteral("-o"), QStringLiteral("media=") + request.media};
        for (const QString &option : request.options)
            arguments << QStringLiteral("-o") << option;
        // A request's own user prefix takes precedence; an empty one falls back to the default.
        const QStringList &user =
            request.printingUser.isEmpty() ? m_printingUser : request.printingUser;
        QStringList command = user + QStringList{QStringLiteral("lp")} + arguments +
                              QStringList{request.file} + request.moreFiles;
        // takeFirst makes the prefix's first word the program started, with lp and its arguments
        // after it; with an empty prefix lp itself is started.
        lp->start(command.takeFirst(), command);
        printers.push_back(std::move(lp));
    }
    static const QRegularExpression requestId(QStringLiteral("request id is (\\S+)"));
    QStringList ids;
    for (const auto &lp : printers) {
        const bool ended = lp->waitForFinished(kClientLimitMs);
        const QString output = QString::fromUtf8(lp->readAll());
        const QRegularExpressionMatch match = requestId.match(output);
        if (!ended || lp->exitCode() != 0 || !match.hasMatch())
            return cupsError(
                QStringLiteral("lp %1 failed: %2").arg(lp->arguments().join(' '), output));
        ids << match.captured(1);
    }
    return ids;
}

Result<Done> PrivateCups::cancel(qint64 jobId) const
{
    const Result<QByteArray> cancelled =
        Tool::run(QStringLiteral("cancel"), {QString::number(jobId)}, clientEnvironment());
    if (!cancelled)
        return cancelled.error();
    return Done{};
}

// An id of the form <queue>-N gives N; e.g. with a queue named Q, "Q-12" gives 12, while another
// prefix or a non-numeric rest gives 0.
qint64 PrivateCups::jobIdOf(const QString &requestId)
{
    const QString prefix = QLatin1String(kQueue) + u'-';
    return requestId.startsWith(prefix) ? requestId.mid(prefix.size()).toLongLong() : 0;
}

Result<QJsonObject> PrivateCups::jobAttributes(qint64 jobId) const
{
    return attributes(kJobRequest.fileName, QStringLiteral("/jobs/%1").arg(jobId),
                      "job-attributes-tag");
}

Result<QJsonObject> PrivateCups::queueAttributes() const
{
    return attributes(kQueueRequest.fileName, QStringLiteral("/printers/") + QLatin1String(kQueue),
                      "printer-attributes-tag");
}

// The socket path is percent-encoded whole so its slashes don't read as the URI's path, e.g.
// /w/cups.sock becomes %2Fw%2Fcups.sock followed by /jobs/7.
Result<QJsonObject> PrivateCups::attributes(const char *request, const QString &resource,
                                            const char *group) const
{
    // A host name that is a path names a local socket.
    const QString uri =
        QStringLiteral("ipp://%1%2")
            .arg(QString::fromLatin1(QUrl::toPercentEncoding(socketPath())), resource);
    // -j asks ipptool for JSON output; -T bounds the wait for the answer.
    const Result<QByteArray> answer =
        Tool::run(QStringLiteral("ipptool"),
                  {QStringLiteral("-j"), QStringLiteral("-T"), QLatin1String(kIppLimitSeconds), uri,
                   path(QStringLiteral("ipp/") + QLatin1String(request))});
    if (!answer)
        return answer.error();
    // One object per attribute group.
    const QJsonArray groups = QJsonDocument::fromJson(answer.value()).array();
    // The first group with the wanted tag is returned; a reply without one is an error quoting
    // ipptool's whole output.
    for (const QJsonValue &entry : groups) {
        if (entry.toObject().value(QStringLiteral("group-tag")).toString() == QLatin1String(group))
            return entry.toObject();
    }
    return cupsError(QStringLiteral("ipptool gave no %1 for %2: %3")
                         .arg(QLatin1String(group), uri, QString::fromUtf8(answer.value())));
}

// Every client call inherits the test's environment with CUPS_SERVER pointed at the private
// socket.
QProcessEnvironment PrivateCups::clientEnvironment() const
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("CUPS_SERVER"), socketPath());
    return environment;
}

// Matches the first "Started filter" line of the job in the whole error log; the "]" after the id
// keeps job 2 from matching job 21.
Result<QDateTime> PrivateCups::firstFilterStart(qint64 jobId) const
{
    // I [12/Dec/2026:19:17:18.452955 +0000] [Job 2] Started filter /usr/lib/cups/filter/pdftopdf
    const QRegularExpression started(
        QStringLiteral("^I \\[(?<day>\\d+)/(?<month>\\w{3})/(?<year>\\d{4}):(?<hour>\\d{2}):"
                       "(?<minute>\\d{2}):(?<second>\\d{2})\\.(?<microsecond>\\d{6}) "
                       "(?<sign>[+-])(?<offsetHours>\\d{2})(?<offsetMinutes>\\d{2})\\] "
                       "\\[Job %1\\] Started filter ")
            .arg(jobId),
        QRegularExpression::MultilineOption);
    QFile log(path("log/error_log"));
    if (!log.open(QIODevice::ReadOnly))
        return cupsError(QStringLiteral("cannot read %1").arg(log.fileName()));
    const QRegularExpressionMatch line = started.match(QString::fromUtf8(log.readAll()));
    if (!line.hasMatch())
        return cupsError(QStringLiteral("cupsd logged no filter of job %1").arg(jobId));
    const auto number = [&line](QStringView group) { return line.captured(group).toInt(); };
    // C-locale short names keep the comparison independent of the test's locale; e.g. "Dec" gives
    // 12, and an unknown name leaves 0, which makes the date invalid.
    constexpr int kMonths = 12;
    int month = 0; // an invalid date unless the name is found
    for (int candidate = 1; candidate <= kMonths && month == 0; ++candidate) {
        if (QLocale::c().monthName(candidate, QLocale::ShortFormat) == line.captured(u"month"))
            month = candidate;
    }
    constexpr int kMicrosecondsPerMillisecond = 1000;
    constexpr int kSecondsPerMinute = 60;
    constexpr int kMinutesPerHour = 60;
    // The offset becomes seconds east of UTC: +0130 gives (1*60+30)*60 = 5400, and -0500 gives
    // -18000.
    const int offsetSeconds =
        (line.captured(u"sign") == u'-' ? -1 : 1) *
        (number(u"offsetHours") * kMinutesPerHour + number(u"offsetMinutes")) * kSecondsPerMinute;
    // Microseconds are cut to milliseconds, QTime's finest unit, e.g. .452955 becomes 452 ms.
    const QDateTime at(QDate(number(u"year"), month, number(u"day")),
                       QTime(number(u"hour"), number(u"minute"), number(u"second"),
                             number(u"microsecond") / kMicrosecondsPerMillisecond),
                       QTimeZone(offsetSeconds));
    if (!at.isValid())
        return cupsError(QStringLiteral("cannot read the log time of job %1").arg(jobId));
    return at;
}

// The end of cupsd's error log, for failure messages.
QString PrivateCups::errorLogTail() const
{
    return RoadFiles::tail(path("log/error_log"));
}
