// The job table through a real SQLite file: statement texts, NULL and 64-bit round trips, quotes,
// transactions and the ids that must not reach a statement.

#include "monitor/db/DBBusiness.h"
#include "FileMode.h"
#include "support/OtherUser.h"
#include "support/TestSupport.h"

#include "foundation/JobDatabase.h"

#include <QDir>
#include <QFileInfo>
#include <QMetaProperty>
#include <QStringList>
#include <QTemporaryDir>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

class JobTable : public ::testing::Test
{
protected:
    // Each test gets a fresh temporary folder and helper, and initWithTable must succeed first, so
    // a test body never runs against a missing table.
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        helper = std::make_unique<DataBaseHelper>(folder.path());
        ASSERT_TRUE(DBBusiness::initWithTable(*helper));
    }

    // Runs SQL straight on the file, as the print backend does.
    void backend(const char *sql)
    {
        // Opens a separate connection on each call, with OPEN_CREATE, so the SQL runs outside the
        // helper and its locking. The connection closes when the function returns, so the write is
        // on disk before the next helper call.
        SQLite::Database database(QFile::encodeName(helper->dbPath()).constData(),
                                  SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        database.exec(sql);
    }

    // Returns true only when the row exists and the column holds SQL NULL. A missing row gives
    // false, so an absent row is never mistaken for a NULL column.
    bool backendIsNull(qint64 jobId, const char *column)
    {
        SQLite::Database database(QFile::encodeName(helper->dbPath()).constData());
        // The column name is pasted into the text because identifiers cannot be bound, and only
        // literal names from these tests reach it. The id is bound as a 64-bit value.
        SQLite::Statement query(database, std::string("SELECT ") + column +
                                              " IS NULL FROM t_job WHERE job_id = ?");
        query.bind(1, static_cast<int64_t>(jobId));
        return query.executeStep() && query.getColumn(0).getInt() == 1;
    }

    QTemporaryDir folder;
    std::unique_ptr<DataBaseHelper> helper;
};

// Only the id, name and copies are set. The other fields keep their defaults, which the statement
// tests expect as unquoted (null), and isUploaded as '0'.
DBJob job(qint64 id, const QString &fileName, const QString &copies)
{
    DBJob record;
    record.job_id = id;
    record.fileName = fileName;
    record.copies = copies;
    return record;
}

} // namespace

// Expects every column in property order with each value quoted, the integer id included. Unset
// text fields must be (null) without quotes so SQLite stores NULL, not text.
TEST(DBModelStatements, UpdateStatementNamesEveryColumnAndWritesNullUnquoted)
{
    EXPECT_EQ(job(7, "QUJD", "2").getUpdateSql(),
              "REPLACE INTO t_job (job_id,fileName,copies,orientation,duplex,color,paperSize,"
              "pageType,pages,totalPages,isUploaded) VALUES ('7','QUJD','2',(null),(null),(null),"
              "(null),(null),(null),(null),'0');");
}

// Same text as the update, minus job_id, so the table assigns the key; the 7 passed to job() must
// appear nowhere.
TEST(DBModelStatements, InsertStatementLeavesTheKeyOut)
{
    EXPECT_EQ(job(7, "QUJD", "2").getInsertSql(),
              "REPLACE INTO t_job (fileName,copies,orientation,duplex,color,paperSize,pageType,"
              "pages,totalPages,isUploaded) VALUES ('QUJD','2',(null),(null),(null),(null),(null),"
              "(null),(null),'0');");
}

// A single quote inside an SQL literal is written twice, so it's must come out as 'it''s'.
TEST(DBModelStatements, QuotesInsideTextsAreDoubled)
{
    EXPECT_TRUE(job(1, "it's", "2").getUpdateSql().contains("'it''s'"));
}

TEST(DBModelStatements, MultiRowStatement)
{
    // An empty list must give an empty string, not a statement with no rows.
    EXPECT_EQ(DBModel::getReplaceSqls({}), "");
    const DBJob first = job(1, "QQ==", "1");
    const DBJob second = job(2, "Qg==", "3");
    // Expects one REPLACE with a single column list and one parenthesised tuple per record, in
    // list order and joined by commas.
    const QString sql = DBModel::getReplaceSqls({&first, &second});
    EXPECT_TRUE(sql.startsWith("REPLACE INTO t_job (job_id,fileName,"));
    EXPECT_TRUE(sql.contains("isUploaded) VALUES('1','QQ==','1',"));
    EXPECT_TRUE(sql.contains("'0'),('2','Qg==','3',"));
    EXPECT_TRUE(sql.endsWith("'0');"));
}

TEST_F(JobTable, RecordAndTableFollowTheColumnOrderBothWritersShare)
{
    QStringList shared;
    // kColumns is the shared column order; both the record's properties and the live table must
    // equal it exactly, in the same order.
    for (const char *column : JobDatabase::kColumns)
        shared << QLatin1String(column);

    // The record's own properties, in declaration order: the order of its statements.
    const QMetaObject &record = DBJob::staticMetaObject;
    QStringList properties;
    // Starting at propertyOffset skips properties declared by base classes, so only DBJob's own
    // properties are compared.
    for (int i = record.propertyOffset(); i < record.propertyCount(); ++i)
        properties << QLatin1String(record.property(i).name());
    EXPECT_EQ(properties, shared);

    // The table as the monitor creates it.
    SQLite::Database database(QFile::encodeName(helper->dbPath()).constData());
    // table_info yields one row per column in creation order, and column 1 of each row is the
    // column's name.
    SQLite::Statement info(database, "PRAGMA table_info(t_job)");
    QStringList columns;
    while (info.executeStep())
        columns << QString::fromUtf8(info.getColumn(1).getText());
    EXPECT_EQ(columns, shared);
}

TEST_F(JobTable, RowWithNullColumnsRoundTripsUnchanged)
{
    // The backend leaves most columns NULL. They must read back as null QStrings and be written
    // back as NULL, not as empty text.
    backend("INSERT INTO t_job (job_id, fileName, copies, isUploaded) VALUES (12, 'QUJD', '2', 0)");

    const std::optional<DBJob> row = DBBusiness::getJobWithJobId("12", *helper);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->job_id, 12);
    EXPECT_EQ(row->fileName, "QUJD");
    EXPECT_TRUE(row->pages.isNull());
    EXPECT_TRUE(row->totalPages.isNull());
    EXPECT_EQ(row->isUploaded, 0);
    EXPECT_TRUE(row->getUpdateSql().contains("'0');"));

    ASSERT_TRUE(DBBusiness::updateJobs({*row}, *helper));
    // After the write-back, the NULL columns must still be NULL, while isUploaded, read as 0, is
    // stored as a value.
    EXPECT_TRUE(backendIsNull(12, "pages"));
    EXPECT_TRUE(backendIsNull(12, "orientation"));
    EXPECT_FALSE(backendIsNull(12, "isUploaded"));
}

TEST_F(JobTable, IdsAreLookedUpAsNumbersOnly)
{
    backend("INSERT INTO t_job (job_id, fileName) VALUES (12, 'QUJD')");

    // Leading zeros still resolve to 12. Every string in the loop (an unknown id, SQL fragments,
    // empty, exponent form, a stray quote) must find nothing.
    EXPECT_TRUE(DBBusiness::getJobWithJobId("00012", *helper));
    EXPECT_EQ(DBBusiness::getJobWithJobId("00012", *helper)->job_id, 12);
    for (const char *id : {"13", "12 OR 1=1", "12;", "a.b", "", "1e1", "12'"})
        EXPECT_FALSE(DBBusiness::getJobWithJobId(id, *helper)) << id;
}

TEST_F(JobTable, IntegersKeepTheirFullWidth)
{
    // Both values need more than 32 bits. Cut to 32 bits, 5000000001 would become 705032705 and
    // 4294967297 (2^32 + 1) would become 1.
    backend(
        "INSERT INTO t_job (job_id, fileName, isUploaded) VALUES (5000000001, 'QQ==', 4294967297)");

    std::optional<DBJob> row = DBBusiness::getJobWithJobId("5000000001", *helper);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->job_id, 5000000001LL);
    EXPECT_EQ(row->isUploaded, 4294967297LL);
    row->pages = "1";
    ASSERT_TRUE(DBBusiness::updateJobs({*row}, *helper));
    // Exactly one row must remain. A truncated id in the REPLACE would add a second row under the
    // cut key instead of replacing this one.
    EXPECT_EQ(DBBusiness::getJobsWithSql(QString(), *helper).size(), 1);
}

TEST_F(JobTable, QuoteInFileNameSurvivesTheWriteBack)
{
    backend("INSERT INTO t_job (job_id, fileName) VALUES (3, 'x')");
    DBJob row = *DBBusiness::getJobWithJobId("3", *helper);
    // Mixes bare quotes with already doubled ones. The stored name must equal the input, so
    // escaping is applied exactly once.
    row.fileName = "O'Brien's ''notes''";
    ASSERT_TRUE(DBBusiness::updateJobs({row}, *helper));
    EXPECT_EQ(DBBusiness::getJobWithJobId("3", *helper)->fileName, row.fileName);
}

TEST_F(JobTable, FailingSecondStatementRollsBackTheFirst)
{
    // The table is rebuilt with copies NOT NULL, so the second write fails after the first has
    // already run.
    backend("DROP TABLE t_job");
    backend("CREATE TABLE t_job (job_id integer PRIMARY KEY, fileName text, copies text NOT NULL,"
            " orientation text, duplex text, color text, paperSize text, pageType text,"
            " pages text, totalPages text, isUploaded integer DEFAULT 0)");
    backend("INSERT INTO t_job (job_id, fileName, copies) VALUES (1, 'a', '1'), (2, 'b', '1')");

    DBJob first = *DBBusiness::getJobWithJobId("1", *helper);
    DBJob second = *DBBusiness::getJobWithJobId("2", *helper);
    first.pages = "9";
    second.copies = QString(); // violates NOT NULL
    // The call must report failure, and the checks below show row 1 unchanged too: both writes
    // must be undone together.
    EXPECT_FALSE(DBBusiness::updateJobs({first, second}, *helper));
    EXPECT_TRUE(DBBusiness::getJobWithJobId("1", *helper)->pages.isNull());
    EXPECT_EQ(DBBusiness::getJobWithJobId("2", *helper)->copies, "1");
}

TEST_F(JobTable, EmptyListIsNotAWrite)
{
    // An empty list counts as failure for both writers, not as a successful no-op.
    EXPECT_FALSE(DBBusiness::updateJobs({}, *helper));
    EXPECT_FALSE(DBBusiness::insertJobs({}, *helper));
}

TEST_F(JobTable, InsertListDeleteAndDrop)
{
    // The ids given are 0, but inserts leave the key out, so the table numbers the rows. Ordered
    // by id, the second record comes back second.
    ASSERT_TRUE(DBBusiness::insertJobs({job(0, "QQ==", "1"), job(0, "Qg==", "2")}, *helper));
    // The argument is text placed after the table name, here an ORDER BY. An empty QString lists
    // every row.
    QList<DBJob> rows = DBBusiness::getJobsWithSql("ORDER BY job_id", *helper);
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[1].fileName, "Qg==");

    EXPECT_TRUE(DBBusiness::deleteJobsWithFlagId(rows[0].job_id, *helper));
    rows = DBBusiness::getJobsWithSql(QString(), *helper);
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].fileName, "Qg==");

    // Once the table is dropped, reads must come back empty or absent and the update must fail.
    EXPECT_TRUE(DBBusiness::dropDatabase(*helper));
    EXPECT_TRUE(DBBusiness::getJobsWithSql(QString(), *helper).isEmpty());
    EXPECT_FALSE(DBBusiness::getJobWithJobId("1", *helper));
    EXPECT_FALSE(DBBusiness::updateJobs({job(1, "a", "1")}, *helper));
}

TEST_F(JobTable, FileIsSharedWithEveryUser)
{
    // A table the helper created itself must end up with mode 0777.
    EXPECT_EQ(fileModeOf(helper->dbPath()), 0777u);
}

// Only the table the helper created itself in this run: a file of the user's moved to the name
// (his log, say), or a table someone else made, keeps its own mode.
TEST(DataBaseHelperModes, OnlyATableItCreatedIsSharedWithEveryUser)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = QDir(folder.path()).filePath(DataBaseHelper::kFileName);
    {
        SQLite::Database made(QFile::encodeName(path).constData(),
                              SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        made.exec(JobDatabase::kCreateTable);
    }
    // The table was made outside the helper and narrowed to 0600. Reading it through a new helper
    // and asking for its path must leave that mode alone.
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0600), 0);
    DataBaseHelper found(folder.path());
    EXPECT_TRUE(DBBusiness::getJobsWithSql(QString(), found).isEmpty());
    found.dbPath();
    EXPECT_EQ(fileModeOf(path), 0600u);

    // Moved away; a file of the user's is moved to the name while the helper runs.
    ASSERT_TRUE(QFile::rename(path, path + ".kept"));
    ASSERT_TRUE(TestSupport::writeFile(path + ".log", "name, e-mail, ids"));
    ASSERT_EQ(::chmod(QFile::encodeName(path + ".log").constData(), 0600), 0);
    // A plain 0600 text file now sits at the name. The read's result is ignored here; only the
    // file's mode, which must stay 0600, is checked.
    ASSERT_TRUE(QFile::rename(path + ".log", path));
    DBBusiness::getJobsWithSql(QString(), found);
    found.dbPath();
    EXPECT_EQ(fileModeOf(path), 0600u);
    ASSERT_TRUE(QFile::remove(path));

    // With nothing at the name, a new helper creates the file, and only that file gets 0777.
    DataBaseHelper creator(folder.path());
    EXPECT_EQ(fileModeOf(path), 0777u);
}

TEST_F(JobTable, BlockCannotReenterItsHelper)
{
    // nested starts true, so the check passes only if the inner call really returned false. A
    // nested inDataBase on the same helper must be refused while the outer block still succeeds.
    bool nested = true;
    EXPECT_TRUE(helper->inDataBase(
        [&](SQLite::Database &) { nested = helper->inDataBase([](SQLite::Database &) {}); }));
    EXPECT_FALSE(nested);
}

TEST_F(JobTable, SecondNameOfAnotherFileIsNeverShared)
{
    // A hard link to a 0600 file is placed at the database name. Both names share one inode, so
    // changing the mode through the database name would expose the secret; its mode must stay
    // 0600.
    const QString secret = QDir(folder.path()).filePath("secret");
    ASSERT_TRUE(TestSupport::writeFile(secret, "precious"));
    ASSERT_EQ(::chmod(QFile::encodeName(secret).constData(), 0600), 0);
    const QString path = helper->dbPath();
    ASSERT_TRUE(QFile::remove(path));
    ASSERT_EQ(::link(QFile::encodeName(secret).constData(), QFile::encodeName(path).constData()),
              0);
    helper->dbPath();
    EXPECT_EQ(fileModeOf(secret), 0600u);
}

namespace {

// The job table in a folder every user may write, as the spool tree's is, with one row the
// backend wrote.
class SharedJobTable : public JobTable
{
protected:
    void SetUp() override
    {
        // Skipped where no second user account is available. The base SetUp runs inside
        // ASSERT_NO_FATAL_FAILURE so its fatal failures also stop this one.
        SKIP_WITHOUT_OTHER_USER();
        ASSERT_NO_FATAL_FAILURE(JobTable::SetUp());
        ASSERT_TRUE(OtherUser::shareFolder(folder.path(), QFileInfo(folder.path()).path()));
        // The row is written by the backend and confirmed readable through the helper before any
        // test changes the file.
        backend("INSERT INTO t_job (job_id, fileName, copies) VALUES (1, 'QQ==', '2')");
        ASSERT_TRUE(DBBusiness::getJobWithJobId("1", *helper));
    }

    // Runs the SQL on the table's file as another user.
    bool asOtherUser(const QString &sql)
    {
        // The sqlite3 command-line tool runs the SQL, so the other user's changes reach the file
        // without any monitor code.
        return OtherUser::run({"sqlite3", helper->dbPath(), sql});
    }

    // The column as the file holds it, read without the monitor.
    QString stored(qint64 jobId, const char *column)
    {
        SQLite::Database database(QFile::encodeName(helper->dbPath()).constData());
        SQLite::Statement query(database,
                                std::string("SELECT ") + column + " FROM t_job WHERE job_id = ?");
        query.bind(1, static_cast<int64_t>(jobId));
        // A missing row yields a null QString.
        return query.executeStep() ? QString::fromStdString(query.getColumn(0).getString())
                                   : QString();
    }
};

} // namespace

TEST_F(SharedJobTable, PlantedCodeNeverRunsOnTheMonitorsWriteBack)
{
    // Each trigger is made by the other user. The monitor's write-back must not run the planted
    // update (copies stays '2') and must not be aborted by RAISE, and pages must still be stored.
    const QList<std::pair<const char *, QString>> cases = {
        {"after insert",
         "CREATE TRIGGER planted AFTER INSERT ON t_job BEGIN UPDATE t_job SET copies='999'; END"},
        {"after update",
         "CREATE TRIGGER planted AFTER UPDATE ON t_job BEGIN UPDATE t_job SET copies='999'; END"},
        {"before insert, failing the write",
         "CREATE TRIGGER planted BEFORE INSERT ON t_job BEGIN SELECT RAISE(ABORT, 'planted'); "
         "END"},
    };
    for (const auto &[what, trigger] : cases) {
        SCOPED_TRACE(what);
        ASSERT_TRUE(asOtherUser(trigger));
        DBJob row = *DBBusiness::getJobWithJobId("1", *helper);
        // Changing pages makes the write observable; stored() checks it landed.
        row.pages = row.totalPages = "3";
        EXPECT_TRUE(DBBusiness::updateJobs({row}, *helper));
        EXPECT_EQ(stored(1, "copies"), "2");
        EXPECT_EQ(stored(1, "pages"), "3");
        // Dropped through the backend so the next case can create a trigger of the same name.
        backend("DROP TRIGGER planted");
    }
}

TEST_F(SharedJobTable, TableReplacedByAPlantedViewIsNotRead)
{
    // The other user renames the table and puts a view in its place that reports copies as '999'.
    ASSERT_TRUE(asOtherUser("ALTER TABLE t_job RENAME TO kept; CREATE VIEW t_job AS SELECT "
                            "job_id, fileName, '999' AS copies, orientation, duplex, color, "
                            "paperSize, pageType, pages, totalPages, isUploaded FROM kept"));
    const Result<std::optional<DBJob>> row = DBBusiness::readJobWithJobId("1", *helper);
    // The first check rules out reading the faked value in any form. The second requires an error
    // result, not an empty one.
    EXPECT_FALSE(row && row.value() && row.value()->copies == "999");
    EXPECT_FALSE(row);
}

TEST_F(SharedJobTable, FileReplacedAtItsNameIsFollowed)
{
    // Two ways the other user replaces the file at the name: copied and renamed over it, or
    // removed. $1 is the database path passed to the script.
    const QList<std::pair<const char *, QString>> cases = {
        {"copied over", "cp \"$1\" \"$1.copy\" && mv -f \"$1.copy\" \"$1\""},
        {"removed, then made again by the backend", "rm -f \"$1\""},
    };
    qint64 jobId = 1;
    for (const auto &[what, replace] : cases) {
        SCOPED_TRACE(what);
        ASSERT_TRUE(OtherUser::runScript(replace, {helper->dbPath()}));
        // While nothing is at the name, the connection stays as it is.
        EXPECT_TRUE(DBBusiness::readJobWithJobId(QString::number(jobId), *helper));
        // The backend makes the table again at the name, creating the file in the removed case. It
        // then writes a row with the next id, which only the new file holds.
        backend(JobDatabase::kCreateTable);
        ++jobId;
        backend(QStringLiteral("INSERT INTO t_job (job_id, fileName, copies) VALUES (%1, 'Qg==', "
                               "'1')")
                    .arg(jobId)
                    .toUtf8()
                    .constData());

        // Finding the new row, and storing pages into it, shows the helper now uses the file
        // currently at the name.
        const std::optional<DBJob> row =
            DBBusiness::getJobWithJobId(QString::number(jobId), *helper);
        ASSERT_TRUE(row);
        DBJob completed = *row;
        completed.pages = "4";
        EXPECT_TRUE(DBBusiness::updateJobs({completed}, *helper));
        EXPECT_EQ(stored(jobId, "pages"), "4");
    }
}

TEST(DataBaseHelperOnAPlantedLink, NeitherOpensNorSharesTheLinksTarget)
{
    SKIP_WITHOUT_OTHER_USER();
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString folder = root.filePath("db");
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(OtherUser::shareFolder(folder, root.path()));
    const QString secret = root.filePath("secret");
    const QList<std::pair<const char *, QString>> cases = {
        {"link to a file outside", secret},
        {"dangling link", root.filePath("planted")},
    };
    for (const auto &[name, target] : cases) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(TestSupport::writeFile(secret, "precious"));
        ASSERT_EQ(::chmod(QFile::encodeName(secret).constData(), 0600), 0);
        const QString link = QDir(folder).filePath(DataBaseHelper::kFileName);
        // The other user places a symbolic link at the database name, pointing either at a 0600
        // file outside the folder or at a path where nothing exists.
        ASSERT_TRUE(OtherUser::plantLink(target, link));

        DataBaseHelper helper(folder);
        const Result<std::optional<DBJob>> row = DBBusiness::readJobWithJobId("1", helper);
        ASSERT_FALSE(row);
        // The read must fail, and its error must not be one that isBusy accepts; initWithTable
        // must fail as well.
        EXPECT_FALSE(DataBaseHelper::isBusy(row.error()));
        EXPECT_FALSE(DBBusiness::initWithTable(helper));

        // The target keeps its content and mode, and the dangling target must not be created.
        EXPECT_EQ(TestSupport::readFile(secret), "precious");
        EXPECT_EQ(fileModeOf(secret), 0600u);
        EXPECT_FALSE(QFileInfo::exists(root.filePath("planted")));
        ASSERT_TRUE(QFile::remove(link));
    }
}

TEST(DataBaseHelperWithoutFile, EveryOperationFails)
{
    QTemporaryDir folder;
    // The folder given does not exist, so there is no file to open. Every call must fail or return
    // empty.
    DataBaseHelper helper(folder.filePath("missing"));
    EXPECT_FALSE(DBBusiness::getJobWithJobId("1", helper));
    EXPECT_FALSE(DBBusiness::initWithTable(helper));
    EXPECT_FALSE(DBBusiness::updateJobs({job(1, "a", "1")}, helper));
    EXPECT_TRUE(DBBusiness::getJobsWithSql(QString(), helper).isEmpty());
}
