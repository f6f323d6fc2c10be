/*
 * Turns a message's bodies, colours and custom emoji spans into the list of blocks that QML draws.
 * The setters go through change, which stores the value, signals it and calls rebuild; rebuild
 * does nothing until componentComplete has run. New emoji spans also start resolveEmoji, a
 * coroutine that adds the ids it finds to m_resolved and rebuilds. That set is the link between
 * the two: rebuild hands the renderer only the spans whose id is in it.
 */
#include "features/chat/presentation/message_text/message_text_document.h"

#include "core/widgets/shared_view_support.h"
#include "features/chat/domain/message_text/message_text_renderer.h"
#include "features/telegram/presentation/providers/custom_emoji_resolver_provider.h"

#include <QPointer>

namespace ostrel {

namespace {

// There is no default case, so a compiler can warn when a new kind has no name here; such a kind
// would give an empty string.
QString kindName(MessageTextBlock::Kind kind)
{
    switch (kind) {
    case MessageTextBlock::Kind::RichText: return QStringLiteral("richText");
    case MessageTextBlock::Kind::Plain: return QStringLiteral("plain");
    case MessageTextBlock::Kind::Code: return QStringLiteral("code");
    case MessageTextBlock::Kind::Preformatted: return QStringLiteral("preformatted");
    }
    return {};
}

// The id is read through its text form, so a string and an integer both work. A span whose id does
// not parse is dropped, while a missing offset or length becomes 0.
QList<CustomEmojiEntity> spansOf(const QVariantList &customEmoji)
{
    QList<CustomEmojiEntity> spans;
    for (const QVariant &value : customEmoji) {
        const QVariantMap span = value.toMap();
        bool idRead = false;
        const qint64 id = span.value(QStringLiteral("id")).toString().toLongLong(&idRead);
        if (idRead)
            spans.append({span.value(QStringLiteral("offset")).toInt(), span.value(QStringLiteral("length")).toInt(), id});
    }
    return spans;
}

std::optional<QUrl> homeserverUrl(const QString &address)
{
    const QUrl url(address);
    if (address.isEmpty() || !url.isValid())
        return std::nullopt;
    return url;
}

} // namespace

MessageTextDocument::MessageTextDocument(QObject *parent)
    : QObject(parent)
{
}

// The member is stored before the signal, so handlers read the new value. An equal value stops
// here and costs no rendering.
template<typename T>
void MessageTextDocument::change(T &member, const T &value)
{
    if (member == value)
        return;
    member = value;
    Q_EMIT inputChanged();
    rebuild();
}

void MessageTextDocument::setBody(const QString &body) { change(m_body, body); }
// Another message's text hides its spoilers again (a list's row may be given
// another message).
void MessageTextDocument::setFormattedBody(const QString &formattedBody)
{
    // The flag is cleared directly, not through its setter, so the single rebuild that change
    // brings already has the new text and hidden spoilers together. Both properties share
    // inputChanged, so that one signal covers the flag as well.
    if (formattedBody != m_formattedBody)
        m_spoilersRevealed = false;
    change(m_formattedBody, formattedBody);
}
void MessageTextDocument::setHomeserver(const QString &homeserver) { change(m_homeserver, homeserver); }
void MessageTextDocument::setLinkColor(const QColor &colour) { change(m_linkColor, colour); }
void MessageTextDocument::setCodeBackground(const QColor &colour) { change(m_codeBackground, colour); }
void MessageTextDocument::setDark(bool dark) { change(m_dark, dark); }
void MessageTextDocument::setCustomEmoji(const QVariantList &customEmoji)
{
    // An equal list would be ignored by change anyway; the test here also keeps resolveEmoji from
    // running for it.
    if (m_customEmoji == customEmoji)
        return;
    change(m_customEmoji, customEmoji);
    if (m_complete)
        resolveEmoji();
}

void MessageTextDocument::setSpoilersRevealed(bool revealed) { change(m_spoilersRevealed, revealed); }

QString MessageTextDocument::spoilerLink()
{
    return MessageTextRenderer::spoilerLink;
}

void MessageTextDocument::componentComplete()
{
    // The flag must be set first, or rebuild would return at once. Rendering before resolving
    // shows the message without waiting for its emoji.
    m_complete = true;
    rebuild();
    resolveEmoji();
}

QCoro::Task<> MessageTextDocument::resolveEmoji()
{
    const QList<CustomEmojiEntity> spans = spansOf(m_customEmoji);
    ProviderContainer *container = m_resolving || spans.isEmpty() ? nullptr : providerContainerOf(this);
    const std::shared_ptr<CustomEmojiResolver> resolver = container ? container->read(customEmojiResolverProvider) : nullptr;
    if (!resolver)
        co_return;
    // Those the resolver holds already are drawn at once.
    const qsizetype before = m_resolved.size();
    QList<qint64> wanted;
    for (const CustomEmojiEntity &span : spans) {
        // An emoji used several times is asked for once: with ids 7, 7 and 9, of which the
        // resolver holds 9, m_resolved gains 9 and wanted is just 7.
        if (m_resolved.contains(span.customEmojiId) || wanted.contains(span.customEmojiId))
            continue;
        if (resolver->cached(span.customEmojiId))
            m_resolved.insert(span.customEmojiId);
        else
            wanted.append(span.customEmojiId);
    }
    if (m_resolved.size() != before)
        rebuild();
    if (wanted.isEmpty())
        co_return;
    // The object may be destroyed while the answer is awaited, so self is tested before any member
    // is touched.
    const QPointer<MessageTextDocument> self(this);
    m_resolving = true;
    const QHash<qint64, ResolvedCustomEmoji> found = co_await resolver->resolve(wanted);
    if (!self)
        co_return;
    m_resolving = false;
    // Ids missing from the answer stay out of m_resolved, so a later call whose spans hold them
    // looks them up again.
    for (auto it = found.cbegin(); it != found.cend(); ++it)
        m_resolved.insert(it.key());
    if (!found.isEmpty())
        rebuild();
}

void MessageTextDocument::rebuild()
{
    if (!m_complete)
        return;
    const MessageTextRenderer renderer({m_linkColor, m_codeBackground, m_linkColor, m_dark}, homeserverUrl(m_homeserver), m_spoilersRevealed);
    QVariantList blocks;
    QStringList kinds;
    QList<CustomEmojiEntity> pictured = spansOf(m_customEmoji);
    pictured.removeIf([this](const CustomEmojiEntity &span) { return !m_resolved.contains(span.customEmojiId); });
    for (const MessageTextBlock &block : renderer.render(m_body, m_formattedBody, pictured)) {
        kinds.append(kindName(block.kind));
        blocks.append(QVariantMap{{QStringLiteral("kind"), kinds.constLast()},
                                  {QStringLiteral("text"), block.text},
                                  {QStringLiteral("code"), block.code},
                                  {QStringLiteral("language"), block.language}});
    }
    // The kinds are taken from the blocks, so equal blocks mean equal kinds and nothing needs
    // announcing. If one plain block replaces another with different text, kinds stays the same
    // and only blocksChanged is sent.
    if (blocks == m_blocks)
        return;
    m_blocks = blocks;
    // Both are set before either is announced: a view of new kinds reads
    // the new blocks.
    const bool kindsDiffer = kinds != m_kinds;
    m_kinds = kinds;
    if (kindsDiffer)
        Q_EMIT kindsChanged();
    Q_EMIT blocksChanged();
}

} // namespace ostrel
