/*
 * Turns the argument list CUPS gives a backend into a JobArguments value. parse checks the count
 * first, then checks the job id and copies with positiveNumber before it fills any field, so a
 * refused list gives only an error from invalid and never a partly filled value.
 */
#include "JobArguments.h"

#include "backend/JobError.h"

#include <QFile>
#include <QRegularExpression>

#include <cerrno>
#include <limits>
#include <optional>

namespace {

// Digits only: no sign, no blanks, no other base.
template <typename Number>
std::optional<Number> positiveNumber(const QByteArray &text)
{
    // The whole text must be ASCII digits, so "+3", " 3" and "0x3" fail here before toLongLong
    // could accept them.
    static const QRegularExpression digits(QStringLiteral("\\A[0-9]+\\z"));
    if (!digits.match(QString::fromLatin1(text)).hasMatch())
        return std::nullopt;
    bool ok = false;
    const qlonglong value = text.toLongLong(&ok);
    // Zero fails, and so does a value beyond Number's range: copies of "3000000000" is refused for
    // int rather than wrapped.
    if (!ok || value <= 0 || value > std::numeric_limits<Number>::max())
        return std::nullopt;
    return Number(value);
}

Error invalid(const QString &description)
{
    return JobError::failed(EINVAL, description);
}

} // namespace

Result<JobArguments> JobArguments::parse(const QByteArrayList &arguments)
{
    if (arguments.size() != kCountWithoutFile && arguments.size() != kCountWithFile)
        return invalid(
            QStringLiteral("expected the arguments job-id user title copies options [file]"));
    JobArguments job;
    const auto jobId = positiveNumber<qint64>(arguments.at(0));
    if (!jobId)
        return invalid(
            QStringLiteral("invalid job id \"%1\"").arg(QString::fromUtf8(arguments.at(0))));
    const auto copies = positiveNumber<int>(arguments.at(3));
    if (!copies)
        return invalid(
            QStringLiteral("invalid copies \"%1\"").arg(QString::fromUtf8(arguments.at(3))));
    job.jobId = *jobId;
    job.user = QString::fromUtf8(arguments.at(1));
    job.title = QString::fromUtf8(arguments.at(2));
    job.copies = *copies;
    job.options = arguments.at(4);
    if (arguments.size() == kCountWithFile)
        job.file = QFile::decodeName(arguments.at(5));
    return job;
}
