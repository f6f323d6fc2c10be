/*
 * Builds the fixed account of demo mode, marked active and Matrix so that it passes for a
 * signed-in one.
 */
#include "features/accounts/domain/demo_account.h"

#include "core/demo/demo_data.h"

#ifndef OSTREL_DEMO_TOKEN
// The build may define this beforehand; it must be a string literal, because QStringLiteral takes
// nothing else.
#define OSTREL_DEMO_TOKEN "demo-token"
#endif

namespace ostrel {

AccountModel demoAccount()
{
    return AccountModel{demoUserId(QStringLiteral("demo")),
                        QStringLiteral("https://") + demoHomeserverHost(),
                        QStringLiteral(OSTREL_DEMO_TOKEN),
                        std::nullopt,
                        QStringLiteral("Demo User"),
                        std::nullopt,
                        QStringLiteral("matrix"),
                        true,
                        QDateTime(QDate(2025, 1, 1), QTime(0, 0))};
}

} // namespace ostrel
