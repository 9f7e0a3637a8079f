/*
 * Converts a record to and from a compact JSON object whose members are all strings, with numbers
 * written as decimal text. `fromText` bounds the size, parses the text and reads each member
 * through `Reader`. `Reader` notes a member that is absent, not a string or not a number, and any
 * such member fails the whole record. `readFrom` reads one byte past the limit, so an oversized
 * file reaches `fromText` too long and is refused there.
 */
#include "JobRecord.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <cerrno>
#include <type_traits>

namespace {

constexpr auto kJobId = "jobId";
constexpr auto kDevice = "device";
constexpr auto kInode = "inode";
constexpr auto kBirth = "birthNs";
constexpr auto kSize = "size";
constexpr auto kUser = "user";
constexpr auto kFileName = "fileName";
constexpr auto kCopies = "copies";
constexpr auto kOrientation = "orientation";
constexpr auto kDuplex = "duplex";
constexpr auto kColor = "color";
constexpr auto kPaperSize = "paperSize";
constexpr auto kPageType = "pageType";

// Every parse failure carries the record's error domain and EINVAL.
Error invalid(const QString &why)
{
    return Error{QString::fromLatin1(JobRecord::kErrorDomain), EINVAL,
                 QStringLiteral("not a job record: %1").arg(why)};
}

class Reader
{
public:
    explicit Reader(const QJsonObject &object)
        : m_object(object)
    {}

    QString text(const char *key)
    {
        const QJsonValue value = m_object.value(QLatin1String(key));
        // A member that is absent or not a string reads as an empty text, and its key is noted.
        if (!value.isString())
            m_missing = QLatin1String(key);
        return value.toString();
    }
    // Signed types are parsed through toLongLong and unsigned ones through toULongLong, so a
    // 64-bit inode above 2^63 keeps its exact value. A failed parse yields 0 and notes the key.
    template <typename Number>
    Number number(const char *key)
    {
        bool ok = false;
        const QString digits = text(key);
        const auto value = std::is_signed_v<Number> ? Number(digits.toLongLong(&ok))
                                                    : Number(digits.toULongLong(&ok));
        if (!ok)
            m_missing = QLatin1String(key);
        return value;
    }
    const QString &missing() const { return m_missing; }

private:
    // Holds a reference, so the object must outlive the Reader, as the local in fromText does.
    const QJsonObject &m_object;
    // Null while every member is good; when several fail, the last one read is kept.
    QString m_missing;
};

} // namespace

QByteArray JobRecord::toText() const
{
    // Numbers are written as strings because JSON numbers would lose digits beyond 2^53.
    const QJsonObject object{
        {QLatin1String(kJobId), QString::number(row.jobId)},
        {QLatin1String(kDevice), QString::number(file.device)},
        {QLatin1String(kInode), QString::number(file.inode)},
        {QLatin1String(kBirth), QString::number(file.birthNs)},
        {QLatin1String(kSize), QString::number(file.size)},
        {QLatin1String(kUser), user},
        {QLatin1String(kFileName), row.fileName},
        {QLatin1String(kCopies), row.copies},
        {QLatin1String(kOrientation), row.orientation},
        {QLatin1String(kDuplex), row.duplex},
        {QLatin1String(kColor), row.color},
        {QLatin1String(kPaperSize), row.paperSize},
        {QLatin1String(kPageType), row.pageType},
    };
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

Result<JobRecord> JobRecord::fromText(const QByteArray &text)
{
    // The size is checked before any parsing, so an oversized text is never parsed.
    if (text.size() > kMaximumTextSize)
        return invalid(QStringLiteral("%1 bytes").arg(text.size()));
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text, &error);
    // Text that does not parse, or whose top level is not an object, is refused.
    if (!document.isObject())
        return invalid(error.errorString());
    const QJsonObject object = document.object();
    Reader read(object);
    JobRecord record;
    record.row.jobId = read.number<qint64>(kJobId);
    record.file.device = read.number<quint64>(kDevice);
    record.file.inode = read.number<quint64>(kInode);
    record.file.birthNs = read.number<qint64>(kBirth);
    record.file.size = read.number<qint64>(kSize);
    record.user = read.text(kUser);
    record.row.fileName = read.text(kFileName);
    record.row.copies = read.text(kCopies);
    record.row.orientation = read.text(kOrientation);
    record.row.duplex = read.text(kDuplex);
    record.row.color = read.text(kColor);
    record.row.paperSize = read.text(kPaperSize);
    record.row.pageType = read.text(kPageType);
    // Every member is read before the check, so one failure result names the offending key.
    if (!read.missing().isNull())
        return invalid(QStringLiteral("no text \"%1\"").arg(read.missing()));
    return record;
}

Result<JobRecord> JobRecord::readFrom(int descriptor)
{
    QFile file;
    // DontCloseHandle leaves the caller's descriptor open, and reading starts at its current
    // offset.
    if (!file.open(descriptor, QIODevice::ReadOnly, QFileDevice::DontCloseHandle))
        return invalid(file.errorString());
    // Example: a 70000-byte file yields 65537 bytes, and fromText refuses them as longer than
    // 65536.
    const QByteArray text = file.read(kMaximumTextSize + 1);
    if (file.error() != QFileDevice::NoError)
        return invalid(file.errorString());
    return fromText(text);
}

QString JobRecord::fileName(qint64 jobId)
{
    // Example: job 42 gives "42.json".
    return QString::number(jobId) + QLatin1String(kNameEnd);
}
