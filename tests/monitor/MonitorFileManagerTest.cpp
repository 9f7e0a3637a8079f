// The spool watcher on a real temporary folder with inotify: which files become jobs, the
// completeness check and wait, and the cases where jobs used to get lost.

#include "monitor/MonitorFileManager.h"
#include "OpenedFolder.h"
#include "RecordFixture.h"
#include "support/LogCapture.h"
#include "support/OtherUser.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QRegularExpression>
#include <QSemaphore>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

#include <sys/stat.h>
#include <unistd.h>

using namespace std::chrono_literals;
using TestSupport::waitUntil;

namespace {

const QByteArray kCompletePdf = "%PDF-1.4\n1 0 obj\n<< >>\nendobj\ntrailer\n<< >>\n%%EOF\n";
const QByteArray kUnfinishedPdf = "%PDF-1.4\n1 0 obj\n<< >>\nendobj\n";

// Opens in append mode, so the file keeps its name and inode while its size grows. Returns false
// if the open fails or fewer bytes than given are written.
bool appendFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    return file.open(QIODevice::Append) && file.write(content) == content.size();
}

// Each test gets a fresh temporary root holding a "pdf_out" spool, a "record" folder path, and a
// MonitorFileManager that only startManager() creates. Files written before that call are
// therefore present at start. The job ids the hand-off receives are kept in a list guarded by the
// mutex.
class SpoolWatcher : public ::testing::Test
{
protected:
    // If the root or the spool cannot be made, the test stops before anything else runs.
    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        spool = root.filePath("pdf_out");
        ASSERT_TRUE(QDir().mkpath(spool));
    }

    // The manager is destroyed before the folder it was built on, the reverse of the order
    // startManager() creates them in.
    void TearDown() override
    {
        manager.reset();
        spoolFolder.reset();
    }

    // The default timing {20ms, 300ms} is the check interval and the limit, as
    // CompletenessWaitSchedule shows. An incomplete file is given up at 300 + 20 = 320 ms at the
    // earliest.
    void startManager(CompletenessWait::Timing timing = {20ms, 300ms})
    {
        spoolFolder = OpenedFolder::open(spool);
        ASSERT_TRUE(spoolFolder);
        // The first callback is the job hand-off and the second receives the exit status. Tests
        // see their effects only through handed() and exitStatus.
        manager = std::make_unique<MonitorFileManager>(
            *spoolFolder, records, timing, [this](const QString &jobId) { handOff(jobId); },
            [this](int status) { exitStatus = status; });
        manager->monitorFile();
        // An exitStatus still at -1 here means monitorFile() did not ask to exit while starting.
        ASSERT_EQ(exitStatus, -1);
    }

    // Stands in for the hand-off: records the id and, like the real one, consumes the file.
    virtual void handOff(const QString &jobId)
    {
        // The file is removed before the id is recorded. So a test that sees the id in handed()
        // also finds the PDF gone from the spool.
        QFile::remove(pdfPath(jobId + ".pdf"));
        // The test reads handedOff through handed() while hand-offs append to it, so both sides
        // take the mutex.
        QMutexLocker lock(&mutex);
        handedOff.append(jobId);
    }

    QStringList handed() const
    {
        // Returns a copy taken under the lock, so callers can inspect it while later hand-offs
        // append.
        QMutexLocker lock(&mutex);
        return handedOff;
    }

    QString pdfPath(const QString &name) const { return QDir(spool).filePath(name); }
    // This is the same folder the records member checks, so what write() and complete() record
    // here is what the manager reads.
    QString recordFolder() const { return root.filePath("record"); }
    // A job's PDF as the backend publishes it: written elsewhere, recorded, moved to its name;
    // any other name is written in place.
    void write(const QString &name, const QByteArray &content = kCompletePdf)
    {
        // A name is published only if it is digits followed by lowercase ".pdf"; for "1.pdf" the
        // captured id is "1". Names like "77.PDF" or "a.b.pdf" are written straight into the spool
        // with no record.
        static const QRegularExpression jobName("^([0-9]+)\\.pdf$");
        const QRegularExpressionMatch job = jobName.match(name);
        if (!job.hasMatch()) {
            ASSERT_TRUE(TestSupport::writeFile(pdfPath(name), content));
            return;
        }
        // The content is staged in the root, outside the watched spool, so no partly written file
        // ever appears under a job name.
        const QString staged = root.filePath(".staged");
        ASSERT_TRUE(TestSupport::writeFile(staged, content));
        ASSERT_TRUE(RecordFixture::publish(staged, spool, recordFolder(), job.captured(1)));
    }
    // Adds the rest of the job's PDF, recorded at its whole size first, as the backend does.
    void complete(const QString &jobId, const QByteArray &rest = "trailer\n%%EOF\n")
    {
        // The record gets the final size, the current size plus rest, before any byte is appended.
        // For example, a 30-byte kUnfinishedPdf with the default 14-byte rest is recorded at 44
        // bytes.
        const QString path = pdfPath(jobId + ".pdf");
        ASSERT_TRUE(RecordFixture::record(path, recordFolder(), jobId, {}, {},
                                          QFileInfo(path).size() + rest.size()));
        ASSERT_TRUE(appendFile(path, rest));
    }

    QTemporaryDir root;
    QString spool;
    LogCapture log;
    // Checks records in root/record against this process's effective uid and user name.
    const JobRecordCheck records{root.filePath("record"), ::geteuid(),
                                 JobRecordCheck::currentUserName()};
    std::unique_ptr<CheckedFolder> spoolFolder;
    std::unique_ptr<MonitorFileManager> manager;
    // Stays at -1 until the manager reports an exit status. LostFolderEndsTheProcessWithStatusOne
    // resets it before each case.
    int exitStatus = -1;
    // Mutable so that the const handed() can lock it.
    mutable QMutex mutex;
    QStringList handedOff;
};

} // namespace

// A file counts as complete when its last seven bytes are valid UTF-8 and end in "%%EOF",
// optionally followed by "\n" or "\r\n". Text after the marker, files of seven bytes or fewer,
// invalid bytes among the last seven, and a missing file all give false.
TEST(CompletenessCheck, OnlyTheLastSevenBytesCount)
{
    QTemporaryDir folder;
    const auto opened = OpenedFolder::open(folder.path());
    ASSERT_TRUE(opened);
    const QList<std::pair<QByteArray, bool>> cases = {
        {"%PDF-1.4 body\n%%EOF\n", true},
        {"%PDF-1.4 body\n%%EOF\r\n", true},
        {"%PDF-1.4 body\n%%EOF", true},
        {"%PDF-1.4 body\n%%EOFabc", false},
        {"%PDF-1.4 body\n%%EOF\n% incremental update\n", false},
        {"%%EOF\n\n", false},       // exactly 7 bytes
        {"%%EOF\n", false},         // shorter
        {"%PDF\xff%%EOF\n", false}, // not UTF-8
        {"%PDF-1.4 b\xc3%%EOF\n", false},
    };
    // Every case overwrites the same job.pdf, and the content is printed with any failure.
    for (const auto &[content, complete] : cases) {
        ASSERT_TRUE(TestSupport::writeFile(folder.filePath("job.pdf"), content));
        EXPECT_EQ(MonitorFileManager::readFileEOF(opened->descriptor(), "job.pdf"), complete)
            << content.toStdString();
    }
    EXPECT_FALSE(MonitorFileManager::readFileEOF(opened->descriptor(), "missing.pdf"));
}

// The key is the name with a trailing ".pdf" of any case removed, and the value keeps the name as
// found. Here "pdf" has no stem and "x.pdf.txt" has a different suffix, so both are dropped, as is
// "notes.txt".
TEST(SpoolJobIds, PdfNamesInAnyCaseGiveTheirStem)
{
    const QHash<QString, QString> jobs = MonitorFileManager::pdfsPathToJobDictionary(
        {"1234.pdf", "a.b.pdf", "77.PDF", "notes.txt", "pdf", "x.pdf.txt"});
    const QHash<QString, QString> expected = {
        {"1234", "1234.pdf"}, {"a.b", "a.b.pdf"}, {"77", "77.PDF"}};
    EXPECT_EQ(jobs, expected);
}

// With a 40 ms interval and a 200 ms limit, the scheduled checks fall at 0, 40, 80, 120, 160 and
// 200 ms, six in all. timedOut is emitted one interval later, at 240 ms or after.
TEST(CompletenessWaitSchedule, ChecksAtOnceThenEveryIntervalAndTimesOutOneIntervalAfterTheLimit)
{
    int checks = 0;
    // The comma operator counts the check and returns false, so this wait can only end by timing
    // out.
    CompletenessWait wait([&] { return ++checks, false; }, {40ms, 200ms});
    QElapsedTimer clock;
    bool timedOut = false;
    qint64 timedOutAt = 0;
    QObject::connect(&wait, &CompletenessWait::timedOut, [&] {
        timedOut = true;
        timedOutAt = clock.elapsed();
    });
    clock.start();
    wait.start();
    // start() runs the first check at once, before returning.
    EXPECT_EQ(checks, 1);
    // Early wake-ups add checks but never bring the end forward.
    int wakes = 0;
    // Five wakes, 10 ms apart, all inside the first 50 ms. Only wakes made while the wait is
    // unfinished are counted, because the expected total adds one check per counted wake.
    for (int i = 0; i < 5; ++i) {
        TestSupport::spin(10ms);
        if (!wait.isFinished())
            ++wakes;
        wait.wake();
    }
    ASSERT_TRUE(waitUntil([&] { return timedOut; }, 5s));
    EXPECT_GE(timedOutAt, 240);
    EXPECT_EQ(checks, 6 + wakes); // at 0, 40, ..., 200 ms, plus the wake-ups
}

TEST(CompletenessWaitSchedule, CompletesAtTheFirstGoodCheck)
{
    int checks = 0;
    // Only the third check returns true, which comes after two 10 ms intervals.
    CompletenessWait wait([&] { return ++checks == 3; }, {10ms, 1000ms});
    bool completed = false;
    QObject::connect(&wait, &CompletenessWait::completed, [&] { completed = true; });
    wait.start();
    ASSERT_TRUE(waitUntil([&] { return completed; }, 5s));
    // The 50 ms spin covers about five more intervals, so an unchanged count of 3 shows that no
    // check runs after completed.
    TestSupport::spin(50ms);
    EXPECT_EQ(checks, 3);
}

TEST_F(SpoolWatcher, NewCompletePdfIsHandedOffAndPresentOnesNeverAre)
{
    // Written before the manager starts, so 1.pdf is present at start and must never become a job.
    write("1.pdf");
    startManager();
    EXPECT_TRUE(log.contains("info: version is 2.4.20"));

    write("2.pdf");
    ASSERT_TRUE(waitUntil([&] { return handed().contains("2"); }));
    // The file present at start is touched and completed again: still not a job.
    ASSERT_NO_FATAL_FAILURE(complete("1", "\n%%EOF\n"));
    write("3.pdf");
    ASSERT_TRUE(waitUntil([&] { return handed().contains("3"); }));
    // Gives a late hand-off of "1" time to appear before the exact list is compared.
    TestSupport::spin(100ms);
    EXPECT_EQ(handed(), QStringList({"2", "3"}));
    EXPECT_TRUE(log.contains("info: monitor new job id : 2"));
    EXPECT_TRUE(log.contains("info: handle message with job id : 2"));
}

TEST_F(SpoolWatcher, EveryPdfOfABurstIsHandedOffOnce)
{
    startManager();
    constexpr int kBurst = 60;
    // Sixty jobs are published back to back, with ids 1000 to 1059.
    for (int i = 0; i < kBurst; ++i)
        write(QString::number(1000 + i) + ".pdf");
    ASSERT_TRUE(waitUntil([&] { return handed().size() >= kBurst; }));
    TestSupport::spin(100ms);
    QStringList ids = handed();
    EXPECT_EQ(ids.size(), kBurst);
    // The list must still hold 60 entries after duplicates are removed, so each id was handed off
    // exactly once.
    ids.removeDuplicates();
    EXPECT_EQ(ids.size(), kBurst);
}

TEST_F(SpoolWatcher, OtherFilesAreNoJobs)
{
    startManager();
    // The backend names each job by its number and ".pdf"; no record makes any other name a job.
    for (const QString name : {"notes.txt", "a.b.pdf", "77.PDF"}) {
        write(name);
        // Records job 77 against each of these paths.
        ASSERT_TRUE(RecordFixture::record(pdfPath(name), recordFolder(), "77"));
    }
    TestSupport::spin(100ms);
    EXPECT_TRUE(handed().isEmpty());
    // Non-job files still appear in filePaths(), but they get no entry in jobsMap().
    EXPECT_FALSE(manager->jobsMap().contains("notes"));
    EXPECT_FALSE(manager->jobsMap().contains("a.b"));
    EXPECT_TRUE(manager->filePaths().contains("notes.txt"));
}

TEST_F(SpoolWatcher, IncompletePdfTimesOutWithTheIntegrityWarning)
{
    startManager({20ms, 300ms});
    QElapsedTimer clock;
    clock.start();
    write("9.pdf", kUnfinishedPdf);
    const QString warning = "warning: monitor new job id : 9, integrity error";
    ASSERT_TRUE(waitUntil([&] { return log.contains(warning); }, 5s));
    // With interval 20 ms and limit 300 ms, the warning cannot come before 320 ms. The file is
    // then left in the spool, not removed.
    EXPECT_GE(clock.elapsed(), 320);
    EXPECT_TRUE(handed().isEmpty());
    EXPECT_TRUE(QFile::exists(pdfPath("9.pdf")));

    // Given up for good: completing it later, or other files arriving, does not bring it back.
    ASSERT_NO_FATAL_FAILURE(complete("9"));
    write("10.pdf");
    ASSERT_TRUE(waitUntil([&] { return handed().contains("10"); }));
    TestSupport::spin(100ms);
    EXPECT_EQ(handed(), QStringList({"10"}));
    // The warning appears exactly once, so no later event started a new wait for 9.
    EXPECT_EQ(log.messages().count(warning), 1);
}

TEST_F(SpoolWatcher, WaitingJobIsNotStartedTwice)
{
    // The 5 s limit keeps the wait for 8 from timing out during the test.
    startManager({20ms, 5000ms});
    write("8.pdf", kUnfinishedPdf);
    // Once this line is logged, 8 is waiting. The remove and rewrite below then raise new folder
    // events for the same id.
    ASSERT_TRUE(waitUntil([&] { return log.contains("info: monitor new job id : 8"); }));
    // The backend rewrites the file while other jobs come and go.
    QFile::remove(pdfPath("8.pdf"));
    write("8.pdf", kUnfinishedPdf);
    write("11.pdf");
    ASSERT_TRUE(waitUntil([&] { return handed().contains("11"); }));
    ASSERT_NO_FATAL_FAILURE(complete("8"));
    ASSERT_TRUE(waitUntil([&] { return handed().contains("8"); }));
    TestSupport::spin(100ms);
    // One hand-off and one "new job" line mean the rewrite did not start a second wait for 8.
    EXPECT_EQ(handed().count("8"), 1);
    EXPECT_EQ(log.messages().count("info: monitor new job id : 8"), 1);
}

TEST_F(SpoolWatcher, FileClosedAfterWritingIsHandedOffWithoutWaitingForTheNextCheck)
{
    // With a 5 s interval the next scheduled check is far off. Handing off 4 within 2 s therefore
    // shows that writing and closing the file woke the wait.
    startManager({5000ms, 20000ms});
    write("4.pdf", kUnfinishedPdf);
    ASSERT_TRUE(waitUntil([&] { return log.contains("info: monitor new job id : 4"); }));
    QElapsedTimer clock;
    clock.start();
    ASSERT_NO_FATAL_FAILURE(complete("4"));
    ASSERT_TRUE(waitUntil([&] { return handed().contains("4"); }, 3s));
    EXPECT_LT(clock.elapsed(), 2000);
}

TEST_F(SpoolWatcher, ReusedIdIsHandledAgain)
{
    startManager();
    write("5.pdf");
    ASSERT_TRUE(waitUntil([&] { return handed().size() == 1; }));
    // Waits until the manager has dropped 5 from jobsMap after its hand-off, so the second 5.pdf
    // arrives as a new job.
    ASSERT_TRUE(waitUntil([&] { return !manager->jobsMap().contains("5"); }));
    write("5.pdf");
    ASSERT_TRUE(waitUntil([&] { return handed().size() == 2; }));
    EXPECT_EQ(handed(), QStringList({"5", "5"}));
}

namespace {

// A hand-off that stays busy after consuming the file until the test lets it go.
class SlowHandOff : public SpoolWatcher
{
protected:
    // The first hand-off removes the file and records the id, then blocks on release. Later
    // hand-offs return at once.
    void handOff(const QString &jobId) override
    {
        SpoolWatcher::handOff(jobId);
        if (handed().size() == 1)
            release.acquire();
    }
    QSemaphore release;
};

} // namespace

// The second 6.pdf arrives while the first hand-off is blocked. The manager takes it into jobsMap
// but hands it off only after release, and that hand-off removes the new file.
TEST_F(SlowHandOff, IdReusedWhileItsHandOffRunsIsHandledAfterIt)
{
    startManager();
    write("6.pdf");
    ASSERT_TRUE(waitUntil([&] { return handed().size() == 1; }));
    // The earlier file is gone and its hand-off still runs when the same id comes again.
    write("6.pdf");
    ASSERT_TRUE(waitUntil([&] { return manager->jobsMap().contains("6"); }));
    TestSupport::spin(100ms);
    EXPECT_EQ(handed().size(), 1);
    release.release();
    ASSERT_TRUE(waitUntil([&] { return handed().size() == 2; }));
    EXPECT_FALSE(QFile::exists(pdfPath("6.pdf")));
}

TEST_F(SpoolWatcher, LostFolderEndsTheProcessWithStatusOne)
{
    struct Case
    {
        const char *name;
        std::function<bool(const QString &spool)> loseFolder;
    };
    const QList<Case> cases = {
        {"removed", [](const QString &folder) { return QDir().rmdir(folder); }},
        {"removed and made again",
         [](const QString &folder) { return QDir().rmdir(folder) && QDir().mkdir(folder); }},
        // The print queue writes to whatever is at the path now, never into the watched folder.
        {"moved away",
         [](const QString &folder) { return QDir().rename(folder, folder + ".away"); }},
    };
    // The log capture is shared by all cases, so the expected count of "Unable to open" lines
    // rises by one per case.
    qsizetype lines = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        exitStatus = -1;
        ASSERT_NO_FATAL_FAILURE(startManager());
        // Losing the folder must make the manager call the exit callback with status 1.
        ASSERT_TRUE(c.loseFolder(spool));
        ASSERT_TRUE(waitUntil([&] { return exitStatus != -1; }));
        EXPECT_EQ(exitStatus, 1);
        EXPECT_EQ(log.processCount("Unable to open the path = " + spool), ++lines);
        // Drops the manager and restores an empty spool at the same path, so each case starts the
        // same way.
        manager.reset();
        QDir(spool).removeRecursively();
        QDir(spool + ".away").removeRecursively();
        ASSERT_TRUE(QDir().mkpath(spool));
    }
}

TEST_F(SpoolWatcher, OverflowedEventQueueRescansTheFolder)
{
    // Files closed after writing fill the watcher's event queue without changing the entries;
    // the job that is moved in afterwards only shows as the queue's overflow.
    const QStringList filler = {pdfPath("a.txt"), pdfPath("b.txt")};
    for (const QString &path : filler)
        write(QFileInfo(path).fileName(), "x");
    startManager();
    // The kernel's limit on queued inotify events for one watcher.
    QFile limitFile("/proc/sys/fs/inotify/max_queued_events");
    ASSERT_TRUE(limitFile.open(QIODevice::ReadOnly));
    const int queueLimit = limitFile.readAll().trimmed().toInt();
    ASSERT_GT(queueLimit, 0);
    // Opens the two fillers alternately, queueLimit + 1 times. Each QFile closes at the end of its
    // iteration and adds a queued event.
    for (int i = 0; i <= queueLimit; ++i) {
        QFile file(filler[i % 2]);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Append));
    }
    write("5.pdf");

    ASSERT_TRUE(waitUntil([&] { return handed().contains("5"); }));
}

TEST_F(SpoolWatcher, FifoAtAJobNameBlocksNothing)
{
    startManager({20ms, 200ms});
    // A FIFO at a job name would block a plain open for reading. The manager must log it once as
    // no job and still hand off 8.pdf.
    ASSERT_EQ(::mkfifo(QFile::encodeName(pdfPath("7.pdf")).constData(), 0666), 0);
    write("8.pdf");
    ASSERT_TRUE(waitUntil([&] { return handed().contains("8"); }));
    EXPECT_EQ(handed(), QStringList({"8"}));
    EXPECT_FALSE(log.contains("info: monitor new job id : 7"));
    EXPECT_EQ(log.count(pdfPath("7.pdf") + " is no job of this user's (a file of user"), 1)
        << log.text().toStdString();
}

TEST(CompletenessCheck, AnotherUsersFileIsNeverComplete)
{
    // Skipped unless the tests can run scripts as another user.
    SKIP_WITHOUT_OTHER_USER();
    QTemporaryDir root;
    const QString folder = root.filePath("pdf_out");
    const auto opened = OpenedFolder::open(folder);
    ASSERT_TRUE(opened);
    // Shares the folder so the other user can write into it. In the printf format, %% prints a
    // single %, so theirs.pdf ends in "%%EOF\n".
    ASSERT_TRUE(OtherUser::shareFolder(folder, root.path()));
    ASSERT_TRUE(OtherUser::runScript(
        "printf '%%PDF-1.4\\n1 0 obj\\n%%%%EOF\\n' > \"$1/theirs.pdf\"", {folder}));
    ASSERT_TRUE(TestSupport::writeFile(folder + "/mine.pdf", kCompletePdf));
    // A hard link gives mine.pdf a second name. Neither name counts as complete while both exist,
    // but mine.pdf does once the link is removed.
    ASSERT_EQ(::link(QFile::encodeName(folder + "/mine.pdf").constData(),
                     QFile::encodeName(folder + "/linked.pdf").constData()),
              0);
    ASSERT_TRUE(TestSupport::readFile(folder + "/theirs.pdf").endsWith("%%EOF\n"));
    EXPECT_FALSE(MonitorFileManager::readFileEOF(opened->descriptor(), "theirs.pdf"));
    // Two names: either may be another user's link to the backend's file.
    EXPECT_FALSE(MonitorFileManager::readFileEOF(opened->descriptor(), "linked.pdf"));
    EXPECT_FALSE(MonitorFileManager::readFileEOF(opened->descriptor(), "mine.pdf"));
    ASSERT_TRUE(QFile::remove(folder + "/linked.pdf"));
    EXPECT_TRUE(MonitorFileManager::readFileEOF(opened->descriptor(), "mine.pdf"));
}

namespace {

// A complete PDF of the backend's, recorded and put at the job's name in one step, as the backend
// publishes: renamed over whatever stands there.
bool publish(const QString &folder, const QString &jobId)
{
    // Stages the file in the spool under a hidden name and records it in folder/../record, which
    // for the spool is root/record. ::rename then puts it at the job name in one step, and any
    // failed step gives false.
    const QString staged = folder + "/.staged";
    return TestSupport::writeFile(staged, kCompletePdf) &&
           RecordFixture::record(staged, folder + "/../record", jobId) &&
           ::rename(QFile::encodeName(staged).constData(),
                    QFile::encodeName(folder + u'/' + jobId + ".pdf").constData()) == 0;
}

} // namespace

// The other user's entries are planted before the manager starts; then each case's step runs.
// Cases 71 to 74 must be handed off. Cases 75 to 77 must each be logged once as no job of this
// user's and left where they are.
TEST_F(SpoolWatcher, OnlyTheBackendsFilesAreJobsAndNonePlantedHidesOne)
{
    SKIP_WITHOUT_OTHER_USER();
    ASSERT_TRUE(OtherUser::shareFolder(spool, root.path()));
    struct Case
    {
        const char *what;
        QString jobId;
        // The other user's script ($1 the spool folder), run before the monitor starts.
        QString plantedFirst;
        // What comes after the start: the backend's publication (or nothing), or the other
        // user's entry.
        std::function<bool()> after;
        bool handedOff;
    };
    // A complete PDF outside the spool. Cases 76 and 77 give it a name in the spool, and its
    // content must be unchanged at the end.
    const QString outside = root.filePath("outside.pdf");
    ASSERT_TRUE(TestSupport::writeFile(outside, kCompletePdf));
    const QList<Case> cases = {
        {"published beside a planted name of another case", "71", "echo x > \"$1/71.PDF\"",
         [&] { return publish(spool, "71"); }, true},
        {"published over a planted name", "72", "echo x > \"$1/72.pdf\"",
         [&] { return publish(spool, "72"); }, true},
        {"published where a planted folder was moved aside", "73", "mkdir \"$1/73.pdf\"",
         [&] {
             // Moves the planted folder to a hidden name, then publishes over the freed job name.
             return QDir().rename(pdfPath("73.pdf"), pdfPath(".73.aside")) && publish(spool, "73");
         },
         true},
        {"published over a file of the backend's seen at start", "74", "",
         [&] { return publish(spool, "74"); }, true},
        {"another user's complete PDF", "75", "",
         [&] {
             return OtherUser::runScript("printf '%%PDF-1.4\\n%%%%EOF\\n' > \"$1/75.pdf\"",
                                         {spool});
         },
         false},
        {"another user's link to a complete PDF", "76", "",
         [&] { return OtherUser::plantLink(outside, pdfPath("76.pdf")); }, false},
        {"a second name of a complete PDF", "77", "",
         [&] {
             return ::link(QFile::encodeName(outside).constData(),
                           QFile::encodeName(pdfPath("77.pdf")).constData()) == 0;
         },
         false},
    };
    // Written before the start, so 74.pdf is a backend file present at start that case 74 then
    // publishes over.
    write("74.pdf");
    for (const Case &c : cases) {
        if (!c.plantedFirst.isEmpty()) {
            ASSERT_TRUE(OtherUser::runScript(c.plantedFirst, {spool})) << c.what;
        }
    }
    startManager();
    for (const Case &c : cases)
        ASSERT_TRUE(c.after()) << c.what;

    QStringList expected;
    for (const Case &c : cases) {
        if (c.handedOff)
            expected.append(c.jobId);
    }
    // Uses >= because any extra hand-off would still show in the exact comparison below.
    ASSERT_TRUE(waitUntil([&] { return handed().size() >= expected.size(); }));
    // Further folder events find the planted entries again, and log them no more.
    write("notes.txt");
    TestSupport::spin(200ms);
    QStringList ids = handed();
    // Sorting makes the comparison independent of hand-off order; expected is already in ascending
    // order.
    ids.sort();
    EXPECT_EQ(ids, expected);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        if (c.handedOff) {
            EXPECT_FALSE(manager->jobsMap().contains(c.jobId));
            continue;
        }
        EXPECT_FALSE(log.contains("info: monitor new job id : " + c.jobId));
        EXPECT_TRUE(QFileInfo(pdfPath(c.jobId + ".pdf")).isSymLink() ||
                    QFileInfo::exists(pdfPath(c.jobId + ".pdf")));
        // A count of 1 after the extra folder event shows that each rejected entry is logged only
        // once.
        EXPECT_EQ(log.count(pdfPath(c.jobId + ".pdf") + " is no job of this user's"), 1)
            << log.text().toStdString();
    }
    // 71.PDF is rejected for its name alone, and the log line gives that reason.
    EXPECT_EQ(log.count(pdfPath("71.PDF") + " is no job of this user's (71.PDF is not named as "
                                            "the backend names a job)"),
              1);
    EXPECT_TRUE(QFile::exists(pdfPath("71.PDF")));
    EXPECT_EQ(TestSupport::readFile(outside), kCompletePdf);
}

namespace {

// A hand-off that fails before it takes the file (the copy could not be made).
class FailingHandOff : public SpoolWatcher
{
protected:
    // Records the id but leaves the PDF in the spool.
    void handOff(const QString &jobId) override
    {
        QMutexLocker lock(&mutex);
        handedOff.append(jobId);
    }
};

} // namespace

// 12.pdf is still in the spool when 13.pdf's event comes, yet 12 is handed off only once.
TEST_F(FailingHandOff, FileItLeftBehindIsNotRetried)
{
    startManager();
    write("12.pdf");
    ASSERT_TRUE(waitUntil([&] { return handed().size() == 1; }));
    write("13.pdf");
    ASSERT_TRUE(waitUntil([&] { return handed().size() == 2; }));
    TestSupport::spin(100ms);
    EXPECT_EQ(handed(), QStringList({"12", "13"}));
}
