#pragma once

#include "database/daos/emoji_dao.h"
#include "features/emoji/domain/custom_emoji.h"

#include <QList>
#include <QObject>
#include <QTimer>

#include <QCoro/QCoroTask>

#include <optional>
#include <vector>

namespace ostrel {

// The emoji of the store that shortcode completion offers (usage "emoticon"
// or "both"), held in memory by shortcode so that a keystroke needs no trip
// to the database worker. It answers only while it holds every such emoji
// as stored: it reads them when made, each write to the emoji rows makes it
// stale, and it reads them again on the next search, or once writes pause
// when it was in use; and
// until that read comes back (with no write in between) searches go to the
// database.
class EmojiShortcodeIndex : public QObject
{
public:
    explicit EmojiShortcodeIndex(EmojiDao &dao);

    // The answer of EmojiDao::searchByShortcode from memory, or none while
    // the index is stale or the prefix holds a LIKE wildcard ("%", "_").
    std::optional<QList<CustomEmoji>> search(const QString &prefix);

private:
    struct Entry
    {
        QString key; // the shortcode with ASCII letters folded
        CustomEmoji emoji;
    };

    QCoro::Task<> load();

    static constexpr int reloadPauseMs = 300;

    EmojiDao &m_dao;
    std::vector<Entry> m_entries;
    QTimer m_reload;
    bool m_current = false;
    bool m_loading = false;
    // Counts the writes seen; a read issued before the last one is dropped.
    quint64 m_writes = 0;
};

} // namespace ostrel
