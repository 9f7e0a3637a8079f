/*
 * Renames an entry aside with renameat2 and RENAME_NOREPLACE, drawing a fresh hidden name on each
 * try.
 */
#include "PlantedEntry.h"

#include "RandomEntryName.h"
#include "SharedFolderFiles.h"

#include <QFile>

#include <fcntl.h>

#include <cerrno>
#include <cstdio>

Result<QString> PlantedEntry::moveAside(int folder, const QString &name, const QString &namedAfter)
{
    const QByteArray encoded = QFile::encodeName(name);
    int code = EEXIST;
    // Only a taken hidden name (EEXIST) earns another try, up to kMoveAttempts. ENOENT means the
    // entry is gone and yields a null text, and any other error ends the loop at once.
    for (int attempt = 0; attempt < kMoveAttempts && code == EEXIST; ++attempt) {
        const QString aside = asideName(namedAfter.isNull() ? name : namedAfter);
        if (::renameat2(folder, encoded.constData(), folder, QFile::encodeName(aside).constData(),
                        RENAME_NOREPLACE) == 0)
            return aside;
        if (errno == ENOENT)
            return QString();
        code = errno;
    }
    return SharedFolderFiles::systemError(
        QStringLiteral("cannot move the entry at %1 aside").arg(name), code);
}

QString PlantedEntry::asideName(const QString &name)
{
    // For "x.log" this gives ".x.log.", then 16 hex digits, then ".moved".
    return RandomEntryName::make(u'.' + name + u'.', QStringLiteral(".moved"));
}
