#pragma once

// The unprivileged user the print road's desktop programs run as (the session bus, the monitor,
// the client it starts, lp), as on a real desktop where root runs only cupsd.
// tests/e2e/private-road makes him, and a second such user, in its namespace alone (a private copy
// of the user and group files) and names them in kVariable and kSecondVariable; they own nothing
// on the machine. Runs what it is given through
// setpriv.

#include "foundation/Error.h"

#include <QString>
#include <QStringList>

#include <sys/types.h>

class DesktopUser
{
public:
    // The variable private-road names him in.
    static constexpr auto kVariable = "VQM_PRIVATE_ROAD_USER";
    static constexpr auto kSecondVariable = "VQM_PRIVATE_ROAD_SECOND_USER";

    // The user private-road made and named in the variable; an error outside it.
    static Result<DesktopUser> ofPrivateRoad(const char *variable = kVariable);

    QString name() const { return m_name; }
    uid_t uid() const { return m_uid; }
    gid_t gid() const { return m_gid; }

    // The command line that runs the command as him, without any group of root's.
    QStringList commandLine(const QStringList &command) const;
    // Makes the folder, and everything below it, his.
    Result<Done> own(const QString &folder) const;

private:
    DesktopUser(QString name, uid_t uid, gid_t gid);

    QString m_name;
    uid_t m_uid;
    gid_t m_gid;
};
