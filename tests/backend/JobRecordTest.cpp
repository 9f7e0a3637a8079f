// The backend's record of each job it publishes, in a folder only its user may write: what it
// holds, that no job leaves a record without its PDF, that a record folder others can change is
// refused, and that records outlive their PDFs only until the next job sweeps them. And a job
// table the backend cannot use, which is moved aside so that the job is written all the same.

#include "BackendFixture.h"

#include "backend/record/JobRecords.h"
#include "foundation/jobrecord/JobRecord.h"
#include "foundation/sharedtree/SharedFolderFiles.h"
#include "support/OtherUser.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <SQLiteCpp/Database.h>

#include <cups/backend.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

class JobRecordTest : public BackendFixture
{
protected:
    QString recordFolder() const { return root() + QStringLiteral("/record"); }
    QString recordPath(qint64 jobId) const
    {
        return recordFolder() + u'/' + JobRecord::fileName(jobId);
    }

    std::optional<JobRecord> record(qint64 jobId) const
    {
        const Result<FileDescriptor> file =
            SharedFolderFiles::openRegularFile(recordPath(jobId), O_RDONLY);
        if (!file)
            return std::nullopt;
        Result<JobRecord> read = JobRecord::readFrom(file->get());
        if (!read)
            return std::nullopt;
        return read.value();
    }

    static FileKey keyOf(const QString &path)
    {
        const Result<FileDescriptor> file = SharedFolderFiles::openRegularFile(path, O_RDONLY);
        EXPECT_TRUE(file);
        const Result<FileKey> key = file ? FileKey::of(file->get()) : Result<FileKey>(Error{});
        EXPECT_TRUE(key);
        return key ? key.value() : FileKey{};
    }

    // Files the job table was moved aside to.
    QStringList tablesAside() const
    {
        return QDir(databaseFolder())
            .entryList({QStringLiteral(".print_job.db.*.moved")},
                       QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    }
};

TEST_F(JobRecordTest, recordNamesThePublishedFileWhoPrintedItAndTheRowsSettings)
{
    const QByteArrayList arguments = {"31", "bob", "季度.pdf", "3",
                                      "media=A3 sides=two-sided-long-edge"};
    const BackendOutcome outcome = run(arguments, kPdf);
    ASSERT_EQ(outcome.status, CUPS_BACKEND_OK) << outcome.messages.constData();

    const std::optional<JobRecord> recorded = record(31);
    ASSERT_TRUE(recorded);
    EXPECT_EQ(recorded->user, "bob");
    EXPECT_EQ(recorded->row.jobId, 31);
    const FileKey published = keyOf(pdfPath(31));
    EXPECT_TRUE(recorded->file.isSameFile(published));
    EXPECT_EQ(recorded->file.size, kPdf.size());
    // The settings are those of the row, as the backend wrote it.
    const auto columns = row(31);
    ASSERT_TRUE(columns);
    EXPECT_EQ(recorded->row.fileName, columns->value("fileName").toString());
    EXPECT_EQ(recorded->row.copies, QStringLiteral("3"));
    EXPECT_EQ(recorded->row.orientation, columns->value("orientation").toString());
    EXPECT_EQ(recorded->row.duplex, columns->value("duplex").toString());
    EXPECT_EQ(recorded->row.color, columns->value("color").toString());
    EXPECT_EQ(recorded->row.paperSize, columns->value("paperSize").toString());
    EXPECT_EQ(recorded->row.pageType, QStringLiteral("A3"));

    // Readable by every user's monitor, writable by the backend's user alone.
    struct stat folder = {};
    ASSERT_EQ(::lstat(QFile::encodeName(recordFolder()).constData(), &folder), 0);
    EXPECT_TRUE(S_ISDIR(folder.st_mode));
    EXPECT_EQ(folder.st_uid, ::geteuid());
    EXPECT_EQ(folder.st_mode & 07777, 0755u);
    EXPECT_EQ(modeOf(recordPath(31)), 0644u);
    // Written whole and renamed: no temporary file is left.
    EXPECT_EQ(folderEntries(recordFolder()), QStringList{QStringLiteral("31.json")});
}

TEST_F(JobRecordTest, noRecordStaysOfAJobThatWasNotPublished)
{
    struct Case
    {
        const char *name;
        std::function<void()> before;
        QByteArray document;
        int status;
    };
    const QList<Case> cases = {
        {"a document that is no PDF", [] {}, "plain text\n", CUPS_BACKEND_CANCEL},
        {"a job table that cannot be written",
         [this] {
             ASSERT_TRUE(QDir().mkpath(root()));
             ASSERT_TRUE(TestSupport::writeFile(databaseFolder(), "not a folder"));
         },
         kPdf, CUPS_BACKEND_FAILED},
        {"a job name that cannot be freed",
         [this] {
             // An immutable entry cannot be exchanged, even by root.
             ASSERT_TRUE(QDir().mkpath(pdfFolder()));
             ASSERT_TRUE(TestSupport::writeFile(pdfPath(41), "stuck\n"));
             if (QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("+i"), pdfPath(41)}) !=
                 0)
                 GTEST_SKIP() << "the file system has no immutable files";
         },
         kPdf, CUPS_BACKEND_FAILED},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        useFreshRoot();
        ASSERT_NO_FATAL_FAILURE(c.before());
        if (IsSkipped())
            return;
        const BackendOutcome outcome = run(jobArguments(41, ""), c.document);
        QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("-i"), pdfPath(41)});
        EXPECT_EQ(outcome.status, c.status) << outcome.messages.constData();
        EXPECT_FALSE(QFileInfo::exists(recordPath(41)));
        EXPECT_FALSE(row(41).has_value());
    }
}

TEST_F(JobRecordTest, recordFolderOthersCouldChangeFailsTheJobAndPublishesNothing)
{
    const passwd *nobody = ::getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    const struct
    {
        const char *name;
        std::function<bool(const QString &folder)> plant;
    } cases[] = {
        {"open to every user",
         [](const QString &folder) {
             return QDir().mkpath(folder) &&
                    ::chmod(QFile::encodeName(folder).constData(), 0777) == 0;
         }},
        {"another user's",
         [&](const QString &folder) {
             return QDir().mkpath(folder) && ::chown(QFile::encodeName(folder).constData(),
                                                     nobody->pw_uid, nobody->pw_gid) == 0;
         }},
        {"a link to a folder",
         [&](const QString &folder) {
             return QDir().mkpath(root() + "/elsewhere") &&
                    QFile::link(root() + "/elsewhere", folder);
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        useFreshRoot();
        ASSERT_TRUE(c.plant(recordFolder()));

        const BackendOutcome outcome = run(jobArguments(42, ""), kPdf);

        EXPECT_EQ(outcome.status, CUPS_BACKEND_FAILED);
        EXPECT_TRUE(outcome.messages.startsWith("ERROR: ")) << outcome.messages.constData();
        EXPECT_TRUE(outcome.messages.contains(QFile::encodeName(recordFolder())))
            << outcome.messages.constData();
        EXPECT_FALSE(QFileInfo::exists(pdfPath(42)));
        EXPECT_FALSE(row(42).has_value());
    }
}

TEST_F(JobRecordTest, recordsOutliveTheirPdfsOnlyUntilTheSweep)
{
    for (const qint64 jobId : {51, 52, 53, 54})
        ASSERT_EQ(run(jobArguments(jobId, ""), kPdf).status, CUPS_BACKEND_OK);
    // 51 handed off (its PDF gone), 52 still waiting, 53 replaced by another file at its name.
    ASSERT_TRUE(QFile::remove(pdfPath(51)));
    ASSERT_TRUE(QFile::remove(pdfPath(53)));
    ASSERT_TRUE(TestSupport::writeFile(pdfPath(53), kPdf));
    // A backend that died between writing its record's text and naming it.
    ASSERT_TRUE(TestSupport::writeFile(recordFolder() + "/.54.json.0123456789abcdef.tmp", "{"));
    ASSERT_TRUE(QFile::remove(pdfPath(54)));

    const JobRecords records(recordFolder());
    // Young records may belong to a job being published this moment: all are kept.
    records.removeOrphans(pdfFolder());
    EXPECT_EQ(folderEntries(recordFolder()).size(), 5);

    records.removeOrphans(pdfFolder(),
                          QDateTime::currentDateTime().addSecs(2 * JobRecords::kOrphanAge.count()));
    EXPECT_EQ(folderEntries(recordFolder()), QStringList{QStringLiteral("52.json")});
}

TEST_F(JobRecordTest, jobTableTheBackendCannotUseIsMovedAsideAndTheJobWritten)
{
    const struct
    {
        const char *name;
        QByteArray junk; // written as the file, when not empty
        const char *sql; // run on a new database at the name, otherwise
    } cases[] = {
        {"sixteen bytes of junk", "0123456789abcdef", nullptr},
        {"a view named t_job",
         {},
         "CREATE TABLE other (x); CREATE VIEW t_job AS SELECT x FROM other;"},
        {"an index named t_job", {}, "CREATE TABLE other (x); CREATE INDEX t_job ON other (x);"},
        {"t_job without the table's columns",
         {},
         "CREATE TABLE t_job (job_id integer, note text);"},
        {"t_job without its key",
         {},
         "CREATE TABLE t_job (job_id integer,fileName text,copies text,orientation text,duplex "
         "text,color text,paperSize text,pageType text,pages text,totalPages text,isUploaded "
         "integer DEFAULT 0);"},
        {"t_job refusing every row",
         {},
         "CREATE TABLE t_job (job_id integer,fileName text,copies text,orientation text,duplex "
         "text,color text,paperSize text,pageType text,pages text,totalPages text,isUploaded "
         "integer DEFAULT 0 CHECK (isUploaded > 5),PRIMARY KEY (job_id));"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        useFreshRoot();
        ASSERT_TRUE(QDir().mkpath(databaseFolder()));
        if (!c.junk.isEmpty()) {
            ASSERT_TRUE(TestSupport::writeFile(databasePath(), c.junk));
        } else {
            SQLite::Database planted(QFile::encodeName(databasePath()).constData(),
                                     SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
            planted.exec(c.sql);
        }

        const BackendOutcome outcome = run(jobArguments(61, "", "report.pdf", "2"), kPdf);

        EXPECT_EQ(outcome.status, CUPS_BACKEND_OK) << outcome.messages.constData();
        const auto columns = row(61);
        ASSERT_TRUE(columns.has_value());
        EXPECT_EQ(columns->value("copies").toString(), QStringLiteral("2"));
        EXPECT_EQ(TestSupport::readFile(pdfPath(61)), kPdf);
        // Kept as it was, never emptied.
        const QStringList aside = tablesAside();
        ASSERT_EQ(aside.size(), 1);
        if (!c.junk.isEmpty()) {
            EXPECT_EQ(TestSupport::readFile(databaseFolder() + u'/' + aside.first()), c.junk);
        }

        // The new table serves the next job as it is.
        ASSERT_EQ(run(jobArguments(62, ""), kPdf).status, CUPS_BACKEND_OK);
        EXPECT_TRUE(row(62).has_value());
        EXPECT_EQ(tablesAside().size(), 1);
    }
}

} // namespace
