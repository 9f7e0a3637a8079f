// The launch work of AppDelegate: logging, host id, version line, configuration, push channel.

#include "AppDelegate.h"

#include "client/config/IniConfig.h"
#include "client/platform/Localizable.h"
#include "client/settings/SettingsStore.h"
#include "client/tools/PRNotification.h"
#include "foundation/TextHelpers/IntegerText.h"
#include "foundation/logging/DefaultLogFileNamingPolicy.h"
#include "foundation/logging/Log.h"
#include "foundation/logging/LogSetup.h"

#include <QStringList>

namespace {

// Keys looked up through Localizable::string for the title and text of the "up to date"
// notification.
constexpr auto kTitleKey = "Tarvello";
constexpr auto kUpToDateKey = "No need to update";
constexpr char kVersionSeparator = '.';

} // namespace

void AppDelegate::initialization()
{
    // Logging is installed first, so that the version line below reaches the log.
    initializDDLog();
    // The host id is set up before the version line, which includes it.
    setupHostUuid();
    Log::client(QStringLiteral("##version: %1, uuid: %2").arg(m_version, m_hostUuid));
    // The configuration is read before connecting, because it supplies the push channel's service
    // address.
    m_config.readIniConfig();
    // Started, not awaited: the push channel reports its own outcome.
    m_pushChannel.connectWithHost(m_config.getIniConfigModel().serviceIP, m_pushPort);
}

void AppDelegate::initializDDLog()
{
    LogSetupOptions options;
    options.syslogIdent = m_syslogIdent;
    options.fileFolder = m_logFolder;
    options.naming =
        std::make_shared<DefaultLogFileNamingPolicy>(QLatin1String(kLogFileIdentifier));
    LogSetup::install(options);
}

void AppDelegate::setupHostUuid()
{
    m_hostUuid = m_settings.uuid();
    // A new id is made only when none was saved; it is wrapped in braces and saved, so later
    // launches reuse it.
    if (m_hostUuid.isEmpty()) {
        m_hostUuid = u'{' + BaseTools::stringWithUUID() + u'}';
        m_settings.saveUUID(m_hostUuid);
    }
}

bool AppDelegate::versionCompare(const QString &current, const QString &latestVersion)
{
    const QStringList currentParts = current.split(QLatin1Char(kVersionSeparator));
    const QStringList latestParts = latestVersion.split(QLatin1Char(kVersionSeparator));
    // Only the latest version's parts are compared, so extra current parts are ignored, e.g.
    // current 2.4.1 against latest 2.4 ends equal and returns false.
    for (qsizetype i = 0; i < latestParts.size(); ++i) {
        const int latest = IntegerText::leadingInteger(latestParts.at(i));
        // A part that the current version lacks counts as 0: 2.4 is older than 2.4.1.
        const int installed =
            i < currentParts.size() ? IntegerText::leadingInteger(currentParts.at(i)) : 0;
        if (latest > installed)
            return true;
        // E.g. current 3.0 against latest 2.9: the first parts give 2 < 3, so the user is told,
        // and the result is false.
        if (latest < installed) {
            m_notifications.pushNotificationWithTitle(Localizable::string(kTitleKey), QString(),
                                                      Localizable::string(kUpToDateKey));
            return false;
        }
    }
    // Equal versions return false without a notification.
    return false;
}
