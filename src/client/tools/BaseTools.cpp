/*
 * Small helpers used across the client: timestamp and date strings, random identifiers, network
 * interface data, file clean-up and copying, and shell calls. Interface data comes from
 * getifaddrs() through interfaceAddresses() and is mapped to roles by hostRoles(). From that,
 * either the MAC of the interface in the kMacInterface role or the IPv4 address of the preferred
 * or a fallback role is picked. The overloads that take a list let callers pass their own
 * interfaces and roles. The clean-up helpers share removeEntry(), which removes real folders
 * recursively and anything else as a single entry.
 */
#include "BaseTools.h"

#include "foundation/DatePattern.h"
#include "foundation/Shell.h"
#include "foundation/TextHelpers/UuidText.h"

#include <QDebug>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStandardPaths>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <netinet/in.h>

#include <cstdio>

namespace {

// These are role names looked up through NetworkInterfaceRoles, not raw interface names; the
// fallbacks count only while no address has been found.
constexpr const char *kMacInterface = "en0";
constexpr const char *kPreferredInterface = "en0";
constexpr const char *kFallbackInterfaces[] = {"en1", "en2"};
// Returned when no IPv4 entry has a matching role or the interfaces cannot be listed.
constexpr const char *kNoAddress = "0.0.0.0";
constexpr const char *kTimePattern = "YYYYMMddHHmmss";
constexpr const char *kDatePattern = "YYYYMMdd";
constexpr const char *kCalendarDateFormat = "yyyyMMdd";
constexpr const char *kPdfExtension = "pdf";
// Relative paths containing this text survive deleteOldPdf().
constexpr const char *kKeptMarker = "job";
// The MAC is formatted from the first six hardware bytes; entries with fewer bytes are skipped.
constexpr int kMacAddressLength = 6;
// 36 = 10 digits + 26 letters, so each character of getRandomStringWithNum() is any one digit or
// lower-case letter with equal odds of 1 in 36.
constexpr int kRandomAlphabetSize = 36;
constexpr int kDigitCount = 10;
constexpr int kLetterCount = 26;
constexpr int kFtpGroupCount = 4;
constexpr int kFtpGroupMaximumLength = 20;

void printError(const char *line)
{
    // Flushed at once so the error line appears even if the process stops right after.
    std::fputs(line, stdout);
    std::fflush(stdout);
}

// The link-layer address of the named interface of the list, or null after the error line that
// says why: no such interface, or none of its entries carries a link-layer address.
QString macAddressOf(const QList<BaseTools::InterfaceAddress> &interfaces, const QString &name)
{
    bool listed = false;
    for (const BaseTools::InterfaceAddress &entry : interfaces) {
        // An empty name never matches, so it always ends in the not-listed error line.
        if (name.isEmpty() || entry.name != name)
            continue;
        listed = true;
        const QByteArray &bytes = entry.hardwareAddress;
        // One interface may appear in several entries, such as IPv4 and link layer; entries
        // without six hardware bytes are passed over and the search goes on.
        if (bytes.size() < kMacAddressLength)
            continue;
        return QString::asprintf("%02X:%02X:%02X:%02X:%02X:%02X", quint8(bytes[0]),
                                 quint8(bytes[1]), quint8(bytes[2]), quint8(bytes[3]),
                                 quint8(bytes[4]), quint8(bytes[5]));
    }
    printError(listed ? "Error: sysctl, take 2\n" : "Error: if_nametoindex error\n");
    return QString();
}

// The host's interfaces, or nothing after the error line when they cannot be listed.
std::optional<QList<BaseTools::InterfaceAddress>> interfacesForMacAddress()
{
    auto interfaces = BaseTools::interfaceAddresses();
    if (!interfaces)
        printError("Error: sysctl, take 1\n");
    return interfaces;
}

QRandomGenerator *generator()
{
    return QRandomGenerator::system();
}

bool removeEntry(const QString &path)
{
    const QFileInfo info(path);
    // Only a real directory is removed recursively; a symbolic link to a directory is removed as a
    // link and its target is left alone.
    if (info.isDir() && !info.isSymLink())
        return QDir(path).removeRecursively();
    return QFile::remove(path);
}

// Removes the entries below the folder whose relative path the predicate selects.
template <typename Predicate>
void removeBelow(const QString &folder, Predicate selected)
{
    if (!QFileInfo(folder).isDir())
        return;
    // All paths are collected before anything is deleted, so removal does not disturb the running
    // directory iteration.
    QStringList relativePaths;
    QDirIterator entries(folder,
                         QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                         QDirIterator::Subdirectories);
    const QDir base(folder);
    while (entries.hasNext())
        relativePaths << base.relativeFilePath(entries.next());
    for (const QString &relative : std::as_const(relativePaths)) {
        // Selection looks at each relative path alone. A selected folder goes with all its
        // contents, even entries the predicate would keep, and later removals of vanished paths
        // simply fail.
        if (selected(relative))
            removeEntry(base.filePath(relative));
    }
}

} // namespace

QString BaseTools::getCurrentTimes()
{
    return getCurrentTimes(QDateTime::currentDateTime());
}

QString BaseTools::getCurrentTimes(const QDateTime &instant, const QString &timeZoneId)
{
    return DatePattern::format(QLatin1String(kTimePattern), instant, timeZoneId);
}

QString BaseTools::stringWithUUID()
{
    return UuidText::random();
}

QString BaseTools::getMacAddress()
{
    const auto interfaces = interfacesForMacAddress();
    // When the interfaces cannot be listed, the result is an empty string after the error line
    // from interfacesForMacAddress().
    return interfaces ? getMacAddress(*interfaces, hostRoles(*interfaces)) : QString();
}

QString BaseTools::getMacAddress(const QString &interfaceName)
{
    const auto interfaces = interfacesForMacAddress();
    return interfaces ? macAddressOf(*interfaces, interfaceName) : QString();
}

QString BaseTools::getMacAddress(const QList<InterfaceAddress> &interfaces,
                                 const NetworkInterfaceRoles &roles)
{
    // Asks the roles which interface plays the kMacInterface role, then formats that interface's
    // link-layer address.
    return macAddressOf(interfaces, roles.interfaceFor(QLatin1String(kMacInterface)));
}

QString BaseTools::getIPAddress()
{
    const std::optional<QList<InterfaceAddress>> interfaces = interfaceAddresses();
    if (!interfaces)
        return QLatin1String(kNoAddress);
    return getIPAddress(*interfaces, hostRoles(*interfaces));
}

QString BaseTools::getIPAddress(const QList<InterfaceAddress> &interfaces,
                                const NetworkInterfaceRoles &roles)
{
    QString result = QLatin1String(kNoAddress);
    // Each IPv4 entry is checked. The preferred role always overwrites the result, while a
    // fallback role only fills it while it is still 0.0.0.0. For example, en1 then en0 gives en0's
    // address, and en1 then en2 keeps en1's.
    for (const InterfaceAddress &entry : interfaces) {
        if (!entry.isIPv4)
            continue;
        const QString role = roles.roleOf(entry.name);
        if (role == QLatin1String(kPreferredInterface)) {
            result = entry.address;
        } else if (result == QLatin1String(kNoAddress)) {
            for (const char *fallback : kFallbackInterfaces) {
                if (role == QLatin1String(fallback))
                    result = entry.address;
            }
        }
        qInfo().noquote() << QStringLiteral("c_ifa_name : %1, ip: %2").arg(entry.name, result);
    }
    return result;
}

std::optional<QList<BaseTools::InterfaceAddress>> BaseTools::interfaceAddresses()
{
    ifaddrs *list = nullptr;
    // A getifaddrs() failure comes back as no list, which callers turn into an error line or
    // 0.0.0.0.
    if (getifaddrs(&list) != 0)
        return std::nullopt;
    QList<InterfaceAddress> interfaces;
    for (const ifaddrs *entry = list; entry; entry = entry->ifa_next) {
        // Entries without an address are skipped; every other entry, of any family, is kept with
        // its name and loopback flag.
        if (!entry->ifa_addr)
            continue;
        InterfaceAddress address;
        address.name = QString::fromLocal8Bit(entry->ifa_name);
        address.isLoopback = (entry->ifa_flags & IFF_LOOPBACK) != 0;
        address.isIPv4 = entry->ifa_addr->sa_family == AF_INET;
        if (address.isIPv4) {
            char text[INET_ADDRSTRLEN] = {};
            const auto *ipv4 = reinterpret_cast<const sockaddr_in *>(entry->ifa_addr);
            inet_ntop(AF_INET, &ipv4->sin_addr, text, sizeof text);
            address.address = QString::fromLatin1(text);
        } else if (entry->ifa_addr->sa_family == AF_PACKET) {
            const auto *link = reinterpret_cast<const sockaddr_ll *>(entry->ifa_addr);
            address.hardwareAddress =
                QByteArray(reinterpret_cast<const char *>(link->sll_addr),
                           qMin<qsizetype>(link->sll_halen, sizeof link->sll_addr));
        }
        interfaces << address;
    }
    // Freed after all data has been copied into Qt values, so the returned list refers to no
    // system memory.
    freeifaddrs(list);
    return interfaces;
}

NetworkInterfaceRoles BaseTools::hostRoles(const QList<InterfaceAddress> &interfaces)
{
    QList<NetworkInterfaceRoles::Interface> named;
    for (const InterfaceAddress &entry : interfaces)
        named << NetworkInterfaceRoles::Interface{entry.name, entry.isLoopback};
    // Roles depend on both the listed names and the host's default-route interface.
    return NetworkInterfaceRoles(named, NetworkInterfaceRoles::hostDefaultRouteInterface());
}

QString BaseTools::getVersion()
{
    return QStringLiteral(VQM_VERSION);
}

QString BaseTools::getRandomStringWithNum(int n)
{
    QString text = QStringLiteral("");
    // An n of zero or less gives an empty string.
    for (int i = 0; i < n; ++i) {
        if (generator()->bounded(kRandomAlphabetSize) >= kDigitCount)
            text.append(QChar(u'a' + generator()->bounded(kLetterCount)));
        else
            text.append(QChar(u'0' + generator()->bounded(kDigitCount)));
    }
    return text;
}

QString BaseTools::stringWithFtpUuid()
{
    QStringList groups;
    // Each group length is bounded(20) + 1, so 1 to 20 characters, upper-cased and joined by
    // hyphens, for example "A3K-7-QZ0P-B".
    for (int i = 0; i < kFtpGroupCount; ++i)
        groups
            << getRandomStringWithNum(generator()->bounded(kFtpGroupMaximumLength) + 1).toUpper();
    return groups.join(u'-');
}

QString BaseTools::getCurrentDate()
{
    return getCurrentDate(QDateTime::currentDateTime());
}

QString BaseTools::getCurrentDate(const QDateTime &instant, const QString &timeZoneId)
{
    return DatePattern::format(QLatin1String(kDatePattern), instant, timeZoneId);
}

QString BaseTools::createDateString()
{
    return createDateString(QDate::currentDate());
}

QString BaseTools::createDateString(const QDate &date)
{
    // Four-digit year, then two-digit month and day; an invalid date gives an empty string.
    return date.toString(QLatin1String(kCalendarDateFormat));
}

void BaseTools::deleteAllPdf()
{
    // Targets the Logs folder under the user's documents location.
    deleteAllPdf(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) +
                 QStringLiteral("/Logs"));
}

void BaseTools::deleteAllPdf(const QString &folder)
{
    const QDir dir(folder);
    // Only direct entries are checked, by their last suffix and case-sensitively, so "a.PDF" stays
    // while a folder named "x.pdf" is removed whole.
    const QStringList names =
        dir.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    for (const QString &name : names) {
        if (QFileInfo(name).suffix() == QLatin1String(kPdfExtension))
            removeEntry(dir.filePath(name));
    }
}

void BaseTools::deleteOldPdf(const QString &folder)
{
    removeBelow(folder, [](const QString &relative) {
        // Keeps entries whose relative path contains the marker, such as "job1/a.pdf", and removes
        // the rest, except that a removed folder takes its contents with it.
        return !relative.contains(QLatin1String(kKeptMarker));
    });
}

void BaseTools::deleteOldAllPdf(const QString &folder)
{
    removeBelow(folder, [](const QString &) { return true; });
}

void BaseTools::copyFileFromPath(const QString &fromPath, const QString &toPath)
{
    const QDir source(fromPath);
    const QStringList names =
        source.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    for (const QString &name : names) {
        const QString fullPath = source.filePath(name);
        const QString fullToPath = QDir(toPath).filePath(name);
        qInfo().noquote()
            << QStringLiteral("fullPath = %1, fullToPath = %2").arg(fullPath, fullToPath);
        const QFileInfo entry(fullPath);
        if (!entry.exists())
            continue;
        // Folders are created (mkpath also succeeds when they exist) and then filled by the
        // recursion below; QFile::copy does not overwrite an existing file, and such a failure is
        // only logged.
        const bool copied =
            entry.isDir() ? QDir().mkpath(fullToPath) : QFile::copy(fullPath, fullToPath);
        qInfo().noquote()
            << (copied ? QStringLiteral("(null)")
                       : QStringLiteral("could not copy %1 to %2").arg(fullPath, fullToPath));
        if (entry.isDir())
            copyFileFromPath(fullPath, fullToPath);
    }
}

QString BaseTools::fileRename(const QString &path)
{
    const QFileInfo file(path);
    // Copies rather than moves, to "{base}.suffix" beside the original; for example, /tmp/a.b.pdf
    // gives /tmp/{a.b}.pdf. The new path is returned even when the copy failed.
    QString newName = QStringLiteral("{%1}").arg(file.completeBaseName());
    if (!file.suffix().isEmpty())
        newName += u'.' + file.suffix();
    const QString newPath = file.dir().filePath(newName);
    qInfo().noquote() << (QFile::copy(path, newPath) ? QStringLiteral("rename success")
                                                     : QStringLiteral("rename fail"));
    return newPath;
}

QString BaseTools::cmd(const QString &command)
{
    qInfo().noquote() << QStringLiteral("-----脚本---%1").arg(command);
    // Returns the standard output of Shell run with "-c" and the command; cmdcopy() differs only
    // in passing "-a" with a script path.
    return Shell::standardOutput({QStringLiteral("-c"), command});
}

QString BaseTools::cmdcopy(const QString &scriptPath)
{
    qInfo().noquote() << QStringLiteral("-----脚本---%1").arg(scriptPath);
    return Shell::standardOutput({QStringLiteral("-a"), scriptPath});
}
