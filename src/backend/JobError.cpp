/*
 * Builds job errors in two domains, refusals always with EINVAL and other failures with the given
 * code, and tells them apart by domain alone.
 */
#include "JobError.h"

#include <cerrno>

Error JobError::refused(const QString &reason)
{
    return Error{QString::fromLatin1(kRefusalDomain), EINVAL, reason};
}

Error JobError::cancelled()
{
    return failed(ECANCELED, QStringLiteral("the job was cancelled"));
}

Error JobError::failed(int code, const QString &description)
{
    return Error{QString::fromLatin1(kDomain), code, description};
}

bool JobError::isRefusal(const Error &error)
{
    return error.domain == QLatin1String(kRefusalDomain);
}
