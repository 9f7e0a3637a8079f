/*
 * start launches dbus-daemon as the session user on a socket in the folder and reads the address
 * it prints. It then starts the recorder on that bus and waits for its ready line. stop ends them
 * in reverse order. Notifications are read back from the JSON lines file the recorder writes.
 */
#include "NotificationSession.h"

#include "RoadFiles.h"

#include <QProcessEnvironment>
#include <QRegularExpression>

// m_folder is declared before m_bus and m_recorder, so it is already set when their log paths are
// built from it.
NotificationSession::NotificationSession(QString recorderProgram, QString folder,
                                         QStringList sessionUser)
    : m_recorderProgram(std::move(recorderProgram))
    , m_folder(std::move(folder))
    , m_sessionUser(std::move(sessionUser))
    , m_bus(QStringLiteral("dbus-daemon"), m_folder + QStringLiteral("/dbus.out"))
    , m_recorder(QStringLiteral("vqm-notification-recorder"),
                 m_folder + QStringLiteral("/recorder.out"))
{}

QString NotificationSession::recordPath() const
{
    return m_folder + QStringLiteral("/notifications.jsonl");
}

Result<Done> NotificationSession::start(std::chrono::milliseconds limit)
{
    // --nofork keeps the daemon a child that can be stopped, and --print-address=1 writes its
    // address to standard output for the wait below.
    QStringList bus = m_sessionUser + QStringList{QStringLiteral("dbus-daemon"),
                                                  QStringLiteral("--session"),
                                                  QStringLiteral("--nofork"),
                                                  QStringLiteral("--nopidfile"),
                                                  QStringLiteral("--address=unix:path=") +
                                                      m_folder + QStringLiteral("/bus"),
                                                  QStringLiteral("--print-address=1")};
    const QString busProgram = bus.takeFirst();
    auto busStarted = m_bus.start(busProgram, bus, QProcessEnvironment::systemEnvironment());
    if (!busStarted)
        return busStarted;
    // Captures a whole output line of the form unix:path=..., which becomes m_busAddress.
    static const QRegularExpression address(QStringLiteral("^(unix:path=\\S+)$"),
                                            QRegularExpression::MultilineOption);
    const auto line = m_bus.waitForOutput(address, limit);
    if (!line)
        return line.error();
    m_busAddress = line->captured(1);

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_busAddress);
    QStringList recorder =
        m_sessionUser + QStringList{m_recorderProgram, QStringLiteral("--record"), recordPath()};
    const QString recorderProgram = recorder.takeFirst();
    auto recorderStarted = m_recorder.start(recorderProgram, recorder, environment);
    if (!recorderStarted)
        return recorderStarted;
    static const QRegularExpression ready(QStringLiteral("vqm-notification-recorder ready"));
    if (const auto readyLine = m_recorder.waitForOutput(ready, limit); !readyLine)
        return readyLine.error();
    return Done{};
}

void NotificationSession::stop()
{
    // The recorder goes first, so it leaves while its bus is still there.
    m_recorder.stop();
    m_bus.stop();
}

QList<QJsonObject> NotificationSession::notifications() const
{
    // The file is read again on each call, so later notifications show up.
    return RoadFiles::jsonLines(recordPath());
}

QStringList NotificationSession::bodies() const
{
    QStringList texts;
    for (const QJsonObject &notification : notifications())
        texts << notification.value(QStringLiteral("body")).toString();
    return texts;
}

QString NotificationSession::logTail() const
{
    return m_bus.logTail() + u'\n' + m_recorder.logTail();
}
