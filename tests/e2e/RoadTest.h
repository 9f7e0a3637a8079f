#pragma once

// The fixture of the tests that print on the whole road (PrintRoad): it starts the road for each
// test, writes and prints sample documents, waits for their upload reports and checks that each
// document reached the printing service whole, with the copies printed. Main thread only.

#include "ArrivalCheck.h"
#include "PrintRoad.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <ostream>
#include <string>

// Texts as texts in failure messages.
void PrintTo(const QString &text, std::ostream *out);

class RoadTest : public ::testing::Test
{
public:
    // One document as printed, and the pages that must reach the service for it.
    struct Print
    {
        PrivateCups::PrintRequest request;
        QList<ArrivalCheck::PageTexts> expectedPages;
        QString requestId = {};
    };

    // How long CUPS may take to end a job the backend refused or that was cancelled.
    static constexpr std::chrono::seconds kJobEndLimit{30};
    // How long a session's notification may take after the upload report.
    static constexpr std::chrono::seconds kNotificationLimit{10};
    // The client's English texts (its strings table for a C locale): one for each upload it
    // starts, and one once it has uploaded every job it holds.
    static const QString kUploading;
    static const QString kUploadSucceeded;

    // The processes of this (private) process namespace that run the backend.
    static QStringList backendProcesses();

protected:
    void SetUp() override { startRoad({}); }
    // Starts the road, running beforeMonitorStarts (when given) just before the monitor starts.
    void startRoad(const std::function<Result<Done>()> &beforeMonitorStarts);

    QString workPath(const QString &name) const { return m_road.workPath(name); }

    // A sample PDF to print; layout: the printed pages on each page that reaches the service
    // (empty: every page as it stands); minimumBytes: grown to at least that size.
    Print pdf(const QString &title, int pages, int copies, const QStringList &options = {},
              const QList<QList<int>> &layout = {}, qint64 minimumBytes = 0);
    Print printOf(const QString &path, const QString &title, int copies, const QStringList &options,
                  const Result<QList<ArrivalCheck::PageTexts>> &pages);
    // One job of sample PDFs with these numbers of pages, printed with one lp; text: a text file
    // after the first PDF. Every page of every document must reach the service, in order.
    Print pdfs(const QString &title, const QList<int> &pages, int copies,
               const QStringList &options = {}, const QString &textAfterFirst = {});

    // Prints them all at once.
    void print(QList<Print> &prints);
    // Waits until this many upload reports have arrived in all.
    void waitForReports(int count);

    // The session's notifications' bodies once the last one has been posted.
    static QStringList notificationsEndingWith(const DesktopSession &session, const QString &last);

    // Prints the job, which the backend refuses: CUPS cancels it with the backend's reason, nothing
    // of it reaches the monitor or the job table, and the queue takes the next job.
    void expectRefusedAndTheQueueGoesOn(QList<Print> &refused, const QString &reason);

    // The one registration of the document at the service.
    QJsonObject registrationOf(const Print &print);
    // The document's registration at the service, checked against what was printed, the PDF the
    // service's FTP server received for it, checked against what the backend published, its one
    // upload report, and its job, which CUPS must have completed.
    void expectArrivedWhole(const Print &print);

    // The attributes, for failure messages.
    static std::string dump(const QJsonObject &attributes);
    // A member of a request the simulator recorded.
    static QString memberText(const QJsonObject &request, const char *name);
    // The simulator's answer to a recorded request.
    static QJsonObject answer(const QJsonObject &request);

    PrintRoad m_road;
};
