/*
 * Helpers for the end-to-end tests: they make sample prints (the files plus the page texts
 * expected to arrive), send them through m_road, and check each arrival against the service's
 * registration and report, the published copy and the job's end state in CUPS. pdf, pdfs and
 * printOf build a Print. print fills in its request id, which expectArrivedWhole and
 * expectRefusedAndTheQueueGoesOn need, so print must come first. The builders record failures with
 * EXPECT, so a Print is still returned, with no expected pages.
 */
#include "RoadTest.h"

#include "SampleDocuments.h"
#include "SamplePdf.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

namespace {

// An IPP keyword attribute, which ipptool gives as a text or, with several values, an array.
QStringList keywords(const QJsonObject &attributes, const char *name)
{
    const QJsonValue value = attributes.value(QLatin1String(name));
    if (value.isArray()) {
        QStringList all;
        for (const QJsonValue &entry : value.toArray())
            all << entry.toString();
        return all;
    }
    // A missing attribute gives a list holding one empty text, so a contains check on it is false.
    return {value.toString()};
}

} // namespace

const QString RoadTest::kUploading = QStringLiteral("Uploading ...");
const QString RoadTest::kUploadSucceeded = QStringLiteral("Upload succeeded");

// GoogleTest looks up PrintTo to show values in failed assertions, so a QString shows as its text
// in quotes.
void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

void RoadTest::startRoad(const std::function<Result<Done>()> &beforeMonitorStarts)
{
    // ASSERT_TRUE only returns from this helper; the calling test goes on unless it checks for a
    // fatal failure.
    const Result<Done> started = m_road.start(beforeMonitorStarts);
    ASSERT_TRUE(started) << started.error().description.toStdString();
}

RoadTest::Print RoadTest::pdf(const QString &title, int pages, int copies,
                              const QStringList &options, const QList<QList<int>> &layout,
                              qint64 minimumBytes)
{
    // The title names the file, so two prints in one test need different titles.
    const QString path = workPath(title + QStringLiteral(".pdf"));
    const Result<Done> written = SamplePdf::write(path, pages, minimumBytes);
    EXPECT_TRUE(written) << written.error().description.toStdString();
    // With a layout, the expected pages follow it: {{1, 2}, {3, 4}, {5}} for number-up=2 expects
    // three pages, the first holding the texts of pages 1 and 2.
    return printOf(path, title, copies, options,
                   layout.isEmpty() ? ArrivalCheck::pagesOf(path)
                                    : ArrivalCheck::pagesOf(path, layout));
}

RoadTest::Print RoadTest::printOf(const QString &path, const QString &title, int copies,
                                  const QStringList &options,
                                  const Result<QList<ArrivalCheck::PageTexts>> &pages)
{
    EXPECT_TRUE(pages) << pages.error().description.toStdString();
    // When the page texts could not be read, the Print expects no pages.
    return Print{PrivateCups::PrintRequest{
                     .file = path, .title = title, .copies = copies, .options = options},
                 pages ? pages.value() : QList<ArrivalCheck::PageTexts>{}};
}

void RoadTest::print(QList<Print> &prints)
{
    QList<PrivateCups::PrintRequest> requests;
    for (const Print &print : std::as_const(prints))
        requests << print.request;
    const Result<QStringList> printed = m_road.print(requests);
    ASSERT_TRUE(printed) << printed.error().description.toStdString();
    // m_road.print must answer one id per request, in the order of the requests; after a failed
    // ASSERT above, the ids stay unset.
    for (qsizetype i = 0; i < prints.size(); ++i)
        prints[i].requestId = printed->at(i);
}

void RoadTest::waitForReports(int count)
{
    // The time limit grows with the count: 20 jobs may take 20 times kJobLimit.
    const Result<Done> arrived = m_road.waitForReports(count, count * PrintRoad::kJobLimit);
    ASSERT_TRUE(arrived) << arrived.error().description.toStdString();
}

QStringList RoadTest::notificationsEndingWith(const DesktopSession &session, const QString &last)
{
    // The result of the wait is not checked: after kNotificationLimit the bodies are returned as
    // they stand, and the caller's comparison shows what came.
    TestSupport::waitUntil(
        [&] {
            const QStringList bodies = session.notificationBodies();
            return !bodies.isEmpty() && bodies.last() == last;
        },
        kNotificationLimit);
    return session.notificationBodies();
}

QJsonObject RoadTest::registrationOf(const Print &print)
{
    QList<QJsonObject> registered;
    for (const QJsonObject &submission : m_road.submissions()) {
        // Registrations are matched by title; value(0) gives an empty object when none matched.
        if (memberText(submission, "docName") == print.request.title)
            registered << submission;
    }
    EXPECT_EQ(registered.size(), 1) << "registrations of " << print.request.title.toStdString();
    return registered.value(0);
}

void RoadTest::expectArrivedWhole(const Print &print)
{
    SCOPED_TRACE(print.request.title.toStdString());
    const QJsonObject submission = registrationOf(print);
    ASSERT_FALSE(submission.isEmpty());
    const QString published = m_road.publishedCopyOf(print.requestId);
    ASSERT_FALSE(published.isNull()) << "nothing published for " << print.requestId.toStdString();
    EXPECT_EQ(memberText(submission, "copies"), QString::number(print.request.copies));
    EXPECT_EQ(memberText(submission, "pageType"), print.request.media);
    // Counted by the monitor in what the filters made, for every copy.
    EXPECT_EQ(memberText(submission, "total_page"),
              QString::number(print.expectedPages.size() * print.request.copies));
    EXPECT_EQ(memberText(submission, "doc_size"), QString::number(QFile(published).size()));

    // The file stored by the service is checked against the published copy and the expected page
    // texts.
    const Result<Done> whole =
        ArrivalCheck::verify(m_road.storedFileOf(submission), published, print.expectedPages);
    EXPECT_TRUE(whole) << whole.error().description.toStdString() << "\n"
                       << m_road.diagnostics().toStdString();

    // The job id comes from the service's answer to the registration, and picks that job's one
    // report.
    const QString jobId = QString::number(answer(submission).value("jobId").toInteger());
    QList<QJsonObject> reported;
    for (const QJsonObject &report : m_road.reports()) {
        if (memberText(report, "jobId") == jobId)
            reported << report;
    }
    ASSERT_EQ(reported.size(), 1) << "reports of job " << jobId.toStdString();
    EXPECT_EQ(memberText(reported.first(), "state"), QStringLiteral("1"));
    // The saved name is the answer's folder followed by the registration's org_job_path.
    EXPECT_EQ(memberText(reported.first(), "saveFileName"),
              answer(submission).value("dir").toString() + memberText(submission, "org_job_path"));

    // A job the backend failed after its delivery would be printed again.
    const Result<QJsonObject> ended = m_road.waitForJobEnd(print.requestId, PrintRoad::kJobLimit);
    ASSERT_TRUE(ended) << ended.error().description.toStdString();
    EXPECT_EQ(ended->value(QStringLiteral("job-state")).toInt(), PrivateCups::kJobCompleted)
        << QJsonDocument(ended.value()).toJson().toStdString();
}

QStringList RoadTest::backendProcesses()
{
    QStringList found;
    // Only entries whose comm file opens and reads "vqmprinter" are taken.
    for (const QString &pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == "vqmprinter")
            found << pid;
    }
    return found;
}

QString RoadTest::memberText(const QJsonObject &request, const char *name)
{
    // A missing member or a missing "members" object gives an empty text.
    return request.value(QStringLiteral("members"))
        .toObject()
        .value(QLatin1String(name))
        .toString();
}

QJsonObject RoadTest::answer(const QJsonObject &request)
{
    return request.value(QStringLiteral("reply"))
        .toObject()
        .value(QStringLiteral("answer"))
        .toObject();
}

RoadTest::Print RoadTest::pdfs(const QString &title, const QList<int> &pages, int copies,
                               const QStringList &options, const QString &textAfterFirst)
{
    QStringList files;
    QList<ArrivalCheck::PageTexts> expected;
    for (qsizetype i = 0; i < pages.size(); ++i) {
        // Files are named from the title and their place: "Two files-1.pdf", "Two files-2.pdf".
        const QString path = workPath(QStringLiteral("%1-%2.pdf").arg(title).arg(i + 1));
        const Result<Done> written = SamplePdf::write(path, pages.at(i));
        EXPECT_TRUE(written) << written.error().description.toStdString();
        const Result<QList<ArrivalCheck::PageTexts>> documentPages = ArrivalCheck::pagesOf(path);
        EXPECT_TRUE(documentPages) << documentPages.error().description.toStdString();
        files << path;
        expected << (documentPages ? documentPages.value() : QList<ArrivalCheck::PageTexts>{});
        // With pages {1, 2} and a text, the files are the first PDF, the text, then the second
        // PDF, and 1 + 1 + 2 = 4 pages are expected in that order.
        if (i == 0 && !textAfterFirst.isNull()) {
            const QString text = workPath(title + QStringLiteral(".txt"));
            EXPECT_TRUE(SampleDocuments::writeText(text, {textAfterFirst}));
            files << text;
            // texttopdf's page, whose text pdftotext cannot read back.
            expected << ArrivalCheck::PageTexts{};
        }
    }
    // The first file becomes the request's file and the others its moreFiles, in order.
    Print print = printOf(files.takeFirst(), title, copies, options, expected);
    print.request.moreFiles = files;
    return print;
}

void RoadTest::expectRefusedAndTheQueueGoesOn(QList<Print> &refused, const QString &reason)
{
    print(refused);
    // kJobEndLimit bounds the wait for the refused job to end.
    const Result<QJsonObject> ended = m_road.waitForJobEnd(refused.first().requestId, kJobEndLimit);
    ASSERT_TRUE(ended) << ended.error().description.toStdString();
    EXPECT_EQ(ended->value(QStringLiteral("job-state")).toInt(), PrivateCups::kJobCanceled)
        << dump(ended.value());
    // The backend's reason, from its "ERROR:" line.
    EXPECT_TRUE(
        ended->value(QStringLiteral("job-printer-state-message")).toString().contains(reason))
        << dump(ended.value());

    const Result<QJsonObject> queue = m_road.queueAttributes();
    ASSERT_TRUE(queue) << queue.error().description.toStdString();
    // The queue still accepts jobs, is not stopped and is not paused, so a refusal does not halt
    // it.
    EXPECT_TRUE(queue->value(QStringLiteral("printer-is-accepting-jobs")).toBool())
        << dump(queue.value());
    EXPECT_NE(queue->value(QStringLiteral("printer-state")).toInt(), PrivateCups::kQueueStopped)
        << dump(queue.value());
    EXPECT_FALSE(
        keywords(queue.value(), "printer-state-reasons").contains(QStringLiteral("paused")))
        << dump(queue.value());

    QList<Print> next{pdf(QStringLiteral("After the refused one"), 1, 1)};
    print(next);
    waitForReports(1);
    expectArrivedWhole(next.first());
    // A count of one holds only if the refused job registered nothing with the service.
    EXPECT_EQ(m_road.submissions().size(), 1);
    // Nothing of the refused job is published, left in the spool folder or kept as a row.
    EXPECT_TRUE(m_road.publishedCopyOf(refused.first().requestId).isNull());
    EXPECT_EQ(m_road.spoolEntries(), QStringList())
        << m_road.spoolEntries().join(", ").toStdString();
    const Result<bool> row = m_road.hasJobRow(refused.first().requestId);
    ASSERT_TRUE(row) << row.error().description.toStdString();
    EXPECT_FALSE(row.value());
}

std::string RoadTest::dump(const QJsonObject &attributes)
{
    // One line of JSON, for the messages of failed checks.
    return QJsonDocument(attributes).toJson(QJsonDocument::Compact).toStdString();
}
