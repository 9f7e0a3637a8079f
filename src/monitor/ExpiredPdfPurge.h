#pragma once

// The monitor's start-up purge of the spool folder: deletes the opened folder's entries with the
// extension "pdf" (in any case) created more than the maximum age before now, whatever they are
// but folders (another user's expired PDFs, links and FIFOs included); each only while it is the
// entry that was dated, a link itself and never its target. Failures are skipped. Stateless; any
// thread.

#include "MonitorDefaults.h"

#include <QDateTime>

#include <chrono>

class ExpiredPdfPurge
{
public:
    static void
    removeExpiredFilesInFolder(int folder,
                               std::chrono::seconds maxAge = MonitorDefaults::kSpoolMaxAge,
                               const QDateTime &now = QDateTime::currentDateTime());
};
