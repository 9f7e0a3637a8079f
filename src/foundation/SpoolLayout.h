#pragma once

// The spool tree where the print queue's backend leaves its jobs and both programs keep their
// logs. Its root is sticky (mode 1777), so that no user renames or replaces another's folders in
// it; its shared folders are writable by every local user (mode 0777): the backend and each
// desktop user's programs write there. The record folder alone is the backend user's (mode 0755):
// what it holds is what the backend itself published. Constant data.

#include <sys/types.h>

#include <algorithm>
#include <array>
#include <cstddef>

namespace SpoolLayout {

namespace Detail {

// The parts one after the other as one constant, zero-terminated text.
template <std::size_t... Sizes>
constexpr auto joined(const char (&...parts)[Sizes])
{
    std::array<char, (Sizes + ...) - sizeof...(Sizes) + 1> text{};
    auto end = text.begin();
    ((end = std::copy_n(parts, Sizes - 1, end)), ...);
    return text;
}

} // namespace Detail

inline constexpr char kRoot[] = "/var/spool/vqmprinter";

// The folders below the root.
inline constexpr char kPdfFolderName[] = "pdf_out";     // one PDF per job, named by its id
inline constexpr char kDatabaseFolderName[] = "db";     // the job database
inline constexpr char kClientLogFolderName[] = "alog";  // the client's log files
inline constexpr char kMonitorLogFolderName[] = "mlog"; // the monitor's log files
inline constexpr char kRecordFolderName[] = "record";   // the backend's record of each job

namespace Detail {
inline constexpr auto kPdfFolder = joined(kRoot, "/", kPdfFolderName);
inline constexpr auto kDatabaseFolder = joined(kRoot, "/", kDatabaseFolderName);
inline constexpr auto kClientLogFolder = joined(kRoot, "/", kClientLogFolderName);
inline constexpr auto kMonitorLogFolder = joined(kRoot, "/", kMonitorLogFolderName);
inline constexpr auto kRecordFolder = joined(kRoot, "/", kRecordFolderName);
} // namespace Detail

// The same entries as full paths.
inline constexpr const char *kPdfFolder = Detail::kPdfFolder.data();
inline constexpr const char *kDatabaseFolder = Detail::kDatabaseFolder.data();
inline constexpr const char *kClientLogFolder = Detail::kClientLogFolder.data();
inline constexpr const char *kMonitorLogFolder = Detail::kMonitorLogFolder.data();
inline constexpr const char *kRecordFolder = Detail::kRecordFolder.data();

// The modes of the shared tree's entries, set explicitly whatever the umask a program runs with.
// Sticky and open to every user, as /tmp: the spool root and the copy folder, where nobody may
// rename or remove another's entries.
inline constexpr mode_t kStickyFolderMode = 01777;
// What every user's programs write in: the spool tree's folders, the job table a monitor made.
inline constexpr mode_t kSharedMode = 0777;
// The job table as the backend makes it: every user's monitor rewrites its rows.
inline constexpr mode_t kJobTableMode = 0666;
// What every user's programs read and only its maker changes: a published job's PDF, its record,
// the copy handed to the client.
inline constexpr mode_t kReadOnlyFileMode = 0644;
// The record folder: every user's monitor reads it, only the backend's user writes in it.
inline constexpr mode_t kRecordFolderMode = 0755;

// Outside the tree: the folder where the monitor leaves each job's copy for the client to upload,
// sticky and open to every user as /tmp itself.
inline constexpr char kCopyFolder[] = "/tmp/vqmprinter";

} // namespace SpoolLayout
