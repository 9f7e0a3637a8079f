// The scheme-handler registry and the hand-off through GIO, in a desktop session of temporary
// XDG folders: desktop files whose command records the URL it is given stand in for the client
// and for another application.

#include "monitor/platform/GioSchemeHandlerRegistry.h"
#include "OpenedFolder.h"
#include "PdfFixture.h"
#include "RecordFixture.h"
#include "monitor/HandlerService.h"
#include "monitor/db/DBBusiness.h"
#include "support/LogCapture.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>

using namespace std::chrono_literals;
using TestSupport::waitUntil;

namespace {

// GIO reads the XDG variables once, at its first use; they are set before main runs.
struct DesktopSession
{
    QTemporaryDir root;

    // Makes the four folders, then points all four XDG variables at them, overwriting inherited
    // values, so that GIO sees only what these tests install. XDG_CURRENT_DESKTOP is cleared so
    // that lookups do not depend on the desktop the tests run under.
    DesktopSession()
    {
        for (const char *folder : {"data/applications", "config", "dirs", "configdirs"})
            QDir().mkpath(root.filePath(folder));
        ::setenv("XDG_DATA_HOME", QFile::encodeName(root.filePath("data")).constData(), 1);
        ::setenv("XDG_CONFIG_HOME", QFile::encodeName(root.filePath("config")).constData(), 1);
        ::setenv("XDG_DATA_DIRS", QFile::encodeName(root.filePath("dirs")).constData(), 1);
        ::setenv("XDG_CONFIG_DIRS", QFile::encodeName(root.filePath("configdirs")).constData(), 1);
        ::unsetenv("XDG_CURRENT_DESKTOP");
    }

    // Desktop files for both applications go here. update-desktop-database builds its cache in
    // this folder.
    QString applications() const { return root.filePath("data/applications"); }
    // GIO writes the default handler chosen by a set call into this list, in the config home.
    QString mimeapps() const { return root.filePath("config/mimeapps.list"); }
};

DesktopSession &session()
{
    // A function-local static, made once on the first call and shared by every test in the
    // process.
    static DesktopSession instance;
    return instance;
}

// Namespace-scope initialisation calls session() during static initialisation, before main, so the
// XDG variables are set before any GIO call. The comma expression makes the value true, and SetUp
// asserts it.
const bool sessionReady = (session(), true);

// Desktop-file identifiers: the desktop file is the identifier plus ".desktop" (see desktopFile).
const QString kClient = "com.dalvemor.vqm.client";
const QString kViewer = "org.example.viewer";

class GioSession : public ::testing::Test
{
protected:
    // Resets the shared session before each test. The temporary root outlives tests, so state
    // would otherwise carry over.
    void SetUp() override
    {
        ASSERT_TRUE(sessionReady);
        // The folder GIO watches is removed, also when a link reached it, so that GIO notices
        // the new one.
        const QFileInfo applications(session().applications());
        // canonicalFilePath resolves a link left by linkApplicationsFolder, so the kept folder's
        // content is removed rather than only the link.
        QDir(applications.canonicalFilePath()).removeRecursively();
        // Removes the link itself if there was one. If the folder was a real one, it is already
        // gone and this does nothing.
        QFile::remove(applications.filePath());
        QDir().mkpath(applications.filePath());
        // Without this, a default set by an earlier test would still be reported.
        QFile::remove(session().mimeapps());
        // Clears the URLs recorded by earlier tests, so opened() starts empty.
        for (const QString &app : {kClient, kViewer})
            QFile::remove(recordOf(app));
    }

    static QString recordOf(const QString &app) { return session().root.filePath(app + ".opened"); }

    // A desktop application whose command appends the URL it gets to its record file.
    void install(const QString &app, bool handlesScheme)
    {
        // The script appends its first argument, the URL, as one line to the app's record file.
        // The record path is single-quoted inside the script.
        const QString script = session().root.filePath(app + ".sh");
        ASSERT_TRUE(TestSupport::writeFile(script, "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" +
                                                       recordOf(app).toUtf8() + "'\n"));
        // Owner-only read, write and execute are enough for the launcher to run the script as this
        // user.
        QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // %u makes the launcher pass one URL as the script's argument. NoDisplay keeps the entry
        // out of menus.
        QByteArray entry = "[Desktop Entry]\nType=Application\nName=" + app.toUtf8() +
                           "\nExec=" + script.toUtf8() + " %u\nNoDisplay=true\n";
        // Only with the MimeType line does the cache list the application for the scheme. Without
        // it, the application can still be made the default by an explicit set call, as the client
        // is in several tests.
        if (handlesScheme)
            entry += "MimeType=x-scheme-handler/vandrix;\n";
        ASSERT_TRUE(TestSupport::writeFile(desktopFile(app), entry));
    }

    // As a dotfile manager leaves it: the applications folder is a link to one kept elsewhere.
    static void linkApplicationsFolder()
    {
        // The kept folder is emptied, so each test starts with no desktop files there.
        const QString kept = session().root.filePath("dotfiles/applications");
        QDir(kept).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(kept));
        // The real folder must be gone before the link can take its name.
        ASSERT_TRUE(QDir(session().applications()).removeRecursively());
        ASSERT_TRUE(QFile::link(kept, session().applications()));
    }

    static QString desktopFile(const QString &app)
    {
        // Built on the session path, so after linkApplicationsFolder it names the file through the
        // link. The tests compare this form with paths GIO reports.
        return QDir(session().applications()).filePath(app + ".desktop");
    }

    // Builds the MIME cache and waits until GIO has noticed the new state of the folders.
    void publish(const QString &expectedHandler)
    {
        // Rebuilds the MIME cache from the desktop files. A non-zero exit fails the test at once.
        ASSERT_EQ(QProcess::execute("update-desktop-database", {session().applications()}), 0);
        // GIO picks up file changes asynchronously, so the default handler is polled for up to 10
        // seconds. A null string means no handler is expected. On timeout, the message shows what
        // GIO reported instead.
        ASSERT_TRUE(waitUntil(
            [&] { return registry.defaultHandlerForScheme("vandrix") == expectedHandler; }, 10s))
            << "GIO reports " << registry.defaultHandlerForScheme("vandrix").toStdString();
    }

    QStringList opened(const QString &app) const
    {
        // Each launch adds one line, so the list holds one URL per launch. A record that was never
        // written yields an empty list, as the tests rely on.
        const QString text = QString::fromUtf8(TestSupport::readFile(recordOf(app)));
        return text.split('\n', Qt::SkipEmptyParts);
    }

    // Constructed with each test's fixture, so every test uses a fresh registry.
    GioSchemeHandlerRegistry registry;
};

} // namespace

TEST_F(GioSession, RegistryWithoutAHandlerRegistersTheClient)
{
    // The client is installed without declaring the scheme, so after publishing GIO has no handler
    // and the lookup by URL fails.
    install(kClient, false);
    publish(QString());
    EXPECT_TRUE(registry.defaultHandlerForScheme("vandrix").isNull());
    EXPECT_FALSE(registry.defaultApplicationForUrl("vandrix://"));

    // Registration succeeds although the desktop file declares no MimeType. The lookup then
    // returns the client's desktop-file path, which maps back to its identifier.
    EXPECT_EQ(registry.setDefaultHandlerForScheme("vandrix", kClient),
              SchemeHandlerRegistry::kStatusSuccess);
    EXPECT_EQ(registry.defaultHandlerForScheme("vandrix"), kClient);
    const Result<QString> location = registry.defaultApplicationForUrl("vandrix://");
    ASSERT_TRUE(location);
    EXPECT_EQ(location.value(), desktopFile(kClient));
    EXPECT_EQ(registry.identifierOfApplicationAt(location.value()), kClient);

    EXPECT_TRUE(registry.openUrl("vandrix://?params=%7B%7D"));
    // Launching is asynchronous: the test waits for the script to write its record before
    // comparing the exact URL.
    ASSERT_TRUE(waitUntil([&] { return !opened(kClient).isEmpty(); }, 10s));
    EXPECT_EQ(opened(kClient), QStringList({"vandrix://?params=%7B%7D"}));
}

TEST_F(GioSession, RegistryCannotRegisterAMissingApplication)
{
    // No desktop file is installed, so the set call reports kStatusApplicationNotFound and the
    // path maps to no identifier.
    publish(QString());
    EXPECT_EQ(registry.setDefaultHandlerForScheme("vandrix", kClient),
              SchemeHandlerRegistry::kStatusApplicationNotFound);
    EXPECT_TRUE(registry.identifierOfApplicationAt(desktopFile(kClient)).isNull());
}

namespace {

// The whole hand-off of one job through GIO.
class GioHandOff : public GioSession
{
protected:
    void SetUp() override
    {
        // Runs the base reset first, then builds a job table in its own temporary folder. The
        // table gets job 21 with one page, its spool PDF, and the backend record that the hand-off
        // checks the PDF against.
        GioSession::SetUp();
        ASSERT_TRUE(folders.isValid());
        QDir().mkpath(folders.filePath("pdf_out"));
        database = std::make_unique<DataBaseHelper>(folders.path());
        ASSERT_TRUE(DBBusiness::initWithTable(*database));
        DBJob job;
        job.job_id = 21;
        job.fileName = "QQ==";
        job.copies = "1";
        ASSERT_TRUE(DBBusiness::updateJobs({job}, *database));
        PdfFixture::write(folders.filePath("pdf_out/21.pdf"), 1);
        // The record carries the same file name and copies as the row, so the hand-off finds no
        // difference to report.
        JobRow settings;
        settings.fileName = job.fileName;
        settings.copies = job.copies;
        ASSERT_TRUE(RecordFixture::record(folders.filePath("pdf_out/21.pdf"),
                                          folders.filePath("record"), "21", settings));
    }

    void handOff()
    {
        // The whole service runs for job 21 with the real GIO registry, checking records against
        // the effective user. It reads the handler, copies the PDF, and opens the URL.
        const auto spool = OpenedFolder::open(folders.filePath("pdf_out"));
        const auto copies = OpenedFolder::open(folders.filePath("copies"));
        ASSERT_TRUE(spool && copies);
        const JobRecordCheck records(folders.filePath("record"), ::geteuid(),
                                     JobRecordCheck::currentUserName());
        HandlerService service(*spool, *copies, records, registry, database.get());
        service.senderMessageWithJobId("21");
    }

    // Another application handles the scheme and is present beside the client: it is left the
    // handler and gets the job.
    void expectPresentViewerStaysTheHandler()
    {
        // Only the viewer declares the scheme, so publishing makes it the default. The service
        // must then never call set: the set warning appears 0 times. The viewer's script receives
        // exactly one URL and the client's none.
        install(kClient, false);
        install(kViewer, true);
        publish(kViewer);
        handOff();
        EXPECT_TRUE(
            log.contains("info: already registered,applicationURL.path:" + desktopFile(kViewer)));
        EXPECT_EQ(log.count("set default handler for url scheme"), 0);
        EXPECT_EQ(registry.defaultHandlerForScheme("vandrix"), kViewer);
        ASSERT_TRUE(waitUntil([&] { return opened(kViewer).size() == 1; }, 10s));
        EXPECT_TRUE(opened(kClient).isEmpty());
    }

    QTemporaryDir folders;
    std::unique_ptr<DataBaseHelper> database;
    // Captures the log for the whole test, so earlier and later messages are checked together.
    LogCapture log;
};

} // namespace

TEST_F(GioHandOff, NoHandlerMakesTheClientTheHandler)
{
    // With no handler, the service registers the client; "error0" is the success status. The
    // client's script gets the URL, whose escaped JSON object starts with %7B for the opening
    // brace.
    install(kClient, false);
    publish(QString());
    handOff();
    EXPECT_TRUE(log.contains("warning: set default handler for url scheme vandrix error0"));
    EXPECT_EQ(registry.defaultHandlerForScheme("vandrix"), kClient);
    ASSERT_TRUE(waitUntil([&] { return opened(kClient).size() == 1; }, 10s));
    EXPECT_TRUE(opened(kClient).first().startsWith("vandrix://?params=%7B"));
}

TEST_F(GioHandOff, RegisteredClientIsLeftAsItIs)
{
    // The client already declares the scheme and is the default, so no set call is made. The
    // missing mimeapps.list proves it, since a set writes that file (see the next test).
    install(kClient, true);
    publish(kClient);
    handOff();
    EXPECT_TRUE(
        log.contains("info: already registered,applicationURL.path:" + desktopFile(kClient)));
    EXPECT_FALSE(QFile::exists(session().mimeapps()));
    ASSERT_TRUE(waitUntil([&] { return opened(kClient).size() == 1; }, 10s));
}

TEST_F(GioHandOff, HandlerThatIsGoneIsReplacedByTheClient)
{
    install(kClient, false);
    // The default names a desktop file that does not exist, so GIO reports no handler. The service
    // then registers the client, which replaces the entry in the list.
    ASSERT_TRUE(TestSupport::writeFile(
        session().mimeapps(), "[Default Applications]\nx-scheme-handler/vandrix=gone.desktop\n"));
    publish(QString());
    handOff();
    EXPECT_TRUE(log.contains("warning: set default handler for url scheme vandrix error0"));
    EXPECT_TRUE(TestSupport::readFile(session().mimeapps())
                    .contains("x-scheme-handler/vandrix=com.dalvemor.vqm.client.desktop"));
    ASSERT_TRUE(waitUntil([&] { return opened(kClient).size() == 1; }, 10s));
}

TEST_F(GioHandOff, AnotherPresentHandlerStaysTheHandler)
{
    expectPresentViewerStaysTheHandler();
}

TEST_F(GioHandOff, HandlerInALinkedApplicationsFolderStaysTheHandler)
{
    // Same expectations as the previous test, but the logged path must match desktopFile, which
    // goes through the link.
    linkApplicationsFolder();
    expectPresentViewerStaysTheHandler();
}
