#pragma once

#include "database/daos/settings_dao.h"

#include <QObject>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <memory>

namespace ostrel {

// The recently used reaction keys, newest first, as stored under
// "recent_reactions": a JSON array of at most 12 texts without repeats, a
// custom emoji as its shortcode between colons.
class RecentReactions : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QStringList keys READ keys NOTIFY keysChanged)

public:
    static constexpr int maxKeys = 12;
    static inline const QString settingKey = QStringLiteral("recent_reactions");

    explicit RecentReactions(SettingsDao &dao, QObject *parent = nullptr);

    QStringList keys() const { return m_keys; }

    // The stored list, or empty when it is absent or unreadable.
    static QStringList decode(const std::optional<QString> &stored);
    // Moves `key` to the front of the stored list and cuts it to 12.
    static QCoro::Task<> record(SettingsDao &dao, QString key);

Q_SIGNALS:
    void keysChanged();

private:
    std::unique_ptr<sql::Watch<std::optional<QString>>> m_watch;
    QStringList m_keys;
};

} // namespace ostrel
