// The Session login screen: the typed recovery phrase as outside input (a
// table over the screen's state), and the real window against the stand-in
// service-node network: create, restore in a fresh profile, a refused
// phrase, a failed save retried, and the keyboard alone.

#include "database/database_test_support.h"
#include "features/accounts/account_test_support.h"
#include "features/accounts/app_driver.h"
#include "features/accounts/refusing_repository.h"
#include "features/accounts/presentation/providers/account_providers.h"
#include "features/session/presentation/providers/session_login_notifier.h"
#include "features/session/presentation/providers/session_providers.h"
#include "features/session/service_node_network.h"
#include "matrix/secure_token_store.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(OstrelPlugin)

using namespace ostrel;
using namespace ostrel::testing;
using session::SessionClientManager;
using session::SessionKeypair;

namespace {

// The identity every row of the phrase table restores, or is refused.
const QByteArray tableSeed = QByteArray::fromHex("00112233445566778899aabbccddeeff0123456789abcdeffedcba9876543210");

// A null item gives "(missing)" instead of a null dereference, so a comparison against an absent
// item fails with a readable value.
QString textOf(QQuickItem *item)
{
    return item ? item->property("text").toString() : QStringLiteral("(missing)");
}

// The line break is part of the text: the exact reason follows on a second line. keyboardAlone
// checks this first part alone.
const QString invalid = QStringLiteral("Invalid recovery phrase. Please check and try again.\n");

} // namespace

// The network runs from initTestCase to cleanupTestCase and is not reset between tests, so a test
// that slows its nodes has to reset them itself.
class SessionLoginScreenTest : public QObject
{
    Q_OBJECT

    session::test::ServiceNodeNetwork m_network;
    // Holds one database file per profile name; the directory and its files go when the test
    // object is destroyed.
    QTemporaryDir m_dir;
    // Account user IDs, prefix included, whose tokens cleanupTestCase deletes.
    QStringList m_signedIn;

    // Builds the set-up step an AppDriver applies to its container. `refusing` is shared, not
    // copied, so a test can flip it while the app runs and let the next save through; left null,
    // saving is not interfered with.
    std::function<void(ProviderContainer &)> onTheNetwork(std::shared_ptr<bool> refusing = {})
    {
        const session::SessionNetworkConfig config = m_network.config();
        // Captures by value, because the returned function runs after this one has ended.
        return [config, refusing](ProviderContainer &container) {
            container.overrideWith(sessionClientManagerProvider, [config](Ref &) { return std::make_shared<SessionClientManager>(config); });
            if (refusing)
                refuseSavingWhile(container, refusing);
        };
    }

    // A name not used before gives a fresh profile; using one again would open the earlier
    // database.
    QString profile(const QString &name) const { return m_dir.filePath(name + QStringLiteral(".sqlite")); }

    // `query` is "?addAccount=true" when a signed-in user adds an account.
    void openSessionLogin(AppDriver &app, const QString &query = {})
    {
        QVERIFY(app.waitForLocation(QStringLiteral("/login") + query));
        // The screen is reached as a user reaches it, by entering this server name in the general
        // login, not by jumping to its route.
        app.type(QStringLiteral("homeserverField"), QStringLiteral("getsession.org"));
        app.click(QStringLiteral("connectButton"));
        // The query has to survive the step from the picker to this screen, or the add-account
        // mode would be lost on the way.
        QVERIFY(app.waitForLocation(QStringLiteral("/login/session") + query));
        QVERIFY(app.waitFor(QStringLiteral("choiceView")));
    }

    // Pastes `text` into the focused field, as a user's Ctrl+V does.
    static void paste(AppDriver &app, const QString &text)
    {
        // Replaces whatever the clipboard held, so a check of copied text has to come before the
        // next paste.
        QGuiApplication::clipboard()->setText(text);
        app.press(Qt::Key_V, Qt::ControlModifier);
    }

    // Types into the focused field key by key.
    static void typeKeys(AppDriver &app, const QString &text)
    {
        // toLatin1() gives 0 for a character outside Latin-1, so `text` has to stay within that
        // range. The keys go to the window and land in whichever item has focus, with no field
        // named.
        for (const QChar character : text)
            QTest::keyClick(app.window(), character.toLatin1());
    }

    // Reads the account from the repository, so the tests compare what was saved and not what the
    // screen shows.
    std::optional<AccountModel> activeAccount(AppDriver &app)
    {
        return await(app.container().read(accountRepositoryProvider)->getActiveAccount());
    }

    // Takes the bare session ID and stores the account form of it. Call it once per identity that
    // signs in; restoring the same identity in a second profile gives the same user ID and needs
    // no second call.
    void remember(const QString &sessionId) { m_signedIn << SessionClientManager::accountUserIdOf(sessionId); }

private Q_SLOTS:
    void initTestCase()
    {
        // Clears what an earlier run left behind, before the first app is created.
        QDir(supportDirectory()).removeRecursively();
        QVERIFY2(m_network.start(), "the stand-in service-node network did not start");
    }

    void cleanupTestCase()
    {
        // Tokens are looked up by user ID alone, not by profile, so removing the temporary
        // databases would not remove them.
        for (const QString &userId : std::as_const(m_signedIn))
            await(matrix::SecureTokenStore::deleteToken(userId));
        m_network.stop();
    }

    // Qt Test runs typedPhrases() once for each row added here. The rows are variations of one
    // good phrase, so a row differs from it just in what its name says.
    void typedPhrases_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("error"); // empty: the table's identity

        // 25 words: 24 that carry the seed at indexes 0 to 23, and the checksum word at index 24.
        const QStringList words = SessionKeypair::seedToMnemonic(tableSeed).split(QLatin1Char(' '));
        // Works on a copy, so one row's change does not reach the next. `at` counts from 0 while
        // the screen's messages count from 1: with(6, "xyzzy") is reported as word 7.
        const auto with = [&words](qsizetype at, const QString &word) {
            QStringList changed = words;
            changed[at] = word;
            return changed.join(QLatin1Char(' '));
        };
        const QString phrase = words.join(QLatin1Char(' '));
        QTest::newRow("as shown") << phrase << QString();
        // The checksum word may be left out: 24 words restore the same identity, with no check for
        // a mistyped one.
        QTest::newRow("without the checksum word") << words.mid(0, 24).join(QLatin1Char(' ')) << QString();
        // A mistyped word that is still a list word gives another identity
        // unless the checksum word is looked at.
        const QString notValid = QStringLiteral("This recovery phrase is not valid: check each word");
        // The replacement has to differ from the right word and still be a list word. "zoom"
        // serves unless it is the right word already, and then "abbey" does.
        QTest::newRow("another last word") << with(24, words[24] == QLatin1String("zoom") ? QStringLiteral("abbey") : QStringLiteral("zoom")) << notValid;
        // An unknown word in the checksum position gets the general message, not the "Word 25"
        // form that the other positions get.
        QTest::newRow("a last word not in the list") << with(24, QStringLiteral("zzzz")) << notValid;
        // Index 5 holds a data word, so all 25 words are known ones and only the checksum gives
        // the mistake away.
        QTest::newRow("another data word") << with(5, words[5] == QLatin1String("zoom") ? QStringLiteral("abbey") : QStringLiteral("zoom")) << notValid;
        QTest::newRow("upper case") << phrase.toUpper() << QString();
        QTest::newRow("extra spaces") << QStringLiteral("   ") + words.join(QStringLiteral("  \t ")) + QStringLiteral("  ") << QString();
        // Mixes both line endings: a CR LF after word 12, then a line feed between the remaining
        // words and after the last.
        QTest::newRow("line breaks") << words.mid(0, 12).join(QLatin1Char(' ')) + QStringLiteral("\r\n")
                + words.mid(12).join(QLatin1Char('\n')) + QStringLiteral("\n") << QString();
        QTest::newRow("empty") << QString() << QStringLiteral("Please enter your recovery phrase");
        // White space alone counts as nothing typed, so the answer is the request for a phrase and
        // not a word count of 0.
        QTest::newRow("blank") << QStringLiteral(" \n\t ") << QStringLiteral("Please enter your recovery phrase");
        QTest::newRow("wrong word") << with(6, QStringLiteral("xyzzy")) << invalid + QStringLiteral("Word 7, \u201Cxyzzy\u201D, is not a recovery phrase word.");
        QTest::newRow("misspelt first word") << with(0, words[0] + QStringLiteral("s")) << invalid
                + QStringLiteral("Word 1, \u201C%1s\u201D, is not a recovery phrase word.").arg(words[0]);
        // The message quotes the first 32 characters of the 500 typed, so a stray paste cannot
        // flood the screen.
        QTest::newRow("a long pasted word") << with(3, QString(500, QLatin1Char('q'))) << invalid
                + QStringLiteral("Word 4, \u201C%1\u201D, is not a recovery phrase word.").arg(QString(32, QLatin1Char('q')));
        // One word short of the 24-word form that is accepted, yet the message names 25 as the
        // full length.
        QTest::newRow("23 words") << words.mid(0, 23).join(QLatin1Char(' ')) << invalid + QStringLiteral("A recovery phrase has 25 words; this one has 23.");
        QTest::newRow("26 words") << phrase + QStringLiteral(" abbey") << invalid + QStringLiteral("A recovery phrase has 25 words; this one has 26.");
        QTest::newRow("one word") << words[0] << invalid + QStringLiteral("A recovery phrase has 25 words; this one has 1.");
        // 26 words with a bad one at index 2: the unknown word is reported ahead of the wrong
        // count.
        QTest::newRow("a wrong word and too many") << with(2, QStringLiteral("nope")) + QStringLiteral(" abbey") << invalid
                + QStringLiteral("Word 3, \u201Cnope\u201D, is not a recovery phrase word.");
    }

    // Runs on a bare container, with neither window nor network. restore() has its result ready on
    // return, so the checks follow without waiting.
    void typedPhrases()
    {
        QFETCH(QString, typed);
        QFETCH(QString, error);
        ProviderContainer container;
        SessionLoginNotifier login(container);
        // begin() and chooseRestore() bring the notifier to the "restore" view, where a refused
        // phrase has to leave it.
        login.begin();
        login.chooseRestore();
        login.restore(typed);
        QCOMPARE(login.error(), error);
        if (error.isEmpty()) {
            QCOMPARE(login.view(), QStringLiteral("final"));
            // Compared with the ID made directly from the seed, so each accepted spelling must
            // lead to the same identity.
            QCOMPARE(login.sessionId(), SessionKeypair::fromSeed(tableSeed).sessionId());
            // The phrase kept is made afresh from the seed, never the typed text.
            QCOMPARE(login.mnemonic(), SessionKeypair::seedToMnemonic(tableSeed));
        } else {
            QCOMPARE(login.view(), QStringLiteral("restore"));
            QVERIFY(login.sessionId().isEmpty());
        }
        // Leaving has to drop the phrase after an accepted row as well as after a refused one.
        login.leave();
        QVERIFY(login.mnemonic().isEmpty());
    }

    // Create shows an ID and its 25-word phrase; the phrase restores the same
    // ID in a fresh profile; a wrong word is refused and the text stays.
    void createThenRestoreElsewhere()
    {
        // Declared outside the block because the second profile restores this identity after the
        // first app has been closed.
        QString sessionId;
        QString phrase;
        {
            AppDriver app(profile(QStringLiteral("first")), onTheNetwork());
            openSessionLogin(app);
            app.screenshot(QStringLiteral("session-login-choice"));
            app.click(QStringLiteral("createButton"));
            QVERIFY(app.waitFor(QStringLiteral("phraseView")));
            sessionId = textOf(app.item(QStringLiteral("createdSessionId")));
            // Taken from the notifier because the copy and token checks need the exact phrase; the
            // text on screen is checked for its first word only.
            phrase = app.container().read(sessionLoginProvider)->mnemonic();
            // "05" and 64 lower-case hex digits, 66 characters in all.
            QVERIFY2(QRegularExpression(QStringLiteral("^05[0-9a-f]{64}$")).match(sessionId).hasMatch(), qPrintable(sessionId));
            QCOMPARE(phrase.split(QLatin1Char(' ')).size(), 25);
            QVERIFY(textOf(app.item(QStringLiteral("shownPhrase"))).contains(phrase.section(QLatin1Char(' '), 0, 0)));
            app.screenshot(QStringLiteral("session-login-phrase"));

            app.click(QStringLiteral("copyPhraseButton"));
            QCOMPARE(QGuiApplication::clipboard()->text(), phrase);
            QVERIFY(app.waitForPopup(QStringLiteral("sessionLoginSnackBar")));

            // Back drops the identity: creating again gives another.
            app.click(QStringLiteral("phraseBackButton"));
            QVERIFY(app.waitFor(QStringLiteral("choiceView")));
            app.click(QStringLiteral("createButton"));
            QVERIFY(app.waitFor(QStringLiteral("phraseView")));
            QVERIFY(textOf(app.item(QStringLiteral("createdSessionId"))) != sessionId);
            // From here on the second identity is the one in use; the ID and phrase of the first
            // are overwritten together so that they keep matching.
            sessionId = textOf(app.item(QStringLiteral("createdSessionId")));
            phrase = app.container().read(sessionLoginProvider)->mnemonic();

            app.click(QStringLiteral("savedButton"));
            QVERIFY(app.waitFor(QStringLiteral("finalView")));
            QCOMPARE(textOf(app.item(QStringLiteral("finalSessionId"))), sessionId);
            // The spaces around the name are there to be trimmed: the saved display name is
            // expected to be "Ada".
            app.type(QStringLiteral("displayNameField"), QStringLiteral("  Ada  "));
            app.screenshot(QStringLiteral("session-login-final"));
            app.click(QStringLiteral("continueButton"));
            QVERIFY(app.waitForLocation(QStringLiteral("/rooms")));
            remember(sessionId);

            const std::optional<AccountModel> active = activeAccount(app);
            QVERIFY(active);
            QCOMPARE(active->userId, QStringLiteral("sess_") + sessionId);
            QCOMPARE(active->protocol, QStringLiteral("session"));
            QCOMPARE(active->displayName, std::optional<QString>(QStringLiteral("Ada")));
            // For this protocol the account's stored token is the recovery phrase itself.
            QCOMPARE(await(matrix::SecureTokenStore::getToken(active->userId)), std::optional<QString>(phrase));
            QVERIFY(app.container().read(sessionClientManagerProvider)->client(active->userId));
        }

        AppDriver app(profile(QStringLiteral("second")), onTheNetwork());
        openSessionLogin(app);
        app.click(QStringLiteral("chooseRestoreButton"));
        QVERIFY(app.waitFor(QStringLiteral("restoreView")));
        app.screenshot(QStringLiteral("session-login-restore"));

        // Empty, then one wrong word: refused, and the typed text stays.
        app.click(QStringLiteral("restoreButton"));
        // Read straight after the click, with no wait: a refusal does not depend on the network.
        QCOMPARE(textOf(app.item(QStringLiteral("restoreError"))), QStringLiteral("Please enter your recovery phrase"));
        QStringList words = phrase.split(QLatin1Char(' '));
        words[4] = QStringLiteral("notaword");
        app.item(QStringLiteral("phraseField"))->forceActiveFocus();
        paste(app, words.join(QLatin1Char(' ')));
        app.click(QStringLiteral("restoreButton"));
        QCOMPARE(textOf(app.item(QStringLiteral("restoreError"))),
                 invalid + QStringLiteral("Word 5, \u201Cnotaword\u201D, is not a recovery phrase word."));
        QCOMPARE(textOf(app.item(QStringLiteral("phraseField"))), words.join(QLatin1Char(' ')));
        QVERIFY(app.item(QStringLiteral("restoreView")));
        app.screenshot(QStringLiteral("session-login-restore-error"));

        // The phrase pasted in upper case over several lines restores the ID.
        app.item(QStringLiteral("phraseField"))->forceActiveFocus();
        // Selects the refused text so that the paste replaces it; otherwise both phrases would end
        // up in the field.
        QMetaObject::invokeMethod(app.item(QStringLiteral("phraseField")), "selectAll");
        // toUpper() returns a copy and replace() changes that copy, so `phrase` keeps its
        // lower-case form for the token check at the end.
        paste(app, phrase.toUpper().replace(QStringLiteral(" "), QStringLiteral("\n")));
        app.click(QStringLiteral("restoreButton"));
        QVERIFY(app.waitFor(QStringLiteral("finalView")));
        // Restoring skips the phrase view, since the user has just entered the phrase.
        QVERIFY(!app.item(QStringLiteral("phraseView")));
        QCOMPARE(textOf(app.item(QStringLiteral("finalSessionId"))), sessionId);
        // A name of spaces alone is saved as no name at all, not as an empty string.
        app.type(QStringLiteral("displayNameField"), QStringLiteral("   "));
        app.click(QStringLiteral("continueButton"));
        QVERIFY(app.waitForLocation(QStringLiteral("/rooms")));
        const std::optional<AccountModel> active = activeAccount(app);
        QVERIFY(active);
        QCOMPARE(active->userId, QStringLiteral("sess_") + sessionId);
        QCOMPARE(active->displayName, std::nullopt);
        QCOMPARE(await(matrix::SecureTokenStore::getToken(active->userId)), std::optional<QString>(phrase));
    }

    // A save that fails says why and keeps the view and the typed name;
    // "Continue" again signs in.
    void aFailedSaveIsToldAndRetried()
    {
        // Starts out refusing; the flag is shared with the app's repository and cleared below,
        // before the second "Continue".
        auto refusing = std::make_shared<bool>(true);
        AppDriver app(profile(QStringLiteral("refusing")), onTheNetwork(refusing));
        openSessionLogin(app);
        app.click(QStringLiteral("createButton"));
        app.click(QStringLiteral("savedButton"));
        QVERIFY(app.waitFor(QStringLiteral("finalView")));
        const QString sessionId = textOf(app.item(QStringLiteral("finalSessionId")));
        app.type(QStringLiteral("displayNameField"), QStringLiteral("Grace"));
        // Slow seeds hold the swarm lookup: "Continue" shows its progress,
        // and neither it, "Back" nor Escape starts anything meanwhile.
        for (const QString &seed : m_network.seeds())
            QVERIFY(m_network.run(QStringLiteral("slow %1 20").arg(seed)));
        app.click(QStringLiteral("continueButton"));
        QVERIFY(app.waitFor(QStringLiteral("busyRing")));
        QVERIFY(!app.item(QStringLiteral("continueButton"))->isEnabled());
        QVERIFY(!app.item(QStringLiteral("finalBackButton"))->isEnabled());
        // Escape leaves the final view at other times, as keyboardAlone shows; during a save it
        // must do nothing.
        app.press(Qt::Key_Escape);
        QVERIFY(app.item(QStringLiteral("finalView")));
        app.screenshot(QStringLiteral("session-login-busy"));
        // Lifts the slowness so that the sign-in can go on to the save, which is the step set up
        // to fail.
        QVERIFY(m_network.run(QStringLiteral("reset")));
        // Waits up to 40 seconds, well above the QTRY default of 5, because the held-up lookup has
        // to finish first.
        QTRY_COMPARE_WITH_TIMEOUT(textOf(app.item(QStringLiteral("finalError"))),
                                  QStringLiteral("Failed to create account: the secret store is locked"), 40000);
        QVERIFY(app.item(QStringLiteral("continueButton"))->isEnabled());
        QCOMPARE(textOf(app.item(QStringLiteral("displayNameField"))), QStringLiteral("Grace"));
        // The failed attempt must not leave a client running for an account that was never saved.
        QVERIFY(!app.container().read(sessionClientManagerProvider)->hasClients());
        app.screenshot(QStringLiteral("session-login-failed"));

        *refusing = false;
        app.click(QStringLiteral("continueButton"));
        QVERIFY(app.waitForLocation(QStringLiteral("/rooms")));
        remember(sessionId);
        // Exactly one client: the retry has not added a second beside one from the failed attempt.
        QCOMPARE(app.container().read(sessionClientManagerProvider)->clients().size(), 1u);
        QCOMPARE(activeAccount(app)->displayName, std::optional<QString>(QStringLiteral("Grace")));
    }

    // Tab, Return and Escape alone: into restore and back out, then create,
    // confirm, name and continue.
    void keyboardAlone()
    {
        AppDriver app(profile(QStringLiteral("keyboard")), onTheNetwork());
        openSessionLogin(app);
        // Polled, because focus may settle only after the view has appeared.
        QTRY_COMPARE(app.focusedName(), QStringLiteral("createButton"));
        // Shown where it is: Return creates.
        QTRY_VERIFY(app.focused()->findChild<QQuickItem *>(QStringLiteral("focusRing"))->isVisible());
        app.press(Qt::Key_Tab);
        QCOMPARE(app.focusedName(), QStringLiteral("chooseRestoreButton"));
        app.screenshot(QStringLiteral("session-login-keyboard"));
        app.press(Qt::Key_Return);
        QVERIFY(app.waitFor(QStringLiteral("restoreView")));
        QTRY_COMPARE(app.focusedName(), QStringLiteral("phraseField"));
        // A single word is enough to be refused, so only the start of the message is checked here;
        // the table covers the exact wording.
        typeKeys(app, QStringLiteral("abbey"));
        app.press(Qt::Key_Return);
        QVERIFY(textOf(app.item(QStringLiteral("restoreError"))).startsWith(invalid));
        // Focus is still in the phrase field after the refusal, so one Tab reaches the button.
        app.press(Qt::Key_Tab);
        QCOMPARE(app.focusedName(), QStringLiteral("restoreButton"));
        app.press(Qt::Key_Escape);
        QVERIFY(app.waitFor(QStringLiteral("choiceView")));
        // Escape in the restore view goes back one view and stays on the same route.
        QCOMPARE(app.location(), QStringLiteral("/login/session"));

        QTRY_COMPARE(app.focusedName(), QStringLiteral("createButton"));
        app.press(Qt::Key_Return);
        QVERIFY(app.waitFor(QStringLiteral("phraseView")));
        QTRY_COMPARE(app.focusedName(), QStringLiteral("copyPhraseButton"));
        app.press(Qt::Key_Tab);
        QCOMPARE(app.focusedName(), QStringLiteral("savedButton"));
        app.press(Qt::Key_Return);
        QVERIFY(app.waitFor(QStringLiteral("finalView")));
        QTRY_COMPARE(app.focusedName(), QStringLiteral("displayNameField"));
        // Kept to show further down that coming back to the screen creates a new identity and does
        // not bring this one back.
        const QString sessionId = textOf(app.item(QStringLiteral("finalSessionId")));

        // Escape from the final view goes back to the choice, and from the
        // choice leaves the screen.
        app.press(Qt::Key_Escape);
        QVERIFY(app.waitFor(QStringLiteral("choiceView")));
        app.press(Qt::Key_Escape);
        QVERIFY(app.waitForLocation(QStringLiteral("/login")));

        openSessionLogin(app);
        QTRY_COMPARE(app.focusedName(), QStringLiteral("createButton"));
        app.press(Qt::Key_Return);
        QVERIFY(app.waitFor(QStringLiteral("phraseView")));
        QVERIFY(textOf(app.item(QStringLiteral("createdSessionId"))) != sessionId);
        // Same path as before: Tab moves from the copy button to the "saved" button, and Return
        // confirms.
        app.press(Qt::Key_Tab);
        app.press(Qt::Key_Return);
        QVERIFY(app.waitFor(QStringLiteral("finalView")));
        QTRY_COMPARE(app.focusedName(), QStringLiteral("displayNameField"));
        typeKeys(app, QStringLiteral("Kay"));
        // Return in the name field does what "Continue" does.
        app.press(Qt::Key_Return);
        QVERIFY(app.waitForLocation(QStringLiteral("/rooms")));
        const std::optional<AccountModel> active = activeAccount(app);
        QVERIFY(active);
        // Drops the five characters of "sess_", because remember() builds the account ID from the
        // bare session ID.
        remember(active->userId.mid(5));
        QCOMPARE(active->displayName, std::optional<QString>(QStringLiteral("Kay")));

        // Adding a further account, both ways out lead back to the picker
        // of that mode, not to the room list.
        for (const bool byKey : {true, false}) {
            // Stays in the signed-in app, as this mode is for a user who already has an account.
            // Each pass starts again from the picker.
            app.container().read(routerProvider)->go(QStringLiteral("/login?addAccount=true"));
            openSessionLogin(app, QStringLiteral("?addAccount=true"));
            if (byKey)
                app.press(Qt::Key_Escape);
            else
                app.click(QStringLiteral("backButton"));
            // The query is part of the comparison: plain "/login" would mean the mode was lost.
            // The message shows where the app ended up instead.
            QVERIFY2(app.waitForLocation(QStringLiteral("/login?addAccount=true")), qPrintable(app.location()));
        }
    }
};

// Windows, key events and the clipboard need a GUI application object, which QTEST_MAIN creates
// and the guiless variant does not.
QTEST_MAIN(SessionLoginScreenTest)

#include "tst_session_login_screen.moc"
