/*
 * Drives a RollingFileSink through an spdlog logger whose pattern is "%v", so each file line is
 * just the message and a line feed, and whose clock is the fixture's m_now, which each test sets
 * and advances. Two test naming policies are used: one gives every file the same day name and
 * counts every folder entry as a log file, and one numbers its names in creation order and counts
 * only those. The tests check rolling by size and by age, numbering of clashing names, keeping
 * seven files, a disk quota, continuing a file after a restart, 0600 file modes, and refusing
 * links or another user's files and folders. Failures to make or use the folder must appear on
 * standard error while logging goes on.
 */
#include "foundation/logging/RollingFileSink.h"
#include "foundation/logging/DefaultLogFileNamingPolicy.h"

#include "support/OtherUser.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <spdlog/logger.h>

#include <gtest/gtest.h>

#include <atomic>

#include <sys/stat.h>

namespace {

// Names every file after one day, as a per-day policy does; every entry counts as a log file.
class DayNamingPolicy : public LogFileNamingPolicy
{
public:
    // One fixed name, so every file after the first clashes with it and the sink has to give the
    // later ones a number.
    QString newLogFileName() const override { return QStringLiteral("Monitor_2024.03.05.log"); }
    // Counts every file in the folder as a log file, foreign ones too, so such files take part in
    // the purge.
    bool isLogFile(const QString &) const override { return true; }
};

// Numbers its files in creation order, so the survivors of a purge can be told apart.
class NumberedNamingPolicy : public LogFileNamingPolicy
{
public:
    QString newLogFileName() const override
    {
        // Zero-padded to three digits and counted from 1, so "app 001.log", "app 002.log" and so
        // on sort by name in creation order.
        return QStringLiteral("app %1.log").arg(++m_next, 3, 10, QLatin1Char('0'));
    }
    bool isLogFile(const QString &fileName) const override
    {
        return fileName.startsWith("app ") && fileName.endsWith(".log");
    }

private:
    // Mutable so that the const naming call can advance it.
    mutable std::atomic<int> m_next{0};
};

class RollingFileSinkTest : public testing::Test
{
protected:
    // Permission bits of the entry itself, without following a link; 0 when lstat fails, so a
    // missing file never matches an expected mode.
    static unsigned fileMode(const QString &path)
    {
        struct stat status = {};
        return ::lstat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_mode & 07777
                                                                          : 0;
    }

    // A null folder means the temporary folder itself. The clock lambda reads m_now on each call,
    // so a test that changes m_now after opening moves the sink's clock too.
    void open(std::shared_ptr<const LogFileNamingPolicy> naming, RollingFileLimits limits,
              const QString &folder = QString())
    {
        m_sink =
            std::make_shared<RollingFileSink>(folder.isNull() ? m_dir.path() : folder,
                                              std::move(naming), limits, [this] { return m_now; });
        // With only the message, each line costs its text length plus one byte for the line feed;
        // the size numbers in the tests rest on this.
        m_sink->set_pattern("%v");
        m_logger = std::make_shared<spdlog::logger>("test", m_sink);
        // Trace level lets every info entry through to the sink.
        m_logger->set_level(spdlog::level::trace);
    }

    void log(const QString &text) { m_logger->info(text.toStdString()); }

    // Regular files only, sorted by name; sub-folders are not listed.
    QStringList files() const { return QDir(m_dir.path()).entryList(QDir::Files, QDir::Name); }

    QByteArray content(const QString &name) const
    {
        return TestSupport::readFile(m_dir.filePath(name));
    }

    QTemporaryDir m_dir;
    // Start of the controlled clock; tests that need the file system's own times replace it with
    // the current time.
    QDateTime m_now = QDateTime(QDate(2024, 3, 5), QTime(10, 0));
    std::shared_ptr<RollingFileSink> m_sink;
    std::shared_ptr<spdlog::logger> m_logger;
};

// Each entry is "entry N " (8 bytes) plus 20 x's plus a line feed: 29 bytes. Three fit in 87
// bytes; a fourth would make 116 > 100, so the ten entries go 3, 3, 3, 1 into four files, and
// joining them gives back every byte in order.
TEST_F(RollingFileSinkTest, RollsBeforeAnEntryWouldPassTheSizeLimit)
{
    RollingFileLimits limits;
    limits.maximumFileSize = 100;
    open(std::make_shared<NumberedNamingPolicy>(), limits);
    QByteArray all;
    for (int i = 0; i < 10; ++i) {
        const QString entry =
            QStringLiteral("entry %1 ").arg(i) + QString(20, u'x'); // 29 bytes with the line feed
        log(entry);
        all += entry.toUtf8() + '\n';
    }
    const QStringList names = files();
    EXPECT_EQ(names, QStringList({"app 001.log", "app 002.log", "app 003.log", "app 004.log"}));
    QByteArray joined;
    for (const QString &name : names) {
        EXPECT_LE(content(name).size(), 100) << name.toStdString();
        joined += content(name);
    }
    EXPECT_EQ(joined, all);
}

// 86399 s after the first entry the file is still continued; one more second makes a full day
// (86400 s), so "third" starts a second file.
TEST_F(RollingFileSinkTest, RollsByAgeOfTheFile)
{
    open(std::make_shared<NumberedNamingPolicy>(), RollingFileLimits{});
    log("first");
    m_now = m_now.addSecs(86399);
    log("second");
    m_now = m_now.addSecs(1);
    log("third");
    EXPECT_EQ(files(), QStringList({"app 001.log", "app 002.log"}));
    EXPECT_EQ(content("app 001.log"), "first\nsecond\n");
    EXPECT_EQ(content("app 002.log"), "third\n");
}

// The limit is 6 bytes, yet "one two\n" (8 bytes) still goes into the empty first file; every
// later entry would pass the limit, so each gets a file of its own, named with " 1", " 2", " 3"
// before ".log", and "five" ends up in " 3".
TEST_F(RollingFileSinkTest, SecondFileOfTheSameNameGetsANumber)
{
    RollingFileLimits limits;
    limits.maximumFileSize = 6;
    open(std::make_shared<DayNamingPolicy>(), limits);
    for (const char *entry : {"one two", "three", "four", "five"})
        log(QLatin1String(entry));
    EXPECT_EQ(files(), QStringList({"Monitor_2024.03.05 1.log", "Monitor_2024.03.05 2.log",
                                    "Monitor_2024.03.05 3.log", "Monitor_2024.03.05.log"}));
    EXPECT_EQ(content("Monitor_2024.03.05.log"), "one two\n");
    EXPECT_EQ(content("Monitor_2024.03.05 3.log"), "five\n");
}

// One entry per day makes ten files by age; only the seven newest, 004 to 010, remain, and
// notes.txt, which this policy does not count, is neither counted nor removed.
TEST_F(RollingFileSinkTest, KeepsSevenLogFilesAndLeavesForeignFilesAlone)
{
    ASSERT_TRUE(TestSupport::writeFile(m_dir.filePath("notes.txt"), "keep me"));
    open(std::make_shared<NumberedNamingPolicy>(), RollingFileLimits{});
    for (int i = 1; i <= 10; ++i) {
        log(QStringLiteral("day %1").arg(i));
        m_now = m_now.addDays(1);
    }
    EXPECT_EQ(files(), QStringList({"app 004.log", "app 005.log", "app 006.log", "app 007.log",
                                    "app 008.log", "app 009.log", "app 010.log", "notes.txt"}));
    EXPECT_EQ(content("app 010.log"), "day 10\n");
}

// "entry N\n" is 8 bytes, exactly the limit, so each entry fills a file: seven log files plus
// notes.txt make eight counted files. Keeping seven removes the oldest, notes.txt, written before
// any log file.
TEST_F(RollingFileSinkTest, PolicyThatCountsEveryFileDeletesTheOldestForeignOneToo)
{
    ASSERT_TRUE(TestSupport::writeFile(m_dir.filePath("notes.txt"), "old"));
    QDir().mkpath(m_dir.filePath("sub")); // folders are never deleted
    RollingFileLimits limits;
    limits.maximumFileSize = 8;
    open(std::make_shared<DayNamingPolicy>(), limits);
    for (int i = 1; i <= 7; ++i)
        log(QStringLiteral("entry %1").arg(i));
    const QStringList names = files();
    EXPECT_EQ(names.size(), 7);
    EXPECT_FALSE(names.contains("notes.txt"));
    EXPECT_TRUE(QFileInfo(m_dir.filePath("sub")).isDir());
    EXPECT_EQ(content("Monitor_2024.03.05 6.log"), "entry 7\n");
}

// Nine log files and an older foreign file from earlier runs; the first entry of a new run
// continues the newest log file, and already then at most seven files count.
struct RestartCase
{
    const char *name;
    // A plain function pointer, so capture-free lambdas can fill it and the struct stays an
    // aggregate.
    std::shared_ptr<const LogFileNamingPolicy> (*naming)();
    // Single-digit days keep name order equal to creation order, which the expected list depends
    // on.
    const char *logName; // with %1 for 1 to 9, so that name order is creation order
    // Whether the policy counts Archive.txt as one of its log files.
    bool foreignFileCounts;
};

// Gives gtest a readable name for each parameter instead of a byte dump.
void PrintTo(const RestartCase &c, std::ostream *out)
{
    *out << c.name;
}

class RestartWithTooManyFiles : public RollingFileSinkTest,
                                public testing::WithParamInterface<RestartCase>
{};

// Nine old logs plus Archive.txt, written first. The restart's entry is appended to day 9, and
// then seven are kept. When the foreign file counts, ten entries are counted and the three oldest
// go: Archive.txt, day 1 and day 2. When it does not, nine are counted, days 1 and 2 go, and
// Archive.txt stays.
TEST_P(RestartWithTooManyFiles, LeavesTheSevenNewest)
{
    const RestartCase &c = GetParam();
    // Real time: the continued file's age comes from the file system. Files made within one tick
    // of its clock are ordered by name, and name order here is the order of creation.
    m_now = QDateTime::currentDateTime();
    const QString foreign = QStringLiteral("Archive.txt");
    ASSERT_TRUE(TestSupport::writeFile(m_dir.filePath(foreign), "kept notes"));
    QStringList logs;
    for (int day = 1; day <= 9; ++day) {
        logs << QString::fromLatin1(c.logName).arg(day);
        ASSERT_TRUE(TestSupport::writeFile(m_dir.filePath(logs.last()), "old\n"));
    }

    open(c.naming(), RollingFileLimits{});
    log("after restart");

    QStringList expected = logs.mid(2);
    // "Archive.txt" sorts before both log name patterns, so a kept foreign file comes first in the
    // listing.
    if (!c.foreignFileCounts)
        expected.prepend(foreign);
    EXPECT_EQ(files(), expected);
    EXPECT_EQ(content(logs.last()), "old\nafter restart\n");
}

// The default policy with prefix "Tarvello" counts only its own names; DayNamingPolicy counts
// everything. The last lambda names each instance after its case.
INSTANTIATE_TEST_SUITE_P(
    Policies, RestartWithTooManyFiles,
    testing::Values(RestartCase{"client",
                                [] {
                                    return std::shared_ptr<const LogFileNamingPolicy>(
                                        std::make_shared<DefaultLogFileNamingPolicy>("Tarvello"));
                                },
                                "Tarvello 2024-03-0%1--08-00-00-000.log", false},
                    RestartCase{"everyFileCounts",
                                [] {
                                    return std::shared_ptr<const LogFileNamingPolicy>(
                                        std::make_shared<DayNamingPolicy>());
                                },
                                "Monitor_2024.03.0%1.log", true}),
    [](const auto &info) { return info.param.name; });

// The old 300-byte file alone is over the 250-byte quota and must be gone. Twelve 50-byte entries
// fill six 100-byte files; whatever is kept totals at most 250 bytes, and the newest file ends
// with the twelfth entry, 49 'l's.
TEST_F(RollingFileSinkTest, QuotaCapsTheTotalSize)
{
    ASSERT_TRUE(TestSupport::writeFile(m_dir.filePath("app 000.log"), QByteArray(300, 'o')));
    RollingFileLimits limits;
    limits.maximumFileSize = 100;
    limits.logFilesDiskQuota = 250;
    open(std::make_shared<NumberedNamingPolicy>(), limits);
    for (int i = 0; i < 12; ++i)
        log(QString(49, QChar(u'a' + i))); // 50 bytes each, two per file
    qint64 total = 0;
    for (const QString &name : files())
        total += content(name).size();
    EXPECT_LE(total, 250);
    EXPECT_FALSE(files().contains("app 000.log"));
    EXPECT_TRUE(content(files().last()).endsWith(QByteArray(49, 'a' + 11) + '\n'));
}

TEST_F(RollingFileSinkTest, ContinuesTheNewestFileAfterARestart)
{
    // Real time here: the continued file's age comes from the file system.
    m_now = QDateTime::currentDateTime();
    open(std::make_shared<NumberedNamingPolicy>(), RollingFileLimits{});
    log("before restart");
    // Both the logger and the fixture hold the sink; dropping both lets it go before the next
    // open.
    m_logger.reset();
    m_sink.reset();

    // A new policy restarts its counter at 001, and the sink appends to the existing app 001.log
    // instead of making another file.
    open(std::make_shared<NumberedNamingPolicy>(), RollingFileLimits{});
    log("after restart");
    EXPECT_EQ(files(), QStringList({"app 001.log"}));
    EXPECT_EQ(content("app 001.log"), "before restart\nafter restart\n");

    // A file that is already too old is left as it is.
    m_logger.reset();
    m_sink.reset();
    m_now = m_now.addDays(2);
    // The clock is now two days ahead, so app 001.log is too old to continue: a second file is
    // made and the old one keeps its content.
    open(std::make_shared<DefaultLogFileNamingPolicy>("app", [this] { return m_now; }),
         RollingFileLimits{});
    log("days later");
    EXPECT_EQ(files().size(), 2);
    EXPECT_EQ(content("app 001.log"), "before restart\nafter restart\n");
}

// Log files hold the user's name and ids, in folders every user may read and write.
TEST_F(RollingFileSinkTest, FilesAreTheUsersAloneAndAnotherUsersFileIsNeverContinued)
{
    // umask 0 for the first open, so the 0600 result comes from the sink itself and not from a
    // narrowing umask; the previous mask is put back right after.
    m_now = QDateTime::currentDateTime();
    // Whatever the umask.
    const mode_t previous = ::umask(0);
    open(std::make_shared<NumberedNamingPolicy>(), RollingFileLimits{});
    log("new");
    ::umask(previous);
    EXPECT_EQ(files(), QStringList({"app 001.log"}));
    EXPECT_EQ(fileMode(m_dir.filePath("app 001.log")), 0600u);
    m_logger.reset();
    m_sink.reset();

    // An older file of the user's, left readable to all, is narrowed when it is continued.
    ASSERT_EQ(::chmod(QFile::encodeName(m_dir.filePath("app 001.log")).constData(), 0644), 0);
    // The file was widened to 0644; continuing it must bring it back to 0600.
    open(std::make_shared<NumberedNamingPolicy>(), RollingFileLimits{});
    log("continued");
    EXPECT_EQ(content("app 001.log"), "new\ncontinued\n");
    EXPECT_EQ(fileMode(m_dir.filePath("app 001.log")), 0600u);
    m_logger.reset();
    m_sink.reset();

    // The newest file is another user's, open for all to write: his to read, never continued.
    ASSERT_TRUE(OtherUser::shareFolder(m_dir.path(), m_dir.path()));
    ASSERT_TRUE(OtherUser::runScript("umask 0; : > \"$1\"", {m_dir.filePath("app 002.log")}));
    open(std::make_shared<NumberedNamingPolicy>(), RollingFileLimits{});
    log("secret");
    EXPECT_EQ(content("app 002.log"), "");
    // currentFilePath is the file the sink writes to now.
    const QString made = m_sink->currentFilePath();
    EXPECT_NE(made, m_dir.filePath("app 002.log"));
    EXPECT_EQ(TestSupport::readFile(made), "secret\n");
    EXPECT_EQ(fileMode(made), 0600u);
}

TEST_F(RollingFileSinkTest, CreatesAMissingFolder)
{
    // Two missing levels, both made by the sink.
    const QString folder = m_dir.filePath("spool/alog");
    open(std::make_shared<NumberedNamingPolicy>(), RollingFileLimits{}, folder);
    log("hello");
    EXPECT_EQ(TestSupport::readFile(folder + "/app 001.log"), "hello\n");
    EXPECT_EQ(m_sink->currentFilePath(), folder + "/app 001.log");
}

// The folder would lie under a regular file, so it can never be made. Of the two entries only one
// report is expected: no second "could not create" after the first line feed. No file is in use
// afterwards.
TEST_F(RollingFileSinkTest, FolderThatCannotBeMadeIsReportedOnceAndLoggingGoesOn)
{
    ASSERT_TRUE(TestSupport::writeFile(m_dir.filePath("plain"), "a file, not a folder"));
    open(std::make_shared<NumberedNamingPolicy>(), RollingFileLimits{},
         m_dir.filePath("plain/log"));
    testing::internal::CaptureStderr();
    log("one");
    log("two");
    const std::string reported = testing::internal::GetCapturedStderr();
    EXPECT_NE(reported.find("could not create the log folder"), std::string::npos) << reported;
    EXPECT_EQ(reported.find("could not create", reported.find('\n')), std::string::npos)
        << reported;
    EXPECT_TRUE(m_sink->currentFilePath().isNull());
}

// In each case another user plants a link at the exact name the day policy gives. The sink must
// neither write through it nor make its dangling target; the link stays, and the entry goes to the
// numbered " 1" name. Each round removes both so the next starts alike.
TEST_F(RollingFileSinkTest, LinkPlantedAtTheNameIsTakenNeverFollowed)
{
    SKIP_WITHOUT_OTHER_USER();
    const QString folder = m_dir.filePath("mlog");
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(OtherUser::shareFolder(folder, m_dir.path()));
    const QString secret = m_dir.filePath("secret");
    struct Case
    {
        const char *name;
        QString target;
    };
    const QList<Case> cases = {
        {"link to a file outside", secret},
        {"dangling link", m_dir.filePath("planted")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(TestSupport::writeFile(secret, "precious"));
        ASSERT_EQ(::chmod(QFile::encodeName(secret).constData(), 0600), 0);
        const QString link = folder + "/Monitor_2024.03.05.log";
        ASSERT_TRUE(OtherUser::plantLink(c.target, link));

        open(std::make_shared<DayNamingPolicy>(), RollingFileLimits{}, folder);
        log("entry");
        m_logger.reset();
        m_sink.reset();

        EXPECT_EQ(TestSupport::readFile(secret), "precious");
        struct stat status = {};
        ASSERT_EQ(::stat(QFile::encodeName(secret).constData(), &status), 0);
        EXPECT_EQ(status.st_mode & 07777, 0600u);
        EXPECT_FALSE(QFileInfo::exists(m_dir.filePath("planted")));
        EXPECT_TRUE(QFileInfo(link).isSymLink());
        EXPECT_EQ(TestSupport::readFile(folder + "/Monitor_2024.03.05 1.log"), "entry\n");
        ASSERT_TRUE(QFile::remove(link));
        ASSERT_TRUE(QFile::remove(folder + "/Monitor_2024.03.05 1.log"));
    }
}

// The log folder's name is a link to another folder; the sink reports it, writes nothing there and
// has no current file.
TEST_F(RollingFileSinkTest, LogFolderThatIsALinkIsNotUsed)
{
    SKIP_WITHOUT_OTHER_USER();
    const QString elsewhere = m_dir.filePath("elsewhere");
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    ASSERT_TRUE(OtherUser::shareFolder(m_dir.path(), m_dir.path()));
    ASSERT_TRUE(OtherUser::plantLink(elsewhere, m_dir.filePath("mlog")));
    open(std::make_shared<DayNamingPolicy>(), RollingFileLimits{}, m_dir.filePath("mlog"));
    testing::internal::CaptureStderr();
    log("entry");
    const std::string reported = testing::internal::GetCapturedStderr();
    EXPECT_NE(reported.find("could not use the log folder"), std::string::npos) << reported;
    EXPECT_TRUE(QDir(elsewhere).isEmpty());
    EXPECT_TRUE(m_sink->currentFilePath().isNull());
}

// The other user's folder holds eight files, and the day policy counts every file, so any purge
// would remove one; an unchanged listing shows nothing was written or removed.
TEST_F(RollingFileSinkTest, LogFolderOfAnotherUserIsNeitherWrittenNorCleaned)
{
    SKIP_WITHOUT_OTHER_USER();
    // Made by another user at the log folder's name, with more files than the sink keeps.
    ASSERT_TRUE(OtherUser::shareFolder(m_dir.path(), m_dir.path()));
    const QString theirs = m_dir.filePath("mlog");
    ASSERT_TRUE(OtherUser::runScript("mkdir -m 777 \"$1\" && cd \"$1\" && "
                                     "touch a.log b.log c.log d.log e.log f.log g.log h.log",
                                     {theirs}));
    const QStringList before = QDir(theirs).entryList(QDir::Files, QDir::Name);
    open(std::make_shared<DayNamingPolicy>(), RollingFileLimits{}, theirs);
    testing::internal::CaptureStderr();
    log("entry");
    const std::string reported = testing::internal::GetCapturedStderr();
    EXPECT_NE(reported.find("to this user"), std::string::npos) << reported;
    EXPECT_EQ(QDir(theirs).entryList(QDir::Files, QDir::Name), before);
    EXPECT_TRUE(m_sink->currentFilePath().isNull());
}

// Prefix, a space, the time as yyyy-MM-dd--hh-mm-ss plus three-digit milliseconds (42 as "042"),
// then ".log".
TEST(DefaultLogFileNamingPolicy, NamesFilesByCreationTime)
{
    const QDateTime created(QDate(2024, 3, 5), QTime(9, 7, 5, 42));
    const DefaultLogFileNamingPolicy naming("com.dalvemor.vqm.client", [&] { return created; });
    EXPECT_EQ(naming.newLogFileName(), "com.dalvemor.vqm.client 2024-03-05--09-07-05-042.log");
}

// A name counts when it has the prefix, then a space, and ends in ".log", a numbered clash
// included; no space, another prefix or another extension does not count.
TEST(DefaultLogFileNamingPolicy, CountsOnlyItsOwnNames)
{
    const DefaultLogFileNamingPolicy naming("Tarvello");
    EXPECT_TRUE(naming.isLogFile(naming.newLogFileName()));
    EXPECT_TRUE(naming.isLogFile("Tarvello 2024-03-05--09-07-05-042 1.log"));
    for (const char *name :
         {"Tarvello.log", "Tarvello2024.log", "Other 2024.log", "Tarvello 2024.txt", "notes.txt"})
        EXPECT_FALSE(naming.isLogFile(QLatin1String(name))) << name;
}

} // namespace
