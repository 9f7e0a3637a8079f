#pragma once

// The fixed texts and modes of the vqmprinter CUPS backend. Where it writes is the spool tree of
// foundation/SpoolLayout.h; classes take the spool root through their constructors so that tests
// can give them a folder of their own.

#include <sys/types.h>

namespace BackendDefaults {

// The line CUPS shows when it asks the backend which devices it offers.
inline constexpr auto kDeviceListing = "direct vqmprinter:/ \"Tarvello\" \"Tarvello print client\"";

// A job's PDF while it is staged: only the backend may open (or lock) it. The modes of what it
// shares are the spool tree's (SpoolLayout).
inline constexpr mode_t kStagingFileMode = 0600;

} // namespace BackendDefaults
