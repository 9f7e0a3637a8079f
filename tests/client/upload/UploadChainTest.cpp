/*
 * Tests UploadService's upload chain against the simulator: jobs are uploaded over FTP, reported
 * with fileFtpUploadInfo and removed from the list, while failures are counted and keep the job at
 * the head. storedPath maps a report to the file under the simulator's FTP root, and reportOf
 * finds a report by file name. uploadWithSavedIdentity stores a QR identity in settings before
 * appending the job, so no userLogin is needed. Faults set before createService change service
 * replies or make an FTP target unreachable. Assertions cover notifications, the recorded requests
 * and the stored bytes. Parameterised suites cover copies swapped by another user and calls
 * refused before any upload.
 */
#include "UploadFixture.h"
#include "client/ftp/CopySwaps.h"

#include "support/OtherUser.h"
#include "support/TestSupport.h"

#include "client/platform/CopyFolderCheck.h"
#include "client/platform/Localizable.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>

using namespace std::chrono_literals;

namespace {

QString uploading()
{
    // Looked up through Localizable so the text matches what the service shows.
    return Localizable::string("Uploading ...");
}

QString uploadSucceeded()
{
    return Localizable::string("Upload succesd");
}

// Compared verbatim with the notification text, without localisation.
const QString kUploadContinues = QString::fromUtf8("继续上传任务");
const QString kUploadFailed = QString::fromUtf8("文件上传失败");

class UploadChainTest : public UploadFixture
{
protected:
    // Where the simulator's FTP server keeps a reported file.
    QString storedPath(const QJsonObject &report) const
    {
        // saveFileName starts with '/'. mid(1) drops it so filePath joins it under the FTP root
        // instead of treating it as an absolute path.
        return QDir(sim().ftpRoot()).filePath(report.value("saveFileName").toString().mid(1));
    }

    QJsonObject reportOf(const QString &jobFileName) const
    {
        // Returns the first recorded report whose saveFileName ends with the job's file name. With
        // no match it returns an empty object, so the field checks that follow fail.
        for (const QJsonValue &entry : requests("fileFtpUploadInfo")) {
            const QJsonObject members = entry.toObject().value("members").toObject();
            if (members.value("saveFileName").toString().endsWith(jobFileName))
                return members;
        }
        return {};
    }

    // An upload of a job with the saved QR identity, as the login decision starts it.
    void uploadWithSavedIdentity(const UploadService::Job &job)
    {
        const VQLoginResult identity = savedIdentity();
        // The settings are written before appendJob because the chain is expected to start from
        // the append and read this identity.
        m_settings->saveIsScanQrcode(true);
        m_settings->saveUserid(identity.userId);
        m_settings->saveEntid(identity.entId);
        m_settings->saveEntKey(identity.entkey);
        m_service->appendJob(job);
    }
};

TEST_F(UploadChainTest, TwoQueuedJobsAreBothUploadedAndTheListEndsEmpty)
{
    saveAccount(true);
    createService();
    const auto first = makeJob();
    const auto second = makeJob();
    const QByteArray firstBytes = TestSupport::readFile(first->pdfPath);
    const QByteArray secondBytes = TestSupport::readFile(second->pdfPath);

    m_service->appendJob(first);
    m_service->appendJob(second);

    // Four notifications: the first and last are fixed, but the middle two may come in either
    // order, so they are compared after sorting.
    const QStringList texts = settledNotifications(4);
    ASSERT_EQ(texts.size(), 4) << texts.join(" | ").toStdString();
    EXPECT_EQ(texts.first(), uploading());
    EXPECT_EQ(texts.last(), uploadSucceeded());
    QStringList middle = texts.mid(1, 2);
    middle.sort();
    QStringList expectedMiddle{uploading(), kUploadContinues};
    expectedMiddle.sort();
    EXPECT_EQ(middle, expectedMiddle);
    // Every delivery uses the same title, has no subtitle and is made on the test's own thread.
    for (const auto &delivery : m_delivered->deliveries()) {
        EXPECT_EQ(delivery.title, Localizable::string("Tarvello"));
        EXPECT_TRUE(delivery.subtitle.isEmpty());
        EXPECT_EQ(delivery.thread, QThread::currentThread());
    }

    EXPECT_TRUE(m_service->isJobArrayEmpty());
    EXPECT_EQ(m_showLoginPosts, 0);
    EXPECT_EQ(requests("userLogin").size(), 1);
    // One for the login, two for each upload chain: no key pair is used twice.
    EXPECT_EQ(requests("getKeys").size(), 5);
    // Both job targets were reachable, so the public target was never requested.
    EXPECT_EQ(requests("getFtpInfo").size(), 0);

    const QJsonObject firstReport = reportOf(QFileInfo(first->pdfPath).fileName());
    const QJsonObject secondReport = reportOf(QFileInfo(second->pdfPath).fileName());
    // Each successful report has state, type and storage flag "1" and names the job equipment.
    for (const QJsonObject &report : {firstReport, secondReport}) {
        EXPECT_EQ(report.value("state").toString(), "1");
        EXPECT_EQ(report.value("type").toString(), "1");
        EXPECT_EQ(report.value("equip_config_id").toString(), FtpTargets::kJobEquipmentId);
        EXPECT_EQ(report.value("update_file_storage").toString(), "1");
    }
    EXPECT_EQ(TestSupport::readFile(storedPath(firstReport)), firstBytes);
    EXPECT_EQ(TestSupport::readFile(storedPath(secondReport)), secondBytes);
}

TEST_F(UploadChainTest, UnreachableJobTargetFallsBackToThePublicTarget)
{
    FaultRule unreachable = fault("addSubmitJobInfo");
    // Only the registration's job target is unreachable, so the chain must fall back to the public
    // target.
    unreachable.ftpUnreachable = true;
    setFaults({unreachable});
    createService();
    const auto job = makeJob();
    const QByteArray bytes = TestSupport::readFile(job->pdfPath);

    uploadWithSavedIdentity(job);

    EXPECT_EQ(settledNotifications(2), (QStringList{uploading(), uploadSucceeded()}));
    EXPECT_TRUE(m_service->isJobArrayEmpty());
    // The upload finally succeeded, so the failed job target counts no attempt.
    EXPECT_EQ(job->attempts, 0);
    EXPECT_EQ(m_showLoginPosts, 0);
    EXPECT_EQ(requests("userLogin").size(), 0);
    // With the saved identity there is no login, so only the upload chain's key requests remain.
    EXPECT_EQ(requests("getKeys").size(), 3);
    EXPECT_EQ(lastMembers("getFtpInfo").value("isSystem").toString(), "1");

    // The registration answer's dir is still used in the saved file name, even though the file
    // went to the public target.
    const QJsonObject registered = requests("addSubmitJobInfo")
                                       .last()
                                       .toObject()
                                       .value("reply")
                                       .toObject()
                                       .value("answer")
                                       .toObject();
    const QJsonObject report = lastMembers("fileFtpUploadInfo");
    EXPECT_EQ(report.value("state").toString(), "1");
    EXPECT_EQ(report.value("equip_config_id").toString(), FtpTargets::kPublicEquipmentId);
    EXPECT_EQ(report.value("saveFileName").toString(),
              registered.value("dir").toString() + QFileInfo(job->pdfPath).fileName());
    EXPECT_EQ(TestSupport::readFile(storedPath(report)), bytes);
}

TEST_F(UploadChainTest, FailedUploadsCountAttemptsAndDropTheJobAfterTheFourth)
{
    FaultRule unreachable = fault(QString());
    // The rule names no function type and makes FTP unreachable, so every attempt below fails.
    unreachable.ftpUnreachable = true;
    setFaults({unreachable});
    createService();
    const auto job = makeJob();
    const auto waiting = makeJob();

    uploadWithSavedIdentity(job);
    m_service->appendJob(waiting);
    // A failed upload counts one attempt, keeps the job at the head, asks for the login window
    // once and reports state "0" with storage flag "0".
    EXPECT_EQ(settledNotifications(2), (QStringList{uploading(), kUploadFailed}));
    EXPECT_EQ(job->attempts, 1);
    EXPECT_EQ(m_service->headJob(), job);
    EXPECT_EQ(m_showLoginPosts, 1);
    EXPECT_EQ(lastMembers("fileFtpUploadInfo").value("state").toString(), "0");
    EXPECT_EQ(lastMembers("fileFtpUploadInfo").value("update_file_storage").toString(), "0");

    // Only a new login restarts a kept job; here the window's login with the head job.
    for (int attempt = 2; attempt <= 4; ++attempt) {
        m_service->upload(savedIdentity(), m_service->headJob());
        // Each attempt adds two notifications, so attempt n ends with 2n texts.
        settledNotifications(2 * attempt);
        EXPECT_EQ(job->attempts, attempt);
        EXPECT_EQ(m_showLoginPosts, attempt);
        // Through the third attempt the job stays at the head; after the fourth only the waiting
        // job is left.
        if (attempt <= 3) {
            EXPECT_EQ(m_service->headJob(), job) << "attempt " << attempt;
        }
    }
    EXPECT_EQ(m_service->jobArray(), UploadService::JobList{waiting});
    // The job behind it is not started by itself.
    EXPECT_EQ(notificationTexts().size(), 8);
    EXPECT_EQ(waiting->attempts, 0);
}

// A job copy that another user replaces between the hand-off, which took it (present, or not yet
// there), and its upload.
class UploadCopySwapTest
    : public UploadChainTest,
      public ::testing::WithParamInterface<std::tuple<CopySwaps::CopySwap, bool>>
{};

TEST_P(UploadCopySwapTest, SwappedCopyIsAFailedUploadAndNothingReachesTheFtpServer)
{
    SKIP_WITHOUT_OTHER_USER();
    // swap is the other user's replacement script; presentAtIntake says whether the job file
    // exists when the service takes it.
    const auto &[swap, presentAtIntake] = GetParam();
    createService();
    const auto job = makeJob();
    // The file the swap script is given as its second argument.
    const QString secret = QDir(m_dir.path()).filePath(QStringLiteral("secret.txt"));
    ASSERT_TRUE(TestSupport::writeFile(secret, "the user's secret"));
    // As the copy folder is: every user may write it.
    ASSERT_TRUE(QFile::setPermissions(m_dir.path(), QFile::ReadOwner | QFile::WriteOwner |
                                                        QFile::ExeOwner | QFile::ExeOther));
    ASSERT_TRUE(QFile::setPermissions(jobFolder(), QFile::Permissions(0x7777)));
    if (!presentAtIntake) {
        ASSERT_TRUE(QFile::remove(job->pdfPath));
    }
    // The folder check accepts the path before the swap, so any refusal must come later, at upload
    // time.
    ASSERT_TRUE(CopyFolderCheck(jobFolder()).refusal(job->pdfPath).isNull());

    // The other user's script receives the job file path and the secret path.
    ASSERT_TRUE(OtherUser::runScript(QLatin1String(swap.script), {job->pdfPath, secret}));
    uploadWithSavedIdentity(job);

    EXPECT_EQ(settledNotifications(2), (QStringList{uploading(), kUploadFailed}));
    EXPECT_EQ(job->attempts, 1);
    EXPECT_EQ(m_service->headJob(), job);
    const QJsonObject report = lastMembers("fileFtpUploadInfo");
    // The swapped copy counts as a failed upload with state "0".
    EXPECT_EQ(report.value("state").toString(), "0");
    // Neither the job's target nor the public one saw as much as its directory.
    EXPECT_EQ(lastMembers("getFtpInfo").value("isSystem").toString(), "1");
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(storedPath(report)).path()))
        << qPrintable(storedPath(report));
}

INSTANTIATE_TEST_SUITE_P(Swaps, UploadCopySwapTest,
                         ::testing::Combine(::testing::ValuesIn(CopySwaps::kCopySwaps),
                                            ::testing::Bool()),
                         [](const auto &info) {
                             // Test names are the swap's name plus whether the file was present at
                             // intake.
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) ? "_PresentAtIntake"
                                                             : "_MissingAtIntake");
                         });

// A service call refused before any upload was reported: its error is shown, the job keeps its
// place and its attempts, the login window is asked for, and no report is sent.
struct RefusedCall
{
    const char *name;
    // Faults set before the service is created.
    QList<FaultRule> faults;
    // Error code whose description must be the second notification.
    int errcode;
    // Whether the chain got as far as asking for the public target.
    bool publicTargetRequested;
};

FaultRule refusal(const char *funType, int errcode)
{
    // A rule that makes the named call answer with the given error code.
    FaultRule rule;
    rule.funType = QLatin1String(funType);
    rule.errcode = errcode;
    return rule;
}

// The registration names a job target whose FTP server cannot be reached.
FaultRule unreachableJobTarget()
{
    FaultRule rule;
    rule.funType = QStringLiteral("addSubmitJobInfo");
    rule.ftpUnreachable = true;
    return rule;
}

// A refused registration stops before the public target. An unreachable job target followed by a
// refused public target gets as far as one getFtpInfo request.
const RefusedCall kRefusedCalls[] = {
    {"Registration", {refusal("addSubmitJobInfo", 14)}, 14, false},
    {"PublicTargetAfterTheJobTargetFailed",
     {unreachableJobTarget(), refusal("getFtpInfo", 31)},
     31,
     true},
};

class UploadRefusedCallTest : public UploadChainTest,
                              public ::testing::WithParamInterface<RefusedCall>
{};

TEST_P(UploadRefusedCallTest, KeepsTheJobAndItsAttemptsAndSendsNoReport)
{
    const RefusedCall &call = GetParam();
    setFaults(call.faults);
    createService();
    const auto job = makeJob();

    uploadWithSavedIdentity(job);

    EXPECT_EQ(settledNotifications(2),
              (QStringList{uploading(), HTTPManager::serviceError(call.errcode).description}));
    EXPECT_EQ(job->attempts, 0);
    EXPECT_EQ(m_service->headJob(), job);
    EXPECT_EQ(m_showLoginPosts, 1);
    // Refused before any upload, so no report is sent.
    EXPECT_EQ(requests("fileFtpUploadInfo").size(), 0);
    EXPECT_EQ(requests("getFtpInfo").size(), call.publicTargetRequested ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Calls, UploadRefusedCallTest, ::testing::ValuesIn(kRefusedCalls),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(UploadChainTest, FailedReportAfterAGoodUploadKeepsTheJob)
{
    FaultRule refused = fault("fileFtpUploadInfo");
    // The file reaches the server, but the report is refused with this code.
    refused.errcode = 90;
    setFaults({refused});
    createService();
    const auto job = makeJob();
    const QByteArray bytes = TestSupport::readFile(job->pdfPath);

    uploadWithSavedIdentity(job);

    EXPECT_EQ(settledNotifications(2),
              (QStringList{uploading(), HTTPManager::serviceError(90).description}));
    // The upload itself succeeded, so no attempt is counted even though the job is kept.
    EXPECT_EQ(job->attempts, 0);
    EXPECT_EQ(m_service->headJob(), job);
    EXPECT_EQ(m_showLoginPosts, 1);
    const QJsonObject report = lastMembers("fileFtpUploadInfo");
    EXPECT_EQ(report.value("state").toString(), "1");
    EXPECT_EQ(TestSupport::readFile(storedPath(report)), bytes);
}

TEST_F(UploadChainTest, ReportWithoutEquipmentIdHasNoStorageFlag)
{
    const FtpTargets::Server &server = sim().ftpTargets().jobServer;
    FaultRule noEquipment = fault("addSubmitJobInfo");
    // Replaces the registration reply with the simulator's real job server, so the upload
    // succeeds, but leaves out any equipment id.
    noEquipment.body = QJsonDocument(QJsonObject{{"errcode", 0},
                                                 {"jobId", 4711},
                                                 {"ip", server.host},
                                                 {"port", QString::number(server.port)},
                                                 {"user", server.user},
                                                 {"pwd", server.password},
                                                 {"dir", "/no-equipment/"}})
                           .toJson(QJsonDocument::Compact);
    setFaults({noEquipment});
    createService();
    const auto job = makeJob();

    uploadWithSavedIdentity(job);

    // The simulator knows no job 4711 and refuses the report; what matters is what was sent.
    settledNotifications(2);
    const QJsonObject report = lastMembers("fileFtpUploadInfo");
    ASSERT_FALSE(report.isEmpty());
    EXPECT_EQ(report.value("state").toString(), "1");
    EXPECT_EQ(report.value("jobId").toString(), "4711");
    // Without an equipment id the report carries neither the equipment field nor the storage flag.
    EXPECT_FALSE(report.contains("equip_config_id"));
    EXPECT_FALSE(report.contains("update_file_storage"));
}

TEST_F(UploadChainTest, LoginWithoutAJobEndsInLoginSuccessful)
{
    createService();
    const auto removed = makeJob();

    // A login with a null job ends in the success notification, asks for no login window and
    // records one removal.
    m_service->login(kUser, kPassword, kEntKey, nullptr);
    EXPECT_EQ(settledNotifications(1), QStringList{Localizable::string("Login successful")});
    EXPECT_TRUE(m_service->isLogin());
    EXPECT_EQ(m_showLoginPosts, 0);
    EXPECT_EQ(m_delivered->removals(), 1);

    // A job that has left the list meanwhile counts as no job.
    m_service->login(kUser, kPassword, kEntKey, removed);
    EXPECT_EQ(settledNotifications(2).last(), Localizable::string("Login successful"));
    EXPECT_EQ(requests("addSubmitJobInfo").size(), 0);
    EXPECT_EQ(m_showLoginPosts, 0);
}

TEST_F(UploadChainTest, RefusedLoginAsksForTheLoginWindow)
{
    createService();
    const auto job = makeJob();
    m_service->appendJob(job);
    ASSERT_EQ(m_showLoginPosts, 0);
    // Appending a job without a saved identity asks for the login window; the wait lasts up to 5s.
    TestSupport::waitUntil([&] { return m_showLoginPosts == 1; }, 5s);

    m_service->login(kUser, "wrong", kEntKey, job);

    // A wrong password yields error 2's description and a second request for the login window,
    // while the job stays at the head and is never registered.
    EXPECT_EQ(settledNotifications(1), QStringList{HTTPManager::serviceError(2).description});
    EXPECT_EQ(m_showLoginPosts, 2);
    EXPECT_FALSE(m_service->isLogin());
    EXPECT_EQ(m_service->headJob(), job);
    EXPECT_EQ(requests("addSubmitJobInfo").size(), 0);
}

} // namespace
