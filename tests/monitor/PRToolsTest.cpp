// File helpers on real temporary folders: the path helpers that follow no link at any step, the
// copy between opened folders, the atomic overwrite, the shared mode and the start-up purge of
// expired spool PDFs.

#include "monitor/PRTools.h"
#include "FileMode.h"
#include "OpenedFolder.h"
#include "foundation/sharedtree/SharedFolderFiles.h"
#include "monitor/ExpiredPdfPurge.h"
#include "monitor/StagedCopy.h"
#include "support/OtherUser.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <thread>

using TestSupport::readFile;
using TestSupport::writeFile;

namespace {

// The victim's content, used to tell whether anything wrote through a link to it.
constexpr auto kPrecious = "precious";
constexpr auto kNew = "new";

// Opens the temporary root as a checked folder, whose descriptor the folder-relative helpers take;
// every test fails at once if it cannot be opened.
class PRToolsFiles : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        folder = OpenedFolder::open(root.path());
        ASSERT_TRUE(folder);
    }
    QString path(const QString &name) const { return root.filePath(name); }
    int fd() const { return folder->descriptor(); }
    // 600 s is the age the purge tests pass, so one second past it makes a file written now count
    // as expired.
    QDateTime afterMaxAge() const { return QDateTime::currentDateTime().addSecs(601); }
    // The hand-off's copy between opened folders: the source opened, then staged into place.
    Result<struct stat> copyBetweenFolders(const QString &source, const QString &destination,
                                           mode_t mode) const
    {
        // Opens the source relative to the folder descriptor as a regular file and stops with its
        // error if that fails. It then writes the opened file to the destination with the given
        // mode. The status returned is the one taken when the source was opened, so a caller can
        // compare its inode with the file it meant.
        const Result<SharedFolderFiles::CheckedFile> opened =
            StagedCopy::openSource(fd(), source, SharedFolderFiles::FileTrust::Regular, source);
        if (!opened)
            return opened.error();
        if (const Result<Done> written =
                StagedCopy::write(opened.value(), fd(), destination, mode, false);
            !written)
            return written.error();
        return opened->status;
    }

    QTemporaryDir root;
    std::unique_ptr<CheckedFolder> folder;
};

// A folder with a link planted at each step a path helper takes, all leading into "victim",
// whose file must stay as it is whatever the helper does.
class PlantedLinks
{
public:
    // Each step joins the && chain, so ok is false if any step failed. The tree: victim/keep.pdf
    // at mode 0600, source.pdf, fifo.pdf, a link named linked to victim, link.pdf to keep.pdf, and
    // tree holding a.pdf, sub/b.pdf and two more links into victim under tree/sub.
    PlantedLinks()
    {
        ok = root.isValid() && QDir().mkpath(path("victim")) &&
             writeFile(path("victim/keep.pdf"), kPrecious) &&
             ::chmod(QFile::encodeName(path("victim/keep.pdf")).constData(), 0600) == 0 &&
             writeFile(path("source.pdf"), kNew) &&
             ::mkfifo(QFile::encodeName(path("fifo.pdf")).constData(), 0666) == 0 &&
             QFile::link(path("victim"), path("linked")) &&
             QFile::link(path("victim/keep.pdf"), path("link.pdf")) &&
             QDir().mkpath(path("tree/sub")) && writeFile(path("tree/a.pdf"), "a") &&
             writeFile(path("tree/sub/b.pdf"), "b") &&
             QFile::link(path("victim"), path("tree/sub/into")) &&
             QFile::link(path("victim/keep.pdf"), path("tree/sub/file.pdf"));
    }
    QString path(const QString &name) const { return root.filePath(name); }
    // Checks the content, the mode and that keep.pdf is the only entry, hidden and system ones
    // included. A staged file, a new file or a changed mode in victim therefore all count as a
    // change.
    bool victimUntouched() const
    {
        return readFile(path("victim/keep.pdf")) == kPrecious &&
               fileModeOf(path("victim/keep.pdf")) == 0600u &&
               QDir(path("victim"))
                       .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System |
                                  QDir::Hidden) == QStringList{"keep.pdf"};
    }

    bool ok = false;

private:
    QTemporaryDir root;
};

// QFileInfo::isSymLink looks at the link itself, so a dangling link counts.
bool isLink(const QString &path)
{
    return QFileInfo(path).isSymLink();
}

// QFileInfo::exists follows links, so without the isLink check a dangling link would read as
// absent.
bool isAbsent(const QString &path)
{
    return !QFileInfo::exists(path) && !isLink(path);
}

// act reports whether the helper said it succeeded, and succeeds is what the row expects. leaves
// checks what must be left at the row's own paths.
struct PathCase
{
    const char *what;
    std::function<bool(const PlantedLinks &)> act;
    bool succeeds;
    std::function<bool(const PlantedLinks &)> leaves;
};

} // namespace

// Rows of note: overwriting link.pdf replaces the link itself with a regular file and leaves
// keep.pdf alone. Removing tree removes its links, not their targets. removeFileAtPath reports
// success where nothing is, even under a missing parent, but not through a link as a parent.
// isExistsAtPath counts the link itself as present.
TEST(PRToolsPaths, NoHelperFollowsALinkAtAnyStep)
{
    using P = const PlantedLinks &;
    // Builds a row's action from two names under the planted root; ok() turns the result into the
    // bool compared with succeeds.
    const auto copy = [](const char *from, const char *to, bool overwrite) {
        return [=](P planted) {
            return PRTools::copyItemAtPath(planted.path(from), planted.path(to), overwrite).ok();
        };
    };
    const auto unchanged = [](P) { return true; };
    const std::vector<PathCase> cases = {
        {"copy from a link as a parent", copy("linked/keep.pdf", "out.pdf", false), false,
         [](P p) { return isAbsent(p.path("out.pdf")); }},
        {"copy from a link", copy("link.pdf", "out.pdf", false), false,
         [](P p) { return isAbsent(p.path("out.pdf")); }},
        {"copy from a FIFO, without blocking", copy("fifo.pdf", "out.pdf", false), false,
         [](P p) { return isAbsent(p.path("out.pdf")); }},
        {"copy into a link as a parent", copy("source.pdf", "linked/out.pdf", true), false,
         unchanged},
        {"copy over a link, no overwrite", copy("source.pdf", "link.pdf", false), false,
         [](P p) { return isLink(p.path("link.pdf")); }},
        {"copy over a link, overwrite", copy("source.pdf", "link.pdf", true), true,
         [](P p) { return !isLink(p.path("link.pdf")) && readFile(p.path("link.pdf")) == kNew; }},
        {"copy over a folder, overwrite", copy("source.pdf", "tree", true), true,
         [](P p) { return readFile(p.path("tree")) == kNew; }},
        {"copy into missing folders", copy("source.pdf", "made/deeper/out.pdf", false), true,
         [](P p) { return readFile(p.path("made/deeper/out.pdf")) == kNew; }},
        {"remove a folder with links inside",
         [](P p) { return PRTools::removeItemAtPath(p.path("tree")).ok(); }, true,
         [](P p) { return isAbsent(p.path("tree")); }},
        {"remove a link to a folder",
         [](P p) { return PRTools::removeItemAtPath(p.path("linked")).ok(); }, true,
         [](P p) { return isAbsent(p.path("linked")); }},
        {"remove through a link as a parent",
         [](P p) { return PRTools::removeItemAtPath(p.path("linked/keep.pdf")).ok(); }, false,
         unchanged},
        {"remove what is not there",
         [](P p) { return PRTools::removeItemAtPath(p.path("absent")).ok(); }, false, unchanged},
        {"remove the file at a link",
         [](P p) { return PRTools::removeFileAtPath(p.path("link.pdf")); }, true,
         [](P p) { return isAbsent(p.path("link.pdf")); }},
        {"remove the file where nothing is",
         [](P p) { return PRTools::removeFileAtPath(p.path("absent/x.pdf")); }, true, unchanged},
        {"remove the file through a link as a parent",
         [](P p) { return PRTools::removeFileAtPath(p.path("linked/keep.pdf")); }, false,
         unchanged},
        {"make a folder through a link as a parent",
         [](P p) { return PRTools::createDirectoryAtPath(p.path("linked/made")).ok(); }, false,
         unchanged},
        {"make a folder at a link",
         [](P p) { return PRTools::createDirectoryAtPath(p.path("linked")).ok(); }, false,
         [](P p) { return isLink(p.path("linked")); }},
        {"make folders with their parents",
         [](P p) { return PRTools::createDirectoryAtPath(p.path("made/deeper")).ok(); }, true,
         [](P p) { return QFileInfo(p.path("made/deeper")).isDir(); }},
        {"make a folder that exists",
         [](P p) { return PRTools::createDirectoryAtPath(p.path("tree")).ok(); }, true, unchanged},
        {"exists through a link as a parent",
         [](P p) { return PRTools::isExistsAtPath(p.path("linked/keep.pdf")); }, false, unchanged},
        {"exists: a link itself", [](P p) { return PRTools::isExistsAtPath(p.path("link.pdf")); },
         true, unchanged},
        {"exists: nothing there", [](P p) { return PRTools::isExistsAtPath(p.path("absent")); },
         false, unchanged},
        {"exists: the root folder", [](P) { return PRTools::isExistsAtPath("/"); }, true,
         unchanged},
        {"purge through a link to a folder",
         [](P p) {
             // The result is not checked. 601 s past now makes keep.pdf old enough for the 600 s
             // age, so only victimUntouched shows whether the purge went through the link.
             PRTools::removeExpiredFilesAtDirPath(p.path("linked"), std::chrono::seconds(600),
                                                  QDateTime::currentDateTime().addSecs(601));
             return true;
         },
         true, unchanged},
        {"shared mode through a link as a parent",
         [](P p) {
             // setSharedMode returns nothing to check; keep.pdf keeping mode 0600 is what shows
             // the link was not followed.
             PRTools::setSharedMode(p.path("linked/keep.pdf"));
             return true;
         },
         true, unchanged},
    };
    for (const PathCase &row : cases) {
        SCOPED_TRACE(row.what);
        // A fresh tree for every row, so no row sees what an earlier one left.
        const PlantedLinks planted;
        ASSERT_TRUE(planted.ok);
        EXPECT_EQ(row.act(planted), row.succeeds);
        EXPECT_TRUE(row.leaves(planted));
        EXPECT_TRUE(planted.victimUntouched());
    }
}

// Worked through the table: the last component and the slash before it go, so /a/b/c gives /a/b. A
// trailing slash counts with the last name, so /a/b/ gives /a, and repeated slashes go with it, so
// a//b gives a. The root stays the root, and a lone relative name gives an empty string.
TEST(PRToolsPaths, DirectoryIsThePathWithoutItsLastComponent)
{
    const std::vector<std::pair<QString, QString>> cases = {
        {"/a/b/c", "/a/b"}, {"/a/b/", "/a"}, {"/a", "/"},   {"/", "/"},
        {"a", ""},          {"a/b", "a"},    {"a//b", "a"}, {"", ""},
    };
    for (const auto &[path, directory] : cases)
        EXPECT_EQ(PRTools::directoryAtPath(path), directory) << path.toStdString();
}

TEST_F(PRToolsFiles, CopyByPathKeepsContentPermissionsAndTimesButNoSetIdBit)
{
    ASSERT_TRUE(writeFile(path("1.pdf"), "%PDF-1.4 body"));
    // 04750 has the set-user-id bit; the copy keeps 0750 and drops that bit, along with keeping
    // the modification time.
    ASSERT_EQ(::chmod(QFile::encodeName(path("1.pdf")).constData(), 04750), 0);
    // copies does not exist yet, so the copy makes it.
    ASSERT_TRUE(PRTools::copyItemAtPath(path("1.pdf"), path("copies/A.pdf"), false));
    EXPECT_EQ(readFile(path("copies/A.pdf")), "%PDF-1.4 body");
    EXPECT_EQ(fileModeOf(path("copies/A.pdf")), 0750u);
    EXPECT_EQ(QFileInfo(path("copies/A.pdf")).lastModified(),
              QFileInfo(path("1.pdf")).lastModified());
    // A.pdf exists and overwrite is false, so the second copy fails.
    EXPECT_FALSE(PRTools::copyItemAtPath(path("1.pdf"), path("copies/A.pdf"), false));
    // Nothing staged is left behind, by the copy or by the one that failed.
    EXPECT_EQ(
        QDir(path("copies")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
        QStringList{"A.pdf"});
}

// A reader thread opens out.pdf over and over while the main thread overwrites it 200 times. Any
// failed open counts as absent, and any content other than all a or all b counts as partial. Both
// counts stay 0 only if each replacement is whole.
TEST_F(PRToolsFiles, OverwriteReplacesTheDestinationWithoutEverLeavingItAbsentOrPartial)
{
    // 256 KiB per file, so a write done in place could be seen half-done.
    constexpr int kContentSize = 256 * 1024;
    constexpr int kOverwrites = 200;
    const QByteArray first(kContentSize, 'a');
    const QByteArray second(kContentSize, 'b');
    ASSERT_TRUE(writeFile(path("first.pdf"), first));
    ASSERT_TRUE(writeFile(path("second.pdf"), second));
    ASSERT_TRUE(writeFile(path("out.pdf"), first));

    std::atomic<bool> done = false;
    std::atomic<int> absent = 0;
    std::atomic<int> partial = 0;
    std::thread reader([&] {
        while (!done) {
            QFile file(path("out.pdf"));
            if (!file.open(QIODevice::ReadOnly)) {
                ++absent;
                continue;
            }
            const QByteArray content = file.readAll();
            if (content != first && content != second)
                ++partial;
        }
    });
    bool allCopied = true;
    // Round 0 copies second.pdf and odd rounds copy first.pdf, so round 199, the last, leaves
    // first. The copy is called before && allCopied, so every round runs even after a failure.
    for (int round = 0; round < kOverwrites; ++round)
        allCopied = PRTools::copyItemAtPath(path(round % 2 ? "first.pdf" : "second.pdf"),
                                            path("out.pdf"), true)
                        .ok() &&
                    allCopied;
    // Set only after the last overwrite, so the reader checks throughout.
    done = true;
    reader.join();

    EXPECT_TRUE(allCopied);
    EXPECT_EQ(absent.load(), 0);
    EXPECT_EQ(partial.load(), 0);
    EXPECT_EQ(readFile(path("out.pdf")), first);
}

TEST_F(PRToolsFiles, CopyBetweenFoldersKeepsTheContentAndTellsWhichFileItCopied)
{
    ASSERT_TRUE(writeFile(path("1.pdf"), "%PDF-1.4 body"));
    // Mode 0777 is passed, and the test expects exactly 0777 on the copy.
    const Result<struct stat> copied = copyBetweenFolders("1.pdf", "A.pdf", 0777);
    ASSERT_TRUE(copied);
    EXPECT_EQ(readFile(path("A.pdf")), "%PDF-1.4 body");
    EXPECT_EQ(fileModeOf(path("A.pdf")), 0777u);
    EXPECT_TRUE(QFileInfo::exists(path("1.pdf")));
    struct stat source = {};
    ASSERT_EQ(::stat(QFile::encodeName(path("1.pdf")).constData(), &source), 0);
    // The inode returned is the source's, so the caller knows which file it read.
    EXPECT_EQ(copied->st_ino, source.st_ino);
}

TEST_F(PRToolsFiles, CopyOfAMissingSourceNamesIt)
{
    // The description carries the path as the caller gave it: the bare name for the copy between
    // folders, the full path for the copy by path.
    const QString error = QString::fromUtf8("源文件路径%1不存在，请检查源文件路径");
    const Result<struct stat> copied = copyBetweenFolders("gone.pdf", "A.pdf", 0777);
    ASSERT_FALSE(copied);
    EXPECT_EQ(copied.error().domain, QString::fromUtf8("非法的源文件路径"));
    EXPECT_EQ(copied.error().description, error.arg("gone.pdf"));

    // A missing parent folder gives the same error as a missing file.
    for (const QString &missing : {path("gone.pdf"), path("gone/1.pdf")}) {
        const Result<Done> byPath = PRTools::copyItemAtPath(missing, path("A.pdf"), true);
        ASSERT_FALSE(byPath);
        EXPECT_EQ(byPath.error().domain, QString::fromUtf8("非法的源文件路径"));
        EXPECT_EQ(byPath.error().description, error.arg(missing));
    }
    EXPECT_FALSE(QFileInfo::exists(path("A.pdf")));
}

TEST_F(PRToolsFiles, CopyBetweenFoldersNeverReadsOrWritesThroughALinkOrOverAnExistingFile)
{
    ASSERT_TRUE(writeFile(path("1.pdf"), "new"));
    ASSERT_TRUE(QDir().mkpath(path("elsewhere")));
    ASSERT_TRUE(writeFile(path("elsewhere/victim"), kPrecious));
    ASSERT_TRUE(writeFile(path("taken.pdf"), "old"));
    ASSERT_TRUE(QFile::link(path("elsewhere/victim"), path("link.pdf")));
    ASSERT_TRUE(QFile::link(path("elsewhere/planted"), path("dangling.pdf")));

    // An existing file, a link to the victim and a dangling link: the copy between folders refuses
    // each one and never replaces what is there.
    for (const char *destination : {"taken.pdf", "link.pdf", "dangling.pdf"})
        EXPECT_FALSE(copyBetweenFolders("1.pdf", destination, 0777)) << destination;
    // A link as the source is refused too, so nothing is read from the victim into B.pdf.
    EXPECT_FALSE(copyBetweenFolders("link.pdf", "B.pdf", 0777));

    EXPECT_EQ(readFile(path("taken.pdf")), "old");
    EXPECT_EQ(readFile(path("elsewhere/victim")), kPrecious);
    // The dangling link's target is never made.
    EXPECT_FALSE(QFileInfo::exists(path("elsewhere/planted")));
    EXPECT_FALSE(QFileInfo::exists(path("B.pdf")));
}

// Files, a FIFO, a folder and a link from another user sit in a folder every user may write. Once
// expired, every entry whose name ends in .pdf, in any case, goes except the folder. The name pdf
// without a dot and notes.txt stay, and the link goes but not the victim it points at.
TEST_F(PRToolsFiles, PurgeRemovesEveryExpiredPdfButFolders)
{
    SKIP_WITHOUT_OTHER_USER();
    enum class Kind { File, Link, Fifo, Folder };
    struct Entry
    {
        const char *name;
        Kind kind;
        bool removed;
    };
    const std::vector<Entry> entries = {
        {"x.pdf", Kind::File, true},         {"X.PDF", Kind::File, true},
        {"link.pdf", Kind::Link, true},      {"fifo.pdf", Kind::Fifo, true},
        {"folder.pdf", Kind::Folder, false}, {"notes.txt", Kind::File, false},
        {"pdf", Kind::File, false},
    };
    // Another user plants the link, into a folder every user may write, as in the spool.
    ASSERT_TRUE(QDir().mkpath(path("spool")));
    ASSERT_TRUE(OtherUser::shareFolder(path("spool"), root.path()));
    ASSERT_TRUE(writeFile(path("victim.pdf"), kPrecious));
    for (const Entry &entry : entries) {
        const QString at = path("spool/") + entry.name;
        const QByteArray encoded = QFile::encodeName(at);
        switch (entry.kind) {
        case Kind::File:
            ASSERT_TRUE(writeFile(at, "%PDF"));
            break;
        case Kind::Link:
            ASSERT_TRUE(OtherUser::plantLink(path("victim.pdf"), at));
            break;
        case Kind::Fifo:
            ASSERT_EQ(::mkfifo(encoded.constData(), 0666), 0);
            break;
        case Kind::Folder:
            ASSERT_TRUE(QDir().mkpath(at));
            break;
        }
    }
    const QString spool = path("spool");
    // The victim's creation time as the helper reads it through the open root; 599 s later is one
    // second short of the 600 s age, even for the victim.
    const QDateTime created = SharedFolderFiles::entryStatus(fd(), "victim.pdf")->created;

    // Every entry was made after the victim, so none of them has reached the age yet.
    PRTools::removeExpiredFilesAtDirPath(spool, std::chrono::seconds(600), created.addSecs(599));
    for (const Entry &entry : entries)
        EXPECT_TRUE(isLink(spool + "/" + entry.name) || QFileInfo::exists(spool + "/" + entry.name))
            << "fresh " << entry.name;

    // Now plus 601 s, so everything made during the test is past the age.
    PRTools::removeExpiredFilesAtDirPath(spool, std::chrono::seconds(600), afterMaxAge());
    for (const Entry &entry : entries)
        EXPECT_EQ(isAbsent(spool + "/" + entry.name), entry.removed) << entry.name;
    // folder.pdf is still a folder, not replaced by anything.
    EXPECT_TRUE(QFileInfo(spool + "/folder.pdf").isDir());
    EXPECT_EQ(readFile(path("victim.pdf")), kPrecious);
}

TEST_F(PRToolsFiles, SpoolPdfOfADayAndFiveMinutesIsExpired)
{
    ASSERT_TRUE(writeFile(path("7.pdf"), "%PDF"));
    // One day and five minutes after now, with a 600 s age, the PDF written just now is past it.
    // This purge takes the open folder's descriptor rather than a path.
    ExpiredPdfPurge::removeExpiredFilesInFolder(fd(), std::chrono::seconds(600),
                                                QDateTime::currentDateTime().addSecs(86400 + 300));
    EXPECT_FALSE(QFileInfo::exists(path("7.pdf")));
}

TEST_F(PRToolsFiles, SharedModeIsGiven)
{
    ASSERT_TRUE(writeFile(path("f"), ""));
    PRTools::setSharedMode(path("f"));
    EXPECT_EQ(fileModeOf(path("f")), 0777u);
    ASSERT_TRUE(QDir().mkpath(path("folder")));
    PRTools::setSharedMode(path("folder"));
    EXPECT_EQ(fileModeOf(path("folder")), 0777u);
}

// A link that another user plants in a shared folder points first at a 0700 file, then at a 0700
// folder, both of this user. setSharedMode on the link must leave the target at 0700.
TEST_F(PRToolsFiles, SharedModeIsNeverGivenThroughAPlantedLink)
{
    SKIP_WITHOUT_OTHER_USER();
    ASSERT_TRUE(QDir().mkpath(path("shared")));
    ASSERT_TRUE(OtherUser::shareFolder(path("shared"), root.path()));
    ASSERT_TRUE(writeFile(path("secret"), kPrecious));
    ASSERT_TRUE(QDir().mkpath(path("private")));
    for (const char *target : {"secret", "private"}) {
        SCOPED_TRACE(target);
        ASSERT_EQ(::chmod(QFile::encodeName(path(target)).constData(), 0700), 0);
        const QString link = path("shared/") + target;
        ASSERT_TRUE(OtherUser::plantLink(path(target), link));
        PRTools::setSharedMode(link);
        EXPECT_EQ(fileModeOf(path(target)), 0700u);
    }
}
