/*
 * Finds the unprivileged user by the name an environment variable holds, checked through the
 * password database. It then runs commands as him through setpriv and hands folders to him with
 * chown.
 */
#include "DesktopUser.h"

#include "Tool.h"

#include <pwd.h>

namespace {

constexpr auto kErrorDomain = "e2e.user";

} // namespace

DesktopUser::DesktopUser(QString name, uid_t uid, gid_t gid)
    : m_name(std::move(name))
    , m_uid(uid)
    , m_gid(gid)
{}

Result<DesktopUser> DesktopUser::ofPrivateRoad(const char *variable)
{
    const QString name = qEnvironmentVariable(variable);
    // An empty variable skips the lookup and fails the same way as an unknown name.
    const passwd *entry = name.isEmpty() ? nullptr : ::getpwnam(name.toLocal8Bit().constData());
    // A name that resolves to uid 0 is refused too.
    if (!entry || entry->pw_uid == 0)
        return Error{QString::fromLatin1(kErrorDomain), 1,
                     QStringLiteral("no unprivileged desktop user \"%1\" (%2); run it through "
                                    "tests/e2e/private-road, which makes him")
                         .arg(name, QLatin1String(variable))};
    return DesktopUser(name, entry->pw_uid, entry->pw_gid);
}

QStringList DesktopUser::commandLine(const QStringList &command) const
{
    // With uid 1001 and gid 1001, {"lp"} becomes "setpriv --reuid=1001 --regid=1001 --clear-groups
    // lp". An empty command gives just the prefix.
    return QStringList{QStringLiteral("setpriv"), QStringLiteral("--reuid=%1").arg(m_uid),
                       QStringLiteral("--regid=%1").arg(m_gid), QStringLiteral("--clear-groups")} +
           command;
}

Result<Done> DesktopUser::own(const QString &folder) const
{
    // chown gets numeric ids, so it does not depend on name lookups.
    const Result<QByteArray> given =
        Tool::run(QStringLiteral("chown"),
                  {QStringLiteral("-R"), QStringLiteral("%1:%2").arg(m_uid).arg(m_gid), folder});
    if (!given)
        return given.error();
    return Done{};
}
