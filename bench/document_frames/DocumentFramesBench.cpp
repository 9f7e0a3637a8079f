// Time of the queue's frame filter (vqmframe, as CUPS runs it: the document on standard input,
// the frame to standard output) on a 50 MB document, set against cat passing the same bytes on in
// the same run (goal: at most 2 times cat's time); time of the backend's reader of the frame
// (DocumentFrameReader, the frame file to a file) set against cp copying the frame file (goal: at
// most 2 times cp's); and time and peak memory of the reader on the framed data a user may send to
// slow it down: 50 MB of one-byte chunks, and 50 MB of empty frames (goal: each decided within 3 s
// and 400 MB). Each run is a child process of its own, so that its peak resident memory is its own
// (getrusage of the child); the full run takes the fastest of three. The short run uses a tenth of
// the sizes and runs each once.

#include "BenchReport.h"
#include "GeneratedBytes.h"

#include "backend/JobError.h"
#include "backend/cups/CancellableInput.h"
#include "backend/documents/DocumentFrame.h"
#include "backend/documents/DocumentFrameReader.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <optional>

namespace {

constexpr qint64 kMebibyte = 1024 * 1024;
constexpr double kKibibytesPerMebibyte = 1024;
constexpr double kNanosecondsPerMillisecond = 1e6;

struct Plan
{
    qint64 documentBytes;
    qint64 hostileBytes;
    int runs;
};
constexpr Plan kFullPlan{50 * kMebibyte, 50 * kMebibyte, 3};
constexpr int kShortDivisor = 10;
constexpr Plan kShortPlan{kFullPlan.documentBytes / kShortDivisor,
                          kFullPlan.hostileBytes / kShortDivisor, 1};

constexpr double kAnchorRatioGoal = 2;
constexpr double kHostileTimeGoalMs = 3000;
constexpr double kHostileMemoryGoalMebibytes = 400;
constexpr qint64 kWriteBlock = 4 * kMebibyte;

struct Measure
{
    double milliseconds = std::numeric_limits<double>::max();
    double peakMebibytes = 0;
    bool done = true;
};

// Runs the work in a child process; nothing when the child could not run.
std::optional<Measure> inChild(const std::function<bool()> &work)
{
    QElapsedTimer timer;
    timer.start();
    const pid_t child = fork();
    if (child < 0)
        return std::nullopt;
    if (child == 0)
        _exit(work() ? 0 : 1);
    int status = 0;
    rusage usage{};
    if (wait4(child, &status, 0, &usage) != child)
        return std::nullopt;
    Measure measure;
    measure.milliseconds = double(timer.nsecsElapsed()) / kNanosecondsPerMillisecond;
    measure.peakMebibytes = double(usage.ru_maxrss) / kKibibytesPerMebibyte;
    measure.done = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return measure;
}

// The fastest of the runs, with the highest peak among them.
std::optional<Measure> fastest(const std::function<bool()> &work, int runs)
{
    Measure best;
    for (int run = 0; run < runs; ++run) {
        const std::optional<Measure> measure = inChild(work);
        if (!measure)
            return std::nullopt;
        best.milliseconds = std::min(best.milliseconds, measure->milliseconds);
        best.peakMebibytes = std::max(best.peakMebibytes, measure->peakMebibytes);
        best.done = best.done && measure->done;
    }
    return best;
}

// In the child: runs the program with the input file on standard input and standard output to
// the output file; as a filter, with CUPS's filter arguments (job, user, title, copies, options).
bool execute(const char *program, const QString &input, const QString &output, bool filter)
{
    const int in = open(QFile::encodeName(input).constData(), O_RDONLY);
    const int out = open(QFile::encodeName(output).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (in < 0 || out < 0 || dup2(in, STDIN_FILENO) < 0 || dup2(out, STDOUT_FILENO) < 0)
        return false;
    if (filter)
        execlp(program, program, "1", "bench", "bench", "1", "", nullptr);
    else
        execlp(program, program, nullptr);
    return false;
}

// In the child: reads the framed file into the target; whether the reader read the documents, or
// (when a refusal will do) decided: refused the data with its reason.
bool readFrames(const QString &framed, const QString &target, bool refusalDecides)
{
    const int in = open(QFile::encodeName(framed).constData(), O_RDONLY);
    QFile out(target);
    if (in < 0 || !out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    CancellableInput input(in, [] { return false; });
    const Result<QList<DocumentRange>> read =
        DocumentFrameReader(input, out, [] { return false; }).read();
    return (read || (refusalDecides && JobError::isRefusal(read.error()))) && out.flush();
}

// Writes the head, then the piece as often as given.
bool writeRepeated(const QString &path, const QByteArray &head, const QByteArray &piece,
                   qint64 times)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(head) != head.size())
        return false;
    const qint64 perBlock = std::max<qint64>(1, kWriteBlock / piece.size());
    for (qint64 written = 0; written < times;) {
        const qint64 count = std::min(perBlock, times - written);
        if (file.write(piece.repeated(count)) != piece.size() * count)
            return false;
        written += count;
    }
    return file.flush();
}

QByteArray bigEndian(quint64 value, std::size_t bytes)
{
    QByteArray encoded(sizeof value, Qt::Uninitialized);
    qToBigEndian(value, encoded.data());
    return encoded.right(qsizetype(bytes));
}

const QByteArray kStart(DocumentFrame::kStart.data(), qsizetype(DocumentFrame::kStart.size()));

class FramesBench
{
public:
    FramesBench(BenchReport &report, const Plan &plan)
        : m_report(report)
        , m_plan(plan)
    {}

    bool ready() const { return m_folder.isValid(); }
    QString path(const QString &name) const { return m_folder.filePath(name); }

    std::optional<Measure> measure(const QString &name, const std::function<bool()> &work)
    {
        const std::optional<Measure> measured = fastest(work, m_plan.runs);
        if (!measured || !measured->done) {
            m_report.goal(false, name + QStringLiteral(" did not complete"));
            return std::nullopt;
        }
        m_report.figure(name, measured->milliseconds, "ms", 1);
        return measured;
    }

    // The step's time against its anchor's, both measured now.
    void againstAnchor(const QString &name, const std::function<bool()> &step,
                       const QString &anchorName, const std::function<bool()> &anchor)
    {
        const std::optional<Measure> stepMeasure = measure(name, step);
        const std::optional<Measure> anchorMeasure = measure(anchorName, anchor);
        if (!stepMeasure || !anchorMeasure)
            return;
        const double ratio =
            stepMeasure->milliseconds / std::max(anchorMeasure->milliseconds, 1e-3);
        m_report.figure(name + QStringLiteral("_vs_") + anchorName, ratio, "x", 2);
        m_report.goal(ratio <= kAnchorRatioGoal, name + QStringLiteral("_vs_") + anchorName);
    }

    // Framed data a user may send: decided within the time and memory goals.
    void hostile(const QString &name, const QByteArray &head, const QByteArray &piece, qint64 times)
    {
        const QString framed = path(name);
        if (!writeRepeated(framed, head, piece, times)) {
            m_report.goal(false, QStringLiteral("cannot write ") + name);
            return;
        }
        const QString figure = QStringLiteral("read_frames_") + name;
        const std::optional<Measure> measured = measure(
            figure, [&] { return readFrames(framed, path(QStringLiteral("target")), true); });
        QFile::remove(framed);
        if (!measured)
            return;
        m_report.figure(figure + QStringLiteral("_peak_rss"), measured->peakMebibytes, "MiB", 1);
        m_report.goal(measured->milliseconds <= kHostileTimeGoalMs &&
                          measured->peakMebibytes <= kHostileMemoryGoalMebibytes,
                      figure);
    }

private:
    BenchReport &m_report;
    const Plan &m_plan;
    QTemporaryDir m_folder;
};

int run(const Plan &plan)
{
    BenchReport report;
    FramesBench bench(report, plan);
    if (!bench.ready())
        return BenchReport::abandon(QStringLiteral("cannot make a temporary folder"));
    const QString size = QStringLiteral("%1mb").arg(plan.documentBytes / kMebibyte);
    const QString document = bench.path(QStringLiteral("document"));
    const QString framed = bench.path(QStringLiteral("framed"));
    const QString target = bench.path(QStringLiteral("target"));
    const QString discarded = QStringLiteral("/dev/null");
    if (!writeRepeated(document, {}, GeneratedBytes::of(plan.documentBytes), 1))
        return BenchReport::abandon(QStringLiteral("cannot write the document"));

    bench.againstAnchor(
        QStringLiteral("frame_filter_") + size,
        [&] { return execute(VQMFRAME_PATH, document, discarded, true); },
        QStringLiteral("cat_") + size, [&] { return execute("cat", document, discarded, false); });

    // The frame the filter wrote, for the reader.
    if (!inChild([&] { return execute(VQMFRAME_PATH, document, framed, true); })
             .value_or(Measure{.done = false})
             .done)
        return BenchReport::abandon(QStringLiteral("vqmframe could not frame the document"));
    bench.againstAnchor(
        QStringLiteral("read_frames_") + size, [&] { return readFrames(framed, target, false); },
        QStringLiteral("cp_") + size,
        [&] {
            execlp("cp", "cp", QFile::encodeName(framed).constData(),
                   QFile::encodeName(target).constData(), nullptr);
            return false;
        });
    QFile::remove(document);
    QFile::remove(framed);
    QFile::remove(target);

    const QString hostileSize = QStringLiteral("%1mb").arg(plan.hostileBytes / kMebibyte);
    // One frame of one-byte chunks, its end mark never reached.
    const QByteArray oneByteChunk = bigEndian(1, DocumentFrame::kLengthBytes) + "x";
    bench.hostile(QStringLiteral("one_byte_chunks_") + hostileSize, kStart, oneByteChunk,
                  plan.hostileBytes / oneByteChunk.size());
    const QByteArray emptyFrame = kStart + bigEndian(0, DocumentFrame::kLengthBytes) +
                                  bigEndian(0, DocumentFrame::kTotalBytes);
    bench.hostile(QStringLiteral("empty_frames_") + hostileSize, {}, emptyFrame,
                  plan.hostileBytes / emptyFrame.size());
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
