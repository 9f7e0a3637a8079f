#pragma once

// Tests of the built program running as CUPS runs it (BackendProcess), its messages in a file of
// the test's; skipped where the program cannot be run so.

#include "BackendFixture.h"
#include "BackendProcess.h"

#include "backend/documents/DocumentFrame.h"

#include <QTemporaryDir>

#include <sys/wait.h>

#include <memory>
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

    // The program started on a job of two named documents whose data the queue's filter framed.
    std::unique_ptr<BackendProcess> startFramedJobOfTwoDocuments(qint64 jobId) const
    {
        // The program reads what CUPS says the job's data is from its environment.
        qputenv("FINAL_CONTENT_TYPE", QByteArray(DocumentFrame::kFramedType.data()));
        auto program = std::make_unique<BackendProcess>(
            root(),
            jobArguments(jobId, "document-name-supplied=a.pdf document-name-supplied=b.pdf"),
            messagesPath());
        qunsetenv("FINAL_CONTENT_TYPE");
        return program;
    }

    static bool exitedWith(const std::optional<int> &status, int code)
    {
        return status && WIFEXITED(*status) && WEXITSTATUS(*status) == code;
    }

private:
    QTemporaryDir m_files;
};
