// The documents of a job reach the backend as the queue's last filter framed them, one frame for
// each document CUPS ran through the filters, banner pages included: every page of every document
// arrives, in order. A raw job passes no filter: one that cannot be a single PDF as it stands
// (several documents, or banner pages around it) is refused with a reason the user can act on.
// Runs the real programs; see CMakeLists.txt for where.

#include "RoadTest.h"

#include "backend/documents/DocumentFrameReader.h"

#include <gtest/gtest.h>

namespace {

constexpr auto kRawOption = "raw";
// bannertopdf's banner page, whose texts the test does not check.
const ArrivalCheck::PageTexts kBannerPage{};

class DocumentFramesTest : public RoadTest
{
protected:
    // Every page of the print, in order, with a banner page where the option puts one.
    static void addBanners(Print &print, bool first, bool last)
    {
        if (first)
            print.expectedPages.prepend(kBannerPage);
        if (last)
            print.expectedPages.append(kBannerPage);
    }

    void expectArrived(QList<Print> &prints)
    {
        print(prints);
        waitForReports(int(prints.size()));
        for (const Print &arrived : std::as_const(prints))
            expectArrivedWhole(arrived);
    }
};

TEST_F(DocumentFramesTest, bannersAtBothEndsArriveWithTheDocumentBetweenThem)
{
    QList<Print> prints{pdf(QStringLiteral("Report with banners"), 6, 1,
                            {QStringLiteral("job-sheets=standard,standard")})};
    ASSERT_EQ(prints.first().expectedPages.size(), 6);
    addBanners(prints.first(), true, true);
    expectArrived(prints);
}

TEST_F(DocumentFramesTest, aStartBannerArrivesBeforeBothDocuments)
{
    QList<Print> prints{pdfs(QStringLiteral("Two files after a banner"), {2, 3}, 1,
                             {QStringLiteral("job-sheets=standard,none")})};
    addBanners(prints.first(), true, false);
    expectArrived(prints);
}

TEST_F(DocumentFramesTest, rawJobWithBannersIsRefused)
{
    QList<Print> refused{
        pdf(QStringLiteral("Raw with banners"), 2, 1,
            {QLatin1String(kRawOption), QStringLiteral("job-sheets=standard,standard")})};
    expectRefusedAndTheQueueGoesOn(refused, QLatin1String(DocumentFrameReader::kRawAdvice));
}

TEST_F(DocumentFramesTest, rawJobOfTwoDocumentsIsRefused)
{
    QList<Print> refused{
        pdfs(QStringLiteral("Two raw files"), {2, 3}, 1, {QLatin1String(kRawOption)})};
    expectRefusedAndTheQueueGoesOn(refused, QLatin1String(DocumentFrameReader::kRawAdvice));
}

} // namespace
