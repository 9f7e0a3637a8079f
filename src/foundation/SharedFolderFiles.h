#pragma once

// The shared-tree kit lives in its own folder; this name stays for the code not yet moved to it.
#include "foundation/sharedtree/SharedFolderFiles.h"
