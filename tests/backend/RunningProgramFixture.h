#pragma once

// Tests of the built program running as CUPS runs it (BackendProcess), its messages in a file of
// the test's; skipped where the program cannot be run so.

#include "BackendFixture.h"
#include "BackendProcess.h"

#include <QTemporaryDir>

#include <sys/wait.h>

#include <optional>

class RunningProgramFixture : public BackendFixture
{
protected:
    void SetUp() override
    {
        if (const QString reason = BackendProcess::unavailableReason(); !reason.isEmpty())
            GTEST_SKIP() << reason.toStdString();
    }

    QString messagesPath() const { return m_files.filePath(QStringLiteral("messages")); }

    static bool exitedWith(const std::optional<int> &status, int code)
    {
        return status && WIFEXITED(*status) && WEXITSTATUS(*status) == code;
    }

private:
    QTemporaryDir m_files;
};
