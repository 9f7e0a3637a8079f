/*
 * Keeps the ordered list of print jobs, drives each job through login, registration, FTP upload
 * and report, and ends the process through an idle timer when nothing is left. appendJob() and
 * removeJob() change the list under a one-count semaphore. The first job of an empty list goes to
 * handleJobAdd(), which picks one of three paths: the saved QR identity, a stored account login,
 * or the login window. login() and upload() wrap the coroutines asyncLogin() and asyncUpload() as
 * queue operations. uploadSteps() reduces every path to one Error whose code the outcome handlers
 * turn into a notification and, for failures, a login-window request. A successful upload removes
 * its job and calls upload() for the new head, so queued jobs go out one after another on the same
 * identity.
 */
#include "UploadService.h"

#include "InactiveLoginWindowState.h"
#include "NotificationCenter.h"
#include "ServiceText.h"

#include "client/config/IniConfig.h"
#include "client/models/VQAddSubmitJobInfoRequest.h"
#include "client/models/VQFileFtpUploadInfoRequest.h"
#include "client/models/VQJobInfoResult.h"
#include "client/network/FTPFileUpload.h"
#include "client/platform/AssertionHandler.h"
#include "client/platform/Localizable.h"
#include "client/service/HTTPService.h"
#include "client/settings/SettingsStore.h"
#include "client/tools/BaseTools.h"
#include "client/tools/PRNotification.h"
#include "foundation/Record.h"
#include "foundation/ResumeOnThreadOf.h"
#include "foundation/logging/Log.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>

namespace {

// Notification texts: the keys go through Localizable::string(), while the two UTF-16 literals are
// shown as they are.
constexpr auto kTitleKey = "Tarvello";
constexpr auto kUploadingKey = "Uploading ...";
constexpr auto kUploadSucceededKey = "Upload succesd";
constexpr auto kLoginSuccessfulKey = "Login successful";
constexpr auto kUploadContinues = u"继续上传任务";
constexpr auto kUploadFailed = u"文件上传失败";

// Member names read from the key reply; textMember() copies their text into the login result
// before registration.
constexpr auto kDateMember = "date";
constexpr auto kDalvemorKeysMember = "DalvemorKeys";
// The exact text the FTP uploader returns for a finished upload; any other result counts as a
// failure.
constexpr auto kFtpUploaded = "1";
// Values sent in the upload report: the report type, and the state for an upload that succeeded or
// failed.
constexpr auto kReportType = "1";
constexpr auto kStateUploaded = "1";
constexpr auto kStateFailed = "0";
// A service errcode that counts as success; the upload chain treats it like its own success.
constexpr int kWaitVerifyErrcode = 21;

// Wraps a chain-level code and text as an Error in this service's domain, so the outcome handlers
// can sort chain results and service errors by code alone.
Error chainError(int code, const QString &description)
{
    return Error{latin1(UploadService::kErrorDomain), code, description};
}

} // namespace

UploadService &UploadService::sharedInstance()
{
    // The function-local static is built once, even when first calls race; the constructor starts
    // the idle timer, so that timer belongs to the thread of the first call.
    static UploadService *const instance = new UploadService(Collaborators{
        .settings = SettingsStore::defaults(),
        .config = IniConfig::shareInstacne(),
        .http = HTTPService::sharedInstance(),
        .notifications = PRNotification::shareManager(),
        .notificationCenter = NotificationCenter::defaultCenter(),
        .loginWindow = std::make_shared<InactiveLoginWindowState>(),
        .ftpUploader = [] { return std::make_unique<FTPFileUpload>(); },
        // Leaves the event loop, so that the application shell ends as on any normal quit.
        .exitProcess = [](int status) { QCoreApplication::exit(status); },
    });
    return *instance;
}

UploadService::UploadService(Collaborators collaborators, QObject *parent)
    : QObject(parent)
    , m_settings(collaborators.settings)
    , m_config(collaborators.config)
    , m_http(collaborators.http)
    , m_notifications(collaborators.notifications)
    , m_notificationCenter(collaborators.notificationCenter)
    , m_loginWindow(std::move(collaborators.loginWindow))
    , m_ftpUploader(std::move(collaborators.ftpUploader))
    , m_exitProcess(std::move(collaborators.exitProcess))
    , m_intervals(collaborators.intervals)
    , m_jobFolder(std::move(collaborators.jobFolder))
{
    // A null state is replaced with the inactive default so that handleJobAdd() and the idle check
    // can always dereference m_loginWindow.
    if (!m_loginWindow)
        m_loginWindow = std::make_shared<InactiveLoginWindowState>();
    // The idle countdown starts at construction. With the default intervals, a process that never
    // gets a job and has no active login window exits after 10 s plus the 10 s check delay.
    startTimer();
}

UploadService::~UploadService()
{
    // Operations not started hold this object; none may outlive it.
    m_queue.cancelAllOperations();
}

void UploadService::setLoginWindowState(std::shared_ptr<const LoginWindowState> loginWindow)
{
    // A null state is reported through the assertion handler and the current one is kept, which
    // preserves the non-null invariant set up in the constructor.
    if (!loginWindow) {
        AssertionHandler::handleFailure("must not be nil");
        return;
    }
    m_loginWindow = std::move(loginWindow);
}

void UploadService::startTimer()
{
    // Coarse timers may fire up to 5 % early; the idle exit must never come before its time.
    m_timer.setTimerType(Qt::PreciseTimer);
    m_timer.setInterval(m_intervals.idleTimer);
    // Each timeout schedules another delayed check; the timer repeats until appendJob() stops it.
    connect(&m_timer, &QTimer::timeout, this, &UploadService::handleJobIsEmpty);
    m_timer.start();
}

void UploadService::handleJobIsEmpty()
{
    // The exit is decided only after the extra delay, and both conditions are read again when the
    // single shot fires, so a job appended or a login window opened in between keeps the process
    // alive.
    QTimer::singleShot(m_intervals.idleCheckDelay, Qt::PreciseTimer, this, [this] {
        if (isJobArrayEmpty() && !m_loginWindow->isActive())
            m_exitProcess(kIdleExitStatus);
    });
}

void UploadService::appendJob(Job job)
{
    // Stopped even for a null job: any hand-off means the client was wanted.
    m_timer.stop();
    if (!job) {
        qInfo("appendJob, job is nil");
        return;
    }
    // The emptiness test is taken under the same lock as the append, so two concurrent appends
    // cannot both see an empty list and both start a chain.
    m_uploadServicelock.acquire();
    const bool wasEmpty = m_jobArray.isEmpty();
    m_jobArray.append(job);
    m_uploadServicelock.release();
    qInfo("appendJob Job, job count %lld", qlonglong(m_jobArray.size()));

    // A job behind others waits until the upload chain reaches it.
    if (wasEmpty)
        QMetaObject::invokeMethod(
            this, [this, job] { handleJobAdd(job); }, Qt::QueuedConnection);
}

void UploadService::removeJob(const Job &job)
{
    if (!job) {
        qInfo("removeJob, job is nil");
        return;
    }
    m_uploadServicelock.acquire();
    // Removing a job that is not listed changes nothing, but it still leads to the idle check
    // below when the list is empty.
    m_jobArray.removeAll(job);
    m_uploadServicelock.release();
    qInfo("removed Job, job count %lld", qlonglong(m_jobArray.size()));

    // This is queued, so the check runs after the current chain step returns; handleJobIsEmpty()
    // then waits its delay before deciding on exit.
    if (m_jobArray.isEmpty())
        QMetaObject::invokeMethod(this, &UploadService::handleJobIsEmpty, Qt::QueuedConnection);
}

bool UploadService::isJobArrayEmpty() const
{
    return m_jobArray.isEmpty();
}

UploadService::Job UploadService::headJob() const
{
    return m_jobArray.isEmpty() ? nullptr : m_jobArray.first();
}

void UploadService::handleJobAdd(const Job &job)
{
    // While the login window is open the job only waits in the list; this method does not schedule
    // it again.
    if (m_loginWindow->isActive()) {
        qInfo("handleJobAdd, loginWindow isActive");
        return;
    }
    // A QR-code login skips the login request and uploads directly with the stored identity.
    if (m_settings.isScanQrcode()) {
        // The identity of the last QR login, as saved; empty values go into the chain as they are.
        VQLoginResult saved;
        saved.userId = m_settings.userid();
        saved.entkey = m_settings.entKey();
        saved.entId = m_settings.entid();
        QMetaObject::invokeMethod(
            this, [this, saved, job] { upload(saved, job); }, Qt::QueuedConnection);
        return;
    }
    const QString userName = m_settings.userName();
    const QString password = m_settings.userPassword();
    const QString iniEntKey = m_config.getIniConfigModel().entKey();
    // The INI entKey takes precedence; for example, an empty INI value together with a saved
    // entKey uses the saved one.
    const QString entKey = iniEntKey.isEmpty() ? m_settings.entKey() : iniEntKey;
    const bool accountComplete = !userName.isEmpty() && !password.isEmpty() && !entKey.isEmpty();
    // A stored account is used only when all three values are non-empty and either this session
    // already logged in or the account is saved; every other case ends at the login window.
    if ((m_isLogin || m_settings.isSaveAccount()) && accountComplete) {
        QMetaObject::invokeMethod(
            this,
            [this, userName, password, entKey, job] { login(userName, password, entKey, job); },
            Qt::QueuedConnection);
        return;
    }
    showLoginWindow();
}

void UploadService::login(QString userName, QString password, QString entKey, Job job)
{
    // The chain goes on by itself once started; its task is not kept.
    addOperation(
        [this, userName, password, entKey, job] { asyncLogin(userName, password, entKey, job); });
}

void UploadService::upload(VQLoginResult loginResult, Job job)
{
    if (!job) {
        AssertionHandler::handleFailure("must not be nil");
        return;
    }
    addOperation([this, loginResult, job] { asyncUpload(loginResult, job); });
}

void UploadService::addOperation(OperationQueue::Operation operation)
{
    m_queue.addOperation(std::move(operation));
}

void UploadService::cancelAllOperations()
{
    m_queue.cancelAllOperations();
}

void UploadService::pause()
{
    // Only logs when the queue has no operations or is already suspended; otherwise it sets the
    // queue's suspended flag.
    if (m_queue.operationCount() == 0) {
        qInfo("没有操作");
    } else if (!m_queue.isSuspended()) {
        qInfo("暂停");
        m_queue.setSuspended(true);
    } else {
        qInfo("已经暂停");
    }
}

void UploadService::resume()
{
    // Mirror of pause(): clears the suspended flag only when operations exist and the queue is
    // suspended.
    if (m_queue.operationCount() == 0) {
        qInfo("没有操作");
    } else if (m_queue.isSuspended()) {
        qInfo("继续");
        m_queue.setSuspended(false);
    } else {
        qInfo("正在执行");
    }
}

void UploadService::handleJobInfo(const Job &job)
{
    if (!job) {
        AssertionHandler::handleFailure("must not be nil");
        return;
    }
    // The new name is four random upper-case groups from stringWithFtpUuid(), giving a path such
    // as m_jobFolder/A3K-7-QZ0P-B.pdf.
    const QString name = BaseTools::stringWithFtpUuid();
    const QString newPath = QStringLiteral("%1/%2.pdf").arg(m_jobFolder, name);
    // A move that fails leaves the file and the job as they were: deleting the old path then
    // would lose the job's only copy.
    if (!QFile::rename(job->pdfPath, newPath)) {
        Log::client(
            QStringLiteral("!!jobFlag:%1, cannot move %2 to %3").arg(name, job->pdfPath, newPath));
        return;
    }
    // The job takes the new path only after the move succeeded, so later upload steps read the
    // file where it now is.
    job->pdfPath = newPath;
    Log::client(QStringLiteral("##jobFlag:%1, fileName: %2, filePath:%3")
                    .arg(name, job->fileName, newPath));
}

QCoro::Task<> UploadService::asyncLogin(QString userName, QString password, QString entKey, Job job)
{
    // Notifications already delivered are cleared before a new login, so earlier upload or error
    // messages do not stay on screen.
    m_notifications.removeDeliveredNotifications();
    // Everything after this point runs on the main thread, including the outcome handling and any
    // change to the job list.
    co_await ResumeOnMainThread{};

    auto loginRequest = m_http.loginWithUserName(userName, password, entKey);
    const Result<VQLoginResult> identity = co_await std::move(loginRequest);
    // The upload runs only while the list still holds jobs. A null job, or a list emptied in the
    // meantime, makes this a plain login that reports success.
    if (identity && job && !isJobArrayEmpty()) {
        // Ends with the upload chain, which handles its own outcome.
        auto uploadChain = asyncUpload(identity.value(), job);
        co_await std::move(uploadChain);
        co_return;
    }
    if (identity) {
        m_isLogin = true;
        // Success is passed with kLoggedInCode, the one code handleLoginOutcome() does not answer
        // with a login-window request.
        handleLoginOutcome(chainError(kLoggedInCode, Localizable::string(kLoginSuccessfulKey)));
    } else {
        handleLoginOutcome(identity.error());
    }
}

void UploadService::handleLoginOutcome(const Error &outcome)
{
    notifyOnMainThread(outcome.description);
    // A failed login brings the login window back; a login without a job does not.
    if (outcome.code != kLoggedInCode)
        showLoginWindow();
    Log::client(
        QStringLiteral("error code: %1, error msg:%2").arg(outcome.code).arg(outcome.description));
}

QCoro::Task<> UploadService::asyncUpload(VQLoginResult loginResult, Job job)
{
    // Posted before the switch to the main thread; notifyOnMainThread() queues it, so it may be
    // called from the queue's thread.
    notifyOnMainThread(Localizable::string(kUploadingKey));
    co_await ResumeOnMainThread{};

    auto steps = uploadSteps(std::move(loginResult), job);
    // Every failed step comes back as a value rather than an exception, so handleUploadOutcome()
    // runs once per chain.
    const Error outcome = co_await std::move(steps);
    handleUploadOutcome(outcome, job);
}

QCoro::Task<Error> UploadService::uploadSteps(VQLoginResult loginResult, Job job)
{
    // A fresh key is fetched for every job. Its date and key text are stored on this chain's copy
    // of the login result, which registration uses and which is passed on to the next job.
    auto keyRequest = m_http.getDalvemorKeyWithEntKey(loginResult.entkey);
    const Result<QJsonObject> keys = co_await std::move(keyRequest);
    if (!keys)
        co_return keys.error();
    loginResult.date = textMember(keys.value(), kDateMember);
    loginResult.DalvemorKeys = textMember(keys.value(), kDalvemorKeysMember);

    VQAddSubmitJobInfoRequest registration;
    // Registration combines identity, job and INI settings; the returned target supplies the job
    // id, the FTP directory and the server access used below.
    registration.convertFromVQLoginResult(loginResult, *job, m_config.getIniConfigModel());
    auto registrationRequest = m_http.addSubmitJobInfo(registration);
    const Result<VQJobInfoResult> registered = co_await std::move(registrationRequest);
    if (!registered)
        co_return registered.error();
    VQJobInfoResult target = registered.value();

    // Each attempt gets its own uploader from the factory; it lives until this coroutine ends.
    const std::unique_ptr<FTPFileUpload> firstUploader = m_ftpUploader();
    auto firstUpload = firstUploader->uploadFileWithFtpInfo(target, job->pdfPath);
    QString ftpResult = co_await std::move(firstUpload);

    // Only the exact success text counts. Any other text, including an empty one, leads to the
    // public-target retry.
    if (ftpResult != latin1(kFtpUploaded)) {
        Log::client(QStringLiteral(
            "!! file upload failed, try to get public ftp info and to second upload"));
        auto publicRequest =
            m_http.getFtpInfoWithUserId(loginResult.userId, loginResult.entkey, true);
        const Result<VQJobInfoResult> publicTarget = co_await std::move(publicRequest);
        if (!publicTarget)
            co_return publicTarget.error();
        // Into the job's own directory on the public server.
        target.ip = publicTarget->ip;
        target.user = publicTarget->user;
        target.pwd = publicTarget->pwd;
        target.port = publicTarget->port;
        target.equip_config_id = publicTarget->equip_config_id;
        // The second attempt is not retried; its result alone decides the report state.
        const std::unique_ptr<FTPFileUpload> secondUploader = m_ftpUploader();
        auto secondUpload = secondUploader->uploadFileWithFtpInfo(target, job->pdfPath);
        ftpResult = co_await std::move(secondUpload);
    }

    const bool uploaded = ftpResult == latin1(kFtpUploaded);
    VQFileFtpUploadInfoRequest report;
    report.jobId = target.jobId;
    // No separator is inserted between the parts; for example, dir "/in/" and file "X.pdf" give
    // "/in/X.pdf".
    report.saveFileName = target.dir + QFileInfo(job->pdfPath).fileName();
    report.entId = loginResult.entId;
    report.type = latin1(kReportType);
    report.state = latin1(uploaded ? kStateUploaded : kStateFailed);
    report.equip_config_id = target.equip_config_id;
    // update_file_storage is filled only when a storage configuration id came back, and it then
    // mirrors the report state.
    if (!report.equip_config_id.isNull())
        report.update_file_storage = report.state;
    auto reportRequest = m_http.fileFtpUploadInfo(report, loginResult.entkey);
    const Result<QJsonObject> reported = co_await std::move(reportRequest);
    // A failed report ends the chain with that error even when the file was uploaded, and the job
    // stays in the list.
    if (!reported)
        co_return reported.error();

    if (!uploaded)
        co_return chainError(kUploadFailedCode, QString::fromUtf16(kUploadFailed));
    // On success the job is removed first, so headJob() below names the next waiting job.
    removeJob(job);
    if (isJobArrayEmpty())
        co_return chainError(kUploadedCode, Localizable::string(kUploadSucceededKey));
    // The next job reuses this identity without a new login; its chain runs as a separate queue
    // operation while this one reports.
    upload(loginResult, headJob());
    co_return chainError(kUploadedCode, QString::fromUtf16(kUploadContinues));
}

void UploadService::handleUploadOutcome(const Error &outcome, const Job &job)
{
    notifyOnMainThread(outcome.description);
    if (outcome.code == kUploadFailedCode) {
        // Only FTP failures are counted. With kMaxAttempts at 3, the fourth failed upload removes
        // the job; earlier failures leave it in the list.
        ++job->attempts;
        if (job->attempts > kMaxAttempts)
            removeJob(job);
        showLoginWindow();
    } else if (outcome.code != kUploadedCode && outcome.code != kWaitVerifyErrcode) {
        showLoginWindow();
    }
    Log::client(
        QStringLiteral("error code: %1, error msg:%2").arg(outcome.code).arg(outcome.description));
}

void UploadService::notifyOnMainThread(const QString &text)
{
    // Queued onto this object's thread, so any chain step may call it; the text becomes the body
    // under the localized title, with an empty subtitle.
    QMetaObject::invokeMethod(
        this,
        [this, text] {
            m_notifications.pushNotificationWithTitle(Localizable::string(kTitleKey),
                                                      QStringLiteral(""), text);
        },
        Qt::QueuedConnection);
}

void UploadService::showLoginWindow()
{
    // Only posts the named notification through the notification centre; the service holds no
    // window of its own.
    m_notificationCenter.postNotificationName(
        latin1(NotificationCenter::kNotificationShowLoginWindow));
}
