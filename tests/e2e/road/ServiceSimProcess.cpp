/*
 * Runs the simulator as a managed process writing its output to sim.out in the given folder. It
 * learns the ports from the line the simulator prints once it is listening, and reads the recorded
 * requests back from requests.jsonl. httpPort() and pushPort() stay zero until start() has read
 * that line.
 */
#include "ServiceSimProcess.h"

#include "RoadFiles.h"

#include <QProcessEnvironment>
#include <QRegularExpression>

ServiceSimProcess::ServiceSimProcess(QString program, QString folder)
    : m_program(std::move(program))
    , m_folder(std::move(folder))
    , m_process(QStringLiteral("vqm-service-sim"), m_folder + QStringLiteral("/sim.out"))
{}

QString ServiceSimProcess::ftpRoot() const
{
    return m_folder + QStringLiteral("/ftp");
}

QString ServiceSimProcess::recordPath() const
{
    return m_folder + QStringLiteral("/requests.jsonl");
}

// Port 0 lets the simulator pick free HTTP, FTP and QR ports; only the HTTP and push ports are
// read back from its output.
Result<Done> ServiceSimProcess::start(const QList<Account> &accounts,
                                      std::chrono::milliseconds limit)
{
    // The push server keeps its fixed port, which the client connects to; the QR-login page is
    // not on the road.
    QStringList arguments{QStringLiteral("--bind"),      QStringLiteral("127.0.0.1"),
                          QStringLiteral("--http-port"), QStringLiteral("0"),
                          QStringLiteral("--ftp-port"),  QStringLiteral("0"),
                          QStringLiteral("--qr-port"),   QStringLiteral("0"),
                          QStringLiteral("--ftp-root"),  ftpRoot(),
                          QStringLiteral("--record"),    recordPath()};
    // Each account is passed as one colon-joined argument, e.g. "e1:u1:p1" for entKey e1, user u1
    // and password p1.
    for (const Account &account : accounts)
        arguments << QStringLiteral("--account")
                  << QStringList{account.entKey, account.userName, account.password}.join(u':');
    auto started = m_process.start(m_program, arguments, QProcessEnvironment::systemEnvironment());
    if (!started)
        return started;
    static const QRegularExpression listening(
        QStringLiteral("vqm-service-sim listening http=(\\d+) .*push=(\\d+)"));
    // Waits up to limit for the listening line. If it fails, its error is returned and the ports
    // keep their previous values.
    const auto line = m_process.waitForOutput(listening, limit);
    if (!line)
        return line.error();
    m_httpPort = quint16(line->captured(1).toUInt());
    m_pushPort = quint16(line->captured(2).toUInt());
    return Done{};
}

void ServiceSimProcess::stop()
{
    m_process.stop();
}

// Reads the whole record file on each call, so the result holds every request recorded up to that
// moment, in file order.
QList<QJsonObject> ServiceSimProcess::requests(const QString &funType) const
{
    QList<QJsonObject> found;
    for (const QJsonObject &entry : RoadFiles::jsonLines(recordPath())) {
        if (entry.value(QStringLiteral("funType")).toString() == funType)
            found << entry;
    }
    return found;
}
