// scripts/add-printer against stand-ins for the CUPS tools, which record how they were called.

#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Where the queue's programs lie in CUPS's server folder.
constexpr const char *kPrograms[] = {"/backend/vqmprinter", "/filter/vqmframe"};

// Each test gets a temporary folder holding a bin folder, put first on PATH, with shell scripts
// named lpadmin and cups-config, a server folder with backend and filter subfolders, and a PPD;
// the script under test finds all of them there.
class AddPrinterTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(QDir().mkpath(bin()));
        for (const char *folder : {"/backend", "/filter"})
            ASSERT_TRUE(QDir().mkpath(serverBin() + folder));
        // Each lpadmin call appends its arguments, one per line, to the call log, so two runs
        // leave two copies of the same lines.
        writeTool(QStringLiteral("lpadmin"),
                  "#!/bin/sh\nprintf '%s\\n' \"$@\" >> \"" + QFile::encodeName(callLog()) + "\"\n");
        // cups-config prints the temporary server folder, so the script checks for kPrograms there
        // and not in the system's folder.
        writeTool(QStringLiteral("cups-config"),
                  "#!/bin/sh\necho \"" + QFile::encodeName(serverBin()) + "\"\n");
        // A one-line PPD header is all the script reads; the missing-PPD test points at a name
        // next to it instead.
        ASSERT_TRUE(TestSupport::writeFile(ppd(), "*PPD-Adobe: \"4.3\"\n"));
    }

    struct ScriptRun
    {
        int exitCode;
        QByteArray errors;
    };

    // Runs the script through bash with the test's bin folder ahead of PATH; a run over 30 seconds
    // is killed and reported as exit code -1 with the text "did not end".
    ScriptRun addPrinter(const QStringList &arguments)
    {
        QProcess script;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("PATH"),
                           bin() + ':' + environment.value(QStringLiteral("PATH")));
        script.setProcessEnvironment(environment);
        script.start(QStringLiteral("/bin/bash"),
                     QStringList{QStringLiteral(VQM_SOURCE_DIR "/scripts/add-printer")} +
                         arguments);
        if (!script.waitForFinished(30000)) {
            script.kill();
            script.waitForFinished(5000);
            return {-1, "did not end"};
        }
        return {script.exitCode(), script.readAllStandardError()};
    }

    QString bin() const { return m_dir.path() + "/bin"; }
    QString serverBin() const { return m_dir.path() + "/serverbin"; }
    QString callLog() const { return m_dir.path() + "/lpadmin.calls"; }
    QString ppd() const { return m_dir.path() + "/Tarvello.ppd"; }

private:
    void writeTool(const QString &name, const QByteArray &script)
    {
        const QString path = bin() + '/' + name;
        ASSERT_TRUE(TestSupport::writeFile(path, script));
        // Without the owner's execute bit the shell would not run the script when it looks lpadmin
        // or cups-config up on PATH.
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    QTemporaryDir m_dir;
};

TEST_F(AddPrinterTest, setsUpTheEnabledQueueOnTheBackendAndCanRunAgain)
{
    for (const char *program : kPrograms)
        ASSERT_TRUE(TestSupport::writeFile(serverBin() + program, ""));
    // The expected log of one call, with the PPD's absolute path as the last line; the second run
    // must append exactly the same lines again and still exit 0.
    const QByteArray oneCall =
        "-p\nTarvello\n-E\n-v\nvqmprinter:/\n-P\n" + QFile::encodeName(ppd()) + "\n";

    const ScriptRun first = addPrinter({QStringLiteral("--ppd"), ppd()});
    EXPECT_EQ(first.exitCode, 0) << first.errors.constData();
    EXPECT_EQ(TestSupport::readFile(callLog()), oneCall);
    EXPECT_TRUE(first.errors.isEmpty()) << first.errors.constData();

    const ScriptRun second = addPrinter({QStringLiteral("--ppd"), ppd()});
    EXPECT_EQ(second.exitCode, 0) << second.errors.constData();
    EXPECT_EQ(TestSupport::readFile(callLog()), oneCall + oneCall);
}

TEST_F(AddPrinterTest, warnsWhenTheBackendOrTheFilterIsNotInstalled)
{
    for (const char *missing : kPrograms) {
        SCOPED_TRACE(missing);
        for (const char *program : kPrograms) {
            // Exactly one program is absent per round and the other exists, so exactly one "is not
            // installed" warning is expected while the exit code stays 0.
            const QString path = serverBin() + program;
            ASSERT_TRUE(program == missing ? !QFile::exists(path) || QFile::remove(path)
                                           : TestSupport::writeFile(path, ""));
        }
        const ScriptRun run = addPrinter({QStringLiteral("--ppd"), ppd()});
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_TRUE(run.errors.contains(QByteArray(missing) + " is not installed"))
            << run.errors.constData();
        EXPECT_EQ(run.errors.count("is not installed"), 1) << run.errors.constData();
    }
}

TEST_F(AddPrinterTest, missingPpdFailsWithoutCallingLpadmin)
{
    const ScriptRun run = addPrinter({QStringLiteral("--ppd"), ppd() + QStringLiteral(".absent")});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.errors.contains("cannot read the PPD")) << run.errors.constData();
    // The log is created only by lpadmin's append, so its absence shows lpadmin never ran.
    EXPECT_FALSE(QFile::exists(callLog()));
}

} // namespace
