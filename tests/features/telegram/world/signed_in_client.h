#pragma once

// A TDLib client signed in to one account of the stand-in world by phone and
// code, on a directory of its own, for tests and benchmarks that start from
// a signed-in account.

#include "features/telegram/data/tdlib/td_lib_client.h"
#include "features/telegram/world/telegram_world.h"

#include <QCoro/QCoroTask>

namespace ostrel::testing {

inline std::shared_ptr<TdLibClient> signedInClient(const TelegramWorld &world, const QString &directory, const QString &phone)
{
    auto client = std::make_shared<TdLibClient>(FakeTdJson::instance().binding());
    client->create();
    QCoro::waitFor(client->send({{"@type", "setTdlibParameters"}, {"database_directory", directory}, {"database_encryption_key", "k"}}));
    QCoro::waitFor(client->send({{"@type", "setAuthenticationPhoneNumber"}, {"phone_number", phone}}));
    QCoro::waitFor(client->send({{"@type", "checkAuthenticationCode"}, {"code", world.code}}));
    return client;
}

} // namespace ostrel::testing
