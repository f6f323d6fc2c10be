// TDLib is loaded on first use: asking whether Telegram clients exist, as the
// signed-in test and the room list do at start-up, never loads it; once a
// Telegram account or sign-in starts the manager, those that asked before
// are rebuilt and see it.

#include "features/telegram/fake_td_json.h"
#include "features/telegram/presentation/providers/telegram_account_protocol.h"
#include "features/telegram/presentation/providers/telegram_providers.h"

#include <QtTest>

using namespace ostrel;
using namespace ostrel::testing;

namespace {

// What the signed-in test asks of the Telegram protocol.
const Provider<bool> telegramSignedIn{"telegramSignedIn", [](Ref &ref) {
    return std::make_shared<bool>(TelegramAccountProtocol().hasClients(ref));
}};

} // namespace

class TelegramProvidersTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void theLibraryIsLoadedOnlyWhenTheManagerStarts()
    {
        ProviderContainer container;
        int loads = 0;
        container.overrideWith(tdLibFfiProvider, [&loads](Ref &) {
            ++loads;
            return FakeTdJson::instance().binding();
        });

        QCOMPARE(*container.read(telegramSignedIn), false);
        QTest::qWait(50);
        QCOMPARE(loads, 0);
        QVERIFY(!container.read(startedTelegramClientManagerProvider));

        const std::shared_ptr<TelegramClientManager> manager = container.read(telegramClientManagerProvider);
        QVERIFY(manager);
        QCOMPARE(loads, 1);
        // The earlier answer is dropped, and the next one follows the manager.
        QTRY_VERIFY(!container.contains(telegramSignedIn));
        QCOMPARE(container.read(startedTelegramClientManagerProvider), manager);
        QCOMPARE(*container.read(telegramSignedIn), false);
        QCOMPARE(loads, 1);
    }

    void aMissingLibraryLeavesTelegramAbsent()
    {
        ProviderContainer container;
        container.overrideWith(tdLibFfiProvider, [](Ref &) { return std::shared_ptr<TdLibFfi>(); });
        QVERIFY(!container.read(telegramClientManagerProvider));
        QTRY_VERIFY(!container.contains(startedTelegramClientManagerProvider) || !container.read(startedTelegramClientManagerProvider));
        QCOMPARE(*container.read(telegramSignedIn), false);
    }
};

QTEST_GUILESS_MAIN(TelegramProvidersTest)
#include "tst_telegram_providers.moc"
