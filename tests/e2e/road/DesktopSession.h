#pragma once

// One desktop user's session on the print road, as a login gives it: his folders below one folder
// of the road (home, the XDG folders and a runtime folder that is his alone), his settings holding
// the service account he saved, the client's desktop entry, his private session bus with a
// recording notification service (NotificationSession), and his vqmmonitor, which opens each of
// his jobs in the client through GIO. Everything runs as him. Main thread only.

#include "DesktopUser.h"
#include "ManagedProcess.h"
#include "NotificationSession.h"
#include "ServiceSimProcess.h"

#include "foundation/Error.h"

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <chrono>
#include <memory>

class DesktopSession
{
public:
    // What the session runs, as this build made it.
    struct Programs
    {
        QString monitor;
        QString client;
        QString notificationRecorder;
        QString desktopEntry;
    };

    // folder: where his folders are made; account: what his settings hold.
    DesktopSession(DesktopUser user, QString folder, ServiceSimProcess::Account account,
                   Programs programs);
    ~DesktopSession();
    DesktopSession(const DesktopSession &) = delete;
    DesktopSession &operator=(const DesktopSession &) = delete;

    // Makes his folders and writes his settings and desktop entry.
    Result<Done> prepare() const;
    // Starts his session bus and notification service.
    Result<Done> startBus(std::chrono::milliseconds limit);
    // Starts his monitor (the bus must run) and waits until it watches the spool folder.
    Result<Done> startMonitor(std::chrono::milliseconds limit);
    // The monitor goes first, so that it starts no client while the bus goes.
    void stopMonitor();
    void stopBus();

    const DesktopUser &user() const { return m_user; }
    const ServiceSimProcess::Account &account() const { return m_account; }
    // The command line prefix that runs a program as him.
    QStringList commandLine() const { return m_user.commandLine({}); }
    // The bodies of the notifications his session received, oldest first.
    QStringList notificationBodies() const;
    // The ends of his monitor's, client's and session bus's output, for failure messages.
    QString diagnostics() const;

private:
    QString path(const QString &name) const;
    Result<Done> writeSettings() const;
    Result<Done> writeDesktopEntry() const;
    Result<Done> giveFolders() const;
    QProcessEnvironment environment() const;

    DesktopUser m_user;
    QString m_folder;
    ServiceSimProcess::Account m_account;
    Programs m_programs;
    std::unique_ptr<NotificationSession> m_bus;
    std::unique_ptr<ManagedProcess> m_monitor;
};
