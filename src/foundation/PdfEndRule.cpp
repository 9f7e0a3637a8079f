/*
 * Tells whether the bytes just before `end` contain the PDF end marker, read with pread so the
 * descriptor's offset is left unchanged.
 */
#include "PdfEndRule.h"

#include "sharedtree/SharedFolderFiles.h"

#include <QByteArray>
#include <QStringDecoder>

#include <unistd.h>

#include <cerrno>

Result<bool> PdfEndRule::isMetBy(int descriptor, qint64 end)
{
    // A file no longer than the tail is not met, and that is no error.
    if (end <= kTailLength)
        return false;
    QByteArray tail(kTailLength, Qt::Uninitialized);
    ssize_t count = 0;
    do {
        count = ::pread(descriptor, tail.data(), size_t(kTailLength), off_t(end - kTailLength));
    } while (count < 0 && errno == EINTR);
    if (count < 0)
        return SharedFolderFiles::systemError(QStringLiteral("cannot read the PDF's end"), errno);
    // A short read means the file holds fewer bytes than `end` claims.
    if (count != kTailLength)
        return false;
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(tail);
    // A tail that is not valid UTF-8 never counts as met.
    return !decoder.hasError() && text.contains(kEndMarker);
}
