// The monitor lock in a real temporary folder of the user's: who holds it, what the others learn of
// the holder, that a folder or a file others can reach is refused (so no other user can hold it),
// and that programs the holder starts do not keep it.

#include "monitor/MonitorLock.h"
#include "FileMode.h"
#include "support/OtherUser.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

// Each test gets a "run" folder with mode 0700 in a fresh temporary root, and the path
// vqmmonitor.lock inside it. The lock file itself is not created here.
class LockFile : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        spool = root.filePath("run");
        ASSERT_TRUE(QDir().mkpath(spool));
        // Set explicitly so the umask does not decide. A folder that others can reach is refused,
        // as FolderOthersCanReachIsRefusedSoNoOtherUserCanHoldIt shows.
        ASSERT_EQ(::chmod(QFile::encodeName(spool).constData(), 0700), 0);
        lockPath = QDir(spool).filePath("vqmmonitor.lock");
    }

    // Runs the script as another user, with the lock file as $1.
    bool asOtherUser(const QString &script) const
    {
        return OtherUser::runScript(script, {lockPath});
    }

    QTemporaryDir root;
    QString spool;
    QString lockPath;
};

} // namespace

TEST_F(LockFile, FirstTakesItTheOthersLearnItsPidAndTakeItWhenItGoes)
{
    auto first = std::make_unique<MonitorLock>(lockPath);
    ASSERT_EQ(first->tryLock().state, MonitorLock::State::Held);
    EXPECT_TRUE(first->isHeld());
    // Calling tryLock again on the holder keeps Held rather than failing against its own lock.
    EXPECT_EQ(first->tryLock().state, MonitorLock::State::Held);

    MonitorLock second(lockPath);
    const MonitorLock::Attempt waiting = second.tryLock();
    EXPECT_EQ(waiting.state, MonitorLock::State::HeldByAnother);
    // Both locks are in this process, so the reported holder is this process's own pid.
    EXPECT_EQ(waiting.holderPid, qint64(::getpid()));
    EXPECT_FALSE(second.isHeld());

    // Destroying the holder frees the lock for the second object without any explicit unlock.
    first.reset();
    EXPECT_EQ(second.tryLock().state, MonitorLock::State::Held);
    // Only locked, never written.
    EXPECT_EQ(TestSupport::readFile(lockPath), QByteArray());
}

TEST_F(LockFile, HoldersPidComesFromTheKernelNotFromTheFile)
{
    // Anyone who could write into the file would name any pid there.
    ASSERT_TRUE(TestSupport::writeFile(lockPath, "4242\n"));
    QProcess holder;
    // flock(1) holds an exclusive lock and runs sh, which prints "locked" and then execs sleep.
    // The lock holder thus keeps the pid QProcess reports.
    holder.start(QStringLiteral("flock"),
                 {QStringLiteral("--exclusive"), lockPath, QStringLiteral("sh"),
                  QStringLiteral("-c"), QStringLiteral("echo locked; exec sleep 60")});
    // Waiting for "locked" ensures the lock is held before tryLock runs.
    ASSERT_TRUE(holder.waitForReadyRead());
    MonitorLock waiting(lockPath);
    const MonitorLock::Attempt attempt = waiting.tryLock();
    EXPECT_EQ(attempt.state, MonitorLock::State::HeldByAnother);
    // The pid must match the flock process, not the number written into the file.
    EXPECT_EQ(attempt.holderPid, holder.processId());
    holder.kill();
    holder.waitForFinished();
}

TEST_F(LockFile, FolderOthersCanReachIsRefusedSoNoOtherUserCanHoldIt)
{
    SKIP_WITHOUT_OTHER_USER();
    ASSERT_TRUE(OtherUser::shareFolder(spool, root.path()));
    const QString otherUid = QString::number(::getpwnam("nobody")->pw_uid);
    const struct
    {
        const char *what;
        mode_t mode;
        // When true, the folder is given to the user "nobody" and keeps mode 0700.
        bool others; // handed to the other user
    } cases[] = {
        {"open to every user", 0777, false},
        {"sticky and open, as /tmp", 01777, false},
        {"readable by all", 0755, false},
        {"the other user's", 0700, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(::chmod(QFile::encodeName(spool).constData(), c.mode), 0);
        const uid_t owner = c.others ? ::getpwnam("nobody")->pw_uid : ::geteuid();
        ASSERT_EQ(::chown(QFile::encodeName(spool).constData(), owner, gid_t(-1)), 0);
        MonitorLock lock(lockPath);
        const MonitorLock::Attempt attempt = lock.tryLock();
        // Each refusal must name the folder's owner in its reason and leave no lock file behind.
        EXPECT_EQ(attempt.state, MonitorLock::State::Unusable);
        EXPECT_TRUE(
            attempt.reason.contains(QStringLiteral("the folder %1 belongs to user").arg(spool)))
            << attempt.reason.toStdString();
        EXPECT_FALSE(QFileInfo::exists(lockPath));
    }
    // Gives the folder back to this user with mode 0700, so the lock can be taken below.
    ASSERT_EQ(::chown(QFile::encodeName(spool).constData(), ::geteuid(), gid_t(-1)), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(spool).constData(), 0700), 0);

    // In the user's own folder the other user can neither hold the lock nor see it.
    auto mine = std::make_unique<MonitorLock>(lockPath);
    ASSERT_EQ(mine->tryLock().state, MonitorLock::State::Held);
    // The lock file is created with MonitorLock::kMode.
    EXPECT_EQ(fileModeOf(lockPath), unsigned(MonitorLock::kMode));
    mine.reset();
    // Even after the lock is released, the other user can neither open the file nor take a
    // non-blocking flock on it.
    EXPECT_FALSE(asOtherUser("exec 9<\"$1\" && flock -n 9"));
    EXPECT_FALSE(otherUid.isEmpty());
}

TEST_F(LockFile, FileOfAnotherUserIsRefused)
{
    const uid_t other = ::getpwnam("nobody")->pw_uid;
    struct Case
    {
        const char *what;
        uid_t owner;
        bool usable;
    };
    const QList<Case> cases = {
        {"another user's", other, false},
        {"the user's own", ::geteuid(), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Each case makes the empty lock file afresh and gives it that case's owner; it is removed
        // at the end of the case.
        ASSERT_TRUE(TestSupport::writeFile(lockPath, QByteArray()));
        ASSERT_EQ(::chown(QFile::encodeName(lockPath).constData(), c.owner, gid_t(-1)), 0);
        MonitorLock lock(lockPath);
        const MonitorLock::Attempt attempt = lock.tryLock();
        if (c.usable) {
            EXPECT_EQ(attempt.state, MonitorLock::State::Held);
        } else {
            EXPECT_EQ(attempt.state, MonitorLock::State::Unusable);
            EXPECT_TRUE(attempt.reason.contains(
                QStringLiteral("vqmmonitor.lock belongs to user %1, not to this user").arg(other)))
                << attempt.reason.toStdString();
        }
        ASSERT_TRUE(QFile::remove(lockPath));
    }
}

TEST_F(LockFile, DefaultPlaceIsTheUsersRuntimeFolder)
{
    // The variable is saved and afterwards restored, or unset if it was unset, so other tests see
    // it unchanged.
    const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
    ASSERT_TRUE(qputenv("XDG_RUNTIME_DIR", QFile::encodeName(spool)));
    EXPECT_EQ(MonitorLock::defaultPath(), QDir(spool).filePath("vqmmonitor.lock"));
    if (saved.isNull())
        qunsetenv("XDG_RUNTIME_DIR");
    else
        qputenv("XDG_RUNTIME_DIR", saved);
}

TEST_F(LockFile, ProgramsTheHolderStartsDoNotKeepIt)
{
    // The client, which the monitor starts, often outlives it.
    auto monitor = std::make_unique<MonitorLock>(lockPath);
    ASSERT_EQ(monitor->tryLock().state, MonitorLock::State::Held);
    QProcess client;
    // The child is started while the lock is held and keeps running after the holder is gone. The
    // next object can still take the lock, so the child did not keep it.
    client.start(QStringLiteral("sleep"), {QStringLiteral("60")});
    ASSERT_TRUE(client.waitForStarted());
    monitor.reset();

    MonitorLock next(lockPath);
    EXPECT_EQ(next.tryLock().state, MonitorLock::State::Held);
    client.kill();
    client.waitForFinished();
}

TEST_F(LockFile, MissingFolderIsUnusableAndNothingIsMade)
{
    // The "missing" folder is never created. tryLock must report it in its reason rather than make
    // it.
    const QString missing = root.filePath("missing/vqmmonitor.lock");
    MonitorLock lock(missing);
    const MonitorLock::Attempt attempt = lock.tryLock();
    EXPECT_EQ(attempt.state, MonitorLock::State::Unusable);
    EXPECT_TRUE(attempt.reason.contains(root.filePath("missing"))) << attempt.reason.toStdString();
    EXPECT_FALSE(QFileInfo::exists(root.filePath("missing")));
}
