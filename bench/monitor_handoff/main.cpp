// Measures the job monitor from a complete spool PDF to its hand-off URL being opened: the latency
// of single jobs written one after another, and the time to hand off a burst written at once.
// The monitor runs as in production (real folder watcher, completeness wait, copy, job table, page
// fix-up) on temporary folders; a recording registry stands in for the desktop's URL opener.
// Goal: every job handed off, with a median latency under 20 ms. The short run writes 10 single
// jobs and a burst of 20.

#include "BenchReport.h"
#include "PdfFixture.h"
#include "RecordFixture.h"
#include "foundation/HandoffUrl.h"
#include "foundation/logging/Log.h"
#include "monitor/HandlerService.h"
#include "monitor/MonitorFileManager.h"
#include "monitor/PRTools.h"
#include "monitor/db/DBBusiness.h"
#include "monitor/platform/SchemeHandlerRegistry.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTimer>

#include <spdlog/sinks/null_sink.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

using Clock = std::chrono::steady_clock;

namespace {

// The job counts for one run: sequentialJobs are numbered 1 to N and each is waited for before the
// next is written, while burstJobs are written back to back.
struct Plan
{
    int sequentialJobs;
    int burstJobs;
};
// Used when there are no arguments; kShortPlan is used under "--short".
constexpr Plan kFullPlan{100, 200};
constexpr Plan kShortPlan{10, 20};
constexpr int kPagesPerJob = 3;
constexpr double kMedianGoalMs = 20.0;
// The wait for one sequential job: once it passes, the job counts as not handed off and the next
// one is written.
constexpr auto kJobTimeout = std::chrono::seconds(10);
// The wait for the whole burst together, not for each job in it.
constexpr auto kBurstTimeout = std::chrono::seconds(60);
// Burst ids start here, so they stay apart from the sequential ids 1..sequentialJobs while that
// count is below this value; produceJobs tells burst openings from sequential ones only by id >=
// this.
constexpr qint64 kFirstBurstId = 100000;

// Answers as a desktop where the client is the registered handler, and notes when each job's URL
// is opened.
class TimingRegistry : public SchemeHandlerRegistry
{
public:
    explicit TimingRegistry(QString clientLocation)
        : m_clientLocation(std::move(clientLocation))
    {}

    // Gives the client's bundle id and location to every question about the desktop's handler,
    // whatever scheme, URL or path is asked about.
    QString defaultHandlerForScheme(const QString &) override
    {
        return QLatin1String(HandlerService::kClientBundleId);
    }
    Result<QString> defaultApplicationForUrl(const QString &) override { return m_clientLocation; }
    QString identifierOfApplicationAt(const QString &) override
    {
        return QLatin1String(HandlerService::kClientBundleId);
    }
    // Reports success and changes nothing.
    int setDefaultHandlerForScheme(const QString &, const QString &) override
    {
        return kStatusSuccess;
    }
    // The time is taken before the URL is parsed, so parsing does not count toward latency. The
    // job id comes from stripping HandoffUrl::prefix, percent-decoding the rest, reading it as
    // JSON and converting its "jobId" string to a number; an unreadable id becomes 0. emplace
    // keeps the first time when one id is opened twice.
    bool openUrl(const QString &url) override
    {
        const Clock::time_point now = Clock::now();
        const QByteArray json =
            QByteArray::fromPercentEncoding(url.mid(int(qstrlen(HandoffUrl::prefix))).toLatin1());
        const qint64 jobId =
            QJsonDocument::fromJson(json).object().value("jobId").toString().toLongLong();
        std::lock_guard lock(m_mutex);
        m_opened.emplace(jobId, now);
        // Wakes every waiter, because waitFor and waitForCount wait on the same condition.
        m_changed.notify_all();
        return true;
    }

    // The predicate is checked before blocking, so an opening that came before the wait still
    // counts. Returns false when the limit passes first.
    bool waitFor(qint64 jobId, Clock::duration limit)
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, limit, [&] { return m_opened.count(jobId) > 0; });
    }
    bool waitForCount(size_t count, Clock::duration limit)
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, limit, [&] { return m_opened.size() >= count; });
    }
    // Returns a copy taken under the lock, so callers can iterate it while the monitor keeps
    // recording openings.
    std::map<qint64, Clock::time_point> opened()
    {
        std::lock_guard lock(m_mutex);
        return m_opened;
    }

private:
    QString m_clientLocation;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::map<qint64, Clock::time_point> m_opened;
};

double milliseconds(Clock::duration duration)
{
    return std::chrono::duration<double, std::milli>(duration).count();
}

// Nearest rank by rounding fraction*(n-1). For example, with 10 values, 0.5 gives 4.5+0.5 = 5, the
// sixth smallest value, and 0.99 gives 9.41, which is index 9, the largest. Returns 0 for no
// values. The vector is taken by value, so the caller's order is left as it was.
double percentile(std::vector<double> values, double fraction)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t index =
        std::min(values.size() - 1, size_t(fraction * double(values.size() - 1) + 0.5));
    return values[index];
}

// Publishes the job as the backend does: written elsewhere, recorded, moved to its name.
void publish(const QString &spool, qint64 jobId, const QByteArray &content)
{
    // The staging file sits in the spool's parent, outside the watched folder, and one name is
    // reused, so each publish overwrites the previous staged copy. The "../record" folder is the
    // one the JobRecordCheck in main reads.
    const QString staged = QDir(spool).filePath(QStringLiteral("../staged.pdf"));
    QFile file(staged);
    // When the open fails or the write is short, nothing is published, and a sequential job then
    // counts as not handed off once kJobTimeout passes.
    if (file.open(QIODevice::WriteOnly) && file.write(content) == content.size()) {
        file.close();
        RecordFixture::publish(staged, spool, QDir(spool).filePath(QStringLiteral("../record")),
                               QString::number(jobId));
    }
}

// Written only by the producer thread and read by main after the join, which orders the two.
struct Figures
{
    std::vector<double> latenciesMs;
    int sequentialHandedOff = 0;
    double burstMs = 0;
    int burstHandedOff = 0;
};

// Runs on a thread of its own, so that the monitor's event loop is never held up by the writer.
void produceJobs(const Plan &plan, const QString &spool, const QByteArray &pdf,
                 TimingRegistry &registry, Figures &figures)
{
    // Only one job is in flight at a time. Latency runs from publish returning, with the file in
    // place, to openUrl's timestamp. A job that times out adds no latency sample.
    for (int i = 1; i <= plan.sequentialJobs; ++i) {
        publish(spool, i, pdf);
        const Clock::time_point complete = Clock::now();
        if (!registry.waitFor(i, kJobTimeout))
            continue;
        ++figures.sequentialHandedOff;
        // at() cannot throw here, because waitFor returned true only once id i was recorded.
        figures.latenciesMs.push_back(milliseconds(registry.opened().at(i) - complete));
    }

    // The burst waits for this many earlier openings plus burstJobs more.
    const size_t before = registry.opened().size();
    const Clock::time_point start = Clock::now();
    for (int i = 0; i < plan.burstJobs; ++i)
        publish(spool, kFirstBurstId + i, pdf);
    // The result is ignored: after a timeout, whatever burst openings arrived are still counted
    // below.
    registry.waitForCount(before + plan.burstJobs, kBurstTimeout);
    Clock::time_point last = start;
    // burstMs runs from the first write to the latest burst opening; when none was opened, last
    // stays at start and the duration is 0.
    for (const auto &[jobId, openedAt] : registry.opened()) {
        if (jobId >= kFirstBurstId) {
            ++figures.burstHandedOff;
            last = std::max(last, openedAt);
        }
    }
    figures.burstMs = milliseconds(last - start);
}

// Adds one table row for every id the producer will publish, sequential and burst alike. Returns
// false when the table cannot be set up or updated.
bool addRows(const Plan &plan, DataBaseHelper &database)
{
    QList<DBJob> rows;
    const auto addRow = [&](qint64 id) {
        DBJob job;
        job.job_id = id;
        job.fileName = QStringLiteral("YmVuY2gucGRm");
        job.copies = QStringLiteral("2");
        job.pageType = QStringLiteral("A4");
        rows.append(job);
    };
    for (int i = 1; i <= plan.sequentialJobs; ++i)
        addRow(i);
    for (int i = 0; i < plan.burstJobs; ++i)
        addRow(kFirstBurstId + i);
    return DBBusiness::initWithTable(database) && DBBusiness::updateJobs(rows, database);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    const std::optional<BenchReport::Length> length =
        BenchReport::lengthOf(QCoreApplication::arguments());
    if (!length)
        return BenchReport::kExitUsage;
    const Plan &plan = *length == BenchReport::Length::Short ? kShortPlan : kFullPlan;
    // Logging goes to a null sink, so the monitor's log output is discarded during timing.
    Log::setLogger(
        std::make_shared<spdlog::logger>("bench", std::make_shared<spdlog::sinks::null_sink_mt>()));

    // The temporary root holds the spool, copies, record, database and sample, and is removed when
    // main returns.
    QTemporaryDir root;
    const QString spool = root.filePath("pdf_out");
    QDir().mkpath(spool);
    DataBaseHelper database(root.path());
    if (!root.isValid() || !addRows(plan, database))
        return BenchReport::abandon(QStringLiteral("could not prepare the job table"));
    const QString pdfPath = root.filePath("sample.pdf");
    // The sample is read once, so every job publishes the same bytes.
    PdfFixture::write(pdfPath, kPagesPerJob);
    QFile sample(pdfPath);
    sample.open(QIODevice::ReadOnly);
    const QByteArray pdf = sample.readAll();

    const Result<CheckedFolder> spoolFolder = CheckedFolder::open(spool);
    const Result<CheckedFolder> copyFolder =
        CheckedFolder::openOrMake(root.filePath("copies"), PRTools::kSharedMode);
    if (!spoolFolder || !copyFolder)
        return BenchReport::abandon(QStringLiteral("could not open the spool and copy folders"));
    TimingRegistry registry(pdfPath);
    const JobRecordCheck records(root.filePath("record"), ::geteuid(),
                                 JobRecordCheck::currentUserName());
    HandlerService handler(spoolFolder.value(), copyFolder.value(), records, registry, &database);
    // Each job the watcher finds goes to the handler. A status reported by the monitor ends the
    // event loop with that status, which main treats as a failed watch when it is nonzero.
    MonitorFileManager monitor(
        spoolFolder.value(), records, MonitorFileManager::kDefaultTiming,
        [&handler](const QString &jobId) { handler.senderMessageWithJobId(jobId); },
        [](int status) { QCoreApplication::exit(status); });
    monitor.monitorFile();

    Figures figures;
    std::thread producer;
    // The zero-delay timer starts the producer only after exec() is running and watching has
    // begun. The producer then queues quit onto the application's thread when it is done.
    QTimer::singleShot(0, &application, [&] {
        producer = std::thread([&] {
            produceJobs(plan, spool, pdf, registry, figures);
            QMetaObject::invokeMethod(&application, &QCoreApplication::quit, Qt::QueuedConnection);
        });
    });
    const int status = application.exec();
    // Joined before the figures are read, so the producer's writes are complete and visible.
    if (producer.joinable())
        producer.join();
    if (status != 0)
        return BenchReport::abandon(QStringLiteral("the spool folder could not be watched"));

    BenchReport report;
    // The median is 0 with no samples, so the latency goal also requires every sequential job to
    // have been handed off.
    const double median = percentile(figures.latenciesMs, 0.5);
    report.figure(QStringLiteral("sequential_handed_off"), figures.sequentialHandedOff, "jobs", 0);
    report.figure(QStringLiteral("handoff_latency_median"), median, "ms");
    report.figure(QStringLiteral("handoff_latency_p99"), percentile(figures.latenciesMs, 0.99),
                  "ms");
    report.figure(QStringLiteral("burst_handed_off"), figures.burstHandedOff, "jobs", 0);
    report.figure(QStringLiteral("burst_%1_duration").arg(plan.burstJobs), figures.burstMs, "ms",
                  1);
    // Under the short plan the counts are 10 and 20, and the goals are judged the same way.
    report.goal(figures.burstHandedOff == plan.burstJobs, QStringLiteral("burst_handed_off"));
    report.goal(figures.sequentialHandedOff == plan.sequentialJobs && median < kMedianGoalMs,
                QStringLiteral("handoff_latency_median"));
    return report.finish();
}
