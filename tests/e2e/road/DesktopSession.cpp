/*
 * Sets up and runs one desktop user's session below m_folder. prepare makes his folders, writes
 * his saved-account settings and a desktop entry for this build's client, then makes the folders
 * his. startBus must come before startMonitor, because the monitor's environment carries the bus
 * address. The destructor stops the monitor before the bus, and diagnostics gathers both
 * processes' log tails.
 */
#include "DesktopSession.h"

#include "RoadFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSettings>

#include <array>
#include <utility>

namespace {

constexpr auto kErrorDomain = "e2e.session";
// Printed by the monitor once it watches the spool folder.
constexpr auto kMonitorReady = "version is ";
// The folders of his session, which he owns.
constexpr std::array kOwnedFolders{"session",   "home",  "config", "data",
                                   "data-dirs", "cache", "runtime"};

Error sessionError(const QString &description)
{
    return Error{QString::fromLatin1(kErrorDomain), 1, description};
}

} // namespace

DesktopSession::DesktopSession(DesktopUser user, QString folder, ServiceSimProcess::Account account,
                               Programs programs)
    : m_user(std::move(user))
    , m_folder(std::move(folder))
    , m_account(std::move(account))
    , m_programs(std::move(programs))
{}

DesktopSession::~DesktopSession()
{
    stopMonitor();
    stopBus();
}

QString DesktopSession::path(const QString &name) const
{
    return m_folder + u'/' + name;
}

Result<Done> DesktopSession::prepare() const
{
    // mkpath also makes missing parents, so "data/applications" makes "data" too. "logs" is not in
    // kOwnedFolders, so giveFolders leaves it with this process's owner.
    for (const char *name : {"session", "home", "config", "data/applications", "data-dirs", "cache",
                             "runtime", "logs"}) {
        if (!QDir().mkpath(path(QLatin1String(name))))
            return sessionError(QStringLiteral("cannot create %1").arg(path(QLatin1String(name))));
    }
    // giveFolders runs last so that its recursive chown also covers the settings and desktop entry
    // this process has just written. The first step that fails stops the rest and its error is
    // returned.
    for (auto step : {&DesktopSession::writeSettings, &DesktopSession::writeDesktopEntry,
                      &DesktopSession::giveFolders}) {
        if (auto written = (this->*step)(); !written)
            return written;
    }
    return Done{};
}

Result<Done> DesktopSession::writeSettings() const
{
    // A user who saved the account in an earlier run: the client logs in without a window.
    QSettings settings(path(QStringLiteral("config/Tarvello/default.ini")), QSettings::IniFormat);
    settings.setValue(QStringLiteral("entKey"), m_account.entKey);
    settings.setValue(QStringLiteral("userName"), m_account.userName);
    settings.setValue(QStringLiteral("userPassword"), m_account.password);
    settings.setValue(QStringLiteral("isSaveAccount"), true);
    // sync writes the file now, so status reports a failed write here rather than when the
    // settings are destroyed.
    settings.sync();
    if (settings.status() != QSettings::NoError)
        return sessionError(QStringLiteral("cannot write %1").arg(settings.fileName()));
    return Done{};
}

Result<Done> DesktopSession::writeDesktopEntry() const
{
    QFile source(m_programs.desktopEntry);
    if (!source.open(QIODevice::ReadOnly))
        return sessionError(QStringLiteral("cannot read %1").arg(m_programs.desktopEntry));
    // The installed entry starts the installed client; this one starts the client of this build.
    QString entry = QString::fromUtf8(source.readAll());
    // The multiline option lets ^ and $ match at each line, so every Exec line is replaced. For
    // example, "Exec=someclient %u" becomes "Exec=\"<this build's client>\" %u".
    static const QRegularExpression exec(QStringLiteral("^Exec=.*$"),
                                         QRegularExpression::MultilineOption);
    entry.replace(exec, QStringLiteral("Exec=\"%1\" %u").arg(m_programs.client));
    const QString target =
        path(QStringLiteral("data/applications/")) + QFileInfo(source).fileName();
    if (!RoadFiles::writeText(target, entry))
        return sessionError(QStringLiteral("cannot write %1").arg(target));
    return Done{};
}

Result<Done> DesktopSession::giveFolders() const
{
    // Each folder is handed over recursively, and the first failing chown is returned as it is.
    for (const char *folder : kOwnedFolders) {
        if (auto given = m_user.own(path(QLatin1String(folder))); !given)
            return given;
    }
    // As a session's runtime folder is: its user's alone.
    if (!QFile::setPermissions(path(QStringLiteral("runtime")), QFileDevice::ReadOwner |
                                                                    QFileDevice::WriteOwner |
                                                                    QFileDevice::ExeOwner))
        return sessionError(QStringLiteral("cannot make the runtime folder private"));
    return Done{};
}

Result<Done> DesktopSession::startBus(std::chrono::milliseconds limit)
{
    // The bus's files go in the "session" folder, and it runs through his setpriv prefix. A second
    // call replaces and destroys any earlier bus.
    m_bus = std::make_unique<NotificationSession>(m_programs.notificationRecorder,
                                                  path(QStringLiteral("session")), commandLine());
    return m_bus->start(limit);
}

QProcessEnvironment DesktopSession::environment() const
{
    // A session of its own: nothing of the caller's desktop, settings or display.
    QProcessEnvironment environment;
    const QProcessEnvironment caller = QProcessEnvironment::systemEnvironment();
    // Only these variables come from the caller. PATH lets setpriv and the programs be found, and
    // the sanitizer options keep instrumented builds reporting as configured.
    for (const char *name : {"PATH", "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
        if (caller.contains(QLatin1String(name)))
            environment.insert(QLatin1String(name), caller.value(QLatin1String(name)));
    }
    const std::initializer_list<std::pair<const char *, const char *>> folders = {
        {"HOME", "home"},
        {"XDG_CONFIG_HOME", "config"},
        {"XDG_DATA_HOME", "data"},
        {"XDG_DATA_DIRS", "data-dirs"},
        {"XDG_CACHE_HOME", "cache"},
        {"XDG_RUNTIME_DIR", "runtime"}};
    for (const auto &[name, folder] : folders)
        environment.insert(QLatin1String(name), path(QLatin1String(folder)));
    // m_bus is used without a check here; startMonitor checks it before it calls this.
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_bus->busAddress());
    // Offscreen needs no display, and the C.UTF-8 locale keeps the client on its English texts.
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    environment.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
    return environment;
}

Result<Done> DesktopSession::startMonitor(std::chrono::milliseconds limit)
{
    if (!m_bus)
        return sessionError(QStringLiteral("the monitor needs the session bus"));
    // The client GIO starts inherits the monitor's environment and output.
    m_monitor = std::make_unique<ManagedProcess>(
        QStringLiteral("vqmmonitor of %1 (and the client)").arg(m_user.name()),
        path(QStringLiteral("logs/session.out")));
    // The command line starts with "setpriv", so that becomes the program and the rest, ending
    // with the monitor, become its arguments.
    QStringList monitor = m_user.commandLine({m_programs.monitor});
    const QString program = monitor.takeFirst();
    if (auto started = m_monitor->start(program, monitor, environment()); !started)
        return started;
    // Escaping makes the ready text match literally. waitForOutput fails once the limit passes
    // without it.
    const QRegularExpression ready(QRegularExpression::escape(QLatin1String(kMonitorReady)));
    if (auto line = m_monitor->waitForOutput(ready, limit); !line)
        return line.error();
    return Done{};
}

void DesktopSession::stopMonitor()
{
    // Both stops are no-ops when nothing was started, so the destructor may run after a failed
    // prepare or start.
    if (m_monitor)
        m_monitor->stop();
}

void DesktopSession::stopBus()
{
    if (m_bus)
        m_bus->stop();
}

QStringList DesktopSession::notificationBodies() const
{
    // Returns an empty list when no bus was started.
    return m_bus ? m_bus->bodies() : QStringList();
}

QString DesktopSession::diagnostics() const
{
    QString text;
    // Each section reads "--- title", then the body, each followed by a newline.
    const auto section = [&text](const QString &title, const QString &body) {
        text += QStringLiteral("--- %1\n%2\n").arg(title, body);
    };
    if (m_monitor)
        section(QStringLiteral("monitor and client output of %1").arg(m_user.name()),
                m_monitor->logTail());
    if (m_bus)
        section(QStringLiteral("session bus of %1").arg(m_user.name()), m_bus->logTail());
    return text;
}
