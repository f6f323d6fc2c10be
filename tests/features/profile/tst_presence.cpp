// Presence without a Matrix client, and a status message made fit for one
// line. The presence of real users is in tst_presence_on_homeserver.

#include "core/demo/demo_mode.h"
#include "features/accounts/account_test_support.h"
#include "features/profile/presentation/providers/presence_provider.h"
#include "features/profile/presentation/providers/status_editor.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace ostrel;

class PresenceTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // In demo mode (as with only Telegram or Session accounts) every
    // presence and the own status are absent, and a save does nothing.
    void withoutAMatrixClientNothingIsKnownOrSaved()
    {
        QTemporaryDir dir;
        auto container = testing::containerOver(dir.filePath(QStringLiteral("ostrel_app.sqlite")));
        container->read(isDemoModeProvider)->enable();
        const auto presence = container->read(presenceProvider, QStringLiteral("@bob:example.org"));
        QVERIFY(!presence->isKnown());
        QCOMPARE(presence->presenceType(), QStringLiteral("unknown"));
        QVERIFY(!container->read(ownStatusProvider)->statusMessage());

        StatusEditor editor(*container);
        QSignalSpy saved(&editor, &StatusEditor::saved);
        QSignalSpy failed(&editor, &StatusEditor::failed);
        editor.save(QStringLiteral("Busy"));
        QVERIFY(!editor.isSaving());
        QTest::qWait(50);
        QCOMPARE(saved.size() + failed.size(), 0);
    }

    void aStatusLineHasNoControlCharacters_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("line");
        QTest::newRow("plain") << "In a meeting" << "In a meeting";
        QTest::newRow("line breaks") << "Out\nof\r\noffice" << "Out of office";
        QTest::newRow("tabs and bells") << "\tBusy\a now " << "Busy now";
        QTest::newRow("unicode separators") << QStringLiteral("a") + QChar(0x2028) + QStringLiteral("b") + QChar(0x2029) << "a b";
        QTest::newRow("only controls") << "\x01\x02" << "";
    }

    void aStatusLineHasNoControlCharacters()
    {
        QFETCH(QString, message);
        QFETCH(QString, line);
        QCOMPARE(statusLineOf(message), line);
    }
};

QTEST_GUILESS_MAIN(PresenceTest)
#include "tst_presence.moc"
