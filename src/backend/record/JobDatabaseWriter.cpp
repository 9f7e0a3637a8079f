#include "JobDatabaseWriter.h"

#include "DatabaseSideFiles.h"

#include "foundation/SpoolLayout.h"
#include "foundation/sharedtree/PlantedEntry.h"
#include "foundation/sharedtree/SharedFolderFiles.h"

#include "foundation/JobDatabase.h"

#include <QStringList>
#include <QVariant>

#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include <sqlite3.h>

#include <fcntl.h>

#include <utility>

namespace {

// Every column of the table, each bound by its name.
QByteArray replaceStatement()
{
    QStringList columns;
    QStringList parameters;
    for (const char *column : JobDatabase::kColumns) {
        columns << QLatin1String(column);
        parameters << QLatin1Char(':') + QLatin1String(column);
    }
    return QStringLiteral("REPLACE INTO %1 (%2) VALUES (%3);")
        .arg(QLatin1String(JobDatabase::kTableName), columns.join(QLatin1Char(',')),
             parameters.join(QLatin1Char(',')))
        .toUtf8();
}

// The row's value of each column; the page counts stay empty for the monitor, and the row starts
// as not uploaded.
QList<std::pair<const char *, QVariant>> columnValues(const JobRow &row)
{
    return {
        {"job_id", QVariant::fromValue(row.jobId)},
        {"fileName", row.fileName},
        {"copies", row.copies},
        {"orientation", row.orientation},
        {"duplex", row.duplex},
        {"color", row.color},
        {"paperSize", row.paperSize},
        {"pageType", row.pageType},
        {"pages", QVariant()},
        {"totalPages", QVariant()},
        {"isUploaded", QVariant::fromValue(qint64(0))},
    };
}

// The table as the backend writes it: a table (not a view, an index or anything else of that
// name) with the columns in their order and job_id its key. Missing is usable: it is created.
bool hasUsableShape(SQLite::Database &database)
{
    SQLite::Statement kinds(database,
                            "SELECT type FROM sqlite_master WHERE name = ? COLLATE NOCASE");
    kinds.bind(1, JobDatabase::kTableName);
    bool found = false;
    while (kinds.executeStep()) {
        if (found || kinds.getColumn(0).getString() != "table")
            return false;
        found = true;
    }
    if (!found)
        return true;
    SQLite::Statement columns(database, QStringLiteral("PRAGMA table_info(%1)")
                                            .arg(QLatin1String(JobDatabase::kTableName))
                                            .toUtf8()
                                            .constData());
    constexpr int kNameColumn = 1;
    constexpr int kKeyColumn = 5;
    std::size_t index = 0;
    while (columns.executeStep()) {
        if (index >= JobDatabase::kColumns.size() ||
            QString::fromStdString(columns.getColumn(kNameColumn).getString()).toLower() !=
                QString::fromLatin1(JobDatabase::kColumns.at(index)).toLower() ||
            (columns.getColumn(kKeyColumn).getInt() != 0) != (index == 0))
            return false;
        ++index;
    }
    return index == JobDatabase::kColumns.size();
}

// Whether the failure says the file cannot serve as the job table (not a database, a damaged
// one, a table another user shaped so that rows cannot go in) rather than that it is busy, the
// job was cancelled or the disk or the folder failed.
bool isUnusableTable(const Error &error)
{
    if (error.domain != QLatin1String(JobDatabaseWriter::kSqliteErrorDomain))
        return false;
    constexpr int kPrimaryCodeMask = 0xff;
    switch (error.code & kPrimaryCodeMask) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
    case SQLITE_INTERRUPT:
    case SQLITE_NOMEM:
    case SQLITE_IOERR:
    case SQLITE_FULL:
    case SQLITE_CANTOPEN:
    case SQLITE_READONLY:
    case SQLITE_PERM:
        return false;
    default:
        return true;
    }
}

void bindValue(SQLite::Statement &statement, const char *column, const QVariant &value)
{
    const std::string parameter = std::string(":") + column;
    if (value.isNull())
        statement.bind(parameter);
    else if (value.typeId() == QMetaType::LongLong)
        statement.bind(parameter, static_cast<int64_t>(value.toLongLong()));
    else
        statement.bind(parameter, value.toString().toStdString());
}

} // namespace

JobDatabaseWriter::JobDatabaseWriter(QString folder, std::function<bool()> isCancelled)
    : m_folder(std::move(folder))
    , m_isCancelled(std::move(isCancelled))
{}

QString JobDatabaseWriter::databasePath() const
{
    return QStringLiteral("%1/%2").arg(m_folder, QLatin1String(JobDatabase::kFileName));
}

Result<Done> JobDatabaseWriter::write(const JobRow &row) const
{
    const auto work = [&](SQLite::Database &database) {
        if (!hasUsableShape(database))
            throw SQLite::Exception(QStringLiteral("the table %1 is not the job table")
                                        .arg(QLatin1String(JobDatabase::kTableName))
                                        .toStdString(),
                                    SQLITE_MISMATCH);
        database.exec(JobDatabase::kCreateTable);
        SQLite::Statement replace(database, replaceStatement().constData());
        for (const auto &[column, value] : columnValues(row))
            bindValue(replace, column, value);
        replace.exec();
    };
    // A table that cannot take the row is moved aside like a planted one, and a new one made.
    for (int round = 1;; ++round) {
        const std::optional<FileKey> tried = tableFile();
        const Result<Done> written = change(row.jobId, {kBusyTimeout, m_isCancelled}, work);
        if (written || round == kTableRounds || !isUnusableTable(written.error()) ||
            m_isCancelled())
            return written;
        if (const Result<Done> moved = moveTableAside(tried); !moved)
            return moved;
    }
}

std::optional<FileKey> JobDatabaseWriter::tableFile() const
{
    const Result<FileDescriptor> folder =
        SharedFolderFiles::makeOwnedFolder(m_folder, SpoolLayout::kSharedMode);
    if (!folder)
        return std::nullopt;
    const Result<FileKey> file =
        FileKey::ofEntry(folder->get(), QLatin1String(JobDatabase::kFileName));
    return file ? std::optional<FileKey>(file.value()) : std::nullopt;
}

Result<Done> JobDatabaseWriter::moveTableAside(const std::optional<FileKey> &tried) const
{
    // Another backend may have put a new table there since: that one is left for the next round.
    const std::optional<FileKey> now = tableFile();
    if (!tried || !now || !now->isSameFile(*tried))
        return Done{};
    const Result<FileDescriptor> folder =
        SharedFolderFiles::makeOwnedFolder(m_folder, SpoolLayout::kSharedMode);
    if (!folder)
        return folder.error();
    const Result<QString> moved =
        PlantedEntry::moveAside(folder->get(), QLatin1String(JobDatabase::kFileName));
    if (!moved)
        return SharedFolderFiles::prefixed(m_folder, moved.error());
    return Done{};
}

Result<Done> JobDatabaseWriter::remove(qint64 jobId) const
{
    const auto never = [] { return false; };
    return change(jobId, {kRemovalLimit, never}, [&](SQLite::Database &database) {
        if (!database.tableExists(JobDatabase::kTableName))
            return;
        SQLite::Statement removal(database, QStringLiteral("DELETE FROM %1 WHERE job_id = ?;")
                                                .arg(QLatin1String(JobDatabase::kTableName))
                                                .toUtf8()
                                                .constData());
        removal.bind(1, static_cast<int64_t>(jobId));
        removal.exec();
    });
}

Result<Done> JobDatabaseWriter::change(qint64 jobId, JobTableConnection::Patience patience,
                                       const std::function<void(SQLite::Database &)> &work) const
{
    const Result<FileDescriptor> folder =
        SharedFolderFiles::makeOwnedFolder(m_folder, SpoolLayout::kSharedMode);
    if (!folder)
        return folder.error();
    const QString path = databasePath();
    const auto failure = [&](const QString &domain, int code, const QString &reason) {
        return Error{
            domain, code,
            QStringLiteral("cannot write job %1 into %2: %3").arg(jobId).arg(path, reason)};
    };
    if (const Result<Done> cleared =
            DatabaseSideFiles::clearPlanted(folder->get(), QLatin1String(JobDatabase::kFileName));
        !cleared)
        return failure(cleared.error().domain, cleared.error().code, cleared.error().description);
    try {
        JobTableConnection connection(path, std::move(patience));
        if (auto shared = grantSharedMode(folder->get()); !shared)
            return failure(shared.error().domain, shared.error().code, shared.error().description);
        // The write lock is taken at the start, where a busy table is waited for; one taken
        // midway would fail at once while another writer waits for this reader.
        SQLite::Transaction transaction(connection.database(),
                                        SQLite::TransactionBehavior::IMMEDIATE);
        work(connection.database());
        transaction.commit();
    } catch (const SQLite::Exception &error) {
        return failure(QLatin1String(kSqliteErrorDomain), error.getErrorCode(),
                       QString::fromUtf8(error.what()));
    }
    return Done{};
}

Result<Done> JobDatabaseWriter::grantSharedMode(int folder)
{
    const Result<FileDescriptor> file =
        SharedFolderFiles::openRegularFile(folder, QLatin1String(JobDatabase::kFileName), O_RDONLY);
    if (!file)
        return file.error();
    return SharedFolderFiles::grantMode(file->get(), SpoolLayout::kJobTableMode);
}
