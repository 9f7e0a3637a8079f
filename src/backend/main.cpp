// vqmprinter: the CUPS backend of the Tarvello queue.

#include "PrinterBackend.h"
#include "backend/cups/CancellableInput.h"

#include "foundation/SpoolLayout.h"

#include <QByteArrayList>
#include <QFile>

#include <unistd.h>

#include <csignal>

namespace {

volatile std::sig_atomic_t cancelled = 0;

// cupsd can miss the signal that a document's filters ended and notice it only at its next
// wake-up, seconds later, holding the job's next document back until then. A status line while
// the data waits wakes it; CUPS logs it only at its debug level.
constexpr char kWaitingNote[] = "DEBUG: vqmprinter: still waiting for data\n";

void onTerminate(int)
{
    cancelled = 1;
}

} // namespace

int main(int argc, char **argv)
{
    // CUPS sends SIGTERM when the job is cancelled or held. Without SA_RESTART a blocked read
    // returns at once, and the copy stops and leaves nothing behind.
    struct sigaction action = {};
    action.sa_handler = onTerminate;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    // The descriptors themselves, not C streams: an interrupted call leaves no sticky error state.
    const auto isCancelled = [] { return cancelled != 0; };
    QFile output;
    QFile messages;
    output.open(STDOUT_FILENO, QIODevice::WriteOnly | QIODevice::Unbuffered);
    messages.open(STDERR_FILENO, QIODevice::WriteOnly | QIODevice::Unbuffered);
    CancellableInput input(STDIN_FILENO, isCancelled,
                           [&messages] { messages.write(kWaitingNote); });

    QByteArrayList arguments;
    for (int i = 1; i < argc; ++i)
        arguments.append(QByteArray(argv[i]));

    PrinterBackend backend(QString::fromLatin1(SpoolLayout::kRoot), {input, output, messages},
                           isCancelled, PdfStaging::Unnamed, JobContentTypes::fromEnvironment());
    return backend.run(arguments);
}
