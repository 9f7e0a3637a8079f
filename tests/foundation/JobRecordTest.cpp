// The backend's record of a job as text: what it keeps exactly, and what is no record.

#include "foundation/jobrecord/JobRecord.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace {

// Every member set, and the same values on each call, so two calls compare equal.
JobRecord sample()
{
    JobRecord record;
    record.row.jobId = 4242;
    record.row.fileName = QStringLiteral("5a2j5bqmLnBkZg==");
    record.row.copies = QStringLiteral("20");
    record.row.orientation = QStringLiteral("3");
    record.row.duplex = QStringLiteral("1");
    record.row.color = QStringLiteral("0");
    record.row.paperSize = QStringLiteral("9");
    record.row.pageType = QStringLiteral("A4");
    // Values a double would round.
    record.file = FileKey{0xfd00000001ULL, 0xfffffffffffff123ULL, 1765500000123456789LL, 5120};
    record.user = QStringLiteral("alice");
    return record;
}

} // namespace

TEST(JobRecordText, KeepsEveryValueExactly)
{
    // Text from toText must read back to an equal record.
    const Result<JobRecord> read = JobRecord::fromText(sample().toText());
    ASSERT_TRUE(read) << read.error().description.toStdString();
    EXPECT_EQ(read.value(), sample());
    // A record's file is named after its job id: 4242 gives "4242.json".
    EXPECT_EQ(JobRecord::fileName(4242), "4242.json");
}

TEST(JobRecordText, AnythingElseIsNoRecord)
{
    // Each variant starts from valid record text and breaks one member: user removed, inode as a
    // JSON number, inode as a text that is no number.
    QJsonObject withoutUser = QJsonDocument::fromJson(sample().toText()).object();
    withoutUser.remove("user");
    QJsonObject numberedInode = QJsonDocument::fromJson(sample().toText()).object();
    numberedInode["inode"] = 12;
    QJsonObject wordInode = QJsonDocument::fromJson(sample().toText()).object();
    wordInode["inode"] = "twelve";
    // The last case pads valid text with kMaximumTextSize spaces; the JSON is still valid, so only
    // the size can refuse it.
    const QList<std::pair<const char *, QByteArray>> cases = {
        {"empty", ""},
        {"not JSON", "job 4242 alice"},
        {"an array", "[]"},
        {"a member missing", QJsonDocument(withoutUser).toJson()},
        {"a number where a text belongs", QJsonDocument(numberedInode).toJson()},
        {"a text that is no number", QJsonDocument(wordInode).toJson()},
        {"longer than any record",
         sample().toText() + QByteArray(JobRecord::kMaximumTextSize, ' ')},
    };
    for (const auto &[what, text] : cases)
        EXPECT_FALSE(JobRecord::fromText(text)) << what;
}

// With recorded {1, 2, 1000, 10}, a change in the fourth member still matches, a change in any of
// the first three does not, except that 0 in the third member matches.
TEST(FileKeyIdentity, BirthTimeTellsAReusedInodeWhereBothKnowIt)
{
    const FileKey recorded{1, 2, 1000, 10};
    EXPECT_TRUE(recorded.isSameFile(FileKey{1, 2, 1000, 99}));
    EXPECT_FALSE(recorded.isSameFile(FileKey{1, 2, 2000, 10}));
    EXPECT_FALSE(recorded.isSameFile(FileKey{1, 3, 1000, 10}));
    EXPECT_FALSE(recorded.isSameFile(FileKey{2, 2, 1000, 10}));
    EXPECT_TRUE(recorded.isSameFile(FileKey{1, 2, 0, 10}));
}
