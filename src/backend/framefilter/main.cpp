// vqmframe: the last filter of the Tarvello queue. CUPS runs it once for each document of a job
// (banner pages included), after pdftopdf, as "vqmframe job user title copies options [file]"; it
// writes the document, from the file or standard input, to standard output in a frame that
// carries its length (DocumentFrame.h), so that the backend finds each document's bounds.

#include "FrameWriter.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

constexpr int kArgumentsWithoutFile = 6;
constexpr int kArgumentsWithFile = 7;

int fail(const char *what, const char *reason)
{
    // CUPS shows an "ERROR:" line of a filter as the job's reason.
    std::fprintf(stderr, "ERROR: vqmframe: %s: %s\n", what, reason);
    return 1;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != kArgumentsWithoutFile && argc != kArgumentsWithFile) {
        std::fprintf(stderr, "usage: %s job user title copies options [file]\n", argv[0]);
        return 1;
    }
    int input = STDIN_FILENO;
    if (argc == kArgumentsWithFile) {
        input = ::open(argv[kArgumentsWithFile - 1], O_RDONLY | O_CLOEXEC);
        if (input < 0)
            return fail("cannot open the document", std::strerror(errno));
    }
    FrameWriter writer(STDOUT_FILENO);
    if (!writer.write(input))
        return fail("the document was not passed on", writer.error().c_str());
    return 0;
}
