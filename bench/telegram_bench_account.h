/*
 * Prepares the signed-in client manager first and then puts it into a provider container, so that
 * the application built on that container uses it. The fake world has to be installed before the
 * sign-in and outlive the manager's disposal.
 */
#pragma once

// One Telegram account of the stand-in world (in-process), signed in before
// the benchmark starts on a clean support directory, and the program's
// views over it in a window of the benchmark's own scene.

#include "features/accounts/account_test_support.h"
#include "features/telegram/presentation/providers/telegram_providers.h"
#include "features/telegram/world/signed_in_accounts.h"

#include "app/application.h"

#include "bench_window.h"

namespace ostrel::bench {

inline std::shared_ptr<TelegramClientManager> signedInTelegram(const QString &account, const QString &phone)
{
    // Deletes everything in the support directory, so nothing left by an earlier run can affect
    // the sign-in.
    QDir(testing::supportDirectory()).removeRecursively();
    QDir().mkpath(testing::supportDirectory());
    testing::signedInBefore(account, phone);
    auto manager = std::make_shared<TelegramClientManager>(testing::FakeTdJson::instance().binding(), QStringLiteral("2.5.0"));
    // Blocks until the restore coroutine has finished, so the count below sees its result.
    QCoro::waitFor(manager->restoreClient(testing::telegramAccount(account)));
    if (manager->clients().size() != 1)
        qFatal("the Telegram account did not sign in");
    return manager;
}

struct TelegramBenchWindow
{
    TelegramBenchWindow(const QJsonObject &fixture, const QString &account, const QString &phone, const QByteArray &scene)
        : world(fixture)
    {
        world.install();
        manager = signedInTelegram(account, phone);
        useDatabaseIn(container, dir);
        // Has to precede the application, which would otherwise read the provider without the
        // override.
        container.overrideWith(telegramClientManagerProvider, [manager = manager](Ref &) { return manager; });
        container.read(telegramClientManagerProvider);
        application = std::make_unique<Application>(container);
        window = showScene(application->engine(), scene);
    }

    ~TelegramBenchWindow()
    {
        // The window goes first, while the engine behind its scene still exists; disposal then
        // completes before the world is destroyed.
        window.reset();
        QCoro::waitFor(manager->disposeAll());
    }

    // Members are destroyed in reverse order, so the application goes before the container it was
    // given, and the world last.
    testing::TelegramWorld world;
    std::shared_ptr<TelegramClientManager> manager;
    QTemporaryDir dir;
    ProviderContainer container;
    std::unique_ptr<Application> application;
    std::unique_ptr<QQuickWindow> window;
};

} // namespace ostrel::bench
