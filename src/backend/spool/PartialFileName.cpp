/*
 * Makes and recognises the hidden names of partial PDFs: a dot, the job id, a random part, then
 * ".partial".
 */
#include "PartialFileName.h"

#include "foundation/sharedtree/RandomEntryName.h"

#include <QRegularExpression>

namespace {

constexpr auto kSuffix = ".partial";

} // namespace

QString PartialFileName::make(qint64 jobId)
{
    return RandomEntryName::make(QStringLiteral(".%1.").arg(jobId), QLatin1String(kSuffix));
}

bool PartialFileName::isPartial(const QString &name)
{
    // The random part is optional, with exactly kRandomDigits lowercase hex digits; \A and \z
    // anchor the whole name.
    static const QRegularExpression pattern(
        QStringLiteral("\\A\\.[0-9]+(\\.[0-9a-f]{%1})?\\.partial\\z")
            .arg(RandomEntryName::kRandomDigits));
    return pattern.match(name).hasMatch();
}
