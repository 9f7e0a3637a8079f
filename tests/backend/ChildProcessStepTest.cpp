// A step of a job in a child process under limits: its result comes back as it was; a step that
// needs more memory or processor time than the limits allow, the joiner on a document that unpacks
// to more than memory holds included, refuses the job as too large to join; one that crashes
// refuses it too.

#include "TestPdfs.h"

#include "backend/JobError.h"
#include "backend/documents/ChildProcessStep.h"
#include "backend/documents/DocumentJoiner.h"
#include "support/HostilePdfs.h"

#include <QTemporaryFile>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

namespace {

using namespace std::chrono_literals;

constexpr qint64 kMebibyte = 1024 * 1024;
// Longer than a thread's usual stack holds qpdf's copy of.
constexpr int kLongReferenceChain = 80000;
#ifdef __SANITIZE_ADDRESS__
// AddressSanitizer ends a process whose allocation fails, where a build without it throws, and
// makes qpdf several times slower: the limits meant for a plain build do not hold as they are.
constexpr bool kLimitsHoldAsBuilt = false;
#else
constexpr bool kLimitsHoldAsBuilt = true;
#endif
constexpr auto kSanitizerSkip = "AddressSanitizer's builds use memory and time of their own";
// Low enough that the cases below go beyond them at once.
constexpr ChildLimits kTestLimits{64 * kMebibyte, 1s};

struct StepCase
{
    const char *name;
    std::function<Result<Done>()> step;
    // In the refusal's reason; nothing: the step's own result comes back.
    const char *reason;
};

class ChildProcessStepTest : public ::testing::Test
{
protected:
    // The joiner's step on the documents, written back to back to a file of the test's.
    std::function<Result<Done>()> joining(const QByteArrayList &documents)
    {
        EXPECT_TRUE(m_job.open() && m_job.write(documents.join()) > 0 && m_job.flush());
        EXPECT_TRUE(m_joined.open());
        QList<DocumentRange> ranges;
        for (const QByteArray &document : documents) {
            const qint64 start = ranges.isEmpty() ? 0 : ranges.last().end;
            ranges << DocumentRange{start, start + document.size()};
        }
        return [this, ranges] {
            return DocumentJoiner::join(m_job.handle(), ranges, m_joined.handle(),
                                        TestPdfs::kNotCancelled);
        };
    }

    QTemporaryFile m_job;
    QTemporaryFile m_joined;
};

TEST_F(ChildProcessStepTest, bringsBackTheResultOrRefusesBeyondTheLimits)
{
    const Error own = JobError::refused(QStringLiteral("the step's own reason"));
    const QByteArray pdf = TestPdfs::make("Plain", 1);
    const QList<StepCase> cases{
        {"done", [] { return Result<Done>(Done{}); }, nullptr},
        {"refused by the step", [own] { return Result<Done>(own); }, "the step's own reason"},
        {"memory",
         [] {
             std::vector<std::unique_ptr<char[]>> held;
             for (;;)
                 held.push_back(std::make_unique<char[]>(kMebibyte));
             return Result<Done>(Done{});
         },
         "too large to join: it needs more than 67 MB of memory"},
        {"processor time",
         [] {
             volatile quint64 turns = 0;
             for (;;)
                 turns = turns + 1;
             return Result<Done>(Done{});
         },
         "too large to join: it needs more than 1 s of processor time"},
        {"crash",
         [] {
             std::raise(SIGSEGV);
             return Result<Done>(Done{});
         },
         "cannot be read (signal "},
        {"joining plain documents", joining({pdf, pdf}), nullptr},
    };
    for (const StepCase &item : cases) {
        SCOPED_TRACE(item.name);
        // AddressSanitizer also takes the crash for its own report, and that report needs more
        // memory than the child may have: the child exits rather than dying by the signal.
        if (!kLimitsHoldAsBuilt &&
            (item.name == std::string_view("memory") || item.name == std::string_view("crash")))
            continue;
        const Result<Done> result =
            ChildProcessStep::run(item.step, TestPdfs::kNotCancelled, kTestLimits);
        if (item.reason == nullptr) {
            EXPECT_TRUE(result) << result.error().description.toStdString();
            continue;
        }
        ASSERT_FALSE(result);
        EXPECT_TRUE(JobError::isRefusal(result.error()));
        EXPECT_TRUE(result.error().description.contains(QLatin1String(item.reason)))
            << result.error().description.toStdString();
    }
}

// qpdf follows a chain of references by recursion, a level per object: as long as the chain fits
// in the memory the child may use, it fits in its stack.
TEST_F(ChildProcessStepTest, joinsADocumentWhoseObjectsFormALongChain)
{
    if (!kLimitsHoldAsBuilt)
        GTEST_SKIP() << kSanitizerSkip;
    const Result<Done> result = ChildProcessStep::run(
        joining({TestPdfs::make("Plain", 1), HostilePdfs::withReferenceChain(kLongReferenceChain)}),
        TestPdfs::kNotCancelled);
    EXPECT_TRUE(result) << result.error().description.toStdString();
    m_joined.seek(0);
    EXPECT_EQ(TestPdfs::pageContents(m_joined.readAll()).size(), 2);
}

// qpdf unpacks an object stream whole: one that unpacks to 1 GiB from 3 KB is a job too large to
// join, not damage in the document.
TEST_F(ChildProcessStepTest, refusesADocumentThatUnpacksBeyondTheMemoryLimit)
{
    if (!kLimitsHoldAsBuilt)
        GTEST_SKIP() << kSanitizerSkip;
    const QByteArray bomb = HostilePdfs::withObjectStreamBomb(1024 * kMebibyte);
    const Result<Done> result = ChildProcessStep::run(joining({TestPdfs::make("Plain", 1), bomb}),
                                                      TestPdfs::kNotCancelled, kTestLimits);
    ASSERT_FALSE(result);
    EXPECT_TRUE(JobError::isRefusal(result.error()));
    EXPECT_TRUE(result.error().description.contains(QLatin1String("too large to join")))
        << result.error().description.toStdString();
}

} // namespace
