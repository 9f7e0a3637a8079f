#include "RecordFixture.h"

#include "foundation/SharedFolderFiles.h"
#include "foundation/jobrecord/JobRecord.h"
#include "monitor/JobRecordCheck.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

namespace RecordFixture {

bool record(const QString &spoolFolder, const QString &recordFolder, const QString &jobId,
            const JobRow &settings, const QString &user)
{
    const Result<FileDescriptor> folder = SharedFolderFiles::openFolder(spoolFolder);
    if (!folder)
        return false;
    const QString pdf = jobId + QStringLiteral(".pdf");
    // Published as the backend publishes, whatever the umask: only its owner writes it.
    const QFileDevice::Permissions published = QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                               QFileDevice::ReadGroup | QFileDevice::ReadOther;
    const QFileDevice::Permissions folderMode = published | QFileDevice::ExeOwner |
                                                QFileDevice::ExeGroup | QFileDevice::ExeOther;
    if (!QFile::setPermissions(QDir(spoolFolder).filePath(pdf), published))
        return false;
    const Result<FileKey> file = FileKey::ofEntry(folder->get(), pdf);
    if (!file)
        return false;
    JobRecord record{settings, file.value(), user.isNull() ? JobRecordCheck::currentUserName() : user};
    record.row.jobId = jobId.toLongLong();
    if (!QDir().mkpath(recordFolder) || !QFile::setPermissions(recordFolder, folderMode))
        return false;
    const QString path = QDir(recordFolder).filePath(JobRecord::fileName(record.row.jobId));
    QSaveFile text(path);
    return text.open(QIODevice::WriteOnly) && text.write(record.toText()) >= 0 && text.commit() &&
           QFile::setPermissions(path, published);
}

} // namespace RecordFixture
