// Start-up of the monitor on temporary folders: log-file names, the log purge in different local
// zones, the logging set-up and the whole start-up block up to the first hand-off.

#include "monitor/MonitorStartup.h"
#include "FileMode.h"
#include "RecordFixture.h"
#include "foundation/logging/Log.h"
#include "foundation/logging/LogSetup.h"
#include "monitor/MonitorLogFileManager.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QMutex>

#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

using namespace std::chrono_literals;
using TestSupport::waitUntil;

namespace {

// Sets the process's local time zone for the lifetime of the object.
class LocalZone
{
public:
    // Remembers TZ before replacing it, then calls tzset so that local-time conversions made
    // afterwards use the given POSIX zone.
    explicit LocalZone(const char *posixZone)
    {
        // An unset TZ leaves m_previous null, which the destructor reads as "unset it again"
        // rather than "set it to an empty value".
        if (const char *previous = std::getenv("TZ"))
            m_previous = previous;
        ::setenv("TZ", posixZone, 1);
        ::tzset();
    }
    // Puts TZ back as it was and calls tzset again, so tests that run later in the process see the
    // original zone.
    ~LocalZone()
    {
        if (m_previous.isNull())
            ::unsetenv("TZ");
        else
            ::setenv("TZ", m_previous.constData(), 1);
        ::tzset();
    }

private:
    QByteArray m_previous;
};

// Fills a fresh folder with five names and purges it as of 7 March 12:00 in the given zone, with a
// three-day age of 259200 s. It then returns what is left, sorted. The zone object is made first,
// so both the time and the purge see that zone.
QStringList logPurgeSurvivors(const char *posixZone)
{
    LocalZone zone(posixZone);
    QTemporaryDir folder;
    // One dated name is well past the cut-off, one falls on the cut-off's day and one is after it.
    // The last two are not dated monitor names and stay in every zone.
    const QStringList names = {"Monitor_2024.03.01.log", "Monitor_2024.03.04.log",
                               "Monitor_2024.03.05.log", "notes.txt", "Monitor_garbage.log"};
    for (const QString &name : names)
        TestSupport::writeFile(folder.filePath(name), "x");
    MonitorStartup::deleteOutOfDateLog(folder.path(), 259200s,
                                       QDateTime(QDate(2024, 3, 7), QTime(12, 0), Qt::LocalTime));
    // Sorted so that the result compares with the expected lists whatever order the folder is
    // listed in.
    QStringList left = QDir(folder.path()).entryList(QDir::Files);
    left.sort();
    return left;
}

} // namespace

TEST(MonitorLogFiles, NamesCarryTheLocalDate)
{
    const MonitorLogFileManager naming(
        [] { return QDateTime(QDate(2024, 3, 5), QTime(10, 0), Qt::LocalTime); });
    EXPECT_EQ(naming.newLogFileName(), "Monitor_2024.03.05.log");
    EXPECT_EQ(naming.getTimestamp(), "2024.03.05");
    EXPECT_TRUE(naming.isLogFile("notes.txt"));
}

// Worked through: 7 March 12:00 less 72 h is 4 March 12:00, cut to 4 March 00:00 local. The name
// 2024.03.04 stands for 4 March 00:00 at +08:00, which is 3 March 16:00 UTC. Under UTC0 the
// cut-off is later than that, so the file goes. Under CST-8 the two are equal, and under JST-9 the
// cut-off is 3 March 15:00 UTC, which is earlier, so the file stays.
TEST(LogPurge, NameDatesBeforeLocalMidnightThreeDaysBackAreDeleted)
{
    // The cut-off is 4 March, local midnight; a name's day counts from midnight at +08:00.
    const QStringList westOfEight = {"Monitor_2024.03.05.log", "Monitor_garbage.log", "notes.txt"};
    const QStringList eastOfEight = {"Monitor_2024.03.04.log", "Monitor_2024.03.05.log",
                                     "Monitor_garbage.log", "notes.txt"};
    EXPECT_EQ(logPurgeSurvivors("UTC0"), westOfEight);
    EXPECT_EQ(logPurgeSurvivors("CST-8"), eastOfEight);
    EXPECT_EQ(logPurgeSurvivors("JST-9"), eastOfEight);
}

TEST(LogPurge, MissingFolderIsNoError)
{
    // Nothing is made and nothing beside the missing folder is touched, out-of-date log or not.
    QTemporaryDir parent;
    const QString logBeside = parent.filePath("Monitor_2024.03.01.log");
    ASSERT_TRUE(TestSupport::writeFile(logBeside, "x"));
    const QString missing = parent.filePath("mlog");
    // The same age and time as above, so the log beside the folder would be out of date if it lay
    // inside the folder.
    MonitorStartup::deleteOutOfDateLog(missing, 259200s,
                                       QDateTime(QDate(2024, 3, 7), QTime(12, 0), Qt::LocalTime));
    EXPECT_FALSE(QFileInfo::exists(missing));
    EXPECT_EQ(QDir(parent.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              QStringList{"Monitor_2024.03.01.log"});
}

namespace {

// Every folder and the lock file lie inside the temporary root, and the backend user is this
// process's own effective user.
class Startup : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        options.spoolFolder = root.filePath("pdf_out");
        options.logFolder = root.filePath("mlog");
        options.lockFile = root.filePath("vqmmonitor.lock");
        options.copyFolder = root.filePath("copies");
        options.recordFolder = root.filePath("record");
        options.backendUser = ::geteuid();
        options.timing = {20ms, 300ms};
        options.syslogIdent = QString();
    }

    void TearDown() override
    {
        startup.reset();
        LogSetup::shutdown();
    }

    // The hand-off factory ignores the checked folders and the record check. It returns a callback
    // that removes the job's PDF from the spool and records its id under the mutex. The exit
    // callback keeps the status, so -1 means the monitor has not ended.
    void run()
    {
        startup = std::make_unique<MonitorStartup>(
            options,
            [this](const CheckedFolder &, const CheckedFolder &, const JobRecordCheck &) {
                return [this](const QString &jobId) {
                    QFile::remove(QDir(options.spoolFolder).filePath(jobId + ".pdf"));
                    QMutexLocker lock(&mutex);
                    handedOff.append(jobId);
                };
            },
            [this](int status) { exitStatus = status; }, QThread::currentThread());
        startup->run();
    }

    QStringList handed()
    {
        QMutexLocker lock(&mutex);
        return handedOff;
    }

    QString logText()
    {
        // Flushed first so that lines still buffered reach the files; every file in the log folder
        // is read, whatever its name.
        Log::flush();
        QString text;
        for (const QString &name : QDir(options.logFolder).entryList(QDir::Files))
            text +=
                QString::fromUtf8(TestSupport::readFile(QDir(options.logFolder).filePath(name)));
        return text;
    }

    QTemporaryDir root;
    MonitorStartup::Options options;
    std::unique_ptr<MonitorStartup> startup;
    QMutex mutex;
    QStringList handedOff;
    int exitStatus = -1;
};

const QByteArray kCompletePdf = "%PDF-1.4\ntrailer\n<< >>\n%%EOF\n";

} // namespace

TEST_F(Startup, StartsWatchingAndLogsToTheLogFolder)
{
    ASSERT_TRUE(QDir().mkpath(options.spoolFolder));
    // Present before the monitor starts; the later check that only 2 is handed off shows that such
    // a PDF is not taken.
    ASSERT_TRUE(TestSupport::writeFile(QDir(options.spoolFolder).filePath("1.pdf"), kCompletePdf));
    run();
    EXPECT_EQ(fileModeOf(options.logFolder), 0777u);
    ASSERT_TRUE(waitUntil([&] { return logText().contains("version is 2.4.20"); }));

    const QString written = root.filePath("2.pdf");
    ASSERT_TRUE(TestSupport::writeFile(written, kCompletePdf));
    ASSERT_TRUE(RecordFixture::publish(written, options.spoolFolder, options.recordFolder, "2"));
    ASSERT_TRUE(waitUntil([&] { return handed().contains("2"); }));
    // A short wait so that a late hand-off, of 1 or a second one of 2, would show in the list.
    TestSupport::spin(100ms);
    EXPECT_EQ(handed(), QStringList({"2"}));
    EXPECT_EQ(exitStatus, -1);

    const QStringList files = QDir(options.logFolder).entryList(QDir::Files);
    ASSERT_EQ(files.size(), 1);
    // The user's alone: the folder is every user's.
    EXPECT_EQ(fileModeOf(QDir(options.logFolder).filePath(files.first())), 0600u);
    EXPECT_TRUE(QRegularExpression("^Monitor_\\d{4}\\.\\d{2}\\.\\d{2}\\.log$")
                    .match(files.first())
                    .hasMatch());
    // A line is the local date and time to the millisecond, then two spaces, then the message.
    EXPECT_TRUE(
        QRegularExpression(
            "(^|\\n)\\d{4}/\\d{2}/\\d{2} \\d{2}:\\d{2}:\\d{2}:\\d{3}  monitor new job id : 2\\n")
            .match(logText())
            .hasMatch())
        << logText().toStdString();
}

// Without the spool folder the monitor ends with status 1, yet the log folder has been made by
// then.
TEST_F(Startup, MissingSpoolFolderEndsWithStatusOne)
{
    run();
    ASSERT_TRUE(waitUntil([&] { return exitStatus != -1; }));
    EXPECT_EQ(exitStatus, 1);
    EXPECT_TRUE(QFileInfo(options.logFolder).isDir());
}
