#pragma once

// Bytes that look like compressed stream data (no structure a PDF reader would find in them), the
// same on every run: what the benchmarks fill large documents with.

#include <QByteArray>

namespace GeneratedBytes {

QByteArray of(qint64 length);

} // namespace GeneratedBytes
