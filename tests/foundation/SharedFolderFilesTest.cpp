/*
 * Opens one shared folder per test with SharedFolderFiles::openFolder and passes its descriptor to
 * the calls that take a name relative to it, checking that each call acts on the named entry
 * itself and is never led by a link, a FIFO, a folder or a "../" name to something else. A file
 * outside the folder with mode 0600 is the target of planted links, and most tests end by checking
 * that its bytes and mode are unchanged. The tests also cover who owns folders and files, the
 * trust levels of a checked open, removing an entry only when it is still the one checked, adding
 * mode bits, making folders, moving planted entries aside, and EntryIdentity.
 */
#include "foundation/sharedtree/SharedFolderFiles.h"
#include "foundation/sharedtree/PlantedEntry.h"
#include "foundation/sharedtree/RandomEntryName.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

constexpr mode_t kSecretMode = 0600;
constexpr mode_t kSharedFileMode = 0666;
const QByteArray kSecret = "secret bytes";

// A shared folder with a file outside it that planted entries point at.
class SharedFolderFilesTest : public ::testing::Test
{
protected:
    // The secret and its mode are in place before the folder descriptor is taken; a failed ASSERT
    // here stops the test before its body runs.
    void SetUp() override
    {
        ASSERT_TRUE(m_root.isValid());
        ASSERT_TRUE(QDir(m_root.path()).mkdir("shared"));
        ASSERT_TRUE(TestSupport::writeFile(secretPath(), kSecret));
        ASSERT_EQ(::chmod(QFile::encodeName(secretPath()).constData(), kSecretMode), 0);
        auto folder = SharedFolderFiles::openFolder(sharedPath());
        ASSERT_TRUE(folder) << folder.error().description.toStdString();
        m_folder = std::move(folder.value());
    }

    QString sharedPath() const { return m_root.filePath("shared"); }
    QString secretPath() const { return m_root.filePath("secret"); }
    QString entry(const QString &name) const { return sharedPath() + '/' + name; }

    void plantLink(const QString &name, const QString &target) const
    {
        ASSERT_TRUE(QFile::link(target, entry(name)));
    }
    void plantFifo(const QString &name) const
    {
        // A FIFO with no writer would block an ordinary open for reading, which is what the open
        // tests use it for.
        ASSERT_EQ(::mkfifo(QFile::encodeName(entry(name)).constData(), 0666), 0);
    }

    void expectSecretUntouched() const
    {
        // stat follows links, but the secret is a plain file, so this reads its own mode.
        EXPECT_EQ(TestSupport::readFile(secretPath()), kSecret);
        struct stat status = {};
        ASSERT_EQ(::stat(QFile::encodeName(secretPath()).constData(), &status), 0);
        EXPECT_EQ(status.st_mode & 07777, kSecretMode);
    }

    QTemporaryDir m_root;
    // Descriptor of the shared folder, held for the whole test and used for every relative call.
    FileDescriptor m_folder;
};

// Creation must fail with EEXIST on either link, the dangling one too, and no file may appear at
// its target.
TEST_F(SharedFolderFilesTest, CreateRefusesEveryPlantedEntryAndLeavesItsTargetAlone)
{
    plantLink("to-secret", secretPath());
    plantLink("dangling", m_root.filePath("nothing-here"));
    for (const char *name : {"to-secret", "dangling"}) {
        SCOPED_TRACE(name);
        const auto created = SharedFolderFiles::createFile(m_folder.get(), name, kSharedFileMode);
        ASSERT_FALSE(created);
        EXPECT_EQ(created.error().code, EEXIST);
    }
    EXPECT_FALSE(QFile::exists(m_root.filePath("nothing-here")));
    expectSecretUntouched();
}

TEST_F(SharedFolderFilesTest, ReplaceRemovesAPlantedLinkNotItsTargetAndWritesItsOwnFile)
{
    plantLink("own.partial", secretPath());
    // umask 077 around the call, so the 0666 check shows the mode is applied regardless of the
    // umask; the old mask is put back at once.
    const mode_t previousMask = ::umask(077);
    auto created = SharedFolderFiles::replaceFile(m_folder.get(), "own.partial", kSharedFileMode);
    ::umask(previousMask);
    ASSERT_TRUE(created) << created.error().description.toStdString();
    ASSERT_EQ(::write(created->get(), "job", 3), 3);

    expectSecretUntouched();
    const QFileInfo written(entry("own.partial"));
    EXPECT_FALSE(written.isSymLink());
    EXPECT_EQ(TestSupport::readFile(entry("own.partial")), QByteArray("job"));
    struct stat status = {};
    ASSERT_EQ(::lstat(QFile::encodeName(entry("own.partial")).constData(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, kSharedFileMode) << "the umask must not narrow the mode";
}

// Only job.pdf opens, for reading and for appending; link, dangling link, FIFO, folder and
// "../secret" are refused. The by-path form is tried only for plain names: for "../secret" the
// path would name the secret itself, a regular file.
TEST_F(SharedFolderFilesTest, OpenUsesOnlyRegularFilesAndNeverBlocks)
{
    ASSERT_TRUE(TestSupport::writeFile(entry("job.pdf"), "%PDF"));
    plantLink("link.pdf", secretPath());
    plantLink("dangling.pdf", m_root.filePath("nothing-here"));
    plantFifo("fifo.pdf");
    ASSERT_TRUE(QDir(sharedPath()).mkdir("folder.pdf"));

    struct Case
    {
        const char *name;
        bool usable;
    };
    for (const Case &c :
         {Case{"job.pdf", true}, Case{"link.pdf", false}, Case{"dangling.pdf", false},
          Case{"fifo.pdf", false}, Case{"folder.pdf", false}, Case{"../secret", false}}) {
        SCOPED_TRACE(c.name);
        for (int flags : {O_RDONLY, O_WRONLY | O_APPEND}) {
            const auto relative = SharedFolderFiles::openRegularFile(m_folder.get(), c.name, flags);
            EXPECT_EQ(bool(relative), c.usable);
            if (QString(c.name).contains('/'))
                continue;
            const auto byPath = SharedFolderFiles::openRegularFile(entry(c.name), flags);
            EXPECT_EQ(bool(byPath), c.usable);
        }
    }
    expectSecretUntouched();
}

TEST_F(SharedFolderFilesTest, OpenedFileReadsAndWritesBlockingAsUsual)
{
    ASSERT_TRUE(TestSupport::writeFile(entry("job.pdf"), "%PDF"));
    const auto opened = SharedFolderFiles::openRegularFile(m_folder.get(), "job.pdf", O_RDONLY);
    ASSERT_TRUE(opened);
    // Opening never blocks, yet the returned descriptor must be in blocking mode, and it must be
    // close-on-exec.
    EXPECT_FALSE(::fcntl(opened->get(), F_GETFL) & O_NONBLOCK);
    EXPECT_TRUE(::fcntl(opened->get(), F_GETFD) & FD_CLOEXEC);
}

TEST_F(SharedFolderFilesTest, GrantModeAddsBitsThroughTheDescriptorOnly)
{
    ASSERT_TRUE(TestSupport::writeFile(entry("db"), ""));
    ASSERT_EQ(::chmod(QFile::encodeName(entry("db")).constData(), 0640), 0);
    const auto opened = SharedFolderFiles::openRegularFile(m_folder.get(), "db", O_RDONLY);
    ASSERT_TRUE(opened);
    // Bits are added, never taken away: 0640 | 0606 = 0646.
    ASSERT_TRUE(SharedFolderFiles::grantMode(opened->get(), 0606));
    struct stat status = {};
    ASSERT_EQ(::fstat(opened->get(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, mode_t(0646));
}

TEST_F(SharedFolderFilesTest, FolderThatIsALinkIsRefused)
{
    ASSERT_TRUE(QFile::link(sharedPath(), m_root.filePath("link-to-shared")));
    const auto folder = SharedFolderFiles::openFolder(m_root.filePath("link-to-shared"));
    ASSERT_FALSE(folder);
    // A link to the folder is refused with ENOTDIR rather than followed.
    EXPECT_EQ(folder.error().code, ENOTDIR);
}

TEST_F(SharedFolderFilesTest, OwnedFolderIsOneOfRootOrThisUserNeverAnotherUsersOrALink)
{
    ASSERT_TRUE(QDir(sharedPath()).mkdir("ours"));
    ASSERT_TRUE(QDir(sharedPath()).mkdir("theirs"));
    ASSERT_TRUE(QFile::link(entry("ours"), entry("link")));
    // As root, 65534 stands for the other user; otherwise root does. A non-root user cannot give a
    // folder to root, so such runs skip.
    const uid_t otherUser = ::geteuid() == 0 ? 65534 : 0;
    const QByteArray theirs = QFile::encodeName(entry("theirs"));
    if (::chown(theirs.constData(), otherUser, gid_t(-1)) != 0)
        GTEST_SKIP() << "cannot give a folder to another user here";

    EXPECT_TRUE(SharedFolderFiles::openOwnedFolder(entry("ours")));
    EXPECT_TRUE(SharedFolderFiles::openOwnedFolder(m_folder.get(), "ours"));
    for (const auto &opened : {SharedFolderFiles::openOwnedFolder(entry("theirs")),
                               SharedFolderFiles::openOwnedFolder(m_folder.get(), "theirs")}) {
        ASSERT_FALSE(opened);
        EXPECT_EQ(opened.error().code, EPERM);
        // The refusal names the owner's uid.
        EXPECT_TRUE(opened.error().description.contains(QString::number(otherUser)));
    }
    EXPECT_FALSE(SharedFolderFiles::openOwnedFolder(entry("link")));
    EXPECT_FALSE(SharedFolderFiles::openOwnedFolder(m_folder.get(), "link"));
    // A relative name that leaves the folder is refused.
    EXPECT_FALSE(SharedFolderFiles::openOwnedFolder(m_folder.get(), "../shared"));
}

TEST_F(SharedFolderFilesTest, EntriesOfTheBackendsUserAreTrustedOthersAreNot)
{
    const passwd *backend = ::getpwnam(VQM_BACKEND_USER);
    // Needs root, to give files to the backend's user and to 65534.
    if (backend == nullptr || ::geteuid() != 0)
        GTEST_SKIP() << "needs root and the user " VQM_BACKEND_USER;
    constexpr uid_t kNobody = 65534;
    const uid_t backendUser = backend->pw_uid;
    ASSERT_TRUE(QDir(sharedPath()).mkdir("backends"));
    ASSERT_EQ(::chown(QFile::encodeName(entry("backends")).constData(), backendUser, gid_t(-1)), 0);
    EXPECT_TRUE(SharedFolderFiles::openOwnedFolder(entry("backends")));
    EXPECT_TRUE(SharedFolderFiles::openOwnedFolder(m_folder.get(), "backends"));

    struct Case
    {
        const char *name;
        uid_t owner;
        bool secondName;
        bool trusted;
    };
    // The backend's user and root are trusted owners, 65534 is not, and a second hard name makes
    // even a backend file untrusted.
    const Case cases[] = {
        {"backends.pdf", backendUser, false, true},
        {"roots.pdf", 0, false, true},
        {"nobodys.pdf", kNobody, false, false},
        {"linked.pdf", backendUser, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray path = QFile::encodeName(entry(c.name));
        ASSERT_TRUE(TestSupport::writeFile(entry(c.name), "%PDF-1.4\n%%EOF\n"));
        ASSERT_EQ(::chown(path.constData(), c.owner, gid_t(-1)), 0);
        if (c.secondName) {
            ASSERT_EQ(::link(path.constData(), (path + ".again").constData()), 0);
        }
        const auto status = SharedFolderFiles::entryStatus(m_folder.get(), c.name);
        ASSERT_TRUE(status);
        EXPECT_EQ(SharedFolderFiles::isTrustedFile(status->status), c.trusted);
    }
    // Neither a folder nor a link is a job file, whoever owns it.
    ASSERT_TRUE(QFile::link(entry("backends.pdf"), entry("link.pdf")));
    for (const char *name : {"backends", "link.pdf"}) {
        const auto status = SharedFolderFiles::entryStatus(m_folder.get(), name);
        ASSERT_TRUE(status);
        EXPECT_FALSE(SharedFolderFiles::isTrustedFile(status->status)) << name;
    }
}

// Each case takes the entry's status, then changes the entry, then removes by that status. Only an
// unchanged entry is removed; otherwise the call fails with ESTALE and the entry is left.
TEST_F(SharedFolderFilesTest, RemoveCheckedFileRemovesOnlyTheFileThatWasChecked)
{
    struct Case
    {
        const char *what;
        std::function<void(const QString &name)> swap; // what happens after the check
        bool removed;
    };
    const std::vector<Case> cases = {
        {"unchanged", [](const QString &) {}, true},
        {"replaced by another file",
         [this](const QString &name) {
             // Made before the checked one goes, so that it cannot reuse its inode.
             ASSERT_TRUE(TestSupport::writeFile(entry("other"), "other"));
             ASSERT_EQ(::rename(QFile::encodeName(entry("other")).constData(),
                                QFile::encodeName(entry(name)).constData()),
                       0);
         },
         false},
        {"replaced by a link to the secret",
         [this](const QString &name) {
             ASSERT_TRUE(QFile::remove(entry(name)));
             plantLink(name, secretPath());
         },
         false},
        {"replaced by a folder",
         [this](const QString &name) {
             ASSERT_TRUE(QFile::remove(entry(name)));
             ASSERT_TRUE(QDir(sharedPath()).mkpath(name + "/inside"));
         },
         false},
    };
    // Each case gets its own name, job-1.pdf to job-4.pdf; job-4.pdf is the folder case.
    int round = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QString name = QStringLiteral("job-%1.pdf").arg(++round);
        ASSERT_TRUE(TestSupport::writeFile(entry(name), "checked"));
        struct stat checked = {};
        ASSERT_EQ(::lstat(QFile::encodeName(entry(name)).constData(), &checked), 0);
        c.swap(name);
        const Result<Done> removed =
            SharedFolderFiles::removeCheckedFile(m_folder.get(), name, checked);
        EXPECT_EQ(bool(removed), c.removed);
        // exists() follows links, so the isSymLink test also counts a link left in place.
        EXPECT_EQ(QFileInfo::exists(entry(name)) || QFileInfo(entry(name)).isSymLink(), !c.removed);
        if (!c.removed) {
            EXPECT_EQ(removed.error().code, ESTALE);
        }
    }
    EXPECT_TRUE(QFileInfo::exists(entry("job-4.pdf/inside")));
    expectSecretUntouched();
}

TEST_F(SharedFolderFilesTest, CheckedOpenDecidesTrustOnTheOpenedFile)
{
    using Trust = SharedFolderFiles::FileTrust;
    ASSERT_TRUE(TestSupport::writeFile(entry("own.pdf"), "own"));
    ASSERT_TRUE(TestSupport::writeFile(entry("linked.pdf"), "linked"));
    ASSERT_EQ(::link(QFile::encodeName(entry("linked.pdf")).constData(),
                     QFile::encodeName(m_root.filePath("second-name")).constData()),
              0);
    plantLink("link.pdf", secretPath());
    plantFifo("fifo.pdf");
    struct Case
    {
        const char *name;
        Trust trust;
        int refusal; // 0 when opened
    };
    // Regular accepts any regular file, ThisUser accepts one of this user's even with a second
    // hard name, Trusted refuses that second name with EPERM. A link gives ELOOP, a FIFO EINVAL
    // and a missing name ENOENT.
    const Case cases[] = {
        {"own.pdf", Trust::Regular, 0},       {"own.pdf", Trust::Trusted, 0},
        {"own.pdf", Trust::ThisUser, 0},      {"linked.pdf", Trust::Regular, 0},
        {"linked.pdf", Trust::ThisUser, 0},   {"linked.pdf", Trust::Trusted, EPERM},
        {"link.pdf", Trust::Regular, ELOOP},  {"fifo.pdf", Trust::Regular, EINVAL},
        {"gone.pdf", Trust::Regular, ENOENT},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.name) + " trust " + std::to_string(int(c.trust)));
        const Result<SharedFolderFiles::CheckedFile> opened =
            SharedFolderFiles::openCheckedFile(m_folder.get(), c.name, O_RDONLY, c.trust);
        // Success maps to 0, so one comparison covers both outcomes.
        EXPECT_EQ(opened ? 0 : opened.error().code, c.refusal);
        if (opened) {
            struct stat named = {};
            ASSERT_EQ(::lstat(QFile::encodeName(entry(c.name)).constData(), &named), 0);
            // The status returned is that of the entry now under the name, not of something it
            // points to.
            EXPECT_EQ(EntryIdentity::of(opened->status), EntryIdentity::of(named));
        }
    }
    expectSecretUntouched();
}

TEST_F(SharedFolderFilesTest, RemovingAnyButAFolderTakesTheCheckedLinkOrFifoItselfOnly)
{
    plantLink("link.pdf", secretPath());
    plantFifo("fifo.pdf");
    ASSERT_TRUE(QDir(sharedPath()).mkdir("folder.pdf"));
    for (const char *name : {"link.pdf", "fifo.pdf", "folder.pdf"}) {
        SCOPED_TRACE(name);
        struct stat checked = {};
        ASSERT_EQ(::lstat(QFile::encodeName(entry(name)).constData(), &checked), 0);
        const bool isFolder = S_ISDIR(checked.st_mode);
        // AnyButFolder removes the link and the FIFO themselves and refuses the folder, which
        // stays; the secret behind the link is untouched.
        EXPECT_EQ(bool(SharedFolderFiles::removeCheckedEntry(
                      m_folder.get(), name, checked, SharedFolderFiles::Removable::AnyButFolder)),
                  !isFolder);
        EXPECT_EQ(QFileInfo(entry(name)).isDir(), isFolder);
        EXPECT_FALSE(QFileInfo(entry(name)).isSymLink());
    }
    expectSecretUntouched();
}

TEST_F(SharedFolderFilesTest, EntryModeIsGivenToAFileOrOwnFolderNeverThroughALink)
{
    constexpr mode_t kMode = 0777;
    ASSERT_TRUE(TestSupport::writeFile(entry("table"), "rows"));
    ASSERT_TRUE(QDir(sharedPath()).mkdir("logs"));
    plantLink("planted", secretPath());
    plantFifo("fifo");
    const struct
    {
        const char *name;
        bool given;
    } cases[] = {{"table", true}, {"logs", true}, {"planted", false}, {"fifo", false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The mode is set on a regular file or a folder, and refused on a link and on a FIFO.
        EXPECT_EQ(bool(SharedFolderFiles::setEntryMode(m_folder.get(), c.name, kMode)), c.given);
        if (c.given) {
            struct stat status = {};
            ASSERT_EQ(::lstat(QFile::encodeName(entry(c.name)).constData(), &status), 0);
            EXPECT_EQ(status.st_mode & 07777, kMode);
        }
    }
    expectSecretUntouched();
}

TEST_F(SharedFolderFilesTest, OwnedFolderMadeWithItsParentsNeverThroughALinkOnTheWay)
{
    // Sticky bit included, so the check shows the exact mode, not one narrowed by the umask.
    constexpr mode_t kMode = 01777;
    const Result<FileDescriptor> made = SharedFolderFiles::makeOwnedFolder(
        entry("a/b/copies"), kMode, SharedFolderFiles::Parents::Make);
    ASSERT_TRUE(made) << made.error().description.toStdString();
    struct stat status = {};
    ASSERT_EQ(::fstat(made->get(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, kMode);

    // Without Parents::Make a missing parent makes the call fail, and nothing is created.
    EXPECT_FALSE(SharedFolderFiles::makeOwnedFolder(entry("c/copies"), kMode));
    EXPECT_FALSE(QFileInfo::exists(entry("c")));

    ASSERT_TRUE(QDir(m_root.path()).mkdir("elsewhere"));
    plantLink("via", m_root.filePath("elsewhere"));
    // A link on the way to the new folder gives ELOOP, and nothing is made under its target.
    const Result<FileDescriptor> linked = SharedFolderFiles::makeOwnedFolder(
        entry("via/deeper/copies"), kMode, SharedFolderFiles::Parents::Make);
    ASSERT_FALSE(linked);
    EXPECT_EQ(linked.error().code, ELOOP);
    EXPECT_TRUE(QDir(m_root.filePath("elsewhere")).isEmpty());
}

TEST_F(SharedFolderFilesTest, PlantedEntryGoesAsideUnderAHiddenUnguessableNameAsItWas)
{
    plantLink("job.pdf", secretPath());
    // The planted link is renamed to "." + its name + "." + kRandomDigits hex digits + ".moved",
    // keeping its target, and the name is free again.
    const Result<QString> aside = PlantedEntry::moveAside(m_folder.get(), "job.pdf");
    ASSERT_TRUE(aside) << aside.error().description.toStdString();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\.job\\.pdf\\.[0-9a-f]{%1}\\.moved$")
                                       .arg(RandomEntryName::kRandomDigits))
                    .match(aside.value())
                    .hasMatch())
        << aside->toStdString();
    EXPECT_EQ(QFileInfo(entry(aside.value())).symLinkTarget(), secretPath());
    EXPECT_FALSE(QFileInfo(entry("job.pdf")).isSymLink());
    // Two calls give different names.
    EXPECT_NE(PlantedEntry::asideName("job.pdf"), PlantedEntry::asideName("job.pdf"));

    // With nothing at the name, the call succeeds and returns a null string.
    const Result<QString> nothing = PlantedEntry::moveAside(m_folder.get(), "job.pdf");
    ASSERT_TRUE(nothing);
    EXPECT_TRUE(nothing->isNull());
    expectSecretUntouched();
}

TEST_F(SharedFolderFilesTest, IdentityOfALinkIsItsOwnAndOfItsTargetOnlyWhenFollowed)
{
    plantLink("link", secretPath());
    const Result<EntryIdentity> secret = EntryIdentity::ofPath(secretPath());
    // ofEntry and ofPath give the link's own identity; only ofTarget follows it to the secret.
    // ofDescriptor of the folder matches ofPath of its path.
    const Result<EntryIdentity> link = EntryIdentity::ofEntry(m_folder.get(), "link");
    ASSERT_TRUE(secret && link);
    EXPECT_NE(link.value(), secret.value());
    EXPECT_EQ(EntryIdentity::ofPath(entry("link")).value(), link.value());
    EXPECT_EQ(EntryIdentity::ofTarget(entry("link")).value(), secret.value());
    EXPECT_EQ(EntryIdentity::ofDescriptor(m_folder.get()).value(),
              EntryIdentity::ofPath(sharedPath()).value());
}

} // namespace
