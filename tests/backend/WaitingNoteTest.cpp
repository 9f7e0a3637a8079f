// While the job's data waits (between two documents, while the next one's filters have not begun
// writing), the program tells CUPS so, which wakes a cupsd that missed the end of the last
// document's filters; the job then goes on and is published whole. The real program on a real
// pipe, as CUPS runs it.

#include "RunningProgramFixture.h"
#include "TestFrames.h"
#include "TestPdfs.h"

#include "support/TestSupport.h"

#include <cups/backend.h>

#include <chrono>

namespace {

using namespace std::chrono_literals;

// Generous bounds on waits that end far sooner; none of them measures speed.
constexpr auto kNoteLimit = 10s;
constexpr auto kExitLimit = 30s;
constexpr qint64 kJobId = 57;
constexpr auto kWaitingNote = "DEBUG: vqmprinter: still waiting for data\n";

class WaitingNoteTest : public RunningProgramFixture
{
protected:
    qsizetype notesSoFar() const
    {
        return TestSupport::readFile(messagesPath()).count(kWaitingNote);
    }
};

TEST_F(WaitingNoteTest, aWaitBetweenDocumentsIsToldToCupsAndTheJobGoesOnWhole)
{
    const QByteArray first = TestPdfs::make("First", 1);
    const QByteArray second = TestPdfs::make("Second", 2);
    const std::unique_ptr<BackendProcess> started = startFramedJobOfTwoDocuments(kJobId);
    BackendProcess &program = *started;
    ASSERT_TRUE(program.started());

    const QByteArray firstFrame = TestFrames::framed(first);
    ASSERT_EQ(program.writeSome(firstFrame), firstFrame.size());
    ASSERT_TRUE(TestSupport::waitUntil([&] { return program.unread() == 0; }, kNoteLimit));
    // Nothing comes for a while: the wait is told, again and again while it lasts.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return notesSoFar() >= 2; }, kNoteLimit))
        << TestSupport::readFile(messagesPath()).constData();

    const QByteArray secondFrame = TestFrames::framed(second);
    ASSERT_EQ(program.writeSome(secondFrame), secondFrame.size());
    program.closeInput();
    const std::optional<int> status = program.waitForExit(kExitLimit);
    ASSERT_TRUE(status.has_value()) << "still running";
    EXPECT_TRUE(exitedWith(status, CUPS_BACKEND_OK))
        << TestSupport::readFile(messagesPath()).constData();
    EXPECT_EQ(TestPdfs::pageContents(TestSupport::readFile(pdfPath(kJobId))),
              TestPdfs::pageContents(first) + TestPdfs::pageContents(second));
}

} // namespace
