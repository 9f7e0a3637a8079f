#pragma once

// The monitor's copy of a file between folders of the shared tree: the source is opened once,
// never through a link and without blocking on a FIFO, with the trust decision made on the opened
// file; the copy is written under a hidden random name that nobody else may open, given its mode
// and renamed into place, so the name never shows a partial copy and a failed copy leaves nothing
// behind. Stateless; any thread.

#include "foundation/Error.h"
#include "foundation/sharedtree/SharedFolderFiles.h"

#include <QString>

#include <sys/types.h>

class StagedCopy
{
public:
    static constexpr auto kSourceMissingErrorName = "非法的源文件路径";
    static constexpr auto kSourceMissingErrorFormat = "源文件路径%1不存在，请检查源文件路径";

    // The source entry of the folder, opened for reading when the trust accepts it; a missing one
    // fails with the source-missing error naming it as shownAs.
    static Result<SharedFolderFiles::CheckedFile> openSource(int folder, const QString &name,
                                                             SharedFolderFiles::FileTrust trust,
                                                             const QString &shownAs);
    // The source's content from its start, with its times, under the name in the folder, with the
    // mode given. With overwrite, whatever is at the name (a file, a link, a folder) is replaced,
    // a file or link at once; without, an existing entry fails the copy.
    static Result<Done> write(const SharedFolderFiles::CheckedFile &source, int folder,
                              const QString &name, mode_t mode, bool overwrite);

    // The source-missing error for what was asked to be copied.
    static Error sourceMissing(const QString &source);
};
