// Monitors of one user as separate processes on one spool tree (monitor_instance, which is
// vqmmonitor with the tree's place and a recording hand-off): only the one holding the user's lock
// takes jobs, another waits and takes over when it ends, taking the jobs that came meanwhile, and
// a lock in a folder that others can reach is never used.

#include "FileMode.h"
#include "RecordFixture.h"
#include "support/OtherUser.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace std::chrono_literals;
using TestSupport::waitUntil;

namespace {

const QByteArray kCompletePdf = "%PDF-1.4\n1 0 obj\n<< >>\nendobj\ntrailer\n<< >>\n%%EOF\n";
constexpr auto kReady = "version is 2.4.20";
constexpr int kProcessLimitMs = 10000;
// Long enough for a waiting monitor to try the lock again a few times.
constexpr std::chrono::milliseconds kSeveralAttempts = 1200ms;

// One monitor process with its standard output and error collected.
class MonitorInstance
{
public:
    // As the other user, with the backend's user given, when asOtherUser is set.
    MonitorInstance(const QString &spoolRoot, const QString &record, bool asOtherUser = false)
    {
        QStringList command = {QStringLiteral(MONITOR_INSTANCE), spoolRoot, record};
        if (asOtherUser)
            command = OtherUser::commandLine(command << QString::number(::geteuid()));
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start(command.takeFirst(), command);
        m_process.waitForStarted(kProcessLimitMs);
        m_pid = m_process.processId();
    }
    ~MonitorInstance() { stop(); }

    // Kept once it has ended, for what it left behind.
    qint64 pid() const { return m_pid; }

    // Whether it has written the text, waiting a bounded time for it.
    bool said(const QString &text)
    {
        return waitUntil([&] { return output().contains(text); });
    }
    QString output()
    {
        m_output += QString::fromUtf8(m_process.readAll());
        return m_output;
    }

    // Stops it as a service manager does (SIGTERM); true when that ended it.
    bool stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return true;
        m_process.terminate();
        if (m_process.waitForFinished(kProcessLimitMs))
            return true;
        m_process.kill();
        m_process.waitForFinished(kProcessLimitMs);
        return false;
    }

private:
    QProcess m_process;
    qint64 m_pid = 0;
    QString m_output;
};

class Monitors : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        spoolRoot = root.filePath("spool");
        ASSERT_TRUE(QDir().mkpath(spool()));
        record = root.filePath("handoffs");
        ASSERT_TRUE(QDir().mkpath(lockFolder()));
        ASSERT_EQ(::chmod(QFile::encodeName(lockFolder()).constData(), 0700), 0);
    }

    QString spool() const { return QDir(spoolRoot).filePath("pdf_out"); }
    QString lockFolder() const
    {
        return QDir(spoolRoot).filePath(QStringLiteral("run-%1").arg(::geteuid()));
    }
    QString lockPath() const { return QDir(lockFolder()).filePath("vqmmonitor.lock"); }

    std::unique_ptr<MonitorInstance> start()
    {
        return std::make_unique<MonitorInstance>(spoolRoot, record);
    }

    // Leaves a complete job PDF in the spool folder at once, as the backend does, printed by the
    // user (this one when null).
    void print(const QString &jobId, const QString &user = QString())
    {
        const QString written = root.filePath(jobId + ".pdf");
        ASSERT_TRUE(TestSupport::writeFile(written, kCompletePdf));
        ASSERT_TRUE(RecordFixture::publish(written, spool(), QDir(spoolRoot).filePath("record"),
                                           jobId, {}, user));
    }

    // "<pid> <job id>" for every hand-off, in order.
    QStringList handOffs() const
    {
        return QString::fromUtf8(TestSupport::readFile(record)).split('\n', Qt::SkipEmptyParts);
    }
    bool handedOff(int count)
    {
        return waitUntil([&] { return handOffs().size() >= count; });
    }

    static QString handOff(const MonitorInstance &monitor, const QString &jobId)
    {
        return QStringLiteral("%1 %2").arg(monitor.pid()).arg(jobId);
    }

    QTemporaryDir root;
    QString spoolRoot;
    QString record;
};

} // namespace

TEST_F(Monitors, OnlyTheHolderTakesJobsAndTheOtherTakesOverWhenItEnds)
{
    const std::unique_ptr<MonitorInstance> first = start();
    ASSERT_TRUE(first->said(kReady)) << first->output().toStdString();
    const std::unique_ptr<MonitorInstance> second = start();
    ASSERT_TRUE(second->said(QStringLiteral("Another vqmmonitor (pid %1) of this user is watching "
                                            "%2; this vqmmonitor (pid %3) takes no jobs")
                                 .arg(first->pid())
                                 .arg(spool())
                                 .arg(second->pid())))
        << second->output().toStdString();

    constexpr int kPrints = 20;
    QStringList expected;
    for (int i = 0; i < kPrints; ++i) {
        const QString jobId = QString::number(100 + i);
        print(jobId);
        expected << handOff(*first, jobId);
    }
    ASSERT_TRUE(handedOff(kPrints));

    ASSERT_TRUE(first->stop());
    ASSERT_TRUE(second->said(kReady)) << second->output().toStdString();
    EXPECT_TRUE(second->output().contains(QStringLiteral("(pid %1) holds %2 now and takes the jobs")
                                              .arg(second->pid())
                                              .arg(lockPath())));
    print("200");
    ASSERT_TRUE(handedOff(kPrints + 1));
    ASSERT_TRUE(second->stop());

    // Both have ended: the record is final.
    QStringList handed = handOffs();
    ASSERT_EQ(handed.size(), kPrints + 1) << handed.join('\n').toStdString();
    EXPECT_EQ(handed.takeLast(), handOff(*second, "200"));
    std::sort(handed.begin(), handed.end());
    EXPECT_EQ(handed, expected);
}

TEST_F(Monitors, WaitingMonitorStoppedJustEnds)
{
    const std::unique_ptr<MonitorInstance> holder = start();
    ASSERT_TRUE(holder->said(kReady));
    const std::unique_ptr<MonitorInstance> waiting = start();
    ASSERT_TRUE(waiting->said("is watching"));
    EXPECT_TRUE(waiting->stop());
    EXPECT_FALSE(waiting->output().contains(kReady)) << waiting->output().toStdString();

    print("7");
    ASSERT_TRUE(handedOff(1));
    EXPECT_EQ(handOffs(), QStringList{handOff(*holder, "7")});
}

TEST_F(Monitors, LockInAFolderOthersReachIsNeverUsedAndNoJobIsLostMeanwhile)
{
    const QString mlog = QDir(spoolRoot).filePath("mlog");
    const struct
    {
        const char *what;
        mode_t mode;
    } cases[] = {
        {"open to every user", 0777},
        {"readable by the group", 0750},
    };
    for (const auto &open : cases) {
        SCOPED_TRACE(open.what);
        ASSERT_EQ(::chmod(QFile::encodeName(lockFolder()).constData(), open.mode), 0);
        const std::unique_ptr<MonitorInstance> monitor = start();
        ASSERT_TRUE(monitor->said(QStringLiteral("The monitor lock file %1 cannot be used (the "
                                                 "folder %2 belongs to user")
                                      .arg(lockPath(), lockFolder())))
            << monitor->output().toStdString();
        EXPECT_TRUE(monitor->output().contains("takes no jobs and tries again every 500 ms"));
        // Said once, not at every attempt.
        TestSupport::spin(kSeveralAttempts);
        EXPECT_EQ(monitor->output().count("cannot be used"), 1);
        print("1");
        // Nothing of the spool tree is touched before the lock is held.
        EXPECT_FALSE(QFileInfo::exists(mlog)) << "the log folder was made while waiting";

        // Made the user's alone: it is tried again, and the monitor takes the job that came while
        // it waited as well as the next.
        ASSERT_EQ(::chmod(QFile::encodeName(lockFolder()).constData(), 0700), 0);
        ASSERT_TRUE(monitor->said(kReady)) << monitor->output().toStdString();
        ASSERT_TRUE(handedOff(1));
        print("2");
        ASSERT_TRUE(handedOff(2));
        ASSERT_TRUE(monitor->stop());
        EXPECT_EQ(handOffs(), (QStringList{handOff(*monitor, "1"), handOff(*monitor, "2")}));

        ASSERT_TRUE(QFile::remove(record));
        ASSERT_TRUE(QDir(mlog).removeRecursively());
    }
}

TEST_F(Monitors, TwoUsersPrintingAtOnceEachGetOnlyTheirOwnJobs)
{
    if (const QString reason = OtherUser::skipReason(); !reason.isNull())
        GTEST_SKIP() << reason.toStdString();
    const passwd *other = ::getpwnam("nobody");
    ASSERT_NE(other, nullptr);
    // His monitor reaches the tree, takes jobs out of the spool folder and records its own
    // hand-offs; its lock lies in a folder of his alone.
    ASSERT_TRUE(OtherUser::shareFolder(spoolRoot, root.path()));
    ASSERT_EQ(::chmod(QFile::encodeName(spool()).constData(), 0777), 0);
    const QString hisLocks = QDir(spoolRoot).filePath(QStringLiteral("run-%1").arg(other->pw_uid));
    ASSERT_TRUE(QDir().mkpath(hisLocks));
    ASSERT_EQ(::chown(QFile::encodeName(hisLocks).constData(), other->pw_uid, other->pw_gid), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(hisLocks).constData(), 0700), 0);
    const QString hisRecord = root.filePath("his-handoffs");
    ASSERT_TRUE(TestSupport::writeFile(hisRecord, QByteArray()));
    ASSERT_EQ(::chmod(QFile::encodeName(hisRecord).constData(), 0666), 0);
    const auto hisHandOffs = [&] {
        return QString::fromUtf8(TestSupport::readFile(hisRecord)).split('\n', Qt::SkipEmptyParts);
    };

    const std::unique_ptr<MonitorInstance> mine = start();
    ASSERT_TRUE(mine->said(kReady)) << mine->output().toStdString();
    MonitorInstance his(spoolRoot, hisRecord, true);
    ASSERT_TRUE(his.said(kReady)) << his.output().toStdString();

    constexpr int kPrintsEach = 5;
    QStringList myJobs;
    QStringList hisJobs;
    for (int i = 0; i < kPrintsEach; ++i) {
        const QString myJob = QString::number(300 + 2 * i);
        const QString hisJob = QString::number(301 + 2 * i);
        print(myJob);
        print(hisJob, QString::fromLocal8Bit(other->pw_name));
        myJobs << handOff(*mine, myJob);
        hisJobs << handOff(his, hisJob);
    }
    ASSERT_TRUE(handedOff(kPrintsEach)) << mine->output().toStdString();
    ASSERT_TRUE(waitUntil([&] { return hisHandOffs().size() >= kPrintsEach; }))
        << his.output().toStdString();
    TestSupport::spin(kSeveralAttempts);
    ASSERT_TRUE(mine->stop());
    ASSERT_TRUE(his.stop());

    QStringList mineHanded = handOffs();
    QStringList hisHanded = hisHandOffs();
    for (QStringList *list : {&mineHanded, &hisHanded, &myJobs, &hisJobs})
        std::sort(list->begin(), list->end());
    EXPECT_EQ(mineHanded, myJobs);
    EXPECT_EQ(hisHanded, hisJobs);
    EXPECT_TRUE(QDir(spool()).entryList(QDir::Files).isEmpty());
}
