#include "StagedPdf.h"

#include "foundation/sharedtree/PlantedEntry.h"

#include "backend/BackendDefaults.h"
#include "foundation/SpoolLayout.h"
#include "foundation/sharedtree/EntryIdentity.h"

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

StagedPdf::StagedPdf(FileDescriptor folder, QString folderPath, QString jobName,
                     FileDescriptor file, QString partialName)
    : m_folder(std::move(folder))
    , m_folderPath(std::move(folderPath))
    , m_jobName(std::move(jobName))
    , m_file(std::move(file))
    , m_partialName(std::move(partialName))
{}

StagedPdf::~StagedPdf()
{
    // A moved-from one no longer holds the folder; an unnamed file goes with its descriptor.
    if (!m_folder.valid() || m_published || m_partialName.isNull())
        return;
    struct stat own = {};
    if (m_file.valid() && ::fstat(m_file.get(), &own) == 0)
        SharedFolderFiles::removeCheckedFile(m_folder.get(), m_partialName, own);
}

QString StagedPdf::description() const
{
    if (m_partialName.isNull())
        return QStringLiteral("the unnamed staged PDF in %1").arg(m_folderPath);
    return QStringLiteral("%1/%2").arg(m_folderPath, m_partialName);
}

Result<Done> StagedPdf::publish()
{
    struct stat own = {};
    if (::fstat(m_file.get(), &own) != 0)
        return inFolder(SharedFolderFiles::systemError(
            QStringLiteral("cannot read %1").arg(description()), errno));
    // Only a file at a partial name can have been given a second name by another user. That is
    // decided while it is still unreadable to him and before it has its job name: once linked
    // there the job is delivered, and the monitor may copy and remove it at once.
    if (const Result<Done> sole = checkSoleName(own); !sole)
        return sole;
    // Written with the narrow staging mode, so that no other user could open (or lock) it
    // meanwhile; the monitor of every user reads it once it has its job name.
    if (const Result<Done> shared =
            SharedFolderFiles::setMode(m_file.get(), SpoolLayout::kReadOnlyFileMode);
        !shared)
        return inFolder(shared.error());
    const Result<Done> placed = m_partialName.isNull() ? linkAtJobName() : renameAtJobName(own);
    if (!placed) {
        // Not delivered: whoever holds a name of it must not read it.
        SharedFolderFiles::setMode(m_file.get(), BackendDefaults::kStagingFileMode);
        return placed;
    }
    m_published = true;
    // Closed (and unlocked) only now, so that no sweep could take it before.
    m_file.reset();
    return Done{};
}

Result<Done> StagedPdf::checkSoleName(const struct stat &own) const
{
    if (m_partialName.isNull())
        return Done{};
    const Result<SharedFolderFiles::EntryStatus> entry =
        SharedFolderFiles::entryStatus(m_folder.get(), m_partialName);
    const bool ownEntry = entry && EntryIdentity::of(entry->status) == EntryIdentity::of(own);
    if (ownEntry && own.st_nlink == 1)
        return Done{};
    return inFolder(SharedFolderFiles::systemError(
        QStringLiteral("%1 was given another name while it was written; not published")
            .arg(description()),
        EMLINK));
}

Result<Done> StagedPdf::linkAtJobName()
{
    for (int attempt = 1;; ++attempt) {
        const Result<Done> linked =
            SharedFolderFiles::linkFile(m_file.get(), m_folder.get(), m_jobName);
        if (linked)
            return linked;
        if (linked.error().code != EEXIST)
            return inFolder(linked.error());
        const Result<bool> exchanged = exchangeAtJobName();
        if (!exchanged || exchanged.value())
            return exchanged ? Result<Done>(Done{}) : Result<Done>(exchanged.error());
        if (attempt == kPublishAttempts)
            return inFolder(linked.error());
    }
}

Result<bool> StagedPdf::exchangeAtJobName()
{
    Error lastError;
    for (int attempt = 0; attempt < PlantedEntry::kMoveAttempts; ++attempt) {
        const QString hidden = PlantedEntry::asideName(m_jobName);
        const Result<Done> linked =
            SharedFolderFiles::linkFile(m_file.get(), m_folder.get(), hidden);
        if (!linked && linked.error().code == EEXIST) {
            lastError = linked.error();
            continue;
        }
        if (!linked)
            return inFolder(linked.error());
        const QByteArray from = QFile::encodeName(hidden);
        if (::renameat2(m_folder.get(), from.constData(), m_folder.get(),
                        QFile::encodeName(m_jobName).constData(), RENAME_EXCHANGE) == 0) {
            // The hidden name now holds what stood at the job's name.
            removeOwnStale(hidden);
            return true;
        }
        const int code = errno;
        struct stat own = {};
        if (::fstat(m_file.get(), &own) == 0)
            SharedFolderFiles::removeCheckedFile(m_folder.get(), hidden, own);
        if (code == ENOENT)
            return false;
        return inFolder(SharedFolderFiles::systemError(
            QStringLiteral("cannot put the job at %1").arg(m_jobName), code));
    }
    return inFolder(lastError);
}

Result<Done> StagedPdf::renameAtJobName(const struct stat &own)
{
    // Renamed rather than linked, so that the file never has a second name of ours: the monitor
    // takes only a file of one name.
    const QByteArray partial = QFile::encodeName(m_partialName);
    const QByteArray jobName = QFile::encodeName(m_jobName);
    for (int attempt = 1;; ++attempt) {
        if (::renameat2(m_folder.get(), partial.constData(), m_folder.get(), jobName.constData(),
                        RENAME_NOREPLACE) == 0)
            break;
        // The partial name gone: what stands at the job's name tells whether it was delivered.
        if (errno == ENOENT)
            break;
        if (errno != EEXIST)
            return inFolder(SharedFolderFiles::systemError(
                QStringLiteral("cannot put the job at %1").arg(m_jobName), errno));
        if (::renameat2(m_folder.get(), partial.constData(), m_folder.get(), jobName.constData(),
                        RENAME_EXCHANGE) == 0) {
            // The partial name now holds what stood at the job's name.
            if (const Result<QString> moved =
                    PlantedEntry::moveAside(m_folder.get(), m_partialName, m_jobName);
                moved && !moved->isNull())
                removeOwnStale(moved.value());
            break;
        }
        if (errno != ENOENT || attempt == kPublishAttempts)
            return inFolder(SharedFolderFiles::systemError(
                QStringLiteral("cannot put the job at %1").arg(m_jobName), errno));
    }
    return checkPlacedFile(own);
}

Result<Done> StagedPdf::checkPlacedFile(const struct stat &own) const
{
    const Result<SharedFolderFiles::EntryStatus> placed =
        SharedFolderFiles::entryStatus(m_folder.get(), m_jobName);
    if (placed && EntryIdentity::of(placed->status) == EntryIdentity::of(own))
        return Done{};
    // Looked at only after the name: no name left means the monitor has already taken it from
    // its job name (in the other order it could take it between the two looks).
    struct stat now = {};
    if (::fstat(m_file.get(), &now) == 0 && now.st_nlink == 0)
        return Done{};
    // Another user took the partial name between the check and the rename, or swapped it for an
    // entry of his: what stands at the job's name is not this job's and goes aside.
    if (placed)
        PlantedEntry::moveAside(m_folder.get(), m_jobName);
    return inFolder(SharedFolderFiles::systemError(
        QStringLiteral("%1 was given another name while it was published; not published")
            .arg(description()),
        EMLINK));
}

void StagedPdf::removeOwnStale(const QString &asideName) const
{
    const Result<SharedFolderFiles::EntryStatus> entry =
        SharedFolderFiles::entryStatus(m_folder.get(), asideName);
    if (entry && S_ISREG(entry->status.st_mode) &&
        SharedFolderFiles::isOwnedByThisUser(entry->status))
        SharedFolderFiles::removeCheckedFile(m_folder.get(), asideName, entry->status);
}

Error StagedPdf::inFolder(const Error &error) const
{
    return SharedFolderFiles::prefixed(m_folderPath, error);
}
