/*
 * Backs the detail sheet of one emoji: it looks up whether the shortcode is already held locally
 * and, on request, adds the image through the active Matrix client. Both jobs are coroutines that
 * may outlast the sheet, so after waiting they check a QPointer before touching members. Nothing
 * is looked up until a container is there, from the constructor or from componentComplete.
 */
#include "features/emoji/presentation/providers/emoji_detail_state.h"

#include "core/providers/async_value.h"
#include "core/widgets/shared_view_support.h"
#include "features/accounts/presentation/providers/account_providers.h"
#include "features/emoji/data/emoji_sync_service.h"
#include "features/emoji/data/personal_emoji.h"
#include "features/emoji/presentation/providers/emoji_providers.h"

#include <QPointer>

namespace ostrel {

EmojiDetailState::EmojiDetailState(QObject *parent) : QObject(parent) {}

EmojiDetailState::EmojiDetailState(ProviderContainer &container, QObject *parent)
    : QObject(parent)
    , m_container(&container)
{
}

void EmojiDetailState::componentComplete()
{
    if (!m_container)
        m_container = providerContainerOf(this);
    lookUp();
}

void EmojiDetailState::setShortcode(const QString &shortcode)
{
    if (m_shortcode == shortcode)
        return;
    m_shortcode = shortcode;
    Q_EMIT shortcodeChanged();
    // QML may assign the shortcode before componentComplete; without a container the look-up is
    // left to that call.
    if (m_container)
        lookUp();
}

QCoro::Task<> EmojiDetailState::lookUp()
{
    if (!m_container || m_shortcode.isEmpty())
        co_return;
    QPointer<EmojiDetailState> self(this);
    const QString shortcode = m_shortcode;
    std::shared_ptr<EmojiRepository> repository = m_container->read(emojiRepositoryProvider);
    QList<CustomEmoji> found;
    try {
        found = co_await repository->findByShortcode(shortcode);
    } catch (...) {
        co_return; // the sheet then offers the add, which tells its own failure
    }
    // An answer for a shortcode replaced during the wait is dropped: once "cat" has become "dog",
    // the late result for "cat" must not set the flag.
    if (!self || self->m_shortcode != shortcode)
        co_return;
    self->m_alreadyHeld = !found.isEmpty();
    Q_EMIT self->stateChanged();
}

void EmojiDetailState::add()
{
    addToPersonal();
}

QCoro::Task<> EmojiDetailState::addToPersonal()
{
    // canAdd is false while an add runs, so a second tap during the wait ends here.
    if (!m_container || !canAdd())
        co_return;
    const std::shared_ptr<matrix::MatrixClient> client = m_container->read(activeMatrixClientProvider);
    if (!client)
        co_return;
    QPointer<EmojiDetailState> self(this);
    std::shared_ptr<EmojiRepository> repository = m_container->read(emojiRepositoryProvider);
    const QString shortcode = m_shortcode;
    // Copied so that the catch block can log even if this object was destroyed during the wait.
    const Logger log = m_log;
    setAdding(true);
    QString failure;
    try {
        co_await addEmojiFromMxc(client, repository, m_mxcUrl, shortcode, m_mimeType);
        // Reached only once the add has finished; an exception from either call ends in the same
        // failure text.
        startEmojiPush(client, repository);
    } catch (...) {
        failure = QStringLiteral("Failed to add emoji: ") + describeException(std::current_exception());
        log.warning(failure);
    }
    if (!self)
        co_return;
    self->setAdding(false);
    if (!failure.isEmpty()) {
        Q_EMIT self->failed(failure);
        co_return;
    }
    self->m_alreadyHeld = true;
    Q_EMIT self->stateChanged();
    Q_EMIT self->added(QStringLiteral("Added :") + shortcode + QStringLiteral(": to your emoji"));
}

void EmojiDetailState::setAdding(bool adding)
{
    if (m_adding == adding)
        return;
    m_adding = adding;
    Q_EMIT stateChanged();
}

} // namespace ostrel
