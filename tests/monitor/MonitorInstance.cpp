// A vqmmonitor of its own for the tests of one monitor per user:
//   monitor_instance <spool root> <hand-off file> [<backend uid>]
// It starts as vqmmonitor does, on the root's spool folder, log folder and record folder, with the
// lock file in the root's "run-<uid>" folder of its user, in place of the fixed ones; the backend's
// user is the one given, or this user. Its hand-off stands in for the real one: it consumes the
// job's PDF, as the real one does, and appends "<pid> <job id>" to the record file. Like vqmmonitor
// it runs until it is stopped (SIGTERM).

#include "foundation/SpoolLayout.h"
#include "monitor/MonitorStartup.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <unistd.h>

namespace {

constexpr int kUsageStatus = 64;

// One write of the whole line, so that the lines of several processes never mix.
void appendLine(const QString &path, const QByteArray &line)
{
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered))
        file.write(line);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() != 3 && arguments.size() != 4)
        return kUsageStatus;
    const QDir root(arguments.at(1));
    const QString record = arguments.at(2);

    MonitorStartup::Options options;
    options.spoolFolder = root.filePath(QLatin1String(SpoolLayout::kPdfFolderName));
    options.logFolder = root.filePath(QLatin1String(SpoolLayout::kMonitorLogFolderName));
    options.lockFile = root.filePath(QStringLiteral("run-%1/vqmmonitor.lock").arg(::geteuid()));
    options.recordFolder = root.filePath(QLatin1String(SpoolLayout::kRecordFolderName));
    options.backendUser = arguments.size() == 4 ? uid_t(arguments.at(3).toUInt()) : ::geteuid();
    options.copyFolder = root.filePath(QStringLiteral("copies"));
    options.syslogIdent = QString();
    const QDir spool(options.spoolFolder);
    return MonitorStartup::runProcess(
        options,
        [spool, record](const CheckedFolder &, const CheckedFolder &, const JobRecordCheck &) {
            return [spool, record](const QString &jobId) {
                QFile::remove(spool.filePath(jobId + QStringLiteral(".pdf")));
                appendLine(record,
                           QByteArray::number(qint64(::getpid())) + ' ' + jobId.toUtf8() + '\n');
            };
        });
}
