// Two desktop users of one company print at the same time, each logged in to his own account in
// his own session: every job reaches, whole and once, the account of the user who printed it and
// no other, and each user's session tells him of his own uploads alone. Runs the real programs;
// see CMakeLists.txt for where.

#include "RoadTest.h"

#include <QSet>

#include <gtest/gtest.h>

namespace {

// Each user's jobs, printed interleaved with the other's.
constexpr int kJobsEach = 3;

} // namespace

class TwoUsersTest : public RoadTest
{
protected:
    void SetUp() override
    {
        m_road.addSecondUser();
        // Two users share the copy folder the installation makes; without it the first monitor
        // would make it his own and the second's would refuse it.
        startRoad([this] { return m_road.installCopyFolder(); });
    }

    // The user id the service answered the account's logins with.
    QString userIdOf(const ServiceSimProcess::Account &account)
    {
        QSet<QString> ids;
        for (const QJsonObject &login : m_road.logins()) {
            const QJsonObject answered = answer(login);
            if (memberText(login, "userName") == account.userName &&
                answered.contains(QStringLiteral("userId")))
                ids << answered.value(QStringLiteral("userId")).toVariant().toString();
        }
        EXPECT_EQ(ids.size(), 1) << "user ids of " << account.userName.toStdString();
        return ids.isEmpty() ? QString() : *ids.constBegin();
    }

    // The titles of the jobs registered for the user id, sorted.
    QStringList titlesRegisteredFor(const QString &userId)
    {
        QStringList titles;
        for (const QJsonObject &submission : m_road.submissions()) {
            if (memberText(submission, "user_id") == userId)
                titles << memberText(submission, "docName");
        }
        titles.sort();
        return titles;
    }

    // The user's session told him of one upload for each of his jobs, and of their end.
    static void expectToldOfHisUploads(const DesktopSession &session)
    {
        SCOPED_TRACE(session.user().name().toStdString());
        const QStringList bodies = notificationsEndingWith(session, kUploadSucceeded);
        ASSERT_FALSE(bodies.isEmpty());
        EXPECT_EQ(bodies.count(kUploading), kJobsEach) << bodies.join(", ").toStdString();
        EXPECT_EQ(bodies.last(), kUploadSucceeded) << bodies.join(", ").toStdString();
    }
};

TEST_F(TwoUsersTest, eachUsersJobsReachHisOwnAccountOnly)
{
    const DesktopSession &first = m_road.session();
    const DesktopSession &second = m_road.secondSession();
    QList<Print> prints;
    QStringList firstTitles;
    QStringList secondTitles;
    for (int i = 1; i <= kJobsEach; ++i) {
        prints << pdf(QStringLiteral("%1 job %2").arg(first.user().name()).arg(i), i, 1);
        Print his = pdf(QStringLiteral("%1 job %2").arg(second.user().name()).arg(i), i + 1, 2);
        his.request.printingUser = second.commandLine();
        prints << his;
        firstTitles << prints.at(prints.size() - 2).request.title;
        secondTitles << his.request.title;
    }
    print(prints);
    waitForReports(int(prints.size()));

    for (const Print &print : std::as_const(prints))
        expectArrivedWhole(print);
    EXPECT_EQ(m_road.submissions().size(), prints.size());

    const QString firstId = userIdOf(first.account());
    const QString secondId = userIdOf(second.account());
    ASSERT_FALSE(firstId.isEmpty());
    ASSERT_FALSE(secondId.isEmpty());
    ASSERT_NE(firstId, secondId);
    firstTitles.sort();
    secondTitles.sort();
    EXPECT_EQ(titlesRegisteredFor(firstId), firstTitles);
    EXPECT_EQ(titlesRegisteredFor(secondId), secondTitles);

    expectToldOfHisUploads(first);
    expectToldOfHisUploads(second);
}
