// What the device-trust screens decide without a server: how a device's
// facts are written, which device names are refused, and which step the
// server's authentication challenge leads to.

#include "features/verification/domain/device_display.h"
#include "features/verification/presentation/providers/interactive_auth_prompter.h"
#include "features/verification/presentation/providers/own_device_list_model.h"

#include <QAbstractItemModelTester>

#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTest>

using namespace ostrel;

using ServerDevices = QHash<QString, device_display::ServerDeviceInfo>;

namespace {

// Local time, passed to the function under test so that no expected text depends on the clock of
// the machine. Noon keeps the calendar date the same even if a daylight-saving change shifts an
// earlier time by an hour.
const QDateTime now = QDateTime(QDate(2023, 5, 7), QTime(12, 0));

// Milliseconds since the epoch for a moment that many seconds before `now`. A negative count lies
// in the future: ago(-3600) is 13:00 of the same day.
qint64 ago(qint64 seconds)
{
    return now.addSecs(-seconds).toMSecsSinceEpoch();
}

// Builds the body of an authentication challenge: each inner list becomes one flow, an object
// holding its stages in order. {{"a"}, {"b"}} offers two alternatives, {{"a", "b"}} a single flow
// of two stages.
QJsonObject challenge(const QList<QStringList> &flows, const QString &session)
{
    QJsonArray array;
    for (const QStringList &stages : flows)
        array.append(QJsonObject{{QStringLiteral("stages"), QJsonArray::fromStringList(stages)}});
    QJsonObject answer{{QStringLiteral("flows"), array}};
    // An empty session leaves the key out altogether, which is how the row without a session gets
    // its answer.
    if (!session.isEmpty())
        answer.insert(QStringLiteral("session"), session);
    return answer;
}

// What a prompt answered, once it did.
struct Outcome
{
    // Set last, after an answer as after a failure, so once it is true the other two fields are
    // final.
    bool done = false;
    // Empty both before the end and after a cancel: read it only once `done` is true.
    std::optional<QJsonObject> auth;
    QString failure;
};

// Runs without being awaited: a QCoro task starts at once and goes on until it first has to wait,
// so a refusal can be complete when this returns. The outcome is written through a plain pointer
// and has to outlive the wait.
QCoro::Task<void> follow(QCoro::Task<std::optional<QJsonObject>> asked, Outcome *outcome)
{
    try {
        outcome->auth = co_await std::move(asked);
    } catch (const matrix::MatrixError &error) {
        // Only a MatrixError counts as a refusal. Any other exception skips the last line and
        // leaves `done` false, which the tests' checks on it report.
        outcome->failure = error.message();
    }
    outcome->done = true;
}

} // namespace

// QtTest runs each private slot as a test. A slot whose name ends in _data fills the table for the
// slot it is named after, which then runs once for each row.
class DeviceTrustLogicTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The rows sit on both sides of the limits where the wording changes: 300 seconds, one hour,
    // one day and 30 days. An unknown time gives an empty text.
    void lastSeen_data()
    {
        QTest::addColumn<std::optional<qint64>>("timestamp");
        QTest::addColumn<QString>("shown");
        QTest::newRow("unknown") << std::optional<qint64>() << QString();
        QTest::newRow("4m59s") << std::optional<qint64>(ago(299)) << "Active now";
        // A device clock ahead of ours must not give a negative age: an hour in the future reads
        // like the present.
        QTest::newRow("in the future") << std::optional<qint64>(ago(-3600)) << "Active now";
        QTest::newRow("5m") << std::optional<qint64>(ago(300)) << "5m ago";
        QTest::newRow("59m") << std::optional<qint64>(ago(59 * 60)) << "59m ago";
        QTest::newRow("60m") << std::optional<qint64>(ago(3600)) << "1h ago";
        // Units are cut off, not rounded: 86400 - 60 = 86340 seconds are 23.98 hours, shown as 23.
        QTest::newRow("23h59m") << std::optional<qint64>(ago(24 * 3600 - 60)) << "23h ago";
        QTest::newRow("24h") << std::optional<qint64>(ago(24 * 3600)) << "1d ago";
        QTest::newRow("29d") << std::optional<qint64>(ago(29 * 24 * 3600)) << "29d ago";
        // From 30 days on the date itself is shown; April has 30 days, so 7 May leads back to 7
        // April.
        QTest::newRow("30d") << std::optional<qint64>(ago(30 * 24 * 3600)) << "2023-04-07";
    }
    void lastSeen()
    {
        QFETCH(std::optional<qint64>, timestamp);
        QFETCH(QString, shown);
        QCOMPARE(device_display::lastSeen(timestamp, now), shown);
    }

    void keysAndProtocols()
    {
        QCOMPARE(device_display::fingerprint(QString()), QString());
        // Twenty characters are still shown whole. The next line has 21 and keeps the first eight
        // and the last eight around three dots.
        QCOMPARE(device_display::fingerprint(QStringLiteral("abcdefghijklmnopqrst")), QStringLiteral("abcdefghijklmnopqrst"));
        QCOMPARE(device_display::fingerprint(QStringLiteral("abcdefghijklmnopqrstu")), QStringLiteral("abcdefgh...nopqrstu"));
        // Known algorithms get a short label, an unknown one stays as it is, and the order of the
        // list is kept.
        QCOMPARE(device_display::protocols({QStringLiteral("m.olm.v1.curve25519-aes-sha2"), QStringLiteral("m.megolm.v1.aes-sha2"),
                                            QStringLiteral("org.example.new")}),
                 QStringLiteral("Olm v1, Megolm v1, org.example.new"));
    }

    void deviceNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("problem");
        // An empty problem means that the name is accepted.
        QTest::newRow("plain") << "Work laptop" << QString();
        QTest::newRow("100 characters") << QString(100, QLatin1Char('n')) << QString();
        QTest::newRow("10,000 characters") << QString(10000, QLatin1Char('n'))
                                          << "A device name can be at most 100 characters long";
        QTest::newRow("a line break") << "Work\nlaptop" << "A device name cannot contain control characters";
        // The hex escape ends at the bracket, which is no hex digit, so the name holds the single
        // control character U+001B followed by plain text.
        QTest::newRow("an escape") << QStringLiteral("Work\x1b[31m") << "A device name cannot contain control characters";
        // The emoji takes two UTF-16 units, neither of which may be mistaken for a control
        // character.
        QTest::newRow("emoji and accents") << QStringLiteral("Zoë's 💻") << QString();
    }
    void deviceNames()
    {
        QFETCH(QString, name);
        QFETCH(QString, problem);
        QCOMPARE(device_display::nameProblem(name), problem);
    }

    // Odd answers of the server's device list leave facts out, never the
    // whole list.
    void theServerDeviceList_data()
    {
        using device_display::ServerDeviceInfo;
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<ServerDevices>("devices");
        // The order is time, address, name. The last two are both strings, so swapping them would
        // still compile.
        const ServerDeviceInfo full{1683460800000, QStringLiteral("10.0.0.1"), QStringLiteral("Laptop")};
        QTest::newRow("complete") << QByteArray(R"({"devices": [{"device_id": "A", "last_seen_ts": 1683460800000,
                                                 "last_seen_ip": "10.0.0.1", "display_name": "Laptop"}]})")
                                  << ServerDevices{{"A", full}};
        QTest::newRow("no list") << QByteArray("{}") << ServerDevices{};
        QTest::newRow("a list of another type") << QByteArray(R"({"devices": {"A": {}}})") << ServerDevices{};
        // Only the last of the five entries survives: the first has no id, the next two are no
        // objects, and the fourth has an empty id. An id alone is enough, the facts then stay
        // unset.
        QTest::newRow("entries without an id or not objects")
            << QByteArray(R"({"devices": [{"display_name": "x"}, 7, "B", {"device_id": ""}, {"device_id": "C"}]})")
            << ServerDevices{{"C", {}}};
        // Nothing is converted: a time written as a string or an address given as a number counts
        // as absent, while the device itself stays listed.
        QTest::newRow("facts of the wrong type")
            << QByteArray(R"({"devices": [{"device_id": "A", "last_seen_ts": "1683460800000", "last_seen_ip": 10,
                              "display_name": null}]})")
            << ServerDevices{{"A", {}}};
        QTest::newRow("a time before the epoch") << QByteArray(R"({"devices": [{"device_id": "A", "last_seen_ts": -5}]})")
                                                 << ServerDevices{{"A", {}}};
    }
    void theServerDeviceList()
    {
        QFETCH(QByteArray, answer);
        QFETCH(ServerDevices, devices);
        QCOMPARE(device_display::serverDevices(QJsonDocument::fromJson(answer).object()), devices);
    }

    // A refresh with the same devices changes their rows in place (a menu
    // open on a row stays open); another set of devices resets the list.
    void theDeviceListKeepsItsRowsThroughARefresh()
    {
        OwnDeviceListModel devices;
        // Checks the model's consistency at its change signals and reports a breach as a test
        // failure. It is attached before the first rows arrive, so that filling the list is
        // checked too.
        QAbstractItemModelTester tester(&devices, QAbstractItemModelTester::FailureReportingMode::QtTest);
        const OwnDeviceRow laptop{QStringLiteral("LAPTOP"), QStringLiteral("Laptop")};
        const OwnDeviceRow phone{QStringLiteral("PHONE"), QStringLiteral("Phone")};
        devices.setRows({laptop, phone});
        // The spies start after the first fill, so the counts below belong to the later calls
        // alone.
        QSignalSpy resets(&devices, &QAbstractItemModel::modelReset);
        QSignalSpy changes(&devices, &QAbstractItemModel::dataChanged);

        OwnDeviceRow renamed = phone;
        renamed.displayName = QStringLiteral("Old phone");
        renamed.lastSeenTs = ago(60);
        // Same ids in the same order, with two facts of one row changed: this must give a single
        // change signal and no reset.
        devices.setRows({laptop, renamed});
        QCOMPARE(resets.size(), 0);
        QCOMPARE(changes.size(), 1);
        QCOMPARE(devices.data(devices.index(1), OwnDeviceListModel::NameRole).toString(), QStringLiteral("Old phone"));

        // Without the phone the set of ids differs, so the list is reset.
        devices.setRows({laptop});
        QCOMPARE(resets.size(), 1);
        QCOMPARE(devices.rowCount(), 1);
    }

    // The password is chosen whenever it is offered; single sign-on needs a
    // session and a browser; anything else is refused before asking.
    void theChallengeChoosesTheStep_data()
    {
        QTest::addColumn<QJsonObject>("answer");
        QTest::addColumn<bool>("browserOpens");
        QTest::addColumn<QString>("stage");  // empty: refused
        QTest::addColumn<QString>("failure");
        const QString unsupported = QStringLiteral("Server requires an unsupported authentication method");
        // Single sign-on is listed first here, which shows that the server's order does not
        // decide.
        QTest::newRow("password and sso") << challenge({{"m.login.sso"}, {"m.login.password"}}, "s1") << true << "password" << QString();
        QTest::newRow("sso") << challenge({{"m.login.sso"}}, "s1") << true << "sso" << QString();
        // The session is part of the address the browser opens, so without one this step cannot be
        // offered.
        QTest::newRow("sso without a session") << challenge({{"m.login.sso"}}, QString()) << true << QString() << unsupported;
        QTest::newRow("no browser") << challenge({{"m.login.sso"}}, "s1") << false << QString()
                                    << QStringLiteral("Could not open browser for SSO authentication");
        QTest::newRow("an unknown flow") << challenge({{"m.login.recaptcha", "m.login.email.identity"}}, "s1") << true
                                         << QString() << unsupported;
        QTest::newRow("no flows") << QJsonObject{{QStringLiteral("errcode"), QStringLiteral("M_FORBIDDEN")}} << true
                                  << QString() << unsupported;
    }
    void theChallengeChoosesTheStep()
    {
        QFETCH(QJsonObject, answer);
        QFETCH(bool, browserOpens);
        QFETCH(QString, stage);
        QFETCH(QString, failure);
        InteractiveAuthPrompter prompter(QStringLiteral("@me:example.org"), QUrl(QStringLiteral("https://hs.example.org")));
        QList<QUrl> opened;
        // Stands in for the system's browser: it records each address and reports the success or
        // failure the row asks for.
        prompter.setBrowserOpener([&](const QUrl &url) {
            opened.append(url);
            return browserOpens;
        });
        const matrix::trust::AuthPrompt prompt = prompter.prompt();
        Outcome outcome;
        follow(prompt.ask(matrix::trust::AuthChallenge::parse(answer)), &outcome);
        QCOMPARE(prompter.stage(), stage);
        if (stage.isEmpty()) {
            // Checked without waiting: a refusal has to be complete before `ask` ever suspends.
            QVERIFY(outcome.done);
            QCOMPARE(outcome.failure, failure);
            return;
        }
        QVERIFY(!outcome.done);
        if (stage == QLatin1String("password")) {
            QVERIFY(opened.isEmpty());
            prompter.submitPassword(QStringLiteral("secret"));
            // Waits with the event loop running, since the answer may reach the coroutine only
            // after the submitting call has returned.
            QTRY_VERIFY(outcome.done);
            QCOMPARE(outcome.auth->value(QStringLiteral("type")).toString(), QStringLiteral("m.login.password"));
            QCOMPARE(outcome.auth->value(QStringLiteral("password")).toString(), QStringLiteral("secret"));
            QCOMPARE(outcome.auth->value(QStringLiteral("identifier")).toObject().value(QStringLiteral("user")).toString(),
                     QStringLiteral("@me:example.org"));
        } else {
            QCOMPARE(opened, QList<QUrl>{QUrl(QStringLiteral(
                                 "https://hs.example.org/_matrix/client/v3/auth/m.login.sso/fallback/web?session=s1"))});
            prompter.confirmSso();
            QTRY_VERIFY(outcome.done);
            // After single sign-on the answer is the session alone: the server itself knows
            // whether the browser step was completed for it.
            QCOMPARE(*outcome.auth, (QJsonObject{{QStringLiteral("session"), QStringLiteral("s1")}}));
        }
        // The step stays, busy, until the request ends.
        QCOMPARE(prompter.stage(), stage);
        QVERIFY(prompter.isSending());
        // Answering does not close the step; this call does, and it clears the busy state as well.
        prompt.ended();
        QCOMPARE(prompter.stage(), QString());
        QVERIFY(!prompter.isSending());
    }

    // The server refused an answer and asks again: the same step, with why.
    void aRefusedAnswerIsAskedForAgain_data()
    {
        QTest::addColumn<QJsonObject>("answer");
        QTest::addColumn<QString>("errcode");
        QTest::addColumn<QString>("error");
        // Both rows get the same refusal, but a forbidden password has its own wording, while
        // single sign-on shows the error's full text with status and code.
        QTest::newRow("a wrong password") << challenge({{"m.login.password"}}, "s") << "M_FORBIDDEN" << "Wrong password";
        QTest::newRow("single sign-on not completed") << challenge({{"m.login.sso"}}, "s") << "M_FORBIDDEN"
                                                      << "401 M_FORBIDDEN: not completed";
    }
    void aRefusedAnswerIsAskedForAgain()
    {
        QFETCH(QJsonObject, answer);
        QFETCH(QString, errcode);
        QFETCH(QString, error);
        InteractiveAuthPrompter prompter(QStringLiteral("@me:example.org"), QUrl(QStringLiteral("https://hs.example.org")));
        prompter.setBrowserOpener([](const QUrl &) { return true; });
        const matrix::trust::AuthPrompt prompt = prompter.prompt();
        matrix::trust::AuthChallenge again = matrix::trust::AuthChallenge::parse(answer);
        again.refusal = matrix::MatrixError::http(401, errcode, QStringLiteral("not completed"));
        Outcome outcome;
        follow(prompt.ask(again), &outcome);
        QVERIFY(!prompter.stage().isEmpty());
        QCOMPARE(prompter.error(), error);
        QVERIFY(!prompter.isSending());
        // Ends the pending wait, so that the coroutine has finished with `outcome` before it goes
        // out of scope.
        prompter.cancel();
        QTRY_VERIFY(outcome.done);
        QVERIFY(!outcome.auth);
    }

    // An empty password or a cancel gives no answer, and nothing is sent.
    void cancellingGivesNoAnswer()
    {
        InteractiveAuthPrompter prompter(QStringLiteral("@me:example.org"), QUrl(QStringLiteral("https://hs.example.org")));
        const matrix::trust::AuthPrompt prompt = prompter.prompt();
        // Both rounds share one prompter and one prompt, so a step given up in the first must
        // leave them ready to ask again.
        for (const bool empty : {true, false}) {
            Outcome outcome;
            follow(prompt.ask(matrix::trust::AuthChallenge::parse(challenge({{"m.login.password"}}, "s"))), &outcome);
            if (empty)
                prompter.submitPassword(QString());
            else
                prompter.cancel();
            QTRY_VERIFY(outcome.done);
            QVERIFY(!outcome.auth);
            // The empty failure tells a cancel from a refusal, which leaves `auth` unset as well.
            QVERIFY(outcome.failure.isEmpty());
        }
    }
};

// Needs no display, but still provides the event loop that the waiting checks rely on.
QTEST_GUILESS_MAIN(DeviceTrustLogicTest)
#include "tst_device_trust_logic.moc"
