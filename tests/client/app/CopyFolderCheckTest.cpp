/*
 * Tests CopyFolderCheck, which is given a copy folder and answers for a job file path with a null
 * refusal, meaning the file is taken, or with a text saying why not, and which can also open a
 * taken file. The fixture builds a real folder reached through a linked one and plants links, a
 * subfolder and another user's file in it, so that each case of the table meets one of them.
 */
#include "client/platform/CopyFolderCheck.h"

#include "support/OtherUser.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <pwd.h>
#include <unistd.h>

namespace {

// A copy folder reached through a linked folder above it, as /tmp may be, with one job file in
// it, and a file outside it.
class CopyFolderCheckTest : public ::testing::Test
{
protected:
    // Everything lies under a temporary folder: real/copy is the copy folder, linked-tmp is a link
    // to real, and secret.txt and outside/ lie outside the copy folder.
    void SetUp() override
    {
        // Another user's document is among the copies.
        SKIP_WITHOUT_OTHER_USER();
        ASSERT_TRUE(QDir().mkpath(real("copy/sub")));
        ASSERT_TRUE(QFile::link(real(""), path("linked-tmp")));
        ASSERT_TRUE(TestSupport::writeFile(real("copy/job.pdf"), "%PDF-1.4\n%%EOF"));
        ASSERT_TRUE(TestSupport::writeFile(path("secret.txt"), "secret"));
        ASSERT_TRUE(QFile::link(path("secret.txt"), real("copy/link.pdf")));
        // gone.txt is never created, so this link stays dangling.
        ASSERT_TRUE(QFile::link(path("gone.txt"), real("copy/dangling.pdf")));
        // The link is made before outside exists, which QFile::link allows; the folder is created
        // right after, so the link leads somewhere when the tests run.
        ASSERT_TRUE(QFile::link(path("outside"), real("copy/outside-folder")));
        ASSERT_TRUE(QDir().mkpath(path("outside")));
        ASSERT_TRUE(TestSupport::writeFile(path("outside/other.pdf"), "%PDF"));
        // Another user's document among the copies.
        const struct passwd *nobody = ::getpwnam("nobody");
        ASSERT_NE(nobody, nullptr);
        ASSERT_TRUE(TestSupport::writeFile(real("copy/his.pdf"), "%PDF-1.4\n%%EOF"));
        // Owned by nobody, this file stands for another user's document, which the case table
        // expects to be refused.
        ASSERT_EQ(::chown(QFile::encodeName(real("copy/his.pdf")).constData(), nobody->pw_uid,
                          nobody->pw_gid),
                  0);
    }

    // path builds names under the temporary folder, and real puts them under real/, so real("")
    // ends in a slash and names the real folder itself.
    QString path(const QString &relative) const { return m_dir.path() + u'/' + relative; }
    QString real(const QString &relative) const { return path(QStringLiteral("real/") + relative); }

    QTemporaryDir m_dir;
};

TEST_F(CopyFolderCheckTest, TakesOnlyPlainFilesDirectlyInTheCopyFolder)
{
    const CopyFolderCheck check(path("linked-tmp/copy"));
    struct Case
    {
        const char *what;
        QString pdfPath;
        bool taken;
    };
    // Only absolute paths in plain form to plain files directly in the folder are taken, by either
    // route to it; a path naming no file yet is still taken, while any '.', '..' or doubled slash
    // is refused even where it leads back inside.
    const Case cases[] = {
        {"a job file", path("linked-tmp/copy/job.pdf"), true},
        {"the same file by the resolved folder", real("copy/job.pdf"), true},
        {"a missing file inside the folder", path("linked-tmp/copy/gone.pdf"), true},
        {"no path", QString(), false},
        {"an empty path", QStringLiteral(""), false},
        {"a relative path", QStringLiteral("linked-tmp/copy/job.pdf"), false},
        {"a file outside the folder", path("secret.txt"), false},
        {"a file in a folder beside it", path("outside/other.pdf"), false},
        {"a link to a file outside", path("linked-tmp/copy/link.pdf"), false},
        {"a dangling link", path("linked-tmp/copy/dangling.pdf"), false},
        {"another user's file", path("linked-tmp/copy/his.pdf"), false},
        {"a file through a linked folder inside", path("linked-tmp/copy/outside-folder/other.pdf"),
         false},
        {"a subfolder's file", path("linked-tmp/copy/sub/x.pdf"), false},
        {"the subfolder itself", path("linked-tmp/copy/sub"), false},
        {"'..' out of the folder", path("linked-tmp/copy/../secret.txt"), false},
        {"'..' back into the folder", path("linked-tmp/copy/sub/../job.pdf"), false},
        {"'.' inside the path", path("linked-tmp/copy/./job.pdf"), false},
        {"a doubled slash", path("linked-tmp/copy//job.pdf"), false},
        {"the folder itself", path("linked-tmp/copy"), false},
        {"a NUL inside the name", path("linked-tmp/copy/job.pdf") + QChar(0) + QStringLiteral("x"),
         false},
    };
    for (const Case &c : cases) {
        const QString refusal = check.refusal(c.pdfPath);
        // A null refusal means taken; on a mismatch the message shows the case and the refusal
        // text.
        EXPECT_EQ(refusal.isNull(), c.taken) << c.what << ": " << qPrintable(refusal);
    }
}

TEST_F(CopyFolderCheckTest, TakesNothingWhileTheCopyFolderIsMissingOrALink)
{
    // A link in the copy folder's place was planted: the folder it leads to is not the copy folder.
    ASSERT_TRUE(QFile::link(real("copy"), path("linked-copy")));
    // Each pair is a copy folder and a job path: a folder that does not exist, then the link made
    // above with the job named once through the link and once by its real path. refusal and
    // openCopy must both turn each one down.
    const QList<QPair<QString, QString>> cases = {
        {path("missing"), path("missing/job.pdf")},
        {path("linked-copy"), path("linked-copy/job.pdf")},
        {path("linked-copy"), real("copy/job.pdf")},
    };
    for (const auto &[copyFolder, pdfPath] : cases) {
        EXPECT_FALSE(CopyFolderCheck(copyFolder).refusal(pdfPath).isNull())
            << qPrintable(copyFolder);
        EXPECT_FALSE(CopyFolderCheck(copyFolder).openCopy(pdfPath)) << qPrintable(copyFolder);
    }
}

TEST_F(CopyFolderCheckTest, OpensTheJobFileItselfForReading)
{
    const CopyFolderCheck check(path("linked-tmp/copy"));
    const Result<FileDescriptor> copy = check.openCopy(path("linked-tmp/copy/job.pdf"));
    ASSERT_TRUE(copy) << qPrintable(copy.error().description);
    char start[8] = {};
    EXPECT_EQ(::read(copy->get(), start, sizeof start), qint64(sizeof start));
    EXPECT_EQ(QByteArray(start, sizeof start), "%PDF-1.4");

    const Result<FileDescriptor> missing = check.openCopy(path("linked-tmp/copy/gone.pdf"));
    ASSERT_FALSE(missing);
    // isMissing tells a file that is simply not there from one that was refused, such as the link
    // to a file outside.
    EXPECT_TRUE(CopyFolderCheck::isMissing(missing.error()));
    const Result<FileDescriptor> link = check.openCopy(path("linked-tmp/copy/link.pdf"));
    ASSERT_FALSE(link);
    EXPECT_FALSE(CopyFolderCheck::isMissing(link.error()));
}

} // namespace
