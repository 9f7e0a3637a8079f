// The hand-off on real files and a real job table, with a registry that records what it is asked:
// the copy, the page fix-up, the hand-off object and URL, and the handler decisions.

#include "monitor/HandlerService.h"
#include "FileMode.h"
#include "OpenedFolder.h"
#include "PdfFixture.h"
#include "RecordFixture.h"
#include "RecordingRegistry.h"
#include "foundation/TextHelpers/Base64.h"
#include "monitor/db/DBBusiness.h"
#include "monitor/platform/PdfDocument.h"
#include "support/LogCapture.h"
#include "support/OtherUser.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUrl>

#include <SQLiteCpp/Database.h>

#include <gtest/gtest.h>

#include <functional>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Uppercase hex UUID in 8-4-4-4-12 groups followed by ".pdf", anchored at both ends: the name a
// copy gets.
const QString kUuidPdfName = "^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\.pdf$";

// A table row and the record settings come from the same values. pages and totalPages default to
// null, so the service fills them in.
struct Row
{
    qint64 jobId = 12;
    QString fileName = "5paH5qGjLnBkZg==";
    QString copies = "2";
    QString pages;
    QString totalPages;
    QString paperSize = "9";
    QString pageType = "A4";
};

class HandOff : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        spool = root.filePath("pdf_out");
        copies = root.filePath("copies");
        ASSERT_TRUE(QDir().mkpath(spool));
        ASSERT_TRUE(QDir().mkpath(root.filePath("db")));
        database = std::make_unique<DataBaseHelper>(root.filePath("db"));
        ASSERT_TRUE(DBBusiness::initWithTable(*database));
        spoolFolder = OpenedFolder::open(spool);
        copyFolder = OpenedFolder::open(copies);
        ASSERT_TRUE(spoolFolder && copyFolder);
        // The service keeps references to the folders, records, registry and database. service is
        // declared last among the members, so it is destroyed before any of them.
        service = std::make_unique<HandlerService>(*spoolFolder, *copyFolder, records, registry,
                                                   database.get());
    }

    void insert(const Row &row)
    {
        // rows keeps the last row inserted for each id; recorded() takes its settings from there.
        // Inserting the same id again also writes the new values to the table, as
        // RecordedSettingsWinOverAChangedRow relies on.
        rows.insert(row.jobId, row);
        DBJob job;
        job.job_id = row.jobId;
        job.fileName = row.fileName;
        job.copies = row.copies;
        job.pages = row.pages;
        job.totalPages = row.totalPages;
        job.paperSize = row.paperSize;
        job.pageType = row.pageType;
        ASSERT_TRUE(DBBusiness::updateJobs({job}, *database));
    }

    QString spoolPdf(const QString &jobId) const { return QDir(spool).filePath(jobId + ".pdf"); }

    // The backend's record of the PDF at the job's name, with the settings of the row inserted
    // for the job, printed by the user (this one when null).
    void recorded(const QString &jobId, const QString &user = QString())
    {
        // Looks up by numeric value. "00012" gives 12 and finds row 12; a non-number such as "12
        // OR 1=1" gives 0 and yields a default Row.
        const Row row = rows.value(jobId.toLongLong());
        JobRow settings;
        settings.fileName = row.fileName;
        settings.copies = row.copies;
        settings.paperSize = row.paperSize;
        settings.pageType = row.pageType;
        ASSERT_TRUE(RecordFixture::record(spoolPdf(jobId), recordFolder(), jobId, settings, user));
    }
    // A PDF of the pages at the job's name, as the backend published it.
    void published(const QString &jobId, int pages)
    {
        // The record is taken after the PDF is written, so it describes the file as it stands
        // then. A case below grows the file afterwards to make it no longer match.
        PdfFixture::write(spoolPdf(jobId), pages);
        ASSERT_NO_FATAL_FAILURE(recorded(jobId));
    }
    QString recordFolder() const { return root.filePath("record"); }

    // Copies into the folder at the path from now on, opened or made as at start.
    void useCopyFolder(const QString &path)
    {
        // make opens the folder or creates it. On failure its error text is shown.
        Result<CheckedFolder> made = CopyFolder::make(path);
        ASSERT_TRUE(made) << made.error().description.toStdString();
        copies = path;
        copyFolder = std::make_unique<CheckedFolder>(std::move(made.value()));
        // The service is rebuilt because the old one refers to the previous copy folder.
        service = std::make_unique<HandlerService>(*spoolFolder, *copyFolder, records, registry,
                                                   database.get());
    }

    // A /tmp of the test's own that every user may write, as the real one, below a root that every
    // user may pass through.
    QString sharedTmp()
    {
        const QString tmp = root.filePath("tmp");
        // 0755 on the root lets another user reach tmp. 01777 lets any user create entries in tmp,
        // while the sticky bit keeps them from removing each other's.
        EXPECT_EQ(::chmod(QFile::encodeName(root.path()).constData(), 0755), 0);
        EXPECT_TRUE(QDir().mkpath(tmp));
        EXPECT_EQ(::chmod(QFile::encodeName(tmp).constData(), 01777), 0);
        return tmp;
    }

    // The copy that the hand-off of the job names; null when it named none.
    QString handedOffCopy(const QString &jobId)
    {
        // getParametersStringFromJobId does the copy itself and returns the JSON text, or null
        // when the job was refused. "printjob" holds the copy's path in Base64.
        const QString parameters = service->getParametersStringFromJobId(jobId);
        if (parameters.isNull())
            return {};
        const QJsonObject object = QJsonDocument::fromJson(parameters.toUtf8()).object();
        return Base64::dencode(object.value("printjob").toString());
    }

    // Only regular files count, so a folder or link planted there is not listed as a copy.
    QStringList copiedFiles() const { return QDir(copies).entryList(QDir::Files); }

    // The hand-off object of the only URL opened so far.
    QJsonObject openedObject() const
    {
        // Returns an empty object unless exactly one URL was opened and it has the expected
        // prefix. The rest is percent-decoded and parsed.
        const QStringList urls = registry.opened();
        if (urls.size() != 1)
            return {};
        const QString url = urls.first();
        if (!url.startsWith("vandrix://?params="))
            return {};
        const QByteArray json =
            QByteArray::fromPercentEncoding(url.mid(int(qstrlen("vandrix://?params="))).toLatin1());
        return QJsonDocument::fromJson(json).object();
    }

    QTemporaryDir root;
    QString spool;
    QString copies;
    LogCapture log;
    RecordingRegistry registry;
    // Checks records in the record folder against this process's effective uid and user name. It
    // is initialised from root, which is declared before it.
    const JobRecordCheck records{root.filePath("record"), ::geteuid(),
                                 JobRecordCheck::currentUserName()};
    QHash<qint64, Row> rows;
    std::unique_ptr<CheckedFolder> spoolFolder;
    std::unique_ptr<CheckedFolder> copyFolder;
    std::unique_ptr<DataBaseHelper> database;
    std::unique_ptr<HandlerService> service;
};

} // namespace

TEST_F(HandOff, PageCountsAreCompletedFromTheCopy)
{
    struct Case
    {
        const char *name;
        QString copies;
        int pdfPages; // < 0: not a PDF
        QString pages;
        QString totalPages;
        QString expectedCopies;
        QString expectedPages;
        QString expectedTotal;
    };
    // Pages are always the copy's count and the total is the leading number of copies times pages.
    // "3x" with 2 pages gives 6, "abc" gives 0, and empty copies become "1", so the total equals
    // the pages. A file that is not a PDF counts 0 pages.
    const QList<Case> cases = {
        {"two copies of five pages", "2", 5, {}, {}, "2", "5", "10"},
        {"pages present but no total", "2", 5, "3", {}, "2", "5", "10"},
        {"copies without digits", "abc", 3, {}, {}, "abc", "3", "0"},
        {"copies with a leading number", "3x", 2, {}, {}, "3x", "2", "6"},
        {"no copies", {}, 2, {}, {}, "1", "2", "2"},
        {"not a PDF", "2", -1, {}, {}, "2", "0", "0"},
        // Anyone may write counts into the row: those of the copy are handed off.
        {"counts present", {}, 5, "4", "8", "1", "5", "5"},
        {"counts present and right", "2", 5, "5", "10", "2", "5", "10"},
    };
    // Ids start at 101 and each case takes the next, so every case has its own row and spool file.
    qint64 id = 100;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ++id;
        Row row;
        row.jobId = id;
        row.copies = c.copies;
        row.pages = c.pages;
        row.totalPages = c.totalPages;
        insert(row);
        const QString path = spoolPdf(QString::number(id));
        if (c.pdfPages >= 0)
            PdfFixture::write(path, c.pdfPages);
        else
            ASSERT_TRUE(TestSupport::writeFile(path, "plain text, not a PDF\n%%EOF\n"));
        ASSERT_NO_FATAL_FAILURE(recorded(QString::number(id)));

        // Called directly, so only the object is built: no handler lookup and no URL.
        const QJsonObject object =
            QJsonDocument::fromJson(
                service->getParametersStringFromJobId(QString::number(id)).toUtf8())
                .object();
        EXPECT_EQ(object.value("copies").toString(), c.expectedCopies);
        EXPECT_EQ(object.value("pages").toString(), c.expectedPages);
        EXPECT_EQ(object.value("totalpages").toString(), c.expectedTotal);

        // After the call, the row holds the handed-off values, including "1" for copies where the
        // row had none.
        const DBJob stored = *DBBusiness::getJobWithJobId(QString::number(id), *database);
        EXPECT_EQ(stored.pages, c.expectedPages);
        EXPECT_EQ(stored.totalPages, c.expectedTotal);
        // The row is written, where it differs, with what was handed off.
        EXPECT_EQ(stored.copies, c.expectedCopies);
    }
}

TEST_F(HandOff, ObjectHasThirteenTextMembersWithoutBlanks)
{
    Row row;
    // The row's paper size contains a blank. It also goes into the record, and the object must
    // still contain no blank.
    row.paperSize = "A 4";
    insert(row);
    // The spool file and record use the name "00012", while the row is 12. The object's jobId
    // comes out as "12".
    ASSERT_NO_FATAL_FAILURE(published("00012", 1));

    const QString text = service->getParametersStringFromJobId("00012");
    ASSERT_FALSE(text.isNull());
    // The JSON is compact, and blanks inside values are removed ("A 4" becomes "A4"), so the text
    // has neither spaces nor newlines.
    EXPECT_FALSE(text.contains(' '));
    EXPECT_FALSE(text.contains('\n'));

    const QJsonObject object = QJsonDocument::fromJson(text.toUtf8()).object();
    EXPECT_EQ(object.size(), 13);
    for (auto it = object.begin(); it != object.end(); ++it)
        EXPECT_TRUE(it.value().isString()) << it.key().toStdString();
    EXPECT_EQ(object.value("method"), "print");
    EXPECT_EQ(object.value("jobId"), "12");
    EXPECT_EQ(object.value("docname"), "5paH5qGjLnBkZg==");
    // pagetype is carried Base64-encoded, while papersize is plain text.
    EXPECT_EQ(object.value("pagetype"), Base64::encode("A4"));
    EXPECT_EQ(object.value("papersize"), "A4");
    EXPECT_EQ(object.value("version"), "2.4.20");
    EXPECT_EQ(object.value("orientation"), "");
    EXPECT_EQ(object.value("duplex"), "");
    EXPECT_EQ(object.value("color"), "");

    // The copy it names is the spool file, which is gone from the spool folder.
    const QString copy = Base64::dencode(object.value("printjob").toString());
    // The copy sits in the copy folder under a fresh UUID name, and the spool file is no longer at
    // its name.
    EXPECT_EQ(QFileInfo(copy).absolutePath(), QFileInfo(copies).absoluteFilePath());
    EXPECT_TRUE(QRegularExpression(kUuidPdfName).match(QFileInfo(copy).fileName()).hasMatch());
    EXPECT_TRUE(QFile::exists(copy));
    EXPECT_FALSE(QFile::exists(spoolPdf("00012")));
}

TEST_F(HandOff, UrlCarriesTheEscapedObject)
{
    insert(Row{});
    // Two copies of two pages, so totalpages must be "4".
    ASSERT_NO_FATAL_FAILURE(published("12", 2));
    service->senderMessageWithJobId("12");

    ASSERT_EQ(registry.opened().size(), 1);
    const QString url = registry.opened().first();
    // After the prefix, only uppercase percent escapes and unreserved characters may appear.
    EXPECT_TRUE(QRegularExpression("^vandrix://\\?params=(%[0-9A-F]{2}|[A-Za-z0-9._~-])+$")
                    .match(url)
                    .hasMatch())
        << url.toStdString();
    const QJsonObject object = openedObject();
    EXPECT_EQ(object.size(), 13);
    EXPECT_EQ(object.value("totalpages"), "4");
    // The full URL and the handler identifier are both logged at info level.
    EXPECT_TRUE(log.contains("info: " + url));
    EXPECT_TRUE(log.contains("info: bundleId : com.dalvemor.vqm.client"));
}

TEST_F(HandOff, JobWhoseRowIsMissingOrUnreadableKeepsItsSpoolPdf)
{
    struct Case
    {
        const char *name;
        std::function<void(DataBaseHelper &)> breakTable;
        QString warning; // a regular expression
    };
    const QList<Case> cases = {
        {"no row", [](DataBaseHelper &) {}, "^warning: can't find job id from db$"},
        {"no table", [](DataBaseHelper &helper) { ASSERT_TRUE(DBBusiness::dropDatabase(helper)); },
         "^warning: can't read job id 13 from db: .*no such table: t_job"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        c.breakTable(*database);
        // Re-publishing rewrites 13.pdf and its record, so each case starts with a valid spool
        // file.
        ASSERT_NO_FATAL_FAILURE(published("13", 1));
        service->senderMessageWithJobId("13");

        const QStringList messages = log.messages();
        // lastIndexOf, since the log accumulates across cases and the latest failure must be the
        // one checked.
        const qsizetype failed = messages.lastIndexOf(QRegularExpression(c.warning));
        ASSERT_GE(failed, 0) << messages.join('\n').toStdString();
        // The nil-parameter warning must immediately follow the read failure. Nothing is then
        // opened or copied, and the spool PDF stays.
        EXPECT_EQ(messages.value(failed + 1), "warning: api parame string is nil");
        EXPECT_TRUE(registry.opened().isEmpty());
        EXPECT_TRUE(copiedFiles().isEmpty());
        EXPECT_TRUE(QFile::exists(spoolPdf("13")));
    }
}

TEST_F(HandOff, NonNumericIdFindsNoRow)
{
    insert(Row{});
    // The spool file and record use the same non-numeric name. Although row 12 exists, the id is
    // not a number, so the lookup finds no row.
    ASSERT_NO_FATAL_FAILURE(published("12 OR 1=1", 1));
    service->senderMessageWithJobId("12 OR 1=1");
    EXPECT_TRUE(log.contains("warning: can't find job id from db"));
    EXPECT_TRUE(registry.opened().isEmpty());
}

TEST_F(HandOff, SpoolFileGoneBeforeTheCopy)
{
    insert(Row{});
    // No spool PDF is published, so copying it to a UUID name fails. The warning ends with a space
    // before the end of the line, as the pattern requires.
    service->senderMessageWithJobId("12");

    const QStringList messages = log.messages();
    const QRegularExpression copyWarning("^warning: can't copy file to " +
                                         QRegularExpression::escape(copies) +
                                         "/[0-9A-F-]{36}\\.pdf $");
    const qsizetype failed = messages.indexOf(copyWarning);
    ASSERT_GE(failed, 0) << messages.join('\n').toStdString();
    EXPECT_EQ(messages.value(failed + 1), "warning: api parame string is nil");
    EXPECT_TRUE(registry.opened().isEmpty());
    // Nothing reached the table.
    EXPECT_TRUE(DBBusiness::getJobWithJobId("12", *database)->pages.isNull());
}

uid_t ownerOf(const QString &path)
{
    struct stat status = {};
    // lstat reports a link's own owner, not its target's. A failed lstat gives uid_t(-1), which no
    // test expects.
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_uid : uid_t(-1);
}

// Whatever umask the monitor runs with and whatever an older monitor left, every user may read a
// copy and only its owner may change it, and the copy folder is sticky.
TEST_F(HandOff, CopyIsReadableByAllAndItsFolderSticky)
{
    struct Case
    {
        const char *name;
        // The mode the folder is given before the hand-off; 0 leaves both it and its caseN parent
        // absent.
        mode_t foundMode; // 0: nothing there, nor its parent
    };
    const Case cases[] = {
        {"made by the monitor, with its parent", 0},
        {"left open to all, not sticky, by an older monitor", 0777},
        {"private", 0700},
    };
    // A restrictive umask, so the 0644 and 01777 modes can only come from the code setting them
    // explicitly.
    const mode_t previousUmask = ::umask(077);
    int round = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // case1, case2 and case3, so no case finds a folder made by an earlier one.
        const QString folder = root.filePath(QStringLiteral("case%1/vqmprinter").arg(++round));
        if (c.foundMode != 0) {
            ASSERT_TRUE(QDir().mkpath(folder));
            ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), c.foundMode), 0);
        }
        useCopyFolder(folder);
        insert(Row{});
        ASSERT_NO_FATAL_FAILURE(published("12", 1));

        const QString copy = handedOffCopy("12");
        ASSERT_FALSE(copy.isNull());
        EXPECT_EQ(QFileInfo(copy).path(), folder);
        // Every case must end with the same result: a copy readable by all and owned by this user,
        // in a sticky folder open to all.
        EXPECT_EQ(fileModeOf(copy), 0644u);
        EXPECT_EQ(ownerOf(copy), ::geteuid());
        EXPECT_EQ(fileModeOf(folder), 01777u);
    }
    ::umask(previousUmask);
}

TEST_F(HandOff, CopyFolderRemovedWhileTheMonitorRunsIsMadeAgain)
{
    const QString tmp = root.filePath("tmp");
    useCopyFolder(tmp + "/vqmprinter");
    // Its parent with it, as a clean-up of /tmp might.
    ASSERT_TRUE(QDir(tmp).removeRecursively());
    insert(Row{});
    ASSERT_NO_FATAL_FAILURE(published("12", 2));

    service->senderMessageWithJobId("12");

    // The folder is recreated once with mode 01777 and owned by this user, and the two-page copy
    // lands in it. "made again" is logged exactly once.
    ASSERT_EQ(registry.opened().size(), 1) << log.messages().join('\n').toStdString();
    const QString copy = Base64::dencode(openedObject().value("printjob").toString());
    EXPECT_EQ(QFileInfo(copy).path(), copies);
    EXPECT_EQ(PdfDocument::numberOfPages(copy), 2);
    EXPECT_FALSE(QFile::exists(spoolPdf("12")));
    EXPECT_EQ(fileModeOf(copies), 01777u);
    EXPECT_EQ(ownerOf(copies), ::geteuid());
    EXPECT_EQ(log.count("made again"), 1);

    // The next job goes into the folder made again, which is not made once more.
    Row next;
    next.jobId = 13;
    insert(next);
    ASSERT_NO_FATAL_FAILURE(published("13", 1));
    service->senderMessageWithJobId("13");
    // The second job reuses the recreated folder: two copies, and still one "made again".
    EXPECT_EQ(registry.opened().size(), 2);
    EXPECT_EQ(copiedFiles().size(), 2);
    EXPECT_EQ(log.count("made again"), 1);
}

TEST_F(HandOff, CopyFolderPlantedAfterItsRemovalIsRefusedAsAtStart)
{
    SKIP_WITHOUT_OTHER_USER();
    const QString tmp = sharedTmp();
    // In the shared tmp the other user can create the copy folder's name once it is gone.
    useCopyFolder(tmp + "/vqmprinter");
    const QString secret = root.filePath("secret");
    ASSERT_TRUE(QDir().mkpath(secret));
    struct Case
    {
        const char *name;
        QStringList plant; // the other user's command
        QString reason;
    };
    const QList<Case> cases = {
        {"a link", {"ln", "-s", secret, copies}, "is a symbolic link, which is never followed"},
        {"his own folder", {"mkdir", "-m", "777", copies}, "belongs to user"},
    };
    insert(Row{});
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(published("12", 1));
        // The first case removes the folder useCopyFolder made (rmdir). The second removes the
        // link the first case left (remove).
        ASSERT_TRUE(QFile::remove(copies) || QDir().rmdir(copies));
        ASSERT_TRUE(OtherUser::run(c.plant));

        // A log per case, so exactly one refusal is counted for this case alone.
        LogCapture caseLog;
        service->senderMessageWithJobId("12");

        EXPECT_TRUE(registry.opened().isEmpty());
        EXPECT_TRUE(QFile::exists(spoolPdf("12")));
        // The secret folder stays empty, so no copy was written through the planted link.
        EXPECT_TRUE(QDir(secret).isEmpty());
        const QStringList refusals = caseLog.messages().filter("cannot be made again");
        ASSERT_EQ(refusals.size(), 1) << caseLog.messages().join('\n').toStdString();
        EXPECT_TRUE(refusals.first().contains(c.reason)) << refusals.first().toStdString();
    }
}

// Only the file the backend recorded for this user is a job: whatever else stands at a job's name
// when the hand-off copies it (another user's job renamed there, a file swapped in after the
// watcher looked, a link from elsewhere, anything without a record) is never handed off, and is
// left where it is.
TEST_F(HandOff, SpoolPdfThatIsNoRecordedJobOfThisUserIsLeftAlone)
{
    SKIP_WITHOUT_OTHER_USER();
    // Owner for the two cases that give a file to another user.
    const struct passwd *nobody = ::getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    const QString recordOf12 = QDir(recordFolder()).filePath("12.json");
    struct Case
    {
        const char *name;
        std::function<bool(const QString &)> plant; // given the recorded PDF's path
        const char *why;
    };
    const QList<Case> cases = {
        {"no record", [&](const QString &) { return QFile::remove(recordOf12); },
         "no record of job 12"},
        {"printed by another user",
         [&](const QString &pdf) {
             return RecordFixture::record(pdf, recordFolder(), "12", {}, "someone-else");
         },
         "printed by someone-else"},
        {"another file put at the name",
         [&](const QString &pdf) {
             const QString other = root.filePath("other.pdf");
             PdfFixture::write(other, 1);
             // Same permissions, different file: only the file's identity differs from what was
             // recorded.
             return QFile::setPermissions(other, QFile::permissions(pdf)) &&
                    ::rename(QFile::encodeName(other).constData(),
                             QFile::encodeName(pdf).constData()) == 0;
         },
         "not the file the backend recorded for job 12"},
        {"the recorded file grown",
         [&](const QString &pdf) {
             QFile file(pdf);
             return file.open(QIODevice::Append) && file.write("%%EOF\n") > 0;
         },
         "where the backend recorded"},
        {"another user's file",
         [&](const QString &pdf) {
             return ::chown(QFile::encodeName(pdf).constData(), nobody->pw_uid, nobody->pw_gid) ==
                    0;
         },
         "not the backend's"},
        {"a second link of a file elsewhere",
         [&](const QString &pdf) {
             return ::link(QFile::encodeName(pdf).constData(),
                           QFile::encodeName(root.filePath("elsewhere.pdf")).constData()) == 0;
         },
         "with 2 names"},
        {"a record of another user's",
         [&](const QString &) {
             return ::chown(QFile::encodeName(recordOf12).constData(), nobody->pw_uid,
                            nobody->pw_gid) == 0;
         },
         "the record of job 12 is not the backend's"},
        {"a record folder others may write",
         [&](const QString &) {
             return ::chmod(QFile::encodeName(recordFolder()).constData(), 0777) == 0;
         },
         "no record can be trusted"},
    };
    insert(Row{});
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The second-link case fails if elsewhere.pdf is left from an earlier run, so it is
        // cleared first.
        QFile::remove(root.filePath("elsewhere.pdf"));
        ASSERT_NO_FATAL_FAILURE(published("12", 1));
        ASSERT_TRUE(c.plant(spoolPdf("12")));

        LogCapture caseLog;
        service->senderMessageWithJobId("12");

        EXPECT_TRUE(registry.opened().isEmpty());
        EXPECT_TRUE(QFile::exists(spoolPdf("12")));
        EXPECT_TRUE(copiedFiles().isEmpty());
        EXPECT_EQ(caseLog.count("is no job of this user's"), 1) << caseLog.text().toStdString();
        EXPECT_TRUE(caseLog.text().contains(c.why)) << caseLog.text().toStdString();
        EXPECT_TRUE(caseLog.contains("warning: api parame string is nil"));
        // Removing the PDF and the whole record folder undoes this case's plant, including a
        // changed record owner or folder mode.
        ASSERT_TRUE(QFile::remove(spoolPdf("12")));
        ASSERT_TRUE(QDir(recordFolder()).removeRecursively());
    }
}

// Every user may change the row: the hand-off carries what the backend recorded, says what
// differs, and puts the recorded values back into the row.
TEST_F(HandOff, RecordedSettingsWinOverAChangedRow)
{
    Row printed;
    printed.copies = "1";
    printed.fileName = "bWVtby5wZGY=";
    insert(printed);
    // The record is taken from the printed row. The changed row written afterwards replaces only
    // the table's values and rows' entry, not the record.
    ASSERT_NO_FATAL_FAILURE(published("12", 3));
    Row changed = printed;
    changed.copies = "50";
    changed.fileName = "SW52b2ljZSB0byBwYXk=";
    changed.pageType = "A3";
    changed.pages = "1";
    changed.totalPages = "1";
    insert(changed);

    service->senderMessageWithJobId("12");

    const QJsonObject object = openedObject();
    // Copies, name and page type come from the record. Pages come from the three-page copy, and
    // the total is 1 × 3 = 3.
    EXPECT_EQ(object.value("copies"), "1");
    EXPECT_EQ(object.value("docname"), "bWVtby5wZGY=");
    EXPECT_EQ(object.value("pagetype"), Base64::encode("A4"));
    EXPECT_EQ(object.value("pages"), "3");
    EXPECT_EQ(object.value("totalpages"), "3");
    EXPECT_TRUE(log.text().contains("differs from the backend's record"))
        << log.text().toStdString();
    // The table is overwritten with the values that were handed off.
    const DBJob stored = *DBBusiness::getJobWithJobId("12", *database);
    EXPECT_EQ(stored.copies, "1");
    EXPECT_EQ(stored.fileName, "bWVtby5wZGY=");
    EXPECT_EQ(stored.pageType, "A4");
    EXPECT_EQ(stored.pages, "3");
    EXPECT_EQ(stored.totalPages, "3");
}

TEST(PdfPageCount, OnlyARegularFileIsCounted)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    PdfFixture::write(folder.filePath("three.pdf"), 3);
    // A link to a valid three-page PDF must still count 0, as must a FIFO and a missing path.
    ASSERT_TRUE(QFile::link(folder.filePath("three.pdf"), folder.filePath("link.pdf")));
    ASSERT_EQ(::mkfifo(QFile::encodeName(folder.filePath("fifo.pdf")).constData(), 0666), 0);
    const QList<std::pair<const char *, long>> cases = {
        {"three.pdf", 3}, {"link.pdf", 0}, {"fifo.pdf", 0}, {"missing.pdf", 0}};
    for (const auto &[name, pages] : cases)
        EXPECT_EQ(PdfDocument::numberOfPages(folder.filePath(name)), pages) << name;
}

TEST_F(HandOff, HandlerIsReadBeforeTheJobIsTouched)
{
    insert(Row{});
    ASSERT_NO_FATAL_FAILURE(published("12", 1));
    bool spoolPresentAtFirstCall = false;
    // onCall sees calls() still empty on the first call. The test records whether that first call
    // was the handler lookup, made while the spool PDF was still in place.
    registry.onCall = [&](const QString &call) {
        if (registry.calls().isEmpty())
            spoolPresentAtFirstCall =
                call.startsWith("defaultHandler") && QFile::exists(spoolPdf("12"));
    };
    service->senderMessageWithJobId("12");
    EXPECT_TRUE(spoolPresentAtFirstCall);
}

TEST_F(HandOff, HandlerDecisions)
{
    const QString clientApp = root.filePath("com.dalvemor.vqm.client.desktop");
    const QString otherApp = root.filePath("viewer.desktop");
    ASSERT_TRUE(TestSupport::writeFile(clientApp, "[Desktop Entry]\n"));
    ASSERT_TRUE(TestSupport::writeFile(otherApp, "[Desktop Entry]\n"));
    // The call text the registry records when the client is set as handler for the scheme.
    const QString set = "set vandrix com.dalvemor.vqm.client";

    struct Case
    {
        const char *name;
        QString handler;
        Result<QString> application;
        int setStatus;
        bool openResult;
        bool expectSet;
        QStringList expectedLines;
    };
    // A failed Result for the application lookup, used where no handler is registered.
    const Error noApplication{"test", 1, "none"};
    const QList<Case> cases = {
        {"no handler",
         {},
         noApplication,
         0,
         true,
         true,
         {"warning: get application url for registered scheme "
          "vandrix---------defaultHandler:(null)",
          "warning: set default handler for url scheme vandrix error0"}},
        {"the client, present",
         "COM.dalvemor.vqm.client",
         clientApp,
         0,
         true,
         false,
         {"info: already registered,applicationURL.path:" + clientApp}},
        {"the client, no longer present",
         "com.dalvemor.vqm.client",
         root.filePath("gone.desktop"),
         0,
         true,
         true,
         {"warning: set default handler for url scheme vandrix error0"}},
        {"another application, present",
         "org.example.viewer",
         otherApp,
         0,
         true,
         false,
         {"info: already registered,applicationURL.path:" + otherApp}},
        {"registration fails",
         {},
         noApplication,
         2,
         true,
         true,
         {"warning: set default handler for url scheme vandrix error2"}},
        {"opening fails",
         "com.dalvemor.vqm.client",
         clientApp,
         0,
         false,
         false,
         {"warning: work space open url failed"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A registry, service and log per case. They share the fixture's folders, and row 12 and
        // its spool file are written again each time.
        RecordingRegistry caseRegistry;
        caseRegistry.handler = c.handler;
        caseRegistry.application = c.application;
        caseRegistry.identifiers = {{clientApp, "com.dalvemor.vqm.client"},
                                    {otherApp, "org.example.viewer"}};
        caseRegistry.setStatus = c.setStatus;
        caseRegistry.openResult = c.openResult;
        HandlerService caseService(*spoolFolder, *copyFolder, records, caseRegistry,
                                   database.get());
        LogCapture caseLog;
        insert(Row{});
        ASSERT_NO_FATAL_FAILURE(published("12", 1));

        caseService.senderMessageWithJobId("12");

        EXPECT_EQ(caseRegistry.calls().contains(set), c.expectSet);
        EXPECT_EQ(caseRegistry.opened().size(), 1);
        // A null handler is logged as "(null)".
        EXPECT_TRUE(caseLog.contains("info: defaultHandler: " +
                                     (c.handler.isNull() ? QString("(null)") : c.handler)));
        for (const QString &line : c.expectedLines)
            EXPECT_TRUE(caseLog.contains(line)) << line.toStdString();
    }
}

TEST(HandlerServiceHelpers, TextHelpers)
{
    // Everything but letters, digits and ~ . _ - is escaped with uppercase hex, so '{' gives %7B
    // and '/' gives %2F.
    EXPECT_EQ(HandlerService::urlEncodedString("{\"method\":\"print\"}"),
              "%7B%22method%22%3A%22print%22%7D");
    EXPECT_EQ(HandlerService::urlEncodedString("a/b?c=d&e+f%~._-"), "a%2Fb%3Fc%3Dd%26e%2Bf%25~._-");
    // Keys come out sorted. Blanks are removed from values, while a newline is kept as a JSON \n
    // escape.
    EXPECT_EQ(HandlerService::dictionaryToJsonString({{"papersize", "A 4"}, {"n", "x\ny"}}),
              "{\"n\":\"x\\ny\",\"papersize\":\"A4\"}");
    EXPECT_TRUE(QRegularExpression("^[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}$")
                    .match(HandlerService::stringWithUUID())
                    .hasMatch());
    // Each call gives a new UUID in uppercase, without braces.
    EXPECT_NE(HandlerService::stringWithUUID(), HandlerService::stringWithUUID());
    // Pairs are joined with '&' in key order, and values are not escaped: the blank stays.
    EXPECT_EQ(HandlerService::dictionaryToUrlString({{"a", "1"}, {"b", "x y"}}), "a=1&b=x y");
}
