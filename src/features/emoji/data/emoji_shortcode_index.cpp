/*
 * Answers shortcode prefix searches from a sorted copy of the database rows. The constructor, a
 * search that finds the copy stale and the reload timer each start load(), and m_loading keeps two
 * reads from overlapping. Every reported write raises m_writes and clears m_current; load()
 * installs its rows only if that count has not moved meanwhile.
 */
#include "features/emoji/data/emoji_shortcode_index.h"

#include <QPointer>

#include <algorithm>

namespace ostrel {

namespace {

constexpr qsizetype maxAnswers = 10;

// Folds as SQLite's LIKE does: ASCII letters only.
QString folded(QString text)
{
    for (QChar &character : text) {
        // 'A' (65) becomes 'a' (97), while 'É' stays as it is.
        if (character >= u'A' && character <= u'Z')
            character = QChar(character.unicode() + 32);
    }
    return text;
}

} // namespace

EmojiShortcodeIndex::EmojiShortcodeIndex(EmojiDao &dao) : m_dao(dao)
{
    m_reload.setSingleShot(true);
    m_reload.setInterval(reloadPauseMs);
    connect(&m_reload, &QTimer::timeout, this, [this] {
        // A search during the pause may already have started the read.
        if (!m_current && !m_loading)
            load();
    });
    m_dao.onEmojiWritten(this, [this] {
        ++m_writes;
        // In use: read again once the writes pause, not at the next keystroke.
        if (m_current || !m_entries.empty())
            m_reload.start();
        // Cleared only after the test above, which needs the old value. The stale entries stay in
        // place, so later writes still see the index as in use and restart the pause.
        m_current = false;
    });
    // Read before the first keystroke needs it.
    load();
}

std::optional<QList<CustomEmoji>> EmojiShortcodeIndex::search(const QString &prefix)
{
    // LIKE would let "a_" match "abc", which startsWith() below would not.
    if (prefix.contains(u'%') || prefix.contains(u'_'))
        return std::nullopt;
    if (!m_current) {
        if (!m_loading)
            load();
        return std::nullopt;
    }
    const QString key = folded(prefix);
    // Equal prefixes lie side by side in key order: "ca" lands on the first key not below it, say
    // "cake", and the loop runs until a key such as "cd" ends it.
    auto it = std::lower_bound(m_entries.begin(), m_entries.end(), key, [](const Entry &entry, const QString &wanted) { return entry.key < wanted; });
    std::vector<const CustomEmoji *> matches;
    for (; it != m_entries.end() && it->key.startsWith(key); ++it)
        matches.push_back(&it->emoji);
    // The database answers the first rows by id.
    const auto shown = matches.begin() + std::min<qsizetype>(maxAnswers, qsizetype(matches.size()));
    std::partial_sort(matches.begin(), shown, matches.end(), [](const CustomEmoji *a, const CustomEmoji *b) { return a->id < b->id; });
    QList<CustomEmoji> found;
    for (auto match = matches.begin(); match != shown; ++match)
        found.append(**match);
    return found;
}

QCoro::Task<> EmojiShortcodeIndex::load()
{
    m_loading = true;
    // The index may be destroyed while the read is awaited, so members are touched afterwards only
    // through this pointer.
    QPointer<EmojiShortcodeIndex> self(this);
    const quint64 writes = m_writes;
    std::vector<CustomEmojiRow> rows;
    bool read = true;
    try {
        rows = co_await m_dao.getEmoticons();
    } catch (...) {
        read = false; // searches keep going to the database
    }
    if (!self)
        co_return;
    self->m_loading = false;
    // If the read began at count 4 and a write made it 5, the rows may be out of date and are
    // dropped. m_loading is cleared before this, so a later search can try again.
    if (!read || self->m_writes != writes)
        co_return;
    std::vector<Entry> entries;
    entries.reserve(rows.size());
    for (const CustomEmojiRow &row : rows) {
        CustomEmoji emoji = CustomEmoji::fromRow(row);
        QString key = folded(emoji.shortcode);
        entries.push_back({std::move(key), std::move(emoji)});
    }
    std::stable_sort(entries.begin(), entries.end(), [](const Entry &a, const Entry &b) { return a.key < b.key; });
    self->m_entries = std::move(entries);
    self->m_current = true;
}

} // namespace ostrel
