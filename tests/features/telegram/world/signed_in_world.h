#pragma once

// The stand-in world with its accounts signed in, as tests of Telegram
// conversations start each case: the world installed from the test's own
// fixture, a client manager that restored every account in the order given,
// and the chats' timelines over it. The accounts are signed in once for the
// run (`prepare`), on a clean support directory.

#include "database/database_test_support.h"
#include "features/accounts/account_test_support.h"
#include "features/telegram/data/telegram_client_manager.h"
#include "features/telegram/presentation/providers/telegram_timeline_notifier.h"
#include "features/telegram/world/signed_in_accounts.h"
#include "features/telegram/world/world_fixture.h"

namespace ostrel::testing {

class SignedInWorld
{
public:
    struct Account
    {
        QString userId;
        QString phone;
    };

    explicit SignedInWorld(QList<Account> accounts)
        : m_accounts(std::move(accounts))
    {
    }

    // Once per run, before the first case.
    void prepare() const
    {
        QDir(supportDirectory()).removeRecursively();
        QVERIFY(QDir().mkpath(supportDirectory()));
        for (const Account &account : m_accounts)
            signedInBefore(account.userId, account.phone);
    }

    // Before each case.
    void start(const QJsonObject &fixture)
    {
        world = std::make_unique<TelegramWorld>(fixture);
        world->install();
        manager = std::make_shared<TelegramClientManager>(FakeTdJson::instance().binding(), QStringLiteral("2.5.0"));
        for (const Account &account : m_accounts)
            await(manager->restoreClient(telegramAccount(account.userId)));
        QCOMPARE(manager->clients().size(), size_t(m_accounts.size()));
        timelines = std::make_shared<TelegramTimelineNotifier>(manager);
    }

    // After each case: the timelines first, then the clients.
    void stop()
    {
        timelines.reset();
        await(manager->disposeAll());
        manager.reset();
    }

    std::unique_ptr<TelegramWorld> world;
    std::shared_ptr<TelegramClientManager> manager;
    std::shared_ptr<TelegramTimelineNotifier> timelines;

private:
    QList<Account> m_accounts;
};

} // namespace ostrel::testing
