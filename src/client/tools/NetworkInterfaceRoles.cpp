/*
 * Gives host interfaces Mac-style role names from one ordered list and finds the default-route
 * interface in routing-table text. The constructor fills `m_byRole` once, so that index i carries
 * role "en<i>". `roleOf` and `interfaceFor` translate through that list in the two directions.
 * `defaultRouteInterface` parses the table's text, and `hostDefaultRouteInterface` reads the
 * host's file and hands it over.
 */
#include "NetworkInterfaceRoles.h"

#include <QFile>

#include <limits>

namespace {

// Columns of /proc/net/route, after its header line.
constexpr int kInterfaceColumn = 0;
constexpr int kDestinationColumn = 1;
constexpr int kFlagsColumn = 3;
constexpr int kMetricColumn = 6;
constexpr int kMaskColumn = 7;
constexpr int kHexBase = 16;
constexpr unsigned kRouteUp = 0x0001; // RTF_UP
constexpr auto kAnyAddress = "00000000";

} // namespace

NetworkInterfaceRoles::NetworkInterfaceRoles(const QList<Interface> &interfaces,
                                             const QString &defaultRouteInterface)
{
    for (const Interface &interface : interfaces) {
        // The list has one entry per address, so one name can come several times; it is kept once,
        // and loopback interfaces get no role.
        if (!interface.isLoopback && !m_byRole.contains(interface.name))
            m_byRole << interface.name;
    }
    // Sorting first and then moving the primary keeps the others in character order. Example:
    // eth1, eth0, wlan0 with default wlan0 sorts to eth0, eth1, wlan0; wlan0 moves from 2 to 0, so
    // eth0 becomes en1 and eth1 en2.
    m_byRole.sort();
    const qsizetype primary = m_byRole.indexOf(defaultRouteInterface);
    // With a null, loopback or unknown default interface, indexOf gives -1 and the sorted order
    // stands; at index 0 nothing moves.
    if (primary > 0)
        m_byRole.move(primary, 0);
}

QString NetworkInterfaceRoles::roleOf(const QString &interfaceName) const
{
    const qsizetype index = m_byRole.indexOf(interfaceName);
    // Example: in [wlan0, eth0], "eth0" is at index 1 and gets "en1".
    return index < 0 ? QString() : QLatin1String(kRolePrefix) + QString::number(index);
}

QString NetworkInterfaceRoles::interfaceFor(const QString &role) const
{
    if (!role.startsWith(QLatin1String(kRolePrefix)))
        return QString();
    bool ok = false;
    const int index = role.mid(qsizetype(qstrlen(kRolePrefix))).toInt(&ok);
    // value() gives a null string for an index outside the list, negative ones included.
    const QString interface = ok ? m_byRole.value(index) : QString();
    // Only the exact spelling names a role: not "en01", not "en+1".
    return roleOf(interface) == role ? interface : QString();
}

QString NetworkInterfaceRoles::defaultRouteInterface(const QByteArray &routingTable)
{
    QString chosen;
    qulonglong lowestMetric = std::numeric_limits<qulonglong>::max();
    const QList<QByteArray> lines = routingTable.split('\n');
    // Starts at 1 to skip the header line.
    for (qsizetype i = 1; i < lines.size(); ++i) {
        // simplified() turns tabs and runs of spaces into single spaces, so the columns split
        // cleanly; short or empty lines, such as the last after the final newline, are skipped.
        const QList<QByteArray> columns = lines.at(i).simplified().split(' ');
        if (columns.size() <= kMaskColumn)
            continue;
        bool flagsOk = false;
        bool metricOk = false;
        const uint flags = columns.at(kFlagsColumn).toUInt(&flagsOk, kHexBase);
        const qulonglong metric = columns.at(kMetricColumn).toULongLong(&metricOk);
        const bool isDefault =
            columns.at(kDestinationColumn) == kAnyAddress && columns.at(kMaskColumn) == kAnyAddress;
        if (!flagsOk || !metricOk || !isDefault || !(flags & kRouteUp))
            continue;
        // The strict comparison keeps the first of several routes that share the lowest metric.
        if (chosen.isNull() || metric < lowestMetric) {
            chosen = QString::fromLocal8Bit(columns.at(kInterfaceColumn));
            lowestMetric = metric;
        }
    }
    return chosen;
}

QString NetworkInterfaceRoles::hostDefaultRouteInterface(const QString &routingTablePath)
{
    QFile table(routingTablePath);
    if (!table.open(QIODevice::ReadOnly))
        return QString();
    return defaultRouteInterface(table.readAll());
}
