/*
 * Tests FTPFileUpload and its FtpExchange against a local FTP server fixture: the directory levels
 * it creates one exchange at a time, how the address, port and directory fields shape the target,
 * the "1" or "0" it returns, the guard that aborts hanging directory requests, refusal of a copy
 * swapped by another user, progress reports and its static helpers. Uploads run as coroutines;
 * runUpload starts one and waits on its continuation, so an outcome that does not arrive within
 * kTestLimit comes back empty.
 */
#include "client/network/FTPFileUpload.h"
#include "CopySwaps.h"
#include "HangingFtpServer.h"
#include "support/FtpServerFixture.h"
#include "support/LogCapture.h"
#include "support/OtherUser.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include <optional>

#include <fcntl.h>

using namespace std::chrono_literals;

namespace {

// The guard on each directory request in most tests; the hanging-server test has to sit through it
// twice.
constexpr auto kShortGuard = 300ms;
constexpr auto kTestLimit = 20s;

// What an upload ended with, and whether its continuation ran on the application's main thread.
struct Outcome
{
    QString result;
    bool onMainThread = false;
};

QCoro::Task<Outcome> upload(VQJobInfoResult target, QString localFilePath,
                            std::chrono::milliseconds guard)
{
    // The file's own folder stands for the copy folder.
    FTPFileUpload uploader(CopyFolderCheck(QFileInfo(localFilePath).path()), guard);
    QCoro::Task<QString> pending = uploader.uploadFileWithFtpInfo(target, localFilePath);
    const QString result = co_await pending;
    // The thread is read after the co_await, so it records where the upload resumed its caller.
    co_return Outcome{result, QThread::currentThread() == QCoreApplication::instance()->thread()};
}

// Runs the upload as the chain does and waits, within the test's limit, for its outcome.
std::optional<Outcome> runUpload(const VQJobInfoResult &target, const QString &localFilePath,
                                 std::chrono::milliseconds guard = kShortGuard)
{
    std::optional<Outcome> outcome;
    QCoro::Task<Outcome> task = upload(target, localFilePath, guard);
    // An upload still running after kTestLimit gives an empty outcome, which the callers'
    // ASSERT_TRUE turns into a failure.
    task.then([&outcome](Outcome done) { outcome = done; });
    TestSupport::waitUntil([&outcome] { return outcome.has_value(); }, kTestLimit);
    return outcome;
}

class FtpUploadTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_server.start()) << m_server.errorString().toStdString();
        ASSERT_TRUE(m_local.isValid());
        // The local copy has a name in UUID form and holds 300016 bytes: a 9-byte header, 300000
        // filler bytes and a 7-byte end.
        m_pdf = m_local.filePath(QStringLiteral("3F2504E0-4F89-11D3-9A0C-0305E82C3301.pdf"));
        m_content = QByteArray("%PDF-1.4\n") + QByteArray(300000, 'x') + "\n%%EOF\n";
        ASSERT_TRUE(TestSupport::writeFile(m_pdf, m_content));
    }

    // Points an upload at the fixture's server with its own credentials; only the directory
    // changes from test to test.
    VQJobInfoResult target(const QString &dir) const
    {
        VQJobInfoResult info;
        info.ip = QStringLiteral("127.0.0.1");
        info.port = QString::number(m_server.port());
        info.user = m_server.user();
        info.pwd = m_server.password();
        info.dir = dir;
        return info;
    }

    // Where the server keeps the uploaded file; relativeDir must be empty or end in a slash, so
    // "a/b/" gives the root's a/b/ followed by the file name.
    QString stored(const QString &relativeDir) const
    {
        return QDir(m_server.root()).filePath(relativeDir + QFileInfo(m_pdf).fileName());
    }

    FtpServerFixture m_server;
    QTemporaryDir m_local;
    QString m_pdf;
    QByteArray m_content;
};

struct DirectoryCase
{
    const char *dir;
    QStringList directoryRequests;
    const char *storedUnder; // relative to the server root
};

class FtpDirectoryTest : public FtpUploadTest, public ::testing::WithParamInterface<DirectoryCase>
{};

TEST_P(FtpDirectoryTest, CreatesEachLevelInOrderThenStoresTheFileUnderItsOwnName)
{
    const DirectoryCase &c = GetParam();
    const std::optional<Outcome> outcome = runUpload(target(QString::fromUtf8(c.dir)), m_pdf);

    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->result, "1");
    EXPECT_TRUE(outcome->onMainThread);
    // Each level is asked for as a path from the root that grows one component at a time, and "/"
    // asks for none.
    EXPECT_EQ(m_server.commands("MKD"), c.directoryRequests);
    // Each level is an exchange of its own: one login per directory, one for the upload.
    EXPECT_EQ(m_server.commands("USER").size(), c.directoryRequests.size() + 1);
    EXPECT_EQ(TestSupport::readFile(stored(QString::fromUtf8(c.storedUnder))), m_content);
}

// A trailing slash stays on the last request, and non-ASCII text, spaces, '%' and '#' reach the
// commands as they are.
INSTANTIATE_TEST_SUITE_P(
    Directories, FtpDirectoryTest,
    ::testing::Values(
        DirectoryCase{"/a/b/c", {"MKD a", "MKD a/b", "MKD a/b/c"}, "a/b/c/"},
        DirectoryCase{"/a/b/", {"MKD a", "MKD a/b", "MKD a/b/"}, "a/b/"},
        DirectoryCase{"/", {}, ""},
        DirectoryCase{"/年 2024/50%#1", {"MKD 年 2024", "MKD 年 2024/50%#1"}, "年 2024/50%#1/"}));

TEST_F(FtpUploadTest, DirectoryWithoutLeadingSlashSkipsItsFirstComponent)
{
    // "a/b" follows the address directly, so the upload goes to a host that does not exist.
    LogCapture log;
    const std::optional<Outcome> outcome = runUpload(target(QStringLiteral("a/b")), m_pdf);

    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->result, "0");
    EXPECT_EQ(m_server.commands("MKD"), QStringList{"MKD b"});
    EXPECT_EQ(log.count("##ftp manager upload faild"), 1);
}

TEST_F(FtpUploadTest, ExistingDirectoriesDoNotStopTheUpload)
{
    // The levels already exist, yet both are still requested and the upload goes on to store the
    // file.
    ASSERT_TRUE(QDir(m_server.root()).mkpath(QStringLiteral("a/b")));
    const std::optional<Outcome> outcome = runUpload(target(QStringLiteral("/a/b")), m_pdf);

    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->result, "1");
    EXPECT_EQ(m_server.commands("MKD"), (QStringList{"MKD a", "MKD a/b"}));
    EXPECT_EQ(TestSupport::readFile(stored(QStringLiteral("a/b/"))), m_content);
}

TEST_F(FtpUploadTest, AddressMayCarryTheFtpSchemeAndPort)
{
    VQJobInfoResult info = target(QStringLiteral("/jobs"));
    info.ip = QStringLiteral("ftp://127.0.0.1:%1").arg(m_server.port());
    // Null, empty and non-numeric texts all parse to 0, so the port written into the address is
    // the one used each time.
    for (const QString &portText : {QString(), QStringLiteral(""), QStringLiteral("x")}) {
        // Port 0 leaves the port of the address in force.
        info.port = portText;
        const std::optional<Outcome> outcome = runUpload(info, m_pdf);
        ASSERT_TRUE(outcome);
        EXPECT_EQ(outcome->result, "1") << portText.toStdString();
    }
    EXPECT_EQ(TestSupport::readFile(stored(QStringLiteral("jobs/"))), m_content);
}

TEST_F(FtpUploadTest, PathOfTheAddressIsWhereTheLevelsGrowFrom)
{
    ASSERT_TRUE(QDir(m_server.root()).mkpath(QStringLiteral("base")));
    VQJobInfoResult info = target(QStringLiteral("/a"));
    // The address carries a path and no port, so the port comes from info.port; the single request
    // is for base/a, base itself not being requested.
    info.ip = QStringLiteral("ftp://127.0.0.1/base");
    const std::optional<Outcome> outcome = runUpload(info, m_pdf);

    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->result, "1");
    EXPECT_EQ(m_server.commands("MKD"), QStringList{"MKD base/a"});
    EXPECT_EQ(TestSupport::readFile(stored(QStringLiteral("base/a/"))), m_content);
}

TEST_F(FtpUploadTest, EmptyPortTextOnABareHostMissesTheServer)
{
    VQJobInfoResult info = target(QStringLiteral("/a"));
    // A null port text gives 0 and the bare address has no port of its own, so no command reaches
    // this server.
    info.port = QString();
    const std::optional<Outcome> outcome = runUpload(info, m_pdf);

    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->result, "0");
    EXPECT_TRUE(m_server.commands().isEmpty());
}

TEST_F(FtpUploadTest, FailuresGiveZero)
{
    VQJobInfoResult wrongPassword = target(QStringLiteral("/a"));
    wrongPassword.pwd = QStringLiteral("wrong");
    std::optional<Outcome> outcome = runUpload(wrongPassword, m_pdf);
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->result, "0");
    EXPECT_FALSE(QFile::exists(stored(QStringLiteral("a/"))));

    // A missing local file still lets directory b be made, but no STOR is sent: the directories
    // come before the file is read.
    outcome = runUpload(target(QStringLiteral("/b")), m_local.filePath(QStringLiteral("gone.pdf")));
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->result, "0");
    EXPECT_TRUE(QFileInfo(QDir(m_server.root()).filePath(QStringLiteral("b"))).isDir());
    EXPECT_TRUE(m_server.commands("STOR").isEmpty());
}

TEST_F(FtpUploadTest, TargetsThatAreNotFtpServersAreRefusedWithoutTouchingAnything)
{
    QTemporaryDir elsewhere;
    ASSERT_TRUE(elsewhere.isValid());
    const QString port = QString::number(m_server.port());
    // Foreign schemes in either case, and a directory carrying CR LF and a further command, must
    // each give "0" with no command reaching the server and nothing written to the other folder.
    const QList<QPair<QString, QString>> targets = {
        {"file://" + elsewhere.path(), QStringLiteral("/a")},
        {"http://127.0.0.1:" + port, QStringLiteral("/a")},
        {"FILE://" + elsewhere.path(), QStringLiteral("/")},
        {QStringLiteral("127.0.0.1"), QStringLiteral("/a\r\nDELE x")},
    };
    for (const auto &[ip, dir] : targets) {
        VQJobInfoResult info = target(dir);
        info.ip = ip;
        const std::optional<Outcome> outcome = runUpload(info, m_pdf);
        ASSERT_TRUE(outcome) << ip.toStdString();
        EXPECT_EQ(outcome->result, "0") << ip.toStdString();
    }
    EXPECT_TRUE(QDir(elsewhere.path()).isEmpty());
    EXPECT_TRUE(m_server.commands().isEmpty());
}

TEST(FtpUploadGuardTest, HangingDirectoryRequestIsAbortedAndTheUploadStillTried)
{
    // Each of the two directory requests hangs until the guard aborts it and logs "ftp
    // requestTimeout"; the upload is still tried on a third connection and fails, giving "0".
    HangingFtpJob job;
    ASSERT_TRUE(job.prepare());
    const VQJobInfoResult info = job.server.target(QStringLiteral("/a/b"));

    LogCapture log;
    const std::optional<Outcome> outcome = runUpload(info, job.copy);

    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->result, "0");
    EXPECT_EQ(log.count("ftp requestTimeout"), 2);
    EXPECT_EQ(job.server.commands().filter("MKD"), (QStringList{"MKD a", "MKD a/b"}));
    // Two aborted directory requests, then the upload on a connection of its own.
    EXPECT_EQ(job.server.connectionCount(), 3);
    EXPECT_EQ(log.count("##ftp manager upload faild"), 1);
}

// A job copy in a copy folder that every user may write, as the monitor leaves it, which another
// user replaces after the hand-off took it and before the upload reads it.
class FtpCopySwapTest : public FtpUploadTest,
                        public ::testing::WithParamInterface<CopySwaps::CopySwap>
{
protected:
    // Only the owner may list or write the temporary folder while others may pass through it to
    // the copy folder; the check must accept the copy before the swap, so any later refusal comes
    // from the swap alone.
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(FtpUploadTest::SetUp());
        m_copyFolder = m_local.filePath(QStringLiteral("vqmprinter"));
        m_copy = m_copyFolder + QStringLiteral("/3F2504E0-4F89-11D3-9A0C-0305E82C3301.pdf");
        m_secret = m_local.filePath(QStringLiteral("secret.txt"));
        ASSERT_TRUE(QDir().mkpath(m_copyFolder));
        ASSERT_TRUE(QFile::setPermissions(m_local.path(), QFile::ReadOwner | QFile::WriteOwner |
                                                              QFile::ExeOwner | QFile::ExeOther));
        ASSERT_TRUE(QFile::setPermissions(m_copyFolder, QFile::Permissions(0x7777)));
        ASSERT_TRUE(TestSupport::writeFile(m_copy, m_content));
        ASSERT_TRUE(TestSupport::writeFile(m_secret, "the user's secret"));
        ASSERT_TRUE(CopyFolderCheck(m_copyFolder).refusal(m_copy).isNull());
    }

    QString m_copyFolder;
    QString m_copy;
    QString m_secret;
};

TEST_P(FtpCopySwapTest, CopyThatIsNoLongerARegularFileFailsAndNothingReachesTheServer)
{
    SKIP_WITHOUT_OTHER_USER();
    // The script runs as the other user and is given the copy's and the secret's paths.
    ASSERT_TRUE(OtherUser::runScript(QLatin1String(GetParam().script), {m_copy, m_secret}));

    LogCapture log;
    FTPFileUpload uploader{CopyFolderCheck(m_copyFolder), kShortGuard};
    std::optional<QString> result;
    QCoro::Task<QString> pending = uploader.uploadFileWithFtpInfo(target("/a"), m_copy);
    pending.then([&result](const QString &done) { result = done; });

    ASSERT_TRUE(TestSupport::waitUntil([&result] { return result.has_value(); }, kTestLimit));
    EXPECT_EQ(*result, "0");
    // The upload must stop before any command reaches the server, and exactly one refusal is
    // logged.
    EXPECT_TRUE(m_server.commands().isEmpty()) << m_server.commands().join('\n').toStdString();
    EXPECT_EQ(log.count("!!ftp upload refused"), 1) << log.lines().join('\n').toStdString();
    EXPECT_TRUE(QDir(m_server.root()).isEmpty());
}

// Each swap becomes a test named after its name field.
INSTANTIATE_TEST_SUITE_P(Swaps, FtpCopySwapTest, ::testing::ValuesIn(CopySwaps::kCopySwaps),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(FtpUploadTest, UploadReportsItsProgressUpToTheWholeFile)
{
    // FtpExchange is driven directly here, on a descriptor opened as a regular file, without
    // FTPFileUpload's checks or directories.
    const Result<FileDescriptor> file = SharedFolderFiles::openRegularFile(m_pdf, O_RDONLY);
    ASSERT_TRUE(file);
    QList<FtpExchange::Progress> reports;
    QUrl url(QStringLiteral("ftp://127.0.0.1/") + QFileInfo(m_pdf).fileName());
    FtpExchange upload(url, {m_server.user(), m_server.password(), long(m_server.port())},
                       [&reports](const FtpExchange::Progress &progress) { reports << progress; });

    ASSERT_TRUE(upload.upload(file->get())) << upload.errorString().toStdString();
    ASSERT_FALSE(reports.isEmpty());
    // The last report must cover the whole file, sent and total both being 300016.
    EXPECT_EQ(reports.last().sent, m_content.size());
    EXPECT_EQ(reports.last().total, m_content.size());
    EXPECT_EQ(TestSupport::readFile(stored(QString())), m_content);
}

// The guard's action, called while a directory request hangs: that request ends, and the upload
// is tried after it as after any directory request.
TEST(FtpUploadTimeoutTest, RequestTimeoutAbortsTheRequestRunningNow)
{
    HangingFtpJob job;
    ASSERT_TRUE(job.prepare());
    const VQJobInfoResult info = job.server.target(QStringLiteral("/a"));

    LogCapture log;
    // A guard of an hour keeps the timer out of the way, so only the direct requestTimeout call
    // below ends the hanging request.
    FTPFileUpload uploader{CopyFolderCheck(job.copyFolder.path()), std::chrono::hours(1)};
    std::optional<QString> result;
    QCoro::Task<QString> pending = uploader.uploadFileWithFtpInfo(info, job.copy);
    pending.then([&result](const QString &done) { result = done; });
    ASSERT_TRUE(job.waitForFirstDirectoryRequest(kTestLimit));
    EXPECT_FALSE(result.has_value());

    uploader.requestTimeout();

    ASSERT_TRUE(TestSupport::waitUntil([&result] { return result.has_value(); }, kTestLimit));
    EXPECT_EQ(*result, "0");
    EXPECT_EQ(log.count("ftp requestTimeout"), 1);
    // Two connections: the aborted directory request and the upload after it.
    EXPECT_EQ(job.server.connectionCount(), 2);
    EXPECT_EQ(log.count("##ftp manager upload faild"), 1);
}

TEST(FtpUploadTimeoutTest, StartTimerFiresRequestTimeoutAndKeepsItsThreadsLoopRunning)
{
    LogCapture log;
    const FTPFileUpload uploader{CopyFolderCheck(), FTPFileUpload::kDirectoryRequestTimeout,
                                 std::chrono::milliseconds(50)};
    // startTimer runs on a thread of its own and must leave that thread's event loop running after
    // the timeout fires, which isFinished checks; the count still being one after quit shows it
    // fired once.
    std::unique_ptr<QThread> thread(QThread::create([&uploader] { uploader.startTimer(); }));
    thread->start();

    EXPECT_TRUE(TestSupport::waitUntil([&log] { return log.count("ftp requestTimeout") == 1; },
                                       kTestLimit));
    EXPECT_FALSE(thread->isFinished());
    thread->quit();
    EXPECT_TRUE(thread->wait(QDeadlineTimer(kTestLimit)));
    EXPECT_EQ(log.count("ftp requestTimeout"), 1);
}

TEST(FtpUploadHelpersTest, RenameMovesTheFileOnlyToAFreeName)
{
    QTemporaryDir dir;
    const QString from = dir.filePath(QStringLiteral("job.pdf"));
    const QString free = dir.filePath(QStringLiteral("5A3F.pdf"));
    const QString taken = dir.filePath(QStringLiteral("taken.pdf"));
    ASSERT_TRUE(TestSupport::writeFile(from, "job"));
    ASSERT_TRUE(TestSupport::writeFile(taken, "other"));

    // A taken name is refused and its file left as it was; a missing source fails as well.
    EXPECT_FALSE(FTPFileUpload::renameFileName(from, taken));
    EXPECT_EQ(TestSupport::readFile(taken), "other");
    EXPECT_FALSE(FTPFileUpload::renameFileName(dir.filePath(QStringLiteral("gone.pdf")), free));
    EXPECT_TRUE(FTPFileUpload::renameFileName(from, free));
    EXPECT_EQ(TestSupport::readFile(free), "job");
    EXPECT_FALSE(QFile::exists(from));
}

TEST(FtpUploadHelpersTest, StringWithUUIDIsANewUpperCaseCanonicalUuid)
{
    // Upper-case hex in 8-4-4-4-12 groups; the second call must differ, so each call makes a new
    // one.
    static const QRegularExpression canonical(
        QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"));
    const QString first = FTPFileUpload::stringWithUUID();
    EXPECT_TRUE(canonical.match(first).hasMatch()) << first.toStdString();
    EXPECT_NE(first, FTPFileUpload::stringWithUUID());
}

TEST(FtpUploadPortTest, PortTextGivesItsLeadingNumber)
{
    // The number is read from the start of the text: a leading space is passed over, digits stop
    // at the first other character so "21x" gives 21, and text without leading digits gives 0, as
    // do empty and null texts.
    const QList<QPair<QString, long>> cases = {
        {"2121", 2121}, {"", 0}, {QString(), 0}, {"x", 0}, {"21x", 21}, {" 990", 990},
    };
    for (const auto &[text, port] : cases) {
        EXPECT_EQ(FTPFileUpload::portNumber(text), port) << text.toStdString();
    }
}

} // namespace
