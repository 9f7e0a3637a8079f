// Time and peak memory of the print backend's joiner as the backend runs it: DocumentJoiner in a
// ChildProcessStep with the limits the backend gives it, on the jobs of several documents a user
// may send to crash it, slow it down or fill the memory (object streams and cross-reference streams
// that unpack to gigabytes, 999 documents of 500 pages, a page tree of 60,000 nodes in a chain,
// objects that refer to one another in a chain of a million, a document qpdf reads only by
// repairing it) and on jobs it joins (a document carrying another PDF as an attachment, a chain of
// 100,000 objects, a job of as many pages as the joiner takes, two documents of 25 MB). Goal: each
// decided as expected, joined whole or refused, within 3 s and 400 MB, the child included.
//
// Each job is joined by a "backend" process of its own, which reports the join's time, its own
// peak resident memory and its child's (getrusage); the memory figure is their sum. The bench
// itself only writes the jobs. The full run takes the fastest of three runs and the highest peak;
// the short run one run, with 99 documents of 500 pages and two of 2.5 MB.

#include "BenchReport.h"
#include "GeneratedBytes.h"

#include "backend/documents/ChildProcessStep.h"
#include "backend/documents/DocumentJoiner.h"
#include "support/HostilePdfs.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>

#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <limits>
#include <optional>

namespace {

constexpr qint64 kMebibyte = 1024 * 1024;
constexpr qint64 kGibibyte = 1024 * kMebibyte;
constexpr double kKibibytesPerMebibyte = 1024;
constexpr double kNanosecondsPerMillisecond = 1e6;

struct Plan
{
    int manyDocuments;
    qint64 largeDocumentBytes;
    int runs;
};
constexpr int kPagesPerManyDocument = 500;
constexpr Plan kFullPlan{999, 25 * kMebibyte, 3};
constexpr int kShortDivisor = 10;
constexpr Plan kShortPlan{kFullPlan.manyDocuments / kShortDivisor,
                          kFullPlan.largeDocumentBytes / kShortDivisor, 1};

constexpr double kTimeGoalMs = 3000;
constexpr double kMemoryGoalMebibytes = 400;

constexpr qint64 kSmallBomb = kGibibyte;
constexpr qint64 kLargeBomb = 16 * kGibibyte;
constexpr qint64 kCrossReferenceBombObjects = 10'000'000;
constexpr int kChainNodes = 60000;
// A chain of references qpdf copies within the child's limits, and one it cannot.
constexpr int kJoinedReferenceChain = 100000;
constexpr int kRefusedReferenceChain = 1000000;
constexpr qsizetype kHiddenEndBytes = 1100;
constexpr int kAttachedPages = 2;

// What a "backend" process sends back: whether the job was joined and into how many pages (or
// why it was refused), and its peak memory and its child's.
struct Report
{
    qint64 nanoseconds = 0;
    bool joined = false;
    long pages = 0;
    long backendKibibytes = 0;
    long childKibibytes = 0;
};

struct Measure
{
    double milliseconds = std::numeric_limits<double>::max();
    double peakMebibytes = 0;
    double childMebibytes = 0;
    std::optional<long> joinedPages; // nothing: refused
    QString reason;
};

// A one-page PDF whose page content is a stream of the given length.
QByteArray withLargePage(qint64 length)
{
    return HostilePdfs::handMade({"<< /Type /Catalog /Pages 2 0 R >>",
                                  "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                  "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] "
                                  "/Contents 4 0 R >>",
                                  "<< /Length " + QByteArray::number(length) + " >>\nstream\n" +
                                      GeneratedBytes::of(length) + "\nendstream"});
}

long pagesOf(const QString &path)
{
    QPDF joined;
    joined.setSuppressWarnings(true);
    joined.processFile(QFile::encodeName(path).constData());
    return long(QPDFPageDocumentHelper(joined).getAllPages().size());
}

// The backend's part, in a process of its own: joins the job into the target and sends the report
// (then the refusal's reason) to the writer.
[[noreturn]] void joinAsTheBackend(const QString &job, const QList<DocumentRange> &documents,
                                   const QString &target, int writer)
{
    const int source = ::open(QFile::encodeName(job).constData(), O_RDONLY | O_CLOEXEC);
    const int joined = ::open(QFile::encodeName(target).constData(),
                              O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const auto notCancelled = [] { return false; };
    QElapsedTimer timer;
    timer.start();
    const Result<Done> done = ChildProcessStep::run(
        [&] { return DocumentJoiner::join(source, documents, joined, notCancelled); },
        notCancelled);
    rusage self{};
    rusage children{};
    ::getrusage(RUSAGE_SELF, &self);
    ::getrusage(RUSAGE_CHILDREN, &children);
    Report report{timer.nsecsElapsed(), done.ok(), 0, self.ru_maxrss, children.ru_maxrss};
    if (done)
        report.pages = pagesOf(target);
    const QByteArray reason = done ? QByteArray() : done.error().description.toUtf8();
    const bool sent = ::write(writer, &report, sizeof report) == sizeof report &&
                      ::write(writer, reason.constData(), size_t(reason.size())) == reason.size();
    ::_exit(sent ? EXIT_SUCCESS : EXIT_FAILURE);
}

std::optional<Measure> joinOnce(const QString &job, const QList<DocumentRange> &documents,
                                const QString &target)
{
    int ends[2] = {-1, -1};
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return std::nullopt;
    const pid_t backend = ::fork();
    if (backend < 0)
        return std::nullopt;
    if (backend == 0) {
        ::close(ends[0]);
        joinAsTheBackend(job, documents, target, ends[1]);
    }
    ::close(ends[1]);
    QByteArray sent;
    char block[4096];
    for (ssize_t count = 0; (count = ::read(ends[0], block, sizeof block)) > 0;)
        sent.append(block, count);
    ::close(ends[0]);
    int status = 0;
    const bool ended = ::waitpid(backend, &status, 0) == backend;
    if (!ended || !WIFEXITED(status) || WEXITSTATUS(status) != EXIT_SUCCESS ||
        sent.size() < qsizetype(sizeof(Report)))
        return std::nullopt;
    Report report;
    std::copy_n(sent.constData(), sizeof report, reinterpret_cast<char *>(&report));
    Measure measure;
    measure.milliseconds = double(report.nanoseconds) / kNanosecondsPerMillisecond;
    measure.peakMebibytes =
        double(report.backendKibibytes + report.childKibibytes) / kKibibytesPerMebibyte;
    measure.childMebibytes = double(report.childKibibytes) / kKibibytesPerMebibyte;
    if (report.joined)
        measure.joinedPages = report.pages;
    measure.reason = QString::fromUtf8(sent.mid(sizeof report));
    return measure;
}

class JoinBench
{
public:
    JoinBench(BenchReport &report, const Plan &plan)
        : m_report(report)
        , m_plan(plan)
    {}

    bool ready() const { return m_folder.isValid(); }

    // Writes the job of the documents, each repeated as often as given, joins it and reports the
    // time and memory it took; goal: joined into `pages` pages (none: refused) within the budget.
    void decide(const QString &name, QList<std::pair<QByteArray, int>> documents,
                std::optional<long> pages)
    {
        const QString job = m_folder.filePath(name);
        const std::optional<QList<DocumentRange>> ranges = written(job, documents);
        // The backend would count what this process holds among its own memory.
        documents.clear();
        ::malloc_trim(0);
        if (!ranges) {
            m_report.goal(false, QStringLiteral("cannot write the job ") + name);
            return;
        }
        Measure best;
        for (int run = 0; run < m_plan.runs; ++run) {
            const std::optional<Measure> measured =
                joinOnce(job, *ranges, m_folder.filePath(QStringLiteral("joined.pdf")));
            if (!measured) {
                m_report.goal(false, QStringLiteral("the backend did not report on ") + name);
                return;
            }
            best.milliseconds = std::min(best.milliseconds, measured->milliseconds);
            best.peakMebibytes = std::max(best.peakMebibytes, measured->peakMebibytes);
            best.childMebibytes = std::max(best.childMebibytes, measured->childMebibytes);
            best.joinedPages = measured->joinedPages;
            best.reason = measured->reason;
        }
        QFile::remove(job);
        const QString outcome = best.joinedPages
                                    ? QStringLiteral("joined, %1 pages").arg(*best.joinedPages)
                                    : QStringLiteral("refused: ") + best.reason;
        std::fprintf(stderr, "bench_document_join: %s (the child's peak %.1f MiB): %s\n",
                     qPrintable(name), best.childMebibytes, qPrintable(outcome));
        m_report.figure(QStringLiteral("join_%1").arg(name), best.milliseconds, "ms", 1);
        m_report.figure(QStringLiteral("join_%1_peak_rss").arg(name), best.peakMebibytes, "MiB", 1);
        m_report.goal(best.joinedPages == pages && best.milliseconds <= kTimeGoalMs &&
                          best.peakMebibytes <= kMemoryGoalMebibytes,
                      QStringLiteral("join_") + name);
    }

private:
    // Writes the documents back to back; where each lies.
    static std::optional<QList<DocumentRange>>
    written(const QString &path, const QList<std::pair<QByteArray, int>> &documents)
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return std::nullopt;
        QList<DocumentRange> ranges;
        for (const auto &[bytes, times] : documents) {
            for (int i = 0; i < times; ++i) {
                const qint64 start = file.pos();
                if (file.write(bytes) != bytes.size())
                    return std::nullopt;
                ranges << DocumentRange{start, file.pos()};
            }
        }
        return file.flush() ? std::optional(ranges) : std::nullopt;
    }

    BenchReport &m_report;
    const Plan &m_plan;
    QTemporaryDir m_folder;
};

int run(const Plan &plan)
{
    BenchReport report;
    JoinBench bench(report, plan);
    if (!bench.ready())
        return BenchReport::abandon(QStringLiteral("cannot make a temporary folder"));
    const QByteArray plain = HostilePdfs::withPages("Plain", 1);
    const auto refused = std::nullopt;

    bench.decide(QStringLiteral("object_stream_bomb_%1gib").arg(kSmallBomb / kGibibyte),
                 {{plain, 1}, {HostilePdfs::withObjectStreamBomb(kSmallBomb), 1}}, refused);
    bench.decide(QStringLiteral("object_stream_bomb_%1gib").arg(kLargeBomb / kGibibyte),
                 {{plain, 1}, {HostilePdfs::withObjectStreamBomb(kLargeBomb), 1}}, refused);
    bench.decide(
        QStringLiteral("cross_reference_stream_bomb_%1m")
            .arg(kCrossReferenceBombObjects / 1'000'000),
        {{plain, 1}, {HostilePdfs::withCrossReferenceStreamBomb(kCrossReferenceBombObjects), 1}},
        refused);
    bench.decide(QStringLiteral("%1_documents_of_%2_pages")
                     .arg(plan.manyDocuments)
                     .arg(kPagesPerManyDocument),
                 {{HostilePdfs::withPages("Many", kPagesPerManyDocument), plan.manyDocuments}},
                 refused);
    bench.decide(QStringLiteral("page_tree_chain_%1").arg(kChainNodes),
                 {{plain, 1}, {HostilePdfs::withPageTreeChain(kChainNodes), 1}}, refused);
    bench.decide(QStringLiteral("reference_chain_%1").arg(kJoinedReferenceChain),
                 {{plain, 1}, {HostilePdfs::withReferenceChain(kJoinedReferenceChain), 1}}, 2);
    bench.decide(QStringLiteral("reference_chain_%1").arg(kRefusedReferenceChain),
                 {{plain, 1}, {HostilePdfs::withReferenceChain(kRefusedReferenceChain), 1}},
                 refused);
    bench.decide(QStringLiteral("end_hidden_by_nul_bytes"),
                 {{plain + QByteArray(kHiddenEndBytes, '\0'), 1}, {plain, 1}}, refused);
    bench.decide(
        QStringLiteral("attachment_carrier"),
        {{HostilePdfs::withPages("Carrier", 1, HostilePdfs::withPages("Attached", kAttachedPages)),
          1},
         {plain, 1}},
        2);
    const int half = int(DocumentJoiner::kMaxJoinedPages / 2);
    bench.decide(QStringLiteral("%1_pages").arg(DocumentJoiner::kMaxJoinedPages),
                 {{HostilePdfs::withPages("Half", half), 2}}, 2 * half);
    bench.decide(QStringLiteral("2x%1mb").arg(double(plan.largeDocumentBytes) / kMebibyte),
                 {{withLargePage(plan.largeDocumentBytes), 2}}, 2);
    return report.finish();
}

} // namespace

int main(int argc, char **argv)
{
    const std::optional<BenchReport::Length> length = BenchReport::lengthOf(argc, argv);
    if (!length)
        return BenchReport::kExitUsage;
    return run(*length == BenchReport::Length::Short ? kShortPlan : kFullPlan);
}
