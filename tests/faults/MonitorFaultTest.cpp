// The running monitor (spool watcher, completeness wait and hand-off on real files and a real job
// table) when what it depends on fails: the job database locked by another writer during the
// hand-off, a spool PDF deleted or swapped for a FIFO between its completeness check and the copy.
// The monitor goes on with the next job each time, keeps or drops the job exactly as the hand-off's
// rules say, opens no URL for a job it could not hand off, and logs what happened.

#include "OpenedFolder.h"
#include "PdfFixture.h"
#include "RecordFixture.h"
#include "RecordingRegistry.h"
#include "support/LogCapture.h"

#include "monitor/HandlerService.h"
#include "monitor/MonitorFileManager.h"
#include "monitor/db/BusyDatabaseWait.h"
#include "monitor/db/DBBusiness.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

// A short completeness timing, so that each published PDF is handed off soon after it appears.
constexpr CompletenessWait::Timing kQuickTiming{50ms, 5000ms};
// How long waitForHandOffs waits before the test fails.
constexpr std::chrono::milliseconds kHandOffLimit = 15s;
constexpr auto kPython = "/usr/bin/python3";
// Holds an exclusive lock on the database for the given seconds, as another writer does.
constexpr auto kLockingWriter = "import sqlite3, sys, time\n"
                                "db = sqlite3.connect(sys.argv[1], isolation_level=None)\n"
                                "db.execute('BEGIN EXCLUSIVE')\n"
                                "print('locked', flush=True)\n"
                                "time.sleep(float(sys.argv[2]))\n"
                                "db.execute('COMMIT')\n";

class MonitorFaultTest : public ::testing::Test
{
protected:
    // Builds the spool and copy folders and the job table, then a handler and a watcher over them.
    // The watcher's hand-off callback runs the optional m_beforeHandOff hook, then the handler,
    // then counts. m_handOffsEnded therefore rises only after a hand-off has ended, whether it
    // succeeded or not.
    void SetUp() override
    {
        ASSERT_TRUE(m_root.isValid());
        m_spool = m_root.filePath("pdf_out");
        m_copies = m_root.filePath("copies");
        ASSERT_TRUE(QDir().mkpath(m_spool));
        ASSERT_TRUE(QDir().mkpath(m_root.filePath("db")));
        m_database = std::make_unique<DataBaseHelper>(m_root.filePath("db"));
        ASSERT_TRUE(DBBusiness::initWithTable(*m_database));
        m_spoolFolder = OpenedFolder::open(m_spool);
        m_copyFolder = OpenedFolder::open(m_copies);
        ASSERT_TRUE(m_spoolFolder && m_copyFolder);
        m_handler = std::make_unique<HandlerService>(*m_spoolFolder, *m_copyFolder, m_records,
                                                     m_registry, m_database.get());
        m_watcher = std::make_unique<MonitorFileManager>(
            *m_spoolFolder, m_records, kQuickTiming,
            [this](const QString &jobId) {
                if (m_beforeHandOff)
                    m_beforeHandOff(jobId);
                m_handler->senderMessageWithJobId(jobId);
                ++m_handOffsEnded;
            },
            [this](int status) { m_exits << status; });
        // Watching starts last, once every member the callback uses exists.
        m_watcher->monitorFile();
    }

    void TearDown() override
    {
        // The watcher goes first, so no hand-off callback can run during the rest of teardown. A
        // locking writer that is still running is killed, so it does not outlive the test.
        m_watcher.reset();
        if (m_locker.state() != QProcess::NotRunning) {
            m_locker.kill();
            m_locker.waitForFinished();
        }
    }

    // The settings the backend writes into the row and the record.
    static JobRow settings(qint64 jobId)
    {
        // The same values go into the row (insertRow) and the published record (print), so both
        // describe one job.
        JobRow settings;
        settings.jobId = jobId;
        settings.fileName = QStringLiteral("5paH5qGjLnBkZg==");
        settings.copies = QStringLiteral("2");
        settings.paperSize = QStringLiteral("9");
        settings.pageType = QStringLiteral("A4");
        return settings;
    }

    // Page counts are left unset, so a hand-off has to write them back to the table.
    void insertRow(qint64 jobId)
    {
        const JobRow written = settings(jobId);
        DBJob row;
        row.job_id = jobId;
        row.fileName = written.fileName;
        row.copies = written.copies;
        row.paperSize = written.paperSize;
        row.pageType = written.pageType;
        ASSERT_TRUE(DBBusiness::updateJobs({row}, *m_database));
    }

    // The print backend's work: the row, then the PDF (written elsewhere and moved in whole).
    void print(qint64 jobId, bool withRow = true)
    {
        // Tests pass false when they inserted the row themselves before taking the lock.
        if (withRow) {
            ASSERT_NO_FATAL_FAILURE(insertRow(jobId));
        }
        const QString written = m_root.filePath(QStringLiteral("%1.pdf").arg(jobId));
        // Three pages: with the two copies set above, the tests expect pages "3" and totalPages
        // "6" after the hand-off.
        PdfFixture::write(written, 3);
        ASSERT_TRUE(RecordFixture::publish(written, m_spool, m_root.filePath("record"),
                                           QString::number(jobId), settings(jobId)));
    }

    void lockDatabase(std::chrono::milliseconds hold)
    {
        // The hold is passed in seconds, e.g. 2500 ms becomes "2.5". The writer prints "locked"
        // only after BEGIN EXCLUSIVE succeeded, so the test goes on with the lock held.
        m_locker.start(QLatin1String(kPython),
                       {QStringLiteral("-c"), QLatin1String(kLockingWriter), m_database->dbPath(),
                        QString::number(double(hold.count()) / 1000.0)});
        ASSERT_TRUE(m_locker.waitForReadyRead(10000));
        ASSERT_EQ(m_locker.readLine().trimmed(), "locked");
    }

    bool waitForHandOffs(int count)
    {
        // Counts ended hand-offs, not successful ones, so each test checks the outcome separately.
        return TestSupport::waitUntil([&] { return m_handOffsEnded >= count; }, kHandOffLimit);
    }

    QString spoolPdf(qint64 jobId) const
    {
        return QDir(m_spool).filePath(QStringLiteral("%1.pdf").arg(jobId));
    }
    QStringList copies() const { return QDir(m_copies).entryList(QDir::Files); }
    // The job id is matched in its percent-encoded JSON form inside the URL, e.g. job 31 as
    // %22jobId%22%3A%2231%22.
    bool openedJob(qint64 jobId) const
    {
        const QString marker = QStringLiteral("%22jobId%22%3A%22%1%22").arg(jobId);
        const QStringList urls = m_registry.opened();
        return std::any_of(urls.cbegin(), urls.cend(),
                           [&](const QString &url) { return url.contains(marker); });
    }

    QTemporaryDir m_root;
    QString m_spool;
    QString m_copies;
    LogCapture m_log;
    RecordingRegistry m_registry;
    // Records are checked against this process's own user, since the tests publish as themselves.
    const JobRecordCheck m_records{m_root.filePath("record"), ::geteuid(),
                                   JobRecordCheck::currentUserName()};
    std::unique_ptr<CheckedFolder> m_spoolFolder;
    std::unique_ptr<CheckedFolder> m_copyFolder;
    std::unique_ptr<DataBaseHelper> m_database;
    std::unique_ptr<HandlerService> m_handler;
    std::unique_ptr<MonitorFileManager> m_watcher;
    // Runs on the hand-off path before the handler, letting a test change the spool file between
    // the completeness check and the copy.
    std::function<void(const QString &jobId)> m_beforeHandOff;
    // Incremented by the watcher's callback and read by waitForHandOffs.
    std::atomic<int> m_handOffsEnded{0};
    // Exit statuses the watcher reports; every test that checks it expects none.
    QList<int> m_exits;
    QProcess m_locker;
};

TEST_F(MonitorFaultTest, BriefLockByAnotherWriterOnlyDelaysTheHandOff)
{
    // Shorter than the connection's busy wait.
    ASSERT_NO_FATAL_FAILURE(insertRow(31));
    // Half the busy timeout, so the connection's busy wait outlasts the lock and the job goes
    // through with no missing-row warning.
    ASSERT_NO_FATAL_FAILURE(lockDatabase(DataBaseHelper::kBusyTimeout / 2));
    ASSERT_NO_FATAL_FAILURE(print(31, false));

    ASSERT_TRUE(waitForHandOffs(1));
    EXPECT_TRUE(openedJob(31)) << m_registry.opened().join('\n').toStdString();
    EXPECT_FALSE(m_log.contains("warning: can't find job id from db"));
    EXPECT_FALSE(QFile::exists(spoolPdf(31)));
    EXPECT_TRUE(m_exits.isEmpty());
}

TEST_F(MonitorFaultTest, LockHeldPastTheBusyWaitDelaysTheJobUntilTheLockEnds)
{
    // The row lacks its page counts, so the hand-off also writes to the locked table.
    ASSERT_NO_FATAL_FAILURE(insertRow(32));
    // Twice the busy timeout, so the test expects the busy warning to be logged and the job still
    // to be handed off once the lock ends.
    ASSERT_NO_FATAL_FAILURE(lockDatabase(DataBaseHelper::kBusyTimeout * 2));
    ASSERT_NO_FATAL_FAILURE(print(32, false));

    ASSERT_TRUE(waitForHandOffs(1));
    EXPECT_TRUE(openedJob(32)) << m_log.messages().join('\n').toStdString();
    EXPECT_TRUE(m_log.messages().indexOf(QRegularExpression(
                    QStringLiteral("^warning: the job database is busy, waiting to read the row "
                                   "of job 32 .*"))) >= 0);
    EXPECT_FALSE(m_log.contains("warning: can't find job id from db"));
    EXPECT_FALSE(QFile::exists(spoolPdf(32)));
    EXPECT_EQ(copies().size(), 1);
    // pages "3" and totalPages "6" (3 pages times 2 copies) show that the write-back reached the
    // table once the lock had ended.
    const std::optional<DBJob> row = DBBusiness::getJobWithJobId("32", *m_database);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->pages, "3");
    EXPECT_EQ(row->totalPages, "6");

    // A further job afterwards shows the monitor went on: two URLs in all, one per job.
    ASSERT_NO_FATAL_FAILURE(print(33));
    ASSERT_TRUE(waitForHandOffs(2));
    EXPECT_TRUE(openedJob(33));
    EXPECT_EQ(m_registry.opened().size(), 2);
    EXPECT_TRUE(m_exits.isEmpty());
}

TEST_F(MonitorFaultTest, BusyWaitOutlastsALockOnEveryOperationOfTheHandOff)
{
    ASSERT_NO_FATAL_FAILURE(insertRow(34));
    // This row, with pages set to "3", is what the write-back case writes.
    DBJob counted = *DBBusiness::getJobWithJobId("34", *m_database);
    counted.pages = QStringLiteral("3");
    struct Case
    {
        const char *name;
        std::function<Error()> operation; // the error, or a null domain on success
    };
    const QList<Case> cases = {
        {"row read",
         [&] {
             const auto row = BusyDatabaseWait::run(QStringLiteral("read"), [&] {
                 return DBBusiness::readJobWithJobId(QStringLiteral("34"), *m_database);
             });
             return row ? Error{} : row.error();
         }},
        {"page count write-back",
         [&] {
             const auto written = BusyDatabaseWait::run(QStringLiteral("write"), [&] {
                 return DBBusiness::writeUpdates({counted}, *m_database);
             });
             return written ? Error{} : written.error();
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own lock of twice the busy timeout. The loop waits for the writer to
        // end before the next case, so no two cases share a lock.
        ASSERT_NO_FATAL_FAILURE(lockDatabase(DataBaseHelper::kBusyTimeout * 2));
        const Error failure = c.operation();
        EXPECT_TRUE(failure.domain.isNull()) << failure.description.toStdString();
        ASSERT_TRUE(m_locker.waitForFinished(10000));
    }
    // The write-back case's page count is in the table once all locks have ended.
    EXPECT_EQ(DBBusiness::getJobWithJobId("34", *m_database)->pages, "3");
}

TEST_F(MonitorFaultTest, SpoolPdfDeletedBeforeTheCopyIsDroppedAndTheMonitorGoesOn)
{
    // Removes job 41's PDF after its completeness check and before the handler copies it.
    m_beforeHandOff = [this](const QString &jobId) {
        if (jobId == QLatin1String("41"))
            QFile::remove(spoolPdf(41));
    };
    ASSERT_NO_FATAL_FAILURE(print(41));

    ASSERT_TRUE(waitForHandOffs(1));
    const QStringList messages = m_log.messages();
    const qsizetype failed = messages.indexOf(
        QRegularExpression(QStringLiteral("^warning: can't copy file to .*\\.pdf $")));
    ASSERT_GE(failed, 0) << messages.join('\n').toStdString();
    // The copy failure is followed directly by this warning, and no URL is opened for the job.
    EXPECT_EQ(messages.value(failed + 1), "warning: api parame string is nil");
    EXPECT_TRUE(m_registry.opened().isEmpty());
    EXPECT_TRUE(copies().isEmpty());
    // Nothing reached the row either.
    EXPECT_TRUE(DBBusiness::getJobWithJobId("41", *m_database)->pages.isNull());

    ASSERT_NO_FATAL_FAILURE(print(42));
    ASSERT_TRUE(waitForHandOffs(2));
    EXPECT_TRUE(openedJob(42));
    // Only job 42 opened a URL, so job 41 was dropped and not retried.
    EXPECT_EQ(m_registry.opened().size(), 1);
    EXPECT_TRUE(m_exits.isEmpty());
}

TEST_F(MonitorFaultTest, FifoSwappedInAfterTheCompletenessCheckBlocksNoThread)
{
    const QByteArray fifo = QFile::encodeName(spoolPdf(43));
    m_beforeHandOff = [&](const QString &jobId) {
        if (jobId == QLatin1String("43")) {
            // Swaps the PDF for a FIFO with no writer, so a blocking open of it for reading would
            // never return.
            ASSERT_TRUE(QFile::remove(spoolPdf(43)) && ::mkfifo(fifo.constData(), 0666) == 0);
        }
    };
    ASSERT_NO_FATAL_FAILURE(print(43));

    // The result is kept, not asserted at once, so that a stuck reader can be released before the
    // test fails.
    const bool ended = waitForHandOffs(1);
    if (!ended) {
        // Let a reader stuck on the FIFO go, so that the test can end.
        const int writer = ::open(fifo.constData(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0)
            ::close(writer);
    }
    ASSERT_TRUE(ended);
    EXPECT_TRUE(m_log.messages().indexOf(QRegularExpression(
                    QStringLiteral("^warning: can't copy file to .*\\.pdf $"))) >= 0);
    EXPECT_TRUE(m_registry.opened().isEmpty());
    EXPECT_TRUE(copies().isEmpty());

    ASSERT_NO_FATAL_FAILURE(print(44));
    ASSERT_TRUE(waitForHandOffs(2));
    EXPECT_TRUE(openedJob(44));
    // Only job 44 opened a URL, so job 43 was dropped, and the monitor went on after the FIFO.
    EXPECT_EQ(m_registry.opened().size(), 1);
}

} // namespace
