#pragma once

// Job data as the queue's last filter hands it to the backend: each document framed by the
// filter's own writer, the frames back to back.

#include <QByteArray>
#include <QByteArrayList>

namespace TestFrames {

// One frame, as the filter writes it for the document.
QByteArray framed(const QByteArray &document);
// The frames of the documents, in order.
QByteArray framed(const QByteArrayList &documents);

} // namespace TestFrames
