/*
 * Tests the CUPS backend end to end through BackendFixture: each test runs it with CUPS-style
 * arguments and job data, then checks its exit status, its messages, the PDF it spools and the job
 * row it writes to the SQLite database. ProbeDevice feeds job data in small pieces and records
 * which job-named PDFs exist before each read. It can also fail a read or trigger a cancellation
 * partway through. QuickTaker imitates a monitor that deletes each PDF the moment it gets its
 * name, on its own thread. FolderEvents captures the kernel's ordered change events for several
 * folders, so a test can prove the row is written before the PDF is published. The failure tests
 * require that a refused, failed or cancelled job leaves no PDF, no partial file and no row.
 */
#include "BackendFixture.h"

#include "foundation/TextHelpers/Base64.h"
#include "foundation/sharedtree/SharedFolderFiles.h"
#include "monitor/db/DBBusiness.h"
#include "monitor/db/DataBaseHelper.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QTemporaryDir>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <thread>

#include <cups/backend.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Hands out its data in small pieces and, before each piece, notes the PDFs the spool folder
// holds at that moment. It can also fail or report a cancellation midway.
class ProbeDevice : public QIODevice
{
public:
    using Observation = QStringList;

    // The observe callback runs once per readData call, so observations has one entry per read
    // attempt.
    ProbeDevice(QByteArray data, std::function<Observation()> observe)
        : m_data(std::move(data))
        , m_observe(std::move(observe))
    {
        // The device opens itself, so a caller can hand it straight to the backend without opening
        // it first.
        open(QIODevice::ReadOnly);
    }

    // Being sequential means the device cannot seek, so a reader has to keep reading until a read
    // returns 0 rather than rely on a known size.
    bool isSequential() const override { return true; }

    // There is one entry per read, including a failing read and the final read that returns 0.
    QList<Observation> observations;
    // The default of -1 never equals m_pieces, so reads never fail; with 2, the third read fails
    // after two 7-byte pieces were handed out.
    qsizetype failAfterPieces = -1;
    // This is called at the start of the second read, after the first piece was delivered and
    // before the second one is.
    std::function<void()> afterFirstPiece;

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        // The folder is recorded first, so even a failing read leaves an observation.
        observations.append(m_observe());
        // m_pieces counts pieces already delivered and is compared before it is incremented, so
        // the failure comes on read number failAfterPieces + 1.
        if (m_pieces == failAfterPieces) {
            setErrorString(QStringLiteral("device gone"));
            return -1;
        }
        if (m_pieces == 1 && afterFirstPiece)
            afterFirstPiece();
        ++m_pieces;
        // Each read returns at most 7 bytes, and 0 once the data is used up; for example, 20 bytes
        // arrive as 7, 7, 6 and then 0.
        const qint64 length = std::min<qint64>({maxSize, kPieceSize, m_data.size() - m_offset});
        std::memcpy(data, m_data.constData() + m_offset, size_t(length));
        m_offset += length;
        return length;
    }
    // The device is read-only, so every write is refused.
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    static constexpr qint64 kPieceSize = 7;
    QByteArray m_data;
    std::function<Observation()> m_observe;
    qint64 m_offset = 0;
    qsizetype m_pieces = 0;
};

// Sets the process umask for one scope; umask returns the previous mask, which the destructor puts
// back.
class UmaskScope
{
public:
    explicit UmaskScope(mode_t mask)
        : m_previous(::umask(mask))
    {}
    ~UmaskScope() { ::umask(m_previous); }

private:
    mode_t m_previous;
};

// Hidden entries are listed too, so a leftover dot-named partial file counts as something left
// behind.
QStringList entriesOf(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
}

// The changes of entries in the folders, in the order the kernel saw them.
// Takes each job's PDF as soon as it has its job name, as a quick monitor does (it copies the
// PDF and removes it), on a thread of its own until it goes.
class QuickTaker
{
public:
    // The folder descriptor lets unlinkat delete by bare event name. Watching IN_CREATE and
    // IN_MOVED_TO catches a PDF whether it is linked into place or renamed into place. The watch
    // is added before the worker starts, so no name created after construction is missed.
    explicit QuickTaker(const QString &folder)
        : m_folder(::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY))
        , m_inotify(::inotify_init1(IN_CLOEXEC))
        , m_stop(::eventfd(0, EFD_CLOEXEC))
    {
        EXPECT_GE(::inotify_add_watch(m_inotify.get(), QFile::encodeName(folder).constData(),
                                      IN_CREATE | IN_MOVED_TO),
                  0);
        m_worker = std::thread([this] { take(); });
    }
    // The eventfd write wakes the worker's poll. Joining here happens before the members'
    // destructors close the descriptors the worker is still using.
    ~QuickTaker()
    {
        const std::uint64_t one = 1;
        EXPECT_EQ(::write(m_stop.get(), &one, sizeof one), ssize_t(sizeof one));
        m_worker.join();
    }
    QuickTaker(const QuickTaker &) = delete;
    QuickTaker &operator=(const QuickTaker &) = delete;

    // The worker thread increments this while the test thread reads it, which is why the counter
    // is atomic.
    int taken() const { return m_taken; }

private:
    void take()
    {
        // The alignment makes it valid to cast buffer offsets to inotify_event.
        alignas(inotify_event) char buffer[kBufferSize];
        for (;;) {
            pollfd watched[] = {{m_inotify.get(), POLLIN, 0}, {m_stop.get(), POLLIN, 0}};
            // poll blocks with no timeout. A stop signal or a poll error ends the thread, and any
            // events still queued at that point are dropped.
            if (::poll(watched, 2, -1) < 0 || watched[1].revents != 0)
                return;
            const ssize_t length = ::read(m_inotify.get(), buffer, sizeof buffer);
            for (ssize_t offset = 0; offset < length;) {
                const auto *event = reinterpret_cast<const inotify_event *>(buffer + offset);
                const QString name = event->len ? QFile::decodeName(event->name) : QString();
                // Dot-prefixed names and names not ending in .pdf are skipped, so staging files
                // are left alone. A PDF counts as taken only if unlinkat actually removed it.
                if (name.endsWith(QLatin1String(".pdf")) && !name.startsWith(u'.') &&
                    ::unlinkat(m_folder.get(), event->name, 0) == 0)
                    ++m_taken;
                // Each record is a fixed header followed by event->len bytes of name, so this
                // steps to the next record.
                offset += ssize_t(sizeof(inotify_event) + event->len);
            }
        }
    }

    static constexpr size_t kBufferSize = 4096;
    FileDescriptor m_folder;
    FileDescriptor m_inotify;
    FileDescriptor m_stop;
    std::atomic<int> m_taken = 0;
    std::thread m_worker;
};

// A single inotify instance watches all the folders, so their events share one queue in the order
// the kernel saw them; the watch descriptor tells which folder an event belongs to.
class FolderEvents
{
public:
    struct Event
    {
        QString folder;
        QString name;
        uint32_t mask = 0;
    };

    // The instance is non-blocking, so take() stops as soon as the queue is empty instead of
    // waiting for more.
    explicit FolderEvents(const QStringList &folders)
        : m_inotify(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        EXPECT_TRUE(m_inotify.valid());
        for (const QString &folder : folders) {
            const int watch = ::inotify_add_watch(
                m_inotify.get(), QFile::encodeName(folder).constData(),
                IN_CREATE | IN_DELETE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_FROM | IN_MOVED_TO);
            EXPECT_GE(watch, 0) << folder.toStdString();
            // Maps each watch descriptor to its folder so every Event can name the folder it came
            // from.
            m_folders.insert(watch, folder);
        }
    }

    // Every event queued so far.
    QList<Event> take()
    {
        QList<Event> events;
        alignas(inotify_event) char buffer[kBufferSize];
        // Reads until the queue is drained. Events read here are consumed, so a later take()
        // returns only newer events.
        for (ssize_t length; (length = ::read(m_inotify.get(), buffer, sizeof buffer)) > 0;) {
            for (ssize_t offset = 0; offset < length;) {
                const auto *event = reinterpret_cast<const inotify_event *>(buffer + offset);
                events.append({m_folders.value(event->wd),
                               event->len ? QFile::decodeName(event->name) : QString(),
                               event->mask});
                offset += ssize_t(sizeof(inotify_event) + event->len);
            }
        }
        return events;
    }

private:
    static constexpr size_t kBufferSize = 64 * 1024;
    FileDescriptor m_inotify;
    QHash<int, QString> m_folders;
};

class PrinterBackendTest : public BackendFixture
{
protected:
    // QDir leaves out hidden files by default, so a dot-named partial PDF is invisible here; only
    // PDFs a monitor would treat as jobs show up.
    ProbeDevice::Observation observe() const
    {
        return QDir(pdfFolder()).entryList({QStringLiteral("*.pdf")}, QDir::Files);
    }
};

// Run with no arguments, a CUPS backend prints its device line, and it must not create anything
// under the root.
TEST_F(PrinterBackendTest, listsItsDeviceWhenRunWithoutArguments)
{
    const BackendOutcome outcome = run({});
    EXPECT_EQ(outcome.status, CUPS_BACKEND_OK);
    EXPECT_EQ(outcome.output, "direct vqmprinter:/ \"Tarvello\" \"Tarvello print client\"\n");
    EXPECT_TRUE(entriesOf(root()).isEmpty());
}

// With empty options the row holds the backend's default codes. The page counts stay null and
// isUploaded stays 0 until the monitor fills them in.
TEST_F(PrinterBackendTest, spoolsJobFromStandardInputWithItsRow)
{
    const BackendOutcome outcome = run(jobArguments(12, "", "report.pdf", "2"), kPdf);

    ASSERT_EQ(outcome.status, CUPS_BACKEND_OK) << outcome.messages.constData();
    EXPECT_EQ(TestSupport::readFile(pdfPath(12)), kPdf);
    EXPECT_EQ(entriesOf(pdfFolder()), QStringList{QStringLiteral("12.pdf")});
    const auto columns = row(12);
    ASSERT_TRUE(columns);
    EXPECT_EQ(columns->value("job_id").toLongLong(), 12);
    EXPECT_EQ(columns->value("fileName").toString(), QStringLiteral("cmVwb3J0LnBkZg=="));
    EXPECT_EQ(columns->value("copies").toString(), QStringLiteral("2"));
    EXPECT_EQ(columns->value("orientation").toString(), QStringLiteral("1"));
    EXPECT_EQ(columns->value("duplex").toString(), QStringLiteral("1"));
    EXPECT_EQ(columns->value("color").toString(), QStringLiteral("1"));
    EXPECT_EQ(columns->value("paperSize").toString(), QStringLiteral("9"));
    EXPECT_EQ(columns->value("pageType").toString(), QStringLiteral("A4"));
    // The monitor counts the pages.
    EXPECT_TRUE(columns->value("pages").isNull());
    EXPECT_TRUE(columns->value("totalPages").isNull());
    EXPECT_EQ(columns->value("isUploaded").toLongLong(), 0);
    // A successful run reports only INFO lines.
    EXPECT_TRUE(outcome.messages.startsWith("INFO: ")) << outcome.messages.constData();
}

// A sixth argument names the job file, and the test checks that standard input is ignored when it
// is given.
TEST_F(PrinterBackendTest, spoolsTheNamedFileRatherThanStandardInput)
{
    QTemporaryDir files;
    const QString job = files.filePath(QStringLiteral("d00042-001"));
    ASSERT_TRUE(TestSupport::writeFile(job, kPdf));

    const BackendOutcome outcome =
        run(jobArguments(42, "media=Letter") << QFile::encodeName(job), "not this");

    ASSERT_EQ(outcome.status, CUPS_BACKEND_OK) << outcome.messages.constData();
    EXPECT_EQ(TestSupport::readFile(pdfPath(42)), kPdf);
    EXPECT_EQ(row(42)->value("pageType").toString(), QStringLiteral("Letter"));
}

TEST_F(PrinterBackendTest, recordsTheTitleAsBase64OfItsUtf8Bytes)
{
    // A non-ASCII title checks that the Base64 is taken over the UTF-8 bytes.
    const QByteArray title = QStringLiteral("季度报告 Q3.pdf").toUtf8();
    ASSERT_EQ(run(jobArguments(3, "", title), kPdf).status, CUPS_BACKEND_OK);
    ASSERT_EQ(run(jobArguments(4, "", ""), kPdf).status, CUPS_BACKEND_OK);

    const QString stored = row(3)->value("fileName").toString();
    EXPECT_EQ(stored, QString::fromLatin1(title.toBase64()));
    // Decoding with Base64::dencode must give the title back unchanged.
    EXPECT_EQ(Base64::dencode(stored), QString::fromUtf8(title));
    // An empty title is an empty text, not a missing one.
    const QVariant empty = row(4)->value("fileName");
    EXPECT_FALSE(empty.isNull());
    EXPECT_EQ(empty.toString(), QString());
}

// Removing the root makes the backend create the whole tree. Under umask 077 the modes would come
// out as 0700 and 0600, so these expectations only pass if the backend sets each mode explicitly.
TEST_F(PrinterBackendTest, givesSharedModesWhateverTheUmask)
{
    // Where the installation was skipped, the backend makes the whole tree itself.
    ASSERT_TRUE(QDir().rmdir(root()));
    {
        // The scope ends right after the run, so later runs use the test's normal umask.
        const UmaskScope restrictive(077);
        ASSERT_EQ(run(jobArguments(5, ""), kPdf).status, CUPS_BACKEND_OK);
    }
    EXPECT_EQ(modeOf(root()), 01777u);
    EXPECT_EQ(modeOf(pdfFolder()), 0777u);
    EXPECT_EQ(modeOf(databaseFolder()), 0777u);
    EXPECT_EQ(modeOf(databasePath()), 0666u);
    // Every user's monitor reads the PDF; nobody else may rewrite it.
    EXPECT_EQ(modeOf(pdfPath(5)), 0644u);

    // A database file left too narrow (or widened by the monitor) is opened up, never narrowed.
    ASSERT_EQ(::chmod(QFile::encodeName(databasePath()).constData(), 0600), 0);
    // A 0600 database is widened to 0666, while 0777 is kept because it already grants everything
    // 0666 does.
    ASSERT_EQ(run(jobArguments(6, ""), kPdf).status, CUPS_BACKEND_OK);
    EXPECT_EQ(modeOf(databasePath()), 0666u);
    ASSERT_EQ(::chmod(QFile::encodeName(databasePath()).constData(), 0777), 0);
    ASSERT_EQ(run(jobArguments(7, ""), kPdf).status, CUPS_BACKEND_OK);
    EXPECT_EQ(modeOf(databasePath()), 0777u);
}

// Repeated for both staging modes, each on a fresh root, because the PDF is published differently:
// by a link in one mode and by a rename from a hidden name in the other.
TEST_F(PrinterBackendTest, rowIsInPlaceBeforeAnyPdfAppears)
{
    for (const PdfStaging staging : {PdfStaging::Unnamed, PdfStaging::HiddenName}) {
        const std::string what = staging == PdfStaging::Unnamed ? "unnamed" : "hidden name";
        useFreshRoot();
        useStaging(staging);
        ASSERT_TRUE(QDir().mkpath(pdfFolder()));
        ASSERT_TRUE(QDir().mkpath(databaseFolder()));
        // The watches exist before the run, so every change the backend makes is queued.
        FolderEvents events({pdfFolder(), databaseFolder()});
        ProbeDevice data(kPdf, [this] { return observe(); });

        ASSERT_EQ(run(jobArguments(8, ""), data).status, CUPS_BACKEND_OK) << what;

        // Nothing the monitor would take for a job until the whole file is there.
        ASSERT_GT(data.observations.size(), 2) << what;
        for (const ProbeDevice::Observation &pdfNames : std::as_const(data.observations))
            EXPECT_TRUE(pdfNames.isEmpty()) << what << pdfNames.join(' ').toStdString();
        // The kernel reports the changes of both folders in the order they happened: the job
        // table is written and closed before the PDF gets its job name (linked, or renamed from
        // its partial name), and not touched after.
        const QList<FolderEvents::Event> seen = events.take();
        // published points at the first event that gives 8.pdf its name in the PDF folder.
        const auto published = std::find_if(seen.cbegin(), seen.cend(), [&](const auto &event) {
            return event.folder == pdfFolder() && event.name == QLatin1String("8.pdf") &&
                   (event.mask & (IN_CREATE | IN_MOVED_TO));
        });
        ASSERT_NE(published, seen.cend()) << what;
        const auto inDatabase = [&](const FolderEvents::Event &event) {
            return event.folder == databaseFolder();
        };
        // The database folder must change at least once before publication and never after it.
        EXPECT_TRUE(std::any_of(seen.cbegin(), published, inDatabase)) << what;
        EXPECT_TRUE(std::none_of(published, seen.cend(), inDatabase)) << what;
        EXPECT_EQ(TestSupport::readFile(pdfPath(8)), kPdf) << what;
        EXPECT_EQ(entriesOf(pdfFolder()), QStringList{QStringLiteral("8.pdf")}) << what;
        EXPECT_TRUE(row(8).has_value()) << what;
    }
}

// The job is delivered once its PDF has its job name: a monitor that takes it at once fails no
// job, which CUPS would otherwise print again (and the service receive twice).
TEST_F(PrinterBackendTest, pdfTakenAtOnceByTheMonitorLeavesEveryJobDelivered)
{
    // Enough for the monitor to win the race between the link and the backend's end many times.
    constexpr int kJobs = 200;
    // Job ids run from 100 to 299, so each run spools a new name.
    constexpr qint64 kFirstJobId = 100;
    for (const PdfStaging staging : {PdfStaging::Unnamed, PdfStaging::HiddenName}) {
        const std::string what = staging == PdfStaging::Unnamed ? "unnamed" : "hidden name";
        useFreshRoot();
        useStaging(staging);
        ASSERT_TRUE(QDir().mkpath(pdfFolder()));
        ASSERT_TRUE(QDir().mkpath(databaseFolder()));
        // Created before any job runs; it is destroyed and joined at the end of each pass of the
        // loop.
        const QuickTaker monitor(pdfFolder());

        // Each one it failed, with the backend's messages.
        QStringList failed;
        for (qint64 jobId = kFirstJobId; jobId < kFirstJobId + kJobs; ++jobId) {
            const BackendOutcome outcome = run(jobArguments(jobId, ""), kPdf);
            if (outcome.status != CUPS_BACKEND_OK || !row(jobId).has_value())
                failed << QStringLiteral("%1: %2").arg(jobId).arg(
                    QString::fromUtf8(outcome.messages));
        }
        EXPECT_TRUE(failed.isEmpty()) << what << "\n" << failed.join('\n').toStdString();
        // Deleting happens on the worker thread, so the test waits until all 200 PDFs have been
        // taken.
        EXPECT_TRUE(TestSupport::waitUntil([&] { return monitor.taken() == kJobs; }))
            << what << ": taken " << monitor.taken();
        // An empty folder shows that no partial or hidden staging file was left behind.
        EXPECT_EQ(entriesOf(pdfFolder()), QStringList()) << what;
    }
}

TEST_F(PrinterBackendTest, pdfFailureIsReportedBeforeAnyRowIsWritten)
{
    ASSERT_TRUE(QDir().mkpath(root()));
    // Root ignores modes, so a file where the folder belongs is what makes the write fail.
    ASSERT_TRUE(TestSupport::writeFile(pdfFolder(), "not a folder"));

    const BackendOutcome outcome = run(jobArguments(9, ""), kPdf);

    EXPECT_EQ(outcome.status, CUPS_BACKEND_FAILED);
    EXPECT_TRUE(outcome.messages.startsWith("ERROR: ")) << outcome.messages.constData();
    // The error message must name the folder that could not be written.
    EXPECT_TRUE(outcome.messages.contains(QFile::encodeName(pdfFolder())));
    EXPECT_FALSE(row(9).has_value());
}

TEST_F(PrinterBackendTest, databaseFailureIsReportedAndNoPdfIsLeft)
{
    ASSERT_TRUE(QDir().mkpath(root()));
    // A file where the database's folder belongs.
    ASSERT_TRUE(TestSupport::writeFile(databaseFolder(), "not a folder"));

    const BackendOutcome outcome = run(jobArguments(10, ""), kPdf);

    EXPECT_EQ(outcome.status, CUPS_BACKEND_FAILED);
    EXPECT_TRUE(outcome.messages.startsWith("ERROR: ")) << outcome.messages.constData();
    // Neither the PDF nor its partial copy.
    EXPECT_TRUE(entriesOf(pdfFolder()).isEmpty()) << entriesOf(pdfFolder()).join(' ').toStdString();
}

// The cases are a wrong argument count, job ids that are not a plain positive number (including
// one beyond the 64-bit range) and copies values that are zero, non-numeric or empty.
TEST_F(PrinterBackendTest, refusesMalformedArgumentsWithoutTouchingTheSpool)
{
    const QList<QByteArrayList> cases = {
        {"1"},
        {"1", "alice", "title", "1"},
        {"1", "alice", "title", "1", "", "file", "extra"},
        {"abc", "alice", "title", "1", ""},
        {"0", "alice", "title", "1", ""},
        {"-3", "alice", "title", "1", ""},
        {"../12", "alice", "title", "1", ""},
        {"12a", "alice", "title", "1", ""},
        {"99999999999999999999", "alice", "title", "1", ""},
        {"12", "alice", "title", "0", ""},
        {"12", "alice", "title", "two", ""},
        {"12", "alice", "title", "", ""},
    };
    for (const QByteArrayList &arguments : cases) {
        const BackendOutcome outcome = run(arguments, kPdf);
        EXPECT_EQ(outcome.status, CUPS_BACKEND_FAILED) << arguments.join(' ').constData();
        EXPECT_TRUE(outcome.messages.startsWith("ERROR: ")) << arguments.join(' ').constData();
    }
    // Nothing may be created under the root, not even the folders or the database.
    EXPECT_TRUE(entriesOf(root()).isEmpty()) << entriesOf(root()).join(' ').toStdString();
}

// A named job file that does not exist must fail before the database file is even created.
TEST_F(PrinterBackendTest, missingJobFileFailsBeforeAnyRowIsWritten)
{
    const BackendOutcome outcome =
        run(jobArguments(11, "") << QFile::encodeName(root() + QStringLiteral("/gone")));

    EXPECT_EQ(outcome.status, CUPS_BACKEND_FAILED);
    EXPECT_TRUE(outcome.messages.startsWith("ERROR: ")) << outcome.messages.constData();
    EXPECT_FALSE(QFile::exists(databasePath()));
}

TEST_F(PrinterBackendTest, cancelledJobLeavesNothingInTheSpoolFolder)
{
    bool cancelled = false;
    ProbeDevice data(kPdf, [this] { return observe(); });
    // This makes the cancel check return true from the second read onward.
    data.afterFirstPiece = [&] { cancelled = true; };

    // The third argument is the cancellation check the backend polls while it works.
    const BackendOutcome outcome = run(jobArguments(13, ""), data, [&] { return cancelled; });

    // CUPS keeps the state of a job it cancelled whatever the status; a job that nothing was
    // handed over for must never count as printed.
    EXPECT_EQ(outcome.status, CUPS_BACKEND_FAILED);
    // A cancellation is reported as INFO, not ERROR.
    EXPECT_TRUE(outcome.messages.startsWith("INFO: ")) << outcome.messages.constData();
    EXPECT_TRUE(entriesOf(pdfFolder()).isEmpty()) << entriesOf(pdfFolder()).join(' ').toStdString();
    EXPECT_FALSE(row(13).has_value());
}

// The check counts calls only after the data is fully read. Each n cancels one step later than the
// one before, until a run gets through to publishing; every earlier n must leave nothing behind.
TEST_F(PrinterBackendTest, cancelAfterTheLastByteLeavesNothingUntilThePdfIsPublished)
{
    // The cancel comes at the n-th check after the data has all been read: while the copy ends,
    // while the PDF is checked, once the row is written, ... until the job is handed over.
    constexpr int kMostChecks = 16;
    int publishedAt = 0;
    for (int n = 1; n <= kMostChecks && !publishedAt; ++n) {
        useFreshRoot();
        QBuffer data;
        data.setData(kPdf);
        data.open(QIODevice::ReadOnly);
        int checks = 0;
        const BackendOutcome outcome =
            run(jobArguments(16, ""), data, [&] { return data.atEnd() && ++checks >= n; });
        // The first n that succeeds means the backend stopped checking for cancellation once the
        // job was handed over.
        if (outcome.status == CUPS_BACKEND_OK) {
            publishedAt = n;
            break;
        }
        EXPECT_EQ(outcome.status, CUPS_BACKEND_FAILED) << n;
        EXPECT_TRUE(outcome.messages.startsWith("INFO: ")) << n << outcome.messages.constData();
        EXPECT_TRUE(entriesOf(pdfFolder()).isEmpty())
            << n << entriesOf(pdfFolder()).join(' ').toStdString();
        EXPECT_FALSE(row(16).has_value()) << n;
    }
    // Once published the job is the monitor's, whole and with its row.
    ASSERT_GT(publishedAt, 1);
    EXPECT_EQ(TestSupport::readFile(pdfPath(16)), kPdf);
    EXPECT_TRUE(row(16).has_value());
}

TEST_F(PrinterBackendTest, readErrorFailsAndLeavesNothingInTheSpoolFolder)
{
    ProbeDevice data(kPdf, [this] { return observe(); });
    // The third read fails after 14 bytes were delivered.
    data.failAfterPieces = 2;

    const BackendOutcome outcome = run(jobArguments(14, ""), data);

    EXPECT_EQ(outcome.status, CUPS_BACKEND_FAILED);
    // The device's error string has to reach the backend's messages.
    EXPECT_TRUE(outcome.messages.contains("device gone")) << outcome.messages.constData();
    EXPECT_TRUE(entriesOf(pdfFolder()).isEmpty()) << entriesOf(pdfFolder()).join(' ').toStdString();
    EXPECT_FALSE(row(14).has_value());
}

TEST_F(PrinterBackendTest, reusedJobIdReplacesTheStaleRowAndPdf)
{
    ASSERT_EQ(run(jobArguments(15, "media=A3", "old"), "%PDF-1.3\nold\n%%EOF\n").status,
              CUPS_BACKEND_OK);
    {
        SQLite::Database database(QFile::encodeName(databasePath()).constData(),
                                  SQLite::OPEN_READWRITE);
        // Mimics a monitor that has already counted and uploaded the first job with this id.
        database.exec("UPDATE t_job SET pages='3', totalPages='6', isUploaded=1 WHERE job_id=15");
    }

    // Reusing the id must replace every column, so the monitor's fields go back to null and 0.
    ASSERT_EQ(run(jobArguments(15, "media=A5", "new"), kPdf).status, CUPS_BACKEND_OK);

    const auto columns = row(15);
    EXPECT_EQ(columns->value("pageType").toString(), QStringLiteral("A5"));
    EXPECT_EQ(columns->value("fileName").toString(), Base64::encode(QStringLiteral("new")));
    EXPECT_TRUE(columns->value("pages").isNull());
    EXPECT_TRUE(columns->value("totalPages").isNull());
    EXPECT_EQ(columns->value("isUploaded").toLongLong(), 0);
    EXPECT_EQ(TestSupport::readFile(pdfPath(15)), kPdf);
    // The backend's own stale PDF is not kept beside it.
    EXPECT_EQ(entriesOf(pdfFolder()), QStringList{QStringLiteral("15.pdf")});
}

// Every option here is set away from its default, so each code in the row differs from the
// defaults seen for job 12.
TEST_F(PrinterBackendTest, monitorReadsTheRowFromATableOfItsOwnLayout)
{
    const QByteArray options = "sides=two-sided-short-edge media=iso_a3_297x420mm ColorModel=RGB "
                               "landscape job-uuid=urn:uuid:1b4e28ba-2fa1-11d2-883f-0016d3cca427";
    ASSERT_EQ(run(jobArguments(77, options, "季度.pdf", "3"), kPdf).status, CUPS_BACKEND_OK);

    // The layout the monitor would create itself, column for column.
    QTemporaryDir monitorFolder;
    // Creates the table in a temporary folder exactly as the monitor would create it itself.
    DataBaseHelper monitorDatabase(monitorFolder.path());
    ASSERT_TRUE(DBBusiness::initWithTable(monitorDatabase));
    const auto layoutOf = [](const QString &path) {
        SQLite::Database database(QFile::encodeName(path).constData(), SQLite::OPEN_READONLY);
        SQLite::Statement info(database, "PRAGMA table_info(t_job)");
        QStringList columns;
        while (info.executeStep()) {
            columns.append(QStringLiteral("%1 %2 %3 %4 %5")
                               .arg(info.getColumn(1).getText(), info.getColumn(2).getText())
                               .arg(info.getColumn(3).getInt())
                               .arg(info.getColumn(4).getText())
                               .arg(info.getColumn(5).getInt()));
        }
        return columns;
    };
    const QStringList backendLayout = layoutOf(databasePath());
    EXPECT_EQ(backendLayout.size(), 11);
    EXPECT_EQ(backendLayout, layoutOf(monitorDatabase.dbPath()));

    // Reads the backend's row through the monitor's own query code.
    DataBaseHelper reader(databaseFolder());
    const std::optional<DBJob> job = DBBusiness::getJobWithJobId(QStringLiteral("77"), reader);
    ASSERT_TRUE(job);
    EXPECT_EQ(job->job_id, 77);
    EXPECT_EQ(Base64::dencode(job->fileName), QStringLiteral("季度.pdf"));
    EXPECT_EQ(job->copies, QStringLiteral("3"));
    EXPECT_EQ(job->orientation, QStringLiteral("2"));
    EXPECT_EQ(job->duplex, QStringLiteral("3"));
    EXPECT_EQ(job->color, QStringLiteral("2"));
    EXPECT_EQ(job->paperSize, QStringLiteral("8"));
    EXPECT_EQ(job->pageType, QStringLiteral("A3"));
    EXPECT_TRUE(job->pages.isNull());
    EXPECT_TRUE(job->totalPages.isNull());
}

} // namespace
