// Measures the whole print road, from lp to the upload report the service receives: a 1 MB and
// a 50 MB document (each printed to a client that is not running yet, as the first print of a
// session), one job of two 25 MB documents (which the backend joins into one PDF), and 20 one-page
// documents printed at once, which must all arrive whole (as the end-to-end tests judge it:
// ArrivalCheck). The 50 MB upload is set against curl sending the PDF the road uploaded to the
// same FTP server, with the queue's frame filter's own time on it. The road from CUPS's filter
// (from when cupsd starts the job's first filter, by its log, to when the service received the
// upload report, less the time the road's own capture of the published PDF held it up) is set
// against its floor: CUPS's filter (pdftopdf) run alone on the same file plus curl's upload; what
// comes before the filter, lp handing the document to cupsd, is CUPS's and is shown on its own.
// The two-document job's road is set against the 50 MB one's, with the backend's peak memory for
// it. The full run prints the 50 MB document and the two-document job 5 times each, in turns,
// and reports the best of each figure (the peak memory: the highest), which is what the road
// costs where the machine's other load lets it; the short run
// prints a 1 MB and a 5 MB document, two of 2.5 MB, and a burst of 3, once each. Started outside
// the private namespaces, it runs itself through tests/e2e/private-road (and exits 77 where that
// cannot run).

#include "ArrivalCheck.h"
#include "BackendMemorySampler.h"
#include "BenchReport.h"
#include "PrintRoad.h"
#include "PrivateRoadCheck.h"
#include "SamplePdf.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHash>
#include <QProcess>

#include <algorithm>
#include <cstdio>
#include <optional>

namespace {

using namespace std::chrono_literals;

constexpr qint64 kMebibyte = 1024 * 1024;
constexpr int kPagesPerDocument = 1;

struct Plan
{
    int smallMebibytes;
    int largeMebibytes; // the one set against curl
    int burstJobs;
    // How often the large document and the job of two documents are printed; their figures are
    // the medians, so that one slow run of pdftopdf on a busy machine does not decide a ratio.
    int samples;
};
constexpr Plan kFullPlan{1, 50, 20, 5};
constexpr Plan kShortPlan{1, 5, 3, 1};

constexpr double kSmallGoalMs = 3000;
// What the road may add to the FTP transfer of the large document itself.
constexpr double kLargeOverheadGoalMs = 5000;
constexpr double kBurstGoalMs = 30000;
// The road against what no road can do without: CUPS's filter and the upload.
constexpr double kFloorGoalRatio = 1.2;
constexpr auto kCupsPdfFilter = "/usr/lib/cups/filter/pdftopdf";
// The job of two documents, each half the large one, against the large one.
constexpr int kJoinedDocuments = 2;
constexpr double kJoinedGoalRatio = 1.5;
constexpr double kKibibytesPerMebibyte = 1024;

constexpr auto kClientEndLimit = 40s;
constexpr auto kBurstLimit = 300s;
constexpr int kAnchorLimitMs = 120000;
constexpr int kWholeRunLimitMs = 1200000;
constexpr int kSkippedStatus = 77;

class RoadBench
{
public:
    explicit RoadBench(BenchReport &report)
        : m_report(report)
    {}

    // A step that could not be taken: the whole account on standard error, its first line as the
    // missed goal.
    void fail(const QString &why)
    {
        std::fprintf(stderr, "bench_e2e_print: %s\n", qPrintable(why));
        m_report.goal(false, why.section(u'\n', 0, 0));
    }

    bool start()
    {
        const Result<Done> started = m_road.start();
        if (!started)
            fail(started.error().description);
        return started.ok();
    }

    // Prints the documents at once; the milliseconds until all their reports were in, or -1.
    double printAndTime(const QList<PrivateCups::PrintRequest> &requests,
                        std::chrono::seconds limit)
    {
        const int reportsBefore = int(m_road.reports().size());
        QElapsedTimer timer;
        timer.start();
        const QDateTime printedAt = QDateTime::currentDateTime();
        const Result<QStringList> printed = m_road.print(requests);
        if (!printed) {
            fail(printed.error().description);
            return -1;
        }
        for (qsizetype i = 0; i < requests.size(); ++i) {
            m_requestIds.insert(requests[i].title, printed->at(i));
            m_printedAt.insert(requests[i].title, printedAt);
        }
        const Result<Done> reported =
            m_road.waitForReports(reportsBefore + int(requests.size()), limit);
        const double elapsed = double(timer.nsecsElapsed()) / 1e6;
        if (!reported) {
            fail(reported.error().description);
            return -1;
        }
        return elapsed;
    }

    // How many of the documents arrived whole, with a report of success; why the others did not
    // goes to standard error.
    int arrivedWhole(const QList<PrivateCups::PrintRequest> &requests) const
    {
        int whole = 0;
        for (const PrivateCups::PrintRequest &request : requests) {
            const Result<QList<ArrivalCheck::PageTexts>> pages = pagesOf(request);
            const QString published = m_road.publishedCopyOf(m_requestIds.value(request.title));
            for (const QJsonObject &submission : m_road.submissions()) {
                const QJsonObject members = submission.value("members").toObject();
                if (members.value("docName").toString() != request.title)
                    continue;
                const Result<Done> arrived =
                    pages ? ArrivalCheck::verify(m_road.storedFileOf(submission), published,
                                                 pages.value())
                          : Result<Done>(pages.error());
                if (arrived && reportedSuccess(submission))
                    ++whole;
                else if (!arrived)
                    std::fprintf(stderr, "bench_e2e_print: %s did not arrive whole: %s\n",
                                 qPrintable(request.title),
                                 qPrintable(arrived.error().description));
            }
        }
        return whole;
    }

    // The milliseconds from lp's start to cupsd's start of the document's first filter: lp
    // handing the document to cupsd. -1 when the log does not say.
    double cupsIntake(const QString &title)
    {
        const Result<QDateTime> filterStart = m_road.filterStartOf(m_requestIds.value(title));
        if (!filterStart) {
            fail(filterStart.error().description);
            return -1;
        }
        return double(m_printedAt.value(title).msecsTo(filterStart.value()));
    }

    // The milliseconds from cupsd's start of the document's first filter to the service's receipt
    // of its upload report, less the capture's hold; -1 when either time is not known.
    double roadFromCupsFilter(const QString &title)
    {
        const QString requestId = m_requestIds.value(title);
        const Result<QDateTime> filterStart = m_road.filterStartOf(requestId);
        const std::optional<QDateTime> reported = reportTimeOf(title);
        if (!filterStart || !reported) {
            fail(filterStart ? QStringLiteral("no upload report of %1").arg(title)
                             : filterStart.error().description);
            return -1;
        }
        return double(filterStart->msecsTo(*reported)) - captureHold(title);
    }

    // The milliseconds the road's capture of the published PDF held the monitor's open up.
    double captureHold(const QString &title) const
    {
        return double(m_road.captureHoldOf(m_requestIds.value(title)).count()) / 1e6;
    }

    // Sends the PDF the road uploaded for the document with curl to the FTP server the service
    // named for its job.
    double curlUpload(const QString &title)
    {
        const QString file = m_road.publishedCopyOf(m_requestIds.value(title));
        if (file.isNull()) {
            fail(QStringLiteral("no PDF was published for %1").arg(title));
            return -1;
        }
        for (const QJsonObject &submission : m_road.submissions()) {
            if (submission.value("members").toObject().value("docName").toString() != title)
                continue;
            const QJsonObject target =
                submission.value("reply").toObject().value("answer").toObject();
            const QString url = QStringLiteral("ftp://127.0.0.1:%1/curl-anchor/anchor.pdf")
                                    .arg(target.value("port").toString());
            QProcess curl;
            QElapsedTimer timer;
            timer.start();
            curl.start(QStringLiteral("curl"),
                       {QStringLiteral("--silent"), QStringLiteral("--show-error"),
                        QStringLiteral("--ftp-create-dirs"), QStringLiteral("--user"),
                        target.value("user").toString() + u':' + target.value("pwd").toString(),
                        QStringLiteral("-T"), file, url});
            if (curl.waitForFinished(kAnchorLimitMs) && curl.exitCode() == 0)
                return double(timer.nsecsElapsed()) / 1e6;
            fail(QStringLiteral("curl could not upload %1: %2")
                     .arg(file, QString::fromUtf8(curl.readAllStandardError())));
            return -1;
        }
        fail(QStringLiteral("no job registered for %1").arg(title));
        return -1;
    }

    // The time the queue's frame filter, as installed on the road, takes to frame the PDF the
    // backend published for the document (what pdftopdf handed it), run as CUPS runs it.
    double frameFilterCost(const QString &title, const QString &filter)
    {
        const QString file = m_road.publishedCopyOf(m_requestIds.value(title));
        if (file.isNull()) {
            fail(QStringLiteral("no PDF was published for %1").arg(title));
            return -1;
        }
        QProcess frame;
        frame.setStandardInputFile(file);
        frame.setStandardOutputFile(QProcess::nullDevice());
        QElapsedTimer timer;
        timer.start();
        // CUPS's filter arguments: job, user, title, copies, options.
        frame.start(filter, {QStringLiteral("1"), QStringLiteral("bench"), title,
                             QStringLiteral("1"), QString()});
        if (frame.waitForFinished(kAnchorLimitMs) && frame.exitStatus() == QProcess::NormalExit &&
            frame.exitCode() == 0)
            return double(timer.nsecsElapsed()) / 1e6;
        fail(QStringLiteral("%1 could not frame %2: %3")
                 .arg(filter, file, QString::fromUtf8(frame.readAllStandardError())));
        return -1;
    }

    // Runs CUPS's PDF filter alone on the document, as CUPS runs it for the queue (with its PPD
    // and the document's paper size), its output written to a file; the milliseconds it took, or
    // -1.
    double filterAlone(const QString &title)
    {
        const QString input = m_road.workPath(title + QStringLiteral(".pdf"));
        QProcess filter;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("CONTENT_TYPE"), QStringLiteral("application/pdf"));
        environment.insert(QStringLiteral("FINAL_CONTENT_TYPE"),
                           QStringLiteral("application/vnd.cups-pdf"));
        environment.insert(QStringLiteral("PPD"), m_road.queuePpd());
        filter.setProcessEnvironment(environment);
        filter.setStandardOutputFile(m_road.workPath(title + QStringLiteral(".filtered.pdf")));
        filter.setStandardErrorFile(QProcess::nullDevice());
        QElapsedTimer timer;
        timer.start();
        const QString options = QStringLiteral("media=") + PrivateCups::PrintRequest{}.media;
        filter.start(QLatin1String(kCupsPdfFilter), {QStringLiteral("1"), QStringLiteral("bench"),
                                                     title, QStringLiteral("1"), options, input});
        if (filter.waitForFinished(kAnchorLimitMs) && filter.exitStatus() == QProcess::NormalExit &&
            filter.exitCode() == 0)
            return double(timer.nsecsElapsed()) / 1e6;
        fail(QStringLiteral("%1 could not filter %2").arg(QLatin1String(kCupsPdfFilter), input));
        return -1;
    }

    // The size of the PDF the backend published for the document (-1 when there is none).
    qint64 publishedSize(const QString &title) const
    {
        const QString file = m_road.publishedCopyOf(m_requestIds.value(title));
        return file.isNull() ? -1 : QFileInfo(file).size();
    }

    // So that the next document starts the client afresh.
    void waitForClientEnd()
    {
        if (const Result<Done> ended = m_road.waitForClientExit(kClientEndLimit); !ended)
            fail(ended.error().description);
    }

    QString document(const QString &title, qint64 bytes)
    {
        const QString path = m_road.workPath(title + QStringLiteral(".pdf"));
        if (const Result<Done> written = SamplePdf::write(path, kPagesPerDocument, bytes); !written)
            fail(written.error().description);
        return path;
    }

private:
    // Every page of the request's documents, in order.
    static Result<QList<ArrivalCheck::PageTexts>> pagesOf(const PrivateCups::PrintRequest &request)
    {
        QList<ArrivalCheck::PageTexts> pages;
        for (const QString &file : QStringList{request.file} + request.moreFiles) {
            const Result<QList<ArrivalCheck::PageTexts>> filePages = ArrivalCheck::pagesOf(file);
            if (!filePages)
                return filePages.error();
            pages += filePages.value();
        }
        return pages;
    }

    bool reportedSuccess(const QJsonObject &submission) const
    {
        const std::optional<QJsonObject> report = reportOf(submission);
        return report &&
               report->value("members").toObject().value("state").toString() == QStringLiteral("1");
    }

    // The service's upload report of the job it registered in the submission.
    std::optional<QJsonObject> reportOf(const QJsonObject &submission) const
    {
        const QString jobId = QString::number(submission.value("reply")
                                                  .toObject()
                                                  .value("answer")
                                                  .toObject()
                                                  .value("jobId")
                                                  .toInteger());
        for (const QJsonObject &report : m_road.reports()) {
            if (report.value("members").toObject().value("jobId").toString() == jobId)
                return report;
        }
        return std::nullopt;
    }

    // When the service received the upload report of the document, by its own clock.
    std::optional<QDateTime> reportTimeOf(const QString &title) const
    {
        for (const QJsonObject &submission : m_road.submissions()) {
            if (submission.value("members").toObject().value("docName").toString() != title)
                continue;
            const std::optional<QJsonObject> report = reportOf(submission);
            if (!report)
                return std::nullopt;
            const QDateTime received =
                QDateTime::fromString(report->value("time").toString(), Qt::ISODateWithMs);
            return received.isValid() ? std::optional(received) : std::nullopt;
        }
        return std::nullopt;
    }

    BenchReport &m_report;
    PrintRoad m_road;
    // The CUPS request id of each document printed, and when lp was started for it, by title.
    QHash<QString, QString> m_requestIds;
    QHash<QString, QDateTime> m_printedAt;
};

QString mebibytes(int count)
{
    return QStringLiteral("%1mb").arg(count);
}

// Figures of one print, by name; -1 for one that could not be taken.
using Sample = QHash<QString, double>;

// The large document printed to a client that is not running yet, with its floor taken right
// after: CUPS's filter alone on the same file, and curl's upload of what the road uploaded.
Sample largeSample(RoadBench &bench, const Plan &plan, int number, bool &arrivedWhole)
{
    const QString title = QStringLiteral("large document %1").arg(number);
    const QList<PrivateCups::PrintRequest> request{
        {bench.document(title, plan.largeMebibytes * kMebibyte), title}};
    Sample sample;
    sample["lp_to_report"] = bench.printAndTime(request, PrintRoad::kJobLimit);
    arrivedWhole = bench.arrivedWhole(request) == 1 && arrivedWhole;
    sample["curl"] = bench.curlUpload(title);
    // The frame filter's own share of the road, on what pdftopdf gave it.
    sample["frame_filter"] =
        bench.frameFilterCost(title, PrintRoad::Programs::ofThisBuild().frameFilter);
    sample["cups_intake"] = bench.cupsIntake(title);
    sample["capture_hold"] = bench.captureHold(title);
    sample["road"] = bench.roadFromCupsFilter(title);
    sample["filter_alone"] = bench.filterAlone(title);
    sample["floor"] = sample["filter_alone"] >= 0 && sample["curl"] >= 0
                          ? sample["filter_alone"] + sample["curl"]
                          : -1;
    // pdftopdf writes the document anew; what the road carried.
    sample["uploaded"] = double(bench.publishedSize(title)) / double(kMebibyte);
    bench.waitForClientEnd();
    return sample;
}

// The job of two documents, each half the large one.
Sample joinedSample(RoadBench &bench, const Plan &plan, int number, bool &arrivedWhole)
{
    const QString title = QStringLiteral("two documents %1").arg(number);
    const qint64 documentBytes = plan.largeMebibytes * kMebibyte / kJoinedDocuments;
    PrivateCups::PrintRequest request{bench.document(title, documentBytes), title};
    for (int document = 2; document <= kJoinedDocuments; ++document)
        request.moreFiles << bench.document(title + u'.' + QString::number(document),
                                            documentBytes);
    BackendMemorySampler backendMemory;
    backendMemory.start();
    Sample sample;
    sample["lp_to_report"] = bench.printAndTime({request}, PrintRoad::kJobLimit);
    sample["backend_peak"] = double(backendMemory.stop()) / kKibibytesPerMebibyte;
    arrivedWhole = bench.arrivedWhole({request}) == 1 && arrivedWhole;
    sample["road"] = sample["lp_to_report"] >= 0 ? bench.roadFromCupsFilter(title) : -1;
    bench.waitForClientEnd();
    return sample;
}

// The lowest value of one figure over the samples; -1 when a sample lacks it.
double bestOf(const QList<Sample> &samples, const char *figure)
{
    QList<double> values;
    for (const Sample &sample : samples)
        values << sample.value(QLatin1String(figure), -1);
    if (values.isEmpty() ||
        std::any_of(values.cbegin(), values.cend(), [](double value) { return value < 0; }))
        return -1;
    return *std::min_element(values.cbegin(), values.cend());
}

int runInside(const Plan &plan)
{
    BenchReport report;
    RoadBench bench(report);
    if (!bench.start())
        return report.finish();

    const QString smallTitle = QStringLiteral("small document");
    const QList<PrivateCups::PrintRequest> small{
        {bench.document(smallTitle, plan.smallMebibytes * kMebibyte), smallTitle}};
    const double smallMs = bench.printAndTime(small, PrintRoad::kJobLimit);
    const QString smallFigure = QStringLiteral("lp_to_report_") + mebibytes(plan.smallMebibytes);
    report.figure(smallFigure, smallMs, "ms", 1);
    report.goal(smallMs >= 0 && smallMs <= kSmallGoalMs && bench.arrivedWhole(small) == 1,
                smallFigure);
    bench.waitForClientEnd();

    // The large document and the two-document job in turns.
    QList<Sample> largeSamples;
    QList<Sample> joinedSamples;
    bool largeArrivedWhole = true;
    bool joinedArrivedWhole = true;
    for (int number = 1; number <= plan.samples; ++number) {
        largeSamples << largeSample(bench, plan, number, largeArrivedWhole);
        joinedSamples << joinedSample(bench, plan, number, joinedArrivedWhole);
    }

    const QString large = mebibytes(plan.largeMebibytes);
    const auto largeFigure = [&](const QString &name, const char *figure, const char *unit,
                                 int decimals) {
        report.figure(name + large, bestOf(largeSamples, figure), unit, decimals);
    };
    const double lpToReportMs = bestOf(largeSamples, "lp_to_report");
    const double curlMs = bestOf(largeSamples, "curl");
    largeFigure(QStringLiteral("lp_to_report_"), "lp_to_report", "ms", 1);
    largeFigure(QStringLiteral("curl_ftp_upload_"), "curl", "ms", 1);
    report.figure(QStringLiteral("road_overhead_") + large, lpToReportMs - curlMs, "ms", 1);
    largeFigure(QStringLiteral("frame_filter_"), "frame_filter", "ms", 1);
    report.figure(QStringLiteral("frame_filter_share_of_lp_to_report_") + large,
                  lpToReportMs > 0 ? bestOf(largeSamples, "frame_filter") / lpToReportMs : -1, "x",
                  3);
    largeFigure(QStringLiteral("uploaded_pdf_"), "uploaded", "MiB", 1);
    report.goal(lpToReportMs >= 0 && curlMs >= 0 && lpToReportMs - curlMs <= kLargeOverheadGoalMs &&
                    largeArrivedWhole,
                QStringLiteral("road_overhead_") + large);
    largeFigure(QStringLiteral("cups_intake_"), "cups_intake", "ms", 1);
    largeFigure(QStringLiteral("capture_hold_"), "capture_hold", "ms", 1);
    const QString largeRoad = QStringLiteral("road_from_cups_filter_") + large;
    largeFigure(QStringLiteral("road_from_cups_filter_"), "road", "ms", 1);
    largeFigure(QStringLiteral("pdftopdf_alone_"), "filter_alone", "ms", 1);
    largeFigure(QStringLiteral("floor_"), "floor", "ms", 1);
    const double largeRoadMs = bestOf(largeSamples, "road");
    const double floorMs = bestOf(largeSamples, "floor");
    const double floorRatio = largeRoadMs >= 0 && floorMs > 0 ? largeRoadMs / floorMs : -1;
    report.figure(largeRoad + QStringLiteral("_vs_floor"), floorRatio, "x", 2);
    report.goal(floorRatio >= 0 && floorRatio <= kFloorGoalRatio,
                largeRoad + QStringLiteral("_vs_floor"));

    // The same bytes in two documents of one job.
    const QString joined = QStringLiteral("%1x%2mb")
                               .arg(kJoinedDocuments)
                               .arg(double(plan.largeMebibytes) / kJoinedDocuments);
    report.figure(QStringLiteral("lp_to_report_") + joined, bestOf(joinedSamples, "lp_to_report"),
                  "ms", 1);
    const QString joinedRoad = QStringLiteral("road_from_cups_filter_") + joined;
    const double joinedRoadMs = bestOf(joinedSamples, "road");
    report.figure(joinedRoad, joinedRoadMs, "ms", 1);
    const double joinedRatio =
        joinedRoadMs >= 0 && largeRoadMs > 0 ? joinedRoadMs / largeRoadMs : -1;
    report.figure(joinedRoad + QStringLiteral("_vs_") + large, joinedRatio, "x", 2);
    double backendPeak = 0;
    for (const Sample &sample : joinedSamples)
        backendPeak = std::max(backendPeak, sample.value("backend_peak", -1));
    report.figure(QStringLiteral("backend_peak_rss_") + joined, backendPeak, "MiB", 1);
    report.goal(joinedRatio >= 0 && joinedRatio <= kJoinedGoalRatio && joinedArrivedWhole,
                joinedRoad + QStringLiteral("_vs_") + large);

    QList<PrivateCups::PrintRequest> burst;
    for (int i = 1; i <= plan.burstJobs; ++i) {
        const QString title = QStringLiteral("burst %1").arg(i, 2, 10, QLatin1Char('0'));
        burst << PrivateCups::PrintRequest{bench.document(title, 0), title};
    }
    const double burstMs = bench.printAndTime(burst, kBurstLimit);
    const int burstWhole = bench.arrivedWhole(burst);
    const QString burstFigure = QStringLiteral("lp_to_last_report_%1_jobs").arg(plan.burstJobs);
    report.figure(burstFigure, burstMs, "ms", 1);
    report.figure(QStringLiteral("jobs_arrived_whole_%1_jobs").arg(plan.burstJobs), burstWhole,
                  "jobs", 0);
    report.goal(burstMs >= 0 && burstMs <= kBurstGoalMs && burstWhole == plan.burstJobs,
                burstFigure);
    return report.finish();
}

// Runs this program again where the road can run, and passes its figures on.
int runThroughPrivateRoad(const PrintRoad::Programs &programs)
{
    QStringList arguments = QStringList{programs.privateRoadScript} + programs.privateRoadOptions();
    arguments << QStringLiteral("--") << QCoreApplication::applicationFilePath()
              << QCoreApplication::arguments().mid(1);
    QProcess road;
    road.setProcessChannelMode(QProcess::ForwardedChannels);
    road.start(QStringLiteral("/bin/bash"), arguments);
    if (!road.waitForFinished(kWholeRunLimitMs)) {
        road.kill();
        road.waitForFinished();
        return BenchReport::abandon(
            QStringLiteral("the run did not end within %1 s").arg(kWholeRunLimitMs / 1000));
    }
    if (road.exitStatus() == QProcess::NormalExit && road.exitCode() == kSkippedStatus) {
        BenchReport::abandon(QStringLiteral("the road cannot run on this machine (see above)"));
        return kSkippedStatus;
    }
    return road.exitStatus() == QProcess::NormalExit ? road.exitCode()
                                                     : BenchReport::kExitGoalMissed;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    const std::optional<BenchReport::Length> length =
        BenchReport::lengthOf(QCoreApplication::arguments());
    if (!length)
        return BenchReport::kExitUsage;
    const PrintRoad::Programs programs = PrintRoad::Programs::ofThisBuild();
    if (!PrivateRoadCheck::isInside(programs.privateFolders()))
        return runThroughPrivateRoad(programs);
    return runInside(*length == BenchReport::Length::Short ? kShortPlan : kFullPlan);
}
