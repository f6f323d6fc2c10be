/*
 * Mirrors one stored setting as a list of keys and rewrites that setting when a reaction is used.
 * `record` touches only the database; an instance learns of the change through its watch and emits
 * `keysChanged` if the list differs. Both directions share `decode`.
 */
#include "features/chat/presentation/providers/recent_reactions.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace ostrel {

RecentReactions::RecentReactions(SettingsDao &dao, QObject *parent)
    : QObject(parent)
    , m_watch(dao.watchSetting(settingKey))
{
    connect(m_watch.get(), &sql::WatchBase::valueChanged, this, [this] {
        // No value yet and no stored setting both become an empty list.
        const QStringList keys = decode(m_watch->value().value_or(std::nullopt));
        if (keys == m_keys)
            return;
        m_keys = keys;
        Q_EMIT keysChanged();
    });
}

QStringList RecentReactions::decode(const std::optional<QString> &stored)
{
    if (!stored || stored->isEmpty())
        return {};
    const QJsonDocument document = QJsonDocument::fromJson(stored->toUtf8());
    QStringList keys;
    for (const QJsonValue &key : document.array()) {
        if (key.isString())
            keys.append(key.toString());
    }
    return keys;
}

QCoro::Task<> RecentReactions::record(SettingsDao &dao, QString key)
{
    const std::optional<QString> stored = co_await dao.getSetting(settingKey);
    QStringList keys = decode(stored);
    // Removing before prepending prevents repeats: recording "b" on a, b, c gives b, a, c.
    keys.removeAll(key);
    keys.prepend(key);
    const QJsonDocument document(QJsonArray::fromStringList(keys.mid(0, maxKeys)));
    co_await dao.setSetting(settingKey, QString::fromUtf8(document.toJson(QJsonDocument::Compact)));
}

} // namespace ostrel
