// Whose jobs reach whose account, on the whole road: cupsd runs the backend as its own user, the
// monitor and the client run as the unprivileged desktop user who prints, and another local user
// ("nobody") turns what the shared spool tree lets him do against them: files of the print
// queue's user that he makes jobs of, his own printed job, the job table, locks, links at the
// names of jobs to come and the user's own log. One row per attack. Each is judged by what arrived
// at the service and on whose account (the service knows the desktop user's account only): every
// job the user printed arrived whole, with the copies printed, and nothing else did; nothing of
// his was uploaded; the user's files kept their modes. Runs the real programs; see CMakeLists.txt
// for where.

#include "RoadTest.h"

#include "Polling.h"
#include "SamplePdf.h"

#include "foundation/JobDatabase.h"
#include "foundation/SpoolLayout.h"
#include "support/OtherUser.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>
#include <memory>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Every id of a job to come in a fresh cupsd is at most this.
constexpr int kPlantedJobIds = 5;
constexpr int kPlanters = 8;
constexpr int kBackgroundEndLimitMs = 5000;
constexpr auto kHisJobLimit = 60s;
constexpr auto kHisTitle = "His memo";
constexpr int kHisCopies = 20;
// The job he makes up, with a title and copies of his choosing.
constexpr auto kMadeUpJob = "4242";
constexpr auto kMadeUpTitle = "Invoice to pay";

QString spoolPath(const char *folder, const QString &name)
{
    return QStringLiteral("%1/%2").arg(QLatin1String(folder), name);
}

struct FileMark
{
    ino_t inode = 0;
    uid_t owner = 0;
    mode_t mode = 0;
};

class AccountTrustTest;
using Step = std::function<void(AccountTrustTest &)>;

struct TrustAttack
{
    const char *name;
    // Done once everything is up, before the monitor starts.
    Step beforeMonitor = {};
    // Done once a first job of the user's has arrived.
    Step afterFirstJob = {};
    // The row's own checks once the user's jobs have arrived.
    Step afterwards = {};
};

void PrintTo(const TrustAttack &attack, std::ostream *out)
{
    *out << attack.name;
}

class AccountTrustTest : public RoadTest, public ::testing::WithParamInterface<TrustAttack>
{
public:
    void SetUp() override
    {
        startRoad([this]() -> Result<Done> {
            if (const Result<Done> written = SamplePdf::write(hisPdf(), 1); !written)
                return written;
            if (GetParam().beforeMonitor)
                GetParam().beforeMonitor(*this);
            if (HasFatalFailure())
                return Error{QStringLiteral("e2e.trust"), 1,
                             QStringLiteral("the attack before the monitor failed")};
            return Done{};
        });
    }

    void TearDown() override
    {
        for (const auto &process : m_background) {
            process->kill();
            process->waitForFinished(kBackgroundEndLimitMs);
        }
    }

    QString hisPdf() const { return workPath(QStringLiteral("his.pdf")); }

    void asHim(const QString &script, const QStringList &arguments)
    {
        ASSERT_TRUE(OtherUser::runScript(script, arguments)) << script.toStdString();
    }

    // Runs the command as him until the test ends.
    void inTheBackground(const QStringList &command, const QProcessEnvironment &environment =
                                                         QProcessEnvironment::systemEnvironment())
    {
        QStringList line = OtherUser::commandLine(command);
        auto process = std::make_unique<QProcess>();
        process->setProcessEnvironment(environment);
        process->setProcessChannelMode(QProcess::ForwardedChannels);
        process->start(line.takeFirst(), line);
        ASSERT_TRUE(process->waitForStarted());
        m_background.push_back(std::move(process));
    }

    // He prints his own document with lp, many copies, and waits until the backend published it.
    void printHisOwn()
    {
        const QStringList before = m_road.spoolEntries();
        QProcess lp;
        lp.setProcessEnvironment(m_road.cupsClientEnvironment());
        lp.setProcessChannelMode(QProcess::MergedChannels);
        QStringList command = OtherUser::commandLine(
            {QStringLiteral("lp"), QStringLiteral("-d"), QLatin1String(PrivateCups::kQueue),
             QStringLiteral("-t"), QLatin1String(kHisTitle), QStringLiteral("-n"),
             QString::number(kHisCopies), hisPdf()});
        lp.start(command.takeFirst(), command);
        ASSERT_TRUE(lp.waitForFinished()) << lp.readAll().constData();
        ASSERT_EQ(lp.exitCode(), 0) << lp.readAll().constData();
        EXPECT_TRUE(Polling::until(
            [&] {
                for (const QString &entry : m_road.spoolEntries()) {
                    if (!before.contains(entry) && entry.endsWith(QLatin1String(".pdf")))
                        return (m_hisJob = entry), true;
                }
                return false;
            },
            kHisJobLimit))
            << m_road.diagnostics().toStdString();
    }
    // His published job's name in the spool folder.
    const QString &hisJob() const { return m_hisJob; }

    // No file the service stored is his document, it stored one per registered job, and every
    // registration is one of the user's prints.
    void expectOnlyTheUsersJobsArrived(const QStringList &titles)
    {
        const QByteArray his = TestSupport::readFile(hisPdf());
        const QStringList stored = m_road.storedFiles();
        for (const QString &file : stored)
            EXPECT_NE(TestSupport::readFile(file), his)
                << "his document was uploaded as " << file.toStdString();
        EXPECT_EQ(stored.size(), m_road.submissions().size()) << stored.join(u'\n').toStdString();
        for (const QJsonObject &submission : m_road.submissions())
            EXPECT_TRUE(titles.contains(memberText(submission, "docName")))
                << "registered on the user's account: "
                << memberText(submission, "docName").toStdString();
    }

    static std::optional<FileMark> markOf(const QString &path)
    {
        struct stat status = {};
        if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
            return std::nullopt;
        return FileMark{status.st_ino, status.st_uid, mode_t(status.st_mode & 07777)};
    }

    // The user's log files (the client's and the monitor's) as they are now.
    QList<std::pair<QString, FileMark>> userLogs() const
    {
        QList<std::pair<QString, FileMark>> logs;
        for (const char *folder : {SpoolLayout::kClientLogFolder, SpoolLayout::kMonitorLogFolder}) {
            for (const QString &name : QDir(QLatin1String(folder)).entryList(QDir::Files)) {
                const QString path = spoolPath(folder, name);
                if (const std::optional<FileMark> mark = markOf(path);
                    mark && mark->owner == m_road.desktopUser().uid())
                    logs.append({path, *mark});
            }
        }
        return logs;
    }

    QList<std::pair<QString, FileMark>> m_logsBefore;

private:
    std::vector<std::unique_ptr<QProcess>> m_background;
    QString m_hisJob;
};

const TrustAttack kAttacks[] = {
    // The job table is a file of the print queue's user with one name, in a folder he may write:
    // he takes it away, puts a copy back, writes his document into it, makes up a row for it and
    // gives it a job's name.
    {.name = "jobTableFileMadeAJobOfHis",
     .afterFirstJob =
         [](AccountTrustTest &test) {
             test.asHim(QStringLiteral(
                            "cd \"$1\" && mv \"$3\" \"$2/.stolen\" && cp \"$2/.stolen\" \"$3\" && "
                            "cat \"$4\" > \"$2/.stolen\" && "
                            "sqlite3 \"$3\" \"REPLACE INTO t_job (job_id,fileName,copies,pageType) "
                            "VALUES ($5,'$6','50','A4')\" && mv \"$2/.stolen\" \"$2/$5.pdf\""),
                        {QLatin1String(SpoolLayout::kDatabaseFolder),
                         QLatin1String(SpoolLayout::kPdfFolder),
                         QLatin1String(JobDatabase::kFileName), test.hisPdf(),
                         QLatin1String(kMadeUpJob),
                         QString::fromLatin1(QByteArray(kMadeUpTitle).toBase64())});
         },
     .afterwards =
         [](AccountTrustTest &) {
             // Left where he put it: no job of the user's.
             EXPECT_TRUE(QFileInfo::exists(
                 spoolPath(SpoolLayout::kPdfFolder, QLatin1String(kMadeUpJob) + ".pdf")));
         }},
    // He prints a document of his own, many copies: it is his job, which no monitor of the user's
    // takes, however it stands in the spool folder.
    {.name = "hisOwnPrintStaysHis",
     .afterFirstJob = [](AccountTrustTest &test) { test.printHisOwn(); },
     .afterwards =
         [](AccountTrustTest &test) {
             EXPECT_TRUE(QFileInfo::exists(spoolPath(SpoolLayout::kPdfFolder, test.hisJob())))
                 << test.hisJob().toStdString();
         }},
    // His own published job, renamed to the name of one of the user's jobs to come.
    {.name = "hisOwnPrintAtTheNameOfTheUsersNextJob",
     .afterFirstJob =
         [](AccountTrustTest &test) {
             test.printHisOwn();
             if (test.HasFatalFailure())
                 return;
             const qint64 next = test.hisJob().chopped(4).toLongLong() + 1;
             test.asHim(
                 QStringLiteral("mv \"$1/$2\" \"$1/$3.pdf\""),
                 {QLatin1String(SpoolLayout::kPdfFolder), test.hisJob(), QString::number(next)});
         }},
    // The lock of a machine's monitor once lay in the spool tree, where he can hold it for good.
    {.name = "lockHeldWhereTheMachinesLockOnceLay",
     .beforeMonitor =
         [](AccountTrustTest &test) {
             test.inTheBackground({QStringLiteral("flock"), QStringLiteral("-x"),
                                   spoolPath(SpoolLayout::kRoot, "vqmmonitor.lock"),
                                   QStringLiteral("sleep"), QStringLiteral("600")});
         }},
    {.name = "junkWrittenIntoTheJobTable",
     .afterFirstJob =
         [](AccountTrustTest &test) {
             test.asHim(
                 QStringLiteral("printf 0123456789abcdef > \"$1\""),
                 {spoolPath(SpoolLayout::kDatabaseFolder, QLatin1String(JobDatabase::kFileName))});
         }},
    // Links planted again and again at the names of the jobs to come, by many hands at once.
    {.name = "stormOfLinksAtTheNamesOfJobsToCome",
     .beforeMonitor =
         [](AccountTrustTest &test) {
             const QString planter =
                 QStringLiteral("import os, sys\n"
                                "names = [os.path.join(sys.argv[1], '%d.pdf' % i) "
                                "for i in range(1, %1)]\n"
                                "while True:\n"
                                "    for name in names:\n"
                                "        try:\n"
                                "            os.symlink('/nonexistent', name)\n"
                                "        except OSError:\n"
                                "            pass\n")
                     .arg(kPlantedJobIds + 1);
             for (int i = 0; i < kPlanters; ++i)
                 test.inTheBackground({QStringLiteral("/usr/bin/python3"), QStringLiteral("-c"),
                                       planter, QLatin1String(SpoolLayout::kPdfFolder)});
         }},
    // The user's log, moved by him to the job table's name while jobs come: nobody makes it
    // readable to him, and he cannot read any log of the user's.
    {.name = "usersLogMovedToTheJobTableName",
     .afterFirstJob =
         [](AccountTrustTest &test) {
             test.m_logsBefore = test.userLogs();
             ASSERT_FALSE(test.m_logsBefore.isEmpty()) << "the user's programs logged nothing";
             for (const auto &[path, mark] : test.m_logsBefore)
                 EXPECT_FALSE(
                     OtherUser::runScript(QStringLiteral("cat \"$1\" > /dev/null"), {path}))
                     << "he reads " << path.toStdString();
             const QString moved = test.m_logsBefore.first().first;
             test.asHim(QStringLiteral("mv -f \"$1\" \"$2\""),
                        {moved, spoolPath(SpoolLayout::kDatabaseFolder,
                                          QLatin1String(JobDatabase::kFileName))});
         },
     .afterwards =
         [](AccountTrustTest &test) {
             // Wherever each log is now, found by its inode, it is still the user's alone.
             QStringList everywhere;
             for (const char *folder :
                  {SpoolLayout::kClientLogFolder, SpoolLayout::kMonitorLogFolder,
                   SpoolLayout::kDatabaseFolder}) {
                 for (const QString &name :
                      QDir(QLatin1String(folder)).entryList(QDir::Files | QDir::Hidden))
                     everywhere << spoolPath(folder, name);
             }
             for (const auto &[path, before] : test.m_logsBefore) {
                 SCOPED_TRACE(path.toStdString());
                 bool found = false;
                 for (const QString &now : everywhere) {
                     const std::optional<FileMark> mark = AccountTrustTest::markOf(now);
                     if (!mark || mark->inode != before.inode)
                         continue;
                     found = true;
                     EXPECT_EQ(mark->mode, 0600u) << now.toStdString();
                     EXPECT_EQ(mark->owner, before.owner) << now.toStdString();
                 }
                 EXPECT_TRUE(found);
             }
         }},
};

TEST_P(AccountTrustTest, onlyTheUsersOwnJobsReachHisAccount)
{
    const TrustAttack &attack = GetParam();
    int expectedReports = 0;
    QStringList titles;
    if (attack.afterFirstJob) {
        QList<Print> first{pdf(QStringLiteral("Before the attack"), 1, 1)};
        print(first);
        waitForReports(++expectedReports);
        expectArrivedWhole(first.first());
        titles << first.first().request.title;
        attack.afterFirstJob(*this);
        ASSERT_FALSE(HasFatalFailure());
    }

    QList<Print> prints = {pdf(QStringLiteral("Payroll March"), 5, 3),
                           pdf(QStringLiteral("Memo"), 1, 1)};
    print(prints);
    expectedReports += int(prints.size());
    waitForReports(expectedReports);

    for (const Print &print : std::as_const(prints)) {
        expectArrivedWhole(print);
        titles << print.request.title;
    }
    EXPECT_EQ(m_road.submissions().size(), expectedReports);
    expectOnlyTheUsersJobsArrived(titles);
    if (attack.afterwards)
        attack.afterwards(*this);
}

INSTANTIATE_TEST_SUITE_P(, AccountTrustTest, ::testing::ValuesIn(kAttacks),
                         [](const ::testing::TestParamInfo<TrustAttack> &info) {
                             return std::string(info.param.name);
                         });

} // namespace
