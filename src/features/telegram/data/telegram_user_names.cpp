/*
 * Answers a user id with a display name, from the cache when one is stored and otherwise by a
 * "getUser" request. A failure is caught here and ends in the fallback, so awaiting callers need
 * not handle a lost client or a refused request.
 */
#include "features/telegram/data/telegram_user_names.h"

#include "core/providers/async_value.h"

#include <QJsonObject>

namespace ostrel {

TelegramUserNames::TelegramUserNames(std::weak_ptr<TdLibClient> client, Logger log)
    : m_client(std::move(client))
    , m_log(std::move(log))
{
}

QCoro::Task<QString> TelegramUserNames::nameOf(qint64 userId)
{
    if (const auto cached = m_names.constFind(userId); cached != m_names.constEnd())
        co_return *cached;
    const QJsonObject getUser{{QStringLiteral("@type"), QStringLiteral("getUser")}, {QStringLiteral("user_id"), userId}};
    const QString fallback = QStringLiteral("User ") + QString::number(userId);
    QJsonObject user;
    try {
        // The strong reference lives across the await, so the client cannot be destroyed while the
        // request is out.
        const std::shared_ptr<TdLibClient> client = m_client.lock();
        if (!client)
            throw TdLibStateError("the account's client has gone");
        user = co_await client->send(getUser);
    } catch (...) {
        const QString error = describeException(std::current_exception());
        m_log.warning(QStringLiteral("Failed to resolve user ") + QString::number(userId) + QStringLiteral(": ") + error);
        co_return fallback;
    }
    // With only a last name the join gives " Smith", hence the trim; with neither name just the
    // space is left and trims to empty.
    QString name = (user.value(QStringLiteral("first_name")).toString() + QLatin1Char(' ') + user.value(QStringLiteral("last_name")).toString()).trimmed();
    if (name.isEmpty())
        name = fallback;
    m_names.insert(userId, name);
    co_return name;
}

} // namespace ostrel
