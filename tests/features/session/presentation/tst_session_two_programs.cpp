// Two running programs, each in a profile of its own (home, D-Bus session,
// secret store), against the stand-in service-node network: one creates its
// identity, the other restores one from a phrase, and they write to each
// other through their windows. Each lists the other's conversation with the
// unread count it should have, in light and dark, narrow and wide, and
// after a restart finds its identity, its conversation and its own messages
// again with nothing unread anew. Then Bob's window marks an outage of his
// swarm, and he signs out and restores his identity with his history kept.
//
// No screen starts a conversation with a Session ID: one begins with a
// contact's first message. That first message comes from a second client of
// the restoring identity's own phrase, run here; everything after it is
// typed in the two windows.

#include "features/session/data/session_client.h"
#include "features/session/data/session_error.h"
#include "features/session/data/session_id.h"
#include "features/session/service_node_network.h"
#include "features/session/session_program_login.h"
#include "matrix/matrix_test_support.h"
#include "support/program_window.h"

#include <QTemporaryDir>

using namespace ostrel;
using namespace ostrel::testing;
using ostrel::matrix::test::await;
using session::SessionClient;
using session::SessionKeypair;

namespace {

const QString kProgram = QStringLiteral(OSTREL_SESSION_STANDIN_PROGRAM);

QString roomRow(const QString &contactSessionId)
{
    return QStringLiteral("room_") + session::SessionId::shortened(contactSessionId);
}

} // namespace

class SessionTwoProgramsTest : public QObject
{
    Q_OBJECT

    session::test::ServiceNodeNetwork m_network;
    QTemporaryDir m_homes;
    ProgramWindow m_alice;
    ProgramWindow m_bob;
    const SessionKeypair m_bobIdentity = SessionKeypair::generate();
    QString m_aliceId;

    // The row's unread count and last message, or nothing while it is not listed.
    static std::optional<std::pair<int, QString>> row(ProgramWindow &program, const QString &contactSessionId)
    {
        const QList<QJsonObject> rows
            = program.items(roomRow(contactSessionId), {QStringLiteral("unreadCount"), QStringLiteral("subtitle")});
        if (rows.isEmpty())
            return std::nullopt;
        return std::pair{rows.first().value(QStringLiteral("unreadCount")).toInt(),
                         rows.first().value(QStringLiteral("subtitle")).toString()};
    }

    static bool rowShows(ProgramWindow &program, const QString &contactSessionId, int unread, const QString &last)
    {
        return QTest::qWaitFor([&] { return row(program, contactSessionId) == std::pair{unread, last}; }, 30000);
    }

    // The bodies of the messages on screen, in no particular order.
    static QStringList shownMessages(ProgramWindow &program)
    {
        QStringList bodies;
        for (const QJsonObject &message : program.items(QStringLiteral("messageText"), {QStringLiteral("body")}))
            bodies << message.value(QStringLiteral("body")).toString();
        bodies.sort();
        return bodies;
    }

    // Started in a profile of its own, at the width where the room list
    // stays beside the conversation.
    bool start(ProgramWindow &program, const QString &name, const QString &theme)
    {
        return program.start(kProgram, m_homes.filePath(name), {QStringLiteral("--theme-mode"), theme})
            && program.resize(1280, 800);
    }

    static void write(ProgramWindow &program, const QString &text)
    {
        QVERIFY(program.type(QStringLiteral("composerField"), text));
        QVERIFY(program.key(QStringLiteral("Return")));
    }

    void screenshots(const QString &theme)
    {
        for (const int width : {400, 1280}) {
            QVERIFY(m_alice.resize(width, 800));
            QVERIFY(m_bob.resize(width, 800));
            QVERIFY(m_alice.screenshot(QStringLiteral("two-programs-alice-%1-%2").arg(width).arg(theme)));
            QVERIFY(m_bob.screenshot(QStringLiteral("two-programs-bob-%1-%2").arg(width).arg(theme)));
        }
        QVERIFY(m_alice.resize(1280, 800));
        QVERIFY(m_bob.resize(1280, 800));
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(m_network.startAt(QStringLiteral(OSTREL_SESSION_STANDIN_PREFIX), QStringLiteral(OSTREL_SESSION_STANDIN_DIR)),
                 "the stand-in service-node network did not start on the block the program was built for");
    }

    void cleanupTestCase()
    {
        m_alice.stop();
        m_bob.stop();
        m_network.stop();
    }

    void signInCreatingAndRestoring()
    {
        QVERIFY(start(m_alice, QStringLiteral("alice"), QStringLiteral("light")));
        QVERIFY(start(m_bob, QStringLiteral("bob"), QStringLiteral("light")));

        QVERIFY(session::test::openSessionLogin(m_alice));
        QVERIFY(m_alice.click(QStringLiteral("createButton")));
        QVERIFY(QTest::qWaitFor([&] { return !m_alice.items(QStringLiteral("createdSessionId")).isEmpty(); }, 20000));
        m_aliceId = m_alice.items(QStringLiteral("createdSessionId")).first().value(QStringLiteral("text")).toString();
        QVERIFY2(session::SessionId::isValid(m_aliceId), qPrintable(m_aliceId));
        QVERIFY(m_alice.click(QStringLiteral("savedButton")));
        QVERIFY(session::test::finishSessionLogin(m_alice, QStringLiteral("Alice")));
        QVERIFY(session::test::restoreSessionIdentity(m_bob, m_bobIdentity.mnemonic(), QStringLiteral("Bob")));
    }

    void exchangeMessagesBothWays()
    {
        QVERIFY(!m_aliceId.isEmpty());
        const QString bobId = m_bobIdentity.sessionId();
        // The first message, from Bob's phrase on a client of its own.
        const auto bobElsewhere = SessionClient::create(m_bobIdentity, m_network.config());
        await(bobElsewhere->initialize());
        QVERIFY(await(bobElsewhere->sendMessage(m_aliceId, QStringLiteral("Hello Alice, it is Bob"))).sent());
        bobElsewhere->destroy();

        QVERIFY2(rowShows(m_alice, bobId, 1, QStringLiteral("Hello Alice, it is Bob")),
                 qPrintable(row(m_alice, bobId) ? row(m_alice, bobId)->second : QStringLiteral("no row")));
        QVERIFY(!row(m_bob, m_aliceId));

        // Opened, the conversation is read; the reply reaches Bob's window.
        QVERIFY(m_alice.click(roomRow(bobId)));
        QVERIFY(m_alice.waitFor(QStringLiteral("composerField")));
        QVERIFY(QTest::qWaitFor([&] { return shownMessages(m_alice).contains(QStringLiteral("Hello Alice, it is Bob")); }, 20000));
        write(m_alice, QStringLiteral("Hi Bob, good to hear from you"));
        QVERIFY(QTest::qWaitFor([&] { return shownMessages(m_alice).contains(QStringLiteral("Hi Bob, good to hear from you")); }, 20000));
        QVERIFY(rowShows(m_alice, bobId, 0, QStringLiteral("Hi Bob, good to hear from you")));
        QVERIFY(rowShows(m_bob, m_aliceId, 1, QStringLiteral("Hi Bob, good to hear from you")));

        // Bob answers from his window while Alice has the conversation open:
        // hers stays read; then she leaves it and the next one counts.
        QVERIFY(m_bob.click(roomRow(m_aliceId)));
        QVERIFY(m_bob.waitFor(QStringLiteral("composerField")));
        write(m_bob, QStringLiteral("Shall we meet at noon?"));
        QVERIFY(rowShows(m_bob, m_aliceId, 0, QStringLiteral("Shall we meet at noon?")));
        QVERIFY(QTest::qWaitFor([&] { return shownMessages(m_alice).contains(QStringLiteral("Shall we meet at noon?")); }, 30000));
        QVERIFY(rowShows(m_alice, bobId, 0, QStringLiteral("Shall we meet at noon?")));
        QVERIFY(m_alice.click(QStringLiteral("backButton")));
        QVERIFY(m_alice.waitFor(QStringLiteral("roomList")));
        write(m_bob, QStringLiteral("Or at one?"));
        QVERIFY(rowShows(m_alice, bobId, 1, QStringLiteral("Or at one?")));
        QVERIFY(rowShows(m_bob, m_aliceId, 0, QStringLiteral("Or at one?")));
        m_bob.screenshot("debug-bob");
        const QStringList bobSees{QStringLiteral("Hi Bob, good to hear from you"), QStringLiteral("Or at one?"),
                                  QStringLiteral("Shall we meet at noon?")};
        QVERIFY2(QTest::qWaitFor([&] { return shownMessages(m_bob) == bobSees; }, 10000), qPrintable(shownMessages(m_bob).join(" | ")));
        screenshots(QStringLiteral("light"));
    }

    // Started again (in dark), each finds its identity in its own secret
    // store and its conversation as it was: own messages, nothing unread anew.
    void restartsWithTheSameConversations()
    {
        QVERIFY(!m_aliceId.isEmpty());
        const QString bobId = m_bobIdentity.sessionId();
        m_alice.stop();
        m_bob.stop();
        QVERIFY(start(m_alice, QStringLiteral("alice"), QStringLiteral("dark")));
        QVERIFY(start(m_bob, QStringLiteral("bob"), QStringLiteral("dark")));
        QVERIFY(rowShows(m_alice, bobId, 1, QStringLiteral("Or at one?")));
        QVERIFY(rowShows(m_bob, m_aliceId, 0, QStringLiteral("Or at one?")));
        QVERIFY(m_bob.click(roomRow(m_aliceId)));
        QVERIFY(QTest::qWaitFor([&] { return shownMessages(m_bob).size() == 3; }, 20000));
        QVERIFY(m_alice.click(roomRow(bobId)));
        QVERIFY(QTest::qWaitFor([&] { return shownMessages(m_alice).size() == 4; }, 20000));
        QVERIFY(rowShows(m_alice, bobId, 0, QStringLiteral("Or at one?")));
        screenshots(QStringLiteral("dark"));
    }

    // An outage after the start: once Bob's polls reach no node of his
    // swarm his conversation is marked offline, and the mark goes with the
    // next poll that gets an answer.
    void marksAnOutageAfterTheStart()
    {
        QVERIFY(!m_aliceId.isEmpty());
        QVERIFY(m_bob.click(QStringLiteral("backButton")));
        QVERIFY(m_bob.waitFor(QStringLiteral("roomList")));
        QVERIFY(!m_bob.shown(QStringLiteral("offlineMark")));
        for (const QString &ip : m_network.swarmOf(m_bobIdentity.sessionId()))
            QVERIFY(m_network.run(QStringLiteral("error ") + ip));
        QVERIFY(m_bob.waitFor(QStringLiteral("offlineMark"), 30000));
        QVERIFY(m_bob.screenshot(QStringLiteral("two-programs-bob-offline")));
        QVERIFY(m_network.run(QStringLiteral("reset")));
        QVERIFY(QTest::qWaitFor([&] { return !m_bob.shown(QStringLiteral("offlineMark")); }, 30000));
    }

    // Bob signs out (asked first) and restores his identity: a phrase with
    // one word changed is refused, his own phrase brings back the
    // conversation with his own messages, which the swarm does not hold.
    void signsOutAndRestoresWithTheHistoryKept()
    {
        QVERIFY(!m_aliceId.isEmpty());
        QVERIFY(m_bob.click(QStringLiteral("profileMenuButton")));
        QVERIFY(m_bob.waitFor(QStringLiteral("profileEntry_sign_out")));
        QVERIFY(m_bob.click(QStringLiteral("profileEntry_sign_out")));
        QVERIFY(m_bob.waitFor(QStringLiteral("dialogConfirm"))); // the question before the sign-out
        QVERIFY(m_bob.screenshot(QStringLiteral("two-programs-bob-sign-out")));
        QVERIFY(m_bob.click(QStringLiteral("dialogConfirm")));
        // The sign-out ends by showing the sign-in page; a Connect pressed
        // before that last step is overtaken by it, so it is pressed again.
        QVERIFY(m_bob.waitFor(QStringLiteral("homeserverField")));
        QVERIFY(m_bob.type(QStringLiteral("homeserverField"), QStringLiteral("getsession.org")));
        QVERIFY(QTest::qWaitFor([&] {
            if (m_bob.shown(QStringLiteral("choiceView")))
                return true;
            m_bob.click(QStringLiteral("connectButton"));
            return m_bob.waitFor(QStringLiteral("choiceView"), 2000);
        }, 20000));
        QVERIFY(m_bob.click(QStringLiteral("chooseRestoreButton")));
        QVERIFY(m_bob.waitFor(QStringLiteral("phraseField")));
        QVERIFY(m_bob.type(QStringLiteral("phraseField"), mistyped(m_bobIdentity.mnemonic())));
        QVERIFY(m_bob.click(QStringLiteral("restoreButton")));
        QVERIFY(QTest::qWaitFor([&] {
            const QList<QJsonObject> shown = m_bob.items(QStringLiteral("restoreError"));
            return !shown.isEmpty()
                && shown.first().value(QStringLiteral("text")).toString()
                       == QStringLiteral("This recovery phrase is not valid: check each word");
        }, 10000));
        QVERIFY(m_bob.screenshot(QStringLiteral("two-programs-bob-mistyped")));
        QVERIFY(m_bob.click(QStringLiteral("restoreBackButton")));
        QVERIFY(m_bob.click(QStringLiteral("chooseRestoreButton")));
        QVERIFY(m_bob.waitFor(QStringLiteral("phraseField")));
        QVERIFY(m_bob.type(QStringLiteral("phraseField"), m_bobIdentity.mnemonic()));
        QVERIFY(m_bob.click(QStringLiteral("restoreButton")));
        QVERIFY(session::test::finishSessionLogin(m_bob, QStringLiteral("Bob")));

        QVERIFY(rowShows(m_bob, m_aliceId, 0, QStringLiteral("Or at one?")));
        QVERIFY(m_bob.click(roomRow(m_aliceId)));
        const QStringList bobSees{QStringLiteral("Hi Bob, good to hear from you"), QStringLiteral("Or at one?"),
                                  QStringLiteral("Shall we meet at noon?")};
        QVERIFY2(QTest::qWaitFor([&] { return shownMessages(m_bob) == bobSees; }, 20000),
                 qPrintable(shownMessages(m_bob).join(" | ")));
    }

private:
    // The phrase with one data word changed to another list word, so that
    // only its checksum word tells.
    static QString mistyped(const QString &phrase)
    {
        for (int at = 0; at < 24; ++at) {
            QStringList words = phrase.split(QLatin1Char(' '));
            words[at] = words[at] == QLatin1String("abbey") ? QStringLiteral("zoom") : QStringLiteral("abbey");
            try {
                SessionKeypair::mnemonicToSeed(words.join(QLatin1Char(' ')));
            } catch (const session::SessionError &) {
                return words.join(QLatin1Char(' '));
            }
        }
        return {};
    }
};

QTEST_MAIN(SessionTwoProgramsTest)
#include "tst_session_two_programs.moc"
