#pragma once

// A private session bus (dbus-daemon --session on a socket in the road's folder) with
// vqm-notification-recorder as its notification service, so that the client's notifications
// are read back instead of shown. Both run as the session's user. Main thread only.

#include "ManagedProcess.h"

#include "foundation/Error.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <chrono>

class NotificationSession
{
public:
    // sessionUser: the command line prefix that runs a program as the session's user (empty: as
    // this process), who must own the folder.
    NotificationSession(QString recorderProgram, QString folder, QStringList sessionUser);

    Result<Done> start(std::chrono::milliseconds limit);
    void stop();

    // For DBUS_SESSION_BUS_ADDRESS.
    QString busAddress() const { return m_busAddress; }
    // Every notification posted so far, oldest first: "appName", "summary", "body", "id".
    QList<QJsonObject> notifications() const;
    // The notifications' bodies, oldest first.
    QStringList bodies() const;
    QString logTail() const;

private:
    QString recordPath() const;

    QString m_recorderProgram;
    QString m_folder;
    QStringList m_sessionUser;
    ManagedProcess m_bus;
    ManagedProcess m_recorder;
    QString m_busAddress;
};
