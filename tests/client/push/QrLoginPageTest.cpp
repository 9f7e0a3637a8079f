/*
 * Tests the QR login page over HTTP. A plain scan request returns a form listing the accounts that
 * match. A confirmation resolves one account and pushes its login record only to the push
 * connection that subscribed the scanned code. The fixture loads three accounts, routes the page's
 * path on an endpoint bound to a free localhost port, and builds request URLs whose key is the
 * uppercase MD5 of the salt followed by the date. Each test connects push clients through the
 * fixture, sends requests with HttpFetch, and checks the HTTP status and the packets each
 * recording delegate received.
 */
#include "HttpFetch.h"
#include "PushChannelFixture.h"

#include "client/models/LoginResultModel.h"
#include "client/tools/BaseTools.h"
#include "foundation/Record.h"
#include "foundation/TextHelpers/Md5.h"
#include "support/TestSupport.h"

#include "AccountStore.h"
#include "HttpEndpoint.h"
#include "push/QrLoginPage.h"

#include <QJsonDocument>
#include <QUrlQuery>

#include <chrono>

using namespace std::chrono_literals;

namespace {

// Time spun after the expected packet arrives, so that a late push to some other connection would
// have shown up before its emptiness is asserted.
constexpr auto kQuietPeriod = 300ms;
// Prepended to the date before hashing; the page must compute the same digest, or a confirmation
// is refused with 403.
const QString kSalt = QStringLiteral("~#!$$!#~");

class QrLoginPageTest : public PushChannelFixture
{
protected:
    void SetUp() override
    {
        PushChannelFixture::SetUp();
        // Each entry is enterprise key, user and password separated by colons. bob exists under
        // two enterprise keys, so a confirmation that names only the user is ambiguous, which the
        // POST test depends on.
        for (const char *account : {"ACME:alice:secret", "ACME:bob:pw", "OTHER:bob:pw2"})
            ASSERT_TRUE(m_accounts.addFromText(QString::fromLatin1(account)).ok());
        // Every request on the page's path goes to m_page. The lambda captures this; m_endpoint is
        // declared after m_page, so it is destroyed first.
        m_endpoint.addRoute(QrLoginPage::kPath,
                            [this](const QHttpServerRequest &request, HttpReply reply) {
                                m_page.handle(request, reply);
                            });
        // Port 0 lets the system pick a free port; the chosen one is stored in m_port, which qrUrl
        // embeds.
        auto port = m_endpoint.listen(QHostAddress::LocalHost, 0);
        ASSERT_TRUE(port.ok());
        m_port = port.value();
    }

    // The page's address as the client's QR code names it, with the client's own key.
    QUrl qrUrl(const QString &code, const QString &date = BaseTools::getCurrentTimes(),
               const QString &key = QString()) const
    {
        // A null key means the correct key is computed from the date. Any non-null string,
        // including an empty one, is sent unchanged, which the refusal cases use to send wrong
        // keys.
        const QString dalvemorKeys = key.isNull() ? Md5::MD5ForUpper32Bate(kSalt + date) : key;
        // m_port fills %1 first; the three-argument arg then fills %2, %3 and %4 in one pass, so a
        // '%' inside a value is not substituted again.
        return QUrl(QStringLiteral("http://127.0.0.1:%1/ferrolux/mobile/"
                                   "index.php?act=index&op=scanlogin&DalvemorKeys=%2&date=%3&"
                                   "type=1&code=%4")
                        .arg(m_port)
                        .arg(dalvemorKeys, date, code));
    }

    // The URL is taken by value, so the caller's form address is left unchanged. entkey is added
    // only when non-null.
    static QUrl withConfirmation(QUrl url, const QString &user, const QString &entkey = QString())
    {
        QUrlQuery query(url);
        query.addQueryItem("confirm", "1");
        query.addQueryItem("user", user);
        if (!entkey.isNull())
            query.addQueryItem("entkey", entkey);
        url.setQuery(query);
        return url;
    }

    // Dereferences the lookup without a check, so it is called only for enterprise and user pairs
    // added in SetUp.
    const SimAccount &account(const QString &entkey, const QString &user) const
    {
        return *m_accounts.find(entkey, user);
    }

    AccountStore m_accounts;
    // Initialised after m_accounts because it is declared after it, and it is handed both the
    // store and the fixture's push server.
    QrLoginPage m_page{m_accounts, m_server};
    HttpEndpoint m_endpoint;
    quint16 m_port = 0;
    HttpFetch m_http;
};

TEST_F(QrLoginPageTest, ConfirmedLoginIsPushedToTheSubscribedConnectionOnly)
{
    RecordingPushDelegate scanned;
    RecordingPushDelegate other;
    auto client = connectedClient(scanned, QStringLiteral("20240315093000"));
    auto bystander = connectedClient(other, QStringLiteral("20240315093001"));
    const QUrl url = qrUrl(client->qrCodeIndentify());

    // A request without confirm only renders the form, so nothing may be pushed yet.
    const HttpFetch::Answer form = m_http.get(url);
    ASSERT_TRUE(form.finished);
    EXPECT_EQ(form.status, 200);
    EXPECT_TRUE(form.body.contains("alice")) << form.body.toStdString();
    EXPECT_TRUE(scanned.packets.isEmpty());

    const HttpFetch::Answer confirmed = m_http.get(withConfirmation(url, "alice"));
    EXPECT_EQ(confirmed.status, 200) << confirmed.body.toStdString();

    ASSERT_TRUE(waitForPackets(scanned, 1));
    // The bystander is checked only after the quiet period, so a late packet to it cannot slip
    // past.
    TestSupport::spin(kQuietPeriod);
    EXPECT_TRUE(other.packets.isEmpty());
    ASSERT_EQ(scanned.packets.size(), 1);
    const NetPackModel &packet = scanned.packets.first();
    EXPECT_EQ(packet.mainCmd, 4525u);
    // The body as the client takes it apart: the code and ";", then the record's JSON object.
    const QString prefix = client->qrCodeIndentify() + u';';
    ASSERT_TRUE(packet.content.startsWith(prefix)) << packet.content.toStdString();
    // Everything after the code and ';' must parse as a JSON object.
    const QJsonDocument json = QJsonDocument::fromJson(packet.content.mid(prefix.size()).toUtf8());
    ASSERT_TRUE(json.isObject());
    const auto record = Record::fromJson<LoginResultModel>(json.object());
    const SimAccount &alice = account("ACME", "alice");
    EXPECT_EQ(record.code, QStringLiteral("alice"));
    EXPECT_EQ(record.userId, alice.userId);
    EXPECT_EQ(record.entkey, QStringLiteral("ACME"));
    EXPECT_EQ(record.entId, alice.entId);
    // The key count must equal the model's property count, so the record carries no extra or
    // missing fields.
    EXPECT_EQ(json.object().size(), LoginResultModel::staticMetaObject.propertyCount());
}

TEST_F(QrLoginPageTest, FormConfirmationByPostNamesTheEnterpriseOfAnAmbiguousUser)
{
    RecordingPushDelegate scanned;
    auto client = connectedClient(scanned);
    const QUrl url = qrUrl(client->qrCodeIndentify());

    // bob alone matches two accounts, so a GET without entkey resolves no single account and gets
    // 404.
    EXPECT_EQ(m_http.get(withConfirmation(url, "bob")).status, 404);
    // The same fields sent as a form body on the unconfirmed URL are accepted, and entkey selects
    // OTHER's bob.
    const HttpFetch::Answer confirmed =
        m_http.post(url, "application/x-www-form-urlencoded", "confirm=1&user=bob&entkey=OTHER");
    EXPECT_EQ(confirmed.status, 200) << confirmed.body.toStdString();

    ASSERT_TRUE(waitForPackets(scanned, 1));
    EXPECT_TRUE(scanned.packets.first().content.contains(account("OTHER", "bob").entId));
    EXPECT_TRUE(scanned.packets.first().content.contains("\"entkey\":\"OTHER\""));
}

TEST_F(QrLoginPageTest, RefusesWrongKeysAndMalformedOrUnwaitedConfirmations)
{
    RecordingPushDelegate scanned;
    auto client = connectedClient(scanned);
    const QString code = client->qrCodeIndentify();
    const QString date = QStringLiteral("20240315093000");
    const QString rightKey = Md5::MD5ForUpper32Bate(kSalt + date);
    struct Case
    {
        const char *name;
        QUrl url;
        int status;
    };
    // Statuses by cause: 403 for a key that does not match the date (wrong digits, another date,
    // wrong case), 400 for a malformed date or an empty code, 404 for an unknown user, 409 when no
    // connection subscribed the code.
    const Case cases[] = {
        {"wrong key", withConfirmation(qrUrl(code, date, QString(32, u'0')), "alice"), 403},
        {"key of another date",
         withConfirmation(qrUrl(code, QStringLiteral("20240315093001"), rightKey), "alice"), 403},
        {"lower-case key", withConfirmation(qrUrl(code, date, rightKey.toLower()), "alice"), 403},
        {"form with a wrong key", qrUrl(code, date, QString(32, u'0')), 403},
        {"date not a time text", withConfirmation(qrUrl(code, "2024-03-15"), "alice"), 400},
        {"no code", withConfirmation(qrUrl(QString(""), date), "alice"), 400},
        {"unknown account", withConfirmation(qrUrl(code, date), "mallory"), 404},
        {"nobody subscribed the code", withConfirmation(qrUrl(QString(32, u'F'), date), "alice"),
         409},
    };
    for (const Case &c : cases) {
        // Labels any failure inside the loop with the case name.
        SCOPED_TRACE(c.name);
        const HttpFetch::Answer answer = m_http.get(c.url);
        ASSERT_TRUE(answer.finished);
        EXPECT_EQ(answer.status, c.status) << answer.body.toStdString();
    }
    // After every refused request, the subscribed client must still have received nothing.
    TestSupport::spin(kQuietPeriod);
    EXPECT_TRUE(scanned.packets.isEmpty());
}

} // namespace
