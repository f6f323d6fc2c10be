/*
 * Suggests custom emoji while a shortcode is being typed. The field reports each change to
 * update(), which takes the fragment before the caret and starts a timer; when typing pauses,
 * search() asks the repository and fills the list. choose() then puts the picked emoji into the
 * text that update() last stored, so it relies on that text and caret being current. m_lastQuery
 * ties the steps together: it names the fragment whose answer is still wanted.
 */
#include "features/emoji/presentation/providers/emoji_autocomplete.h"

#include "core/widgets/shared_view_support.h"
#include "features/emoji/presentation/providers/emoji_providers.h"

#include <QRegularExpression>

namespace ostrel {

namespace {

const QRegularExpression &shortcodePattern()
{
    // Matched against the text up to the caret: ":ca" gives "ca", while ":c" is too short and
    // ":cat:" is already closed. The colon needs no space before it, so "10:30" gives "30".
    static const QRegularExpression pattern(QStringLiteral(":([a-zA-Z0-9_]{2,})$"));
    return pattern;
}

} // namespace

EmojiAutocomplete::EmojiAutocomplete(QObject *parent) : EmojiAutocomplete(nullptr, parent) {}

EmojiAutocomplete::EmojiAutocomplete(std::shared_ptr<EmojiRepository> repository, QObject *parent)
    : QObject(parent)
    , m_repository(std::move(repository))
{
    // Starting a single-shot timer again restarts its wait, so a quick run of letters leads to one
    // search, for the last fragment.
    m_debounce.setSingleShot(true);
    m_debounce.setInterval(debounceMs);
    connect(&m_debounce, &QTimer::timeout, this, [this] { search(m_pendingQuery); });
}

EmojiAutocomplete::~EmojiAutocomplete() = default;

void EmojiAutocomplete::componentComplete()
{
    // A repository found here replaces the one given to the constructor.
    if (ProviderContainer *container = providerContainerOf(this))
        m_repository = container->read(emojiRepositoryProvider);
}

void EmojiAutocomplete::setCurrentIndex(int index)
{
    if (index == m_currentIndex || index < 0)
        return;
    m_currentIndex = index;
    Q_EMIT currentIndexChanged();
}

void EmojiAutocomplete::update(const QString &text, int cursorPosition, bool hasSelection)
{
    m_text = text;
    m_cursor = cursorPosition;
    // A selection, or a caret outside the text, counts as no caret and closes the list.
    const bool caret = !hasSelection && cursorPosition >= 0 && cursorPosition <= text.size();
    const QRegularExpressionMatch match = caret ? shortcodePattern().match(text.left(cursorPosition)) : QRegularExpressionMatch();
    if (!match.hasMatch()) {
        close();
        return;
    }
    const QString fragment = match.captured(1);
    // The same fragment again, as when text after the caret changes, neither restarts the timer
    // nor repeats the search.
    if (fragment == m_lastQuery)
        return;
    m_lastQuery = fragment;
    m_pendingQuery = fragment;
    m_debounce.start();
}

QCoro::Task<> EmojiAutocomplete::search(QString fragment)
{
    if (!m_repository)
        co_return;
    QPointer<EmojiAutocomplete> self(this);
    std::shared_ptr<EmojiRepository> repository = m_repository;
    QList<CustomEmoji> found;
    try {
        found = co_await repository->searchByShortcode(fragment);
    } catch (...) {
        co_return; // the list stays as it was
    }
    // An answer for a fragment the field has moved on from is dropped.
    if (!self || self->m_lastQuery != fragment)
        co_return;
    self->m_results.setEmojis(found.mid(0, maxShown));
    // Set to -1 first so that setCurrentIndex(0) does not return early and the signal goes out for
    // each new list, even if row 0 was current before.
    self->m_currentIndex = -1;
    self->setCurrentIndex(0);
    self->setShown(!found.isEmpty());
}

QVariantMap EmojiAutocomplete::choose(int index)
{
    if (index < 0 || index >= m_results.rowCount())
        return {};
    // A copy, because close() empties the list it comes from. For "hi :ca!" with the caret at 6
    // and the emoji "cat", the colon is at 3, the text becomes "hi :cat: !" and the caret goes to
    // 9.
    const CustomEmoji emoji = m_results.emojis().at(index);
    const QString before = m_text.left(m_cursor);
    const qsizetype colon = before.lastIndexOf(u':');
    if (colon < 0)
        return {};
    const QString insertion = QLatin1Char(':') + emoji.shortcode + QStringLiteral(": ");
    const QString text = m_text.left(colon) + insertion + m_text.mid(m_cursor);
    close();
    return {{QStringLiteral("text"), text}, {QStringLiteral("cursorPosition"), int(colon + insertion.size())}};
}

void EmojiAutocomplete::close()
{
    // With the query cleared, the answer of a search still running is dropped, and typing the same
    // fragment again starts a new one.
    m_lastQuery.clear();
    m_debounce.stop();
    if (m_results.rowCount() > 0)
        m_results.setEmojis({});
    setShown(false);
}

void EmojiAutocomplete::setShown(bool shown)
{
    if (m_shown == shown)
        return;
    m_shown = shown;
    Q_EMIT shownChanged();
}

} // namespace ostrel
