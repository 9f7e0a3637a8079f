#pragma once

// The whole road of a print job on this machine, for the end-to-end tests and the benchmark:
// the CUPS backend and the rest of the backend installation (staged, then copied into the fixed
// folders), a private cupsd with the "Tarvello" queue, vqm-service-sim as the printing service,
// the INI file pointing at it, and a desktop user's session (DesktopSession): his settings holding
// the service account, his private session bus with a recording notification service, and
// vqmmonitor, which opens each job's hand-off URL in the client through GIO; on demand a second
// user's session of its own beside it. The session's programs run as that unprivileged user, and
// he prints the documents with lp; what arrived is read back from the
// simulator's FTP folder and record, and from the notifications; what the backend published for
// each job is kept as it was published (PublishedPdfCapture), and CUPS is asked how each job ended.
//
// Writes to the programs' fixed folders, so start() refuses to run outside the private
// namespaces of tests/e2e/private-road (PrivateRoadCheck). Main thread only; it waits by polling.

#include "DesktopSession.h"
#include "PrivateCups.h"
#include "PublishedPdfCapture.h"
#include "ServiceSimProcess.h"

#include "foundation/Error.h"

#include <QJsonObject>
#include <QList>
#include <QTemporaryDir>

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

class PrintRoad
{
public:
    // What the road runs and installs, as this build made it.
    struct Programs
    {
        QString cmake;
        QString buildDir;
        QString monitor;
        QString client;
        QString simulator;
        QString notificationRecorder;
        QString withoutUnnamedFiles;
        QString addPrinterScript;
        QString desktopEntry;
        QString ppdFolder;
        QString iniFile;
        QString privateRoadScript;
        QStringList shadowedFolders;
        // Files of the installation in the machine's folders, which private-road makes the road's.
        QStringList ownedFiles;
        // The queue's frame filter where the road installs it.
        QString frameFilter;
        // Where the installation puts its systemd-tmpfiles rules.
        QString tmpfilesFolder;

        static Programs ofThisBuild();
        // The folders private-road gives the road, each a tmpfs of its own.
        QStringList privateFolders() const;
        // The options that make private-road give them.
        QStringList privateRoadOptions() const;
    };

    // The account the simulator knows and the user's settings hold.
    static const ServiceSimProcess::Account kAccount;
    // The second user's account, in the same company; the simulator knows it too.
    static const ServiceSimProcess::Account kSecondAccount;
    // Each job may take this long from lp to its upload report.
    static constexpr std::chrono::seconds kJobLimit{60};

    explicit PrintRoad(Programs programs = Programs::ofThisBuild());
    ~PrintRoad();

    // Before start(): the backend runs as on a file system without unnamed files, so that it
    // stages each PDF at a hidden partial name.
    void stageAtHiddenNames() { m_hiddenStaging = true; }
    // Before start(): private-road's second desktop user logs in too, with a session of his own
    // whose settings hold kSecondAccount.
    void addSecondUser() { m_hasSecondUser = true; }
    // beforeMonitorStarts, when given, runs once everything else is up, just before the monitor
    // starts; its failure fails the start.
    Result<Done> start(const std::function<Result<Done>()> &beforeMonitorStarts = {});
    void stop();

    // Makes the tree systemd-tmpfiles keeps for the installation (the copy folder and whatever
    // else its rules name) as a package's installation does; for beforeMonitorStarts.
    Result<Done> installCopyFolder() const;

    // Prints every request at once; the CUPS request ids.
    Result<QStringList> print(const QList<PrivateCups::PrintRequest> &requests);
    // Waits until the simulator has received this many upload reports in all.
    Result<Done> waitForReports(int count, std::chrono::milliseconds limit);
    // Waits until the client has ended by itself.
    Result<Done> waitForClientExit(std::chrono::milliseconds limit);

    // The copy of the PDF the backend published for the request's job, or a null text while it
    // has published none.
    QString publishedCopyOf(const QString &requestId) const;
    // How long taking that copy held the road up (PublishedPdfCapture::holdOf).
    std::chrono::nanoseconds captureHoldOf(const QString &requestId) const;
    // When cupsd started the first filter of the request's job.
    Result<QDateTime> filterStartOf(const QString &requestId) const;
    // What a CUPS client (lp as another user) needs to reach the road's cupsd.
    QProcessEnvironment cupsClientEnvironment() const;
    // Cancels the request's job, as its user would.
    Result<Done> cancel(const QString &requestId) const;
    // The job's attributes (PrivateCups::jobAttributes) now.
    Result<QJsonObject> jobAttributes(const QString &requestId) const;
    // The job's attributes (PrivateCups::jobAttributes) once CUPS has ended it.
    Result<QJsonObject> waitForJobEnd(const QString &requestId, std::chrono::milliseconds limit);
    Result<QJsonObject> queueAttributes() const;
    // Every entry of the spool folder, hidden ones included.
    QStringList spoolEntries() const;
    // Whether the job table holds a row for the job.
    Result<bool> hasJobRow(const QString &requestId) const;

    // The jobs registered with the service ("addSubmitJobInfo"), oldest first.
    QList<QJsonObject> submissions() const;
    // The upload reports ("fileFtpUploadInfo"), oldest first.
    QList<QJsonObject> reports() const;
    // Where the simulator's FTP server stored the PDF of a registered job.
    QString storedFileOf(const QJsonObject &submission) const;
    // Every file the simulator's FTP server stored.
    QStringList storedFiles() const;
    // The login requests ("userLogin"), oldest first.
    QList<QJsonObject> logins() const;

    // The first user's session, whose programs the road's print() runs as; set once the road has
    // started.
    const DesktopSession &session() const { return *m_sessions.front(); }
    // The second user's session; set once a road with addSecondUser() has started.
    const DesktopSession &secondSession() const { return *m_sessions.at(1); }
    // The user the first session's programs run as and who prints.
    const DesktopUser &desktopUser() const { return session().user(); }
    // A path in the road's own folder, for the documents to print.
    QString workPath(const QString &name) const;
    // The PPD the road's queue was set up with: the build's, as installed.
    QString queuePpd() const;
    // The ends of every log, for failure messages.
    QString diagnostics() const;

private:
    Result<Done> openSessions();
    // Installs the build's component below the stage folder.
    Result<Done> stageComponent(const char *component, const QString &stage) const;
    Result<Done> installBackend();
    Result<Done> writeIniFile() const;

    Programs m_programs;
    QTemporaryDir m_work;
    bool m_hiddenStaging = false;
    bool m_hasSecondUser = false;
    // The first user's, then the second's.
    std::vector<std::unique_ptr<DesktopSession>> m_sessions;
    std::unique_ptr<PublishedPdfCapture> m_capture;
    std::unique_ptr<PrivateCups> m_cups;
    std::unique_ptr<ServiceSimProcess> m_simulator;
};
