#pragma once

#include "core/demo/demo_data.h"
#include "core/demo/demo_mode.h"
#include "core/providers/provider_container.h"
#include "database/database_provider.h"
#include "features/accounts/presentation/providers/account_providers.h"
#include "features/chat/data/matrix_chat_backend.h"
#include "features/chat/domain/conversation_protocol.h"
#include "features/chat/domain/room_messages.h"
#include "features/chat/presentation/models/media_gallery_model.h"
#include "features/chat/presentation/providers/highlighted_event_notifier.h"
#include "features/chat/presentation/providers/message_composer_notifier.h"
#include "features/chat/presentation/providers/recent_reactions.h"
#include "features/chat/presentation/providers/timeline_notifier.h"
#include "features/chat/presentation/providers/typing_users.h"
#include "features/emoji/presentation/providers/emoji_providers.h"
#include "features/rooms/domain/conversation_key.h"
#include "features/search/presentation/providers/message_index_provider.h"
#include "features/settings/presentation/providers/settings_provider.h"

namespace ostrel {

// The registered protocol of a conversation (a ConversationKey) that is not
// a Matrix room; null for a Matrix room and for a protocol that is not
// registered.
std::shared_ptr<ConversationProtocol> conversationProtocolOf(Ref &ref, const QString &conversation);

// The Matrix timelines of the current client (and the demo lists); rebuilt
// with a new client.
inline const Provider<TimelineNotifier> timelineNotifierProvider{"timelineNotifierProvider", [](Ref &ref) {
    auto settings = ref.watch(settingsProvider);
    auto notifier = makeValue<TimelineNotifier>(ref.watch(activeMatrixClientProvider), settings->value().showRedactedMessages);
    QObject::connect(settings.get(), &SettingsNotifier::changed, notifier.get(),
                     [notifier = notifier.get(), settings = settings.get()] { notifier->setShowRedacted(settings->value().showRedactedMessages); });
    notifier->setEventSink([container = &ref.container()](QList<matrix::RoomEvent> events, QString roomId) {
        if (const std::shared_ptr<MessageIndexService> index = container->read(messageIndexServiceProvider))
            index->indexEvents(std::move(events), std::move(roomId));
    });
    return notifier;
}};

// The backend of a conversation (its ConversationKey), none when nothing can
// be done for it: a Telegram or Session conversation's through its
// registered protocol, for the account the key names; a Matrix room's over
// the current client (none without one, as in demo mode).
inline const FamilyProvider<ChatBackend> chatBackendProvider{"chatBackendProvider", [](Ref &ref, const QString &conversation) {
    if (!ConversationKey::parse(conversation).isMatrix()) {
        const std::shared_ptr<ConversationProtocol> protocol = conversationProtocolOf(ref, conversation);
        return protocol ? protocol->backend(ref, conversation) : std::shared_ptr<ChatBackend>();
    }
    auto client = ref.watch(activeMatrixClientProvider);
    if (!client)
        return std::shared_ptr<ChatBackend>();
    auto timelines = ref.watch(timelineNotifierProvider);
    return std::static_pointer_cast<ChatBackend>(
        std::make_shared<MatrixChatBackend>(client, ref.watch(emojiRepositoryProvider), timelines.get()));
}};

// The message list of any conversation (its ConversationKey), newest first;
// not loaded while its timeline opens. In demo mode the room's demo list (or
// what a demo send made of it); none for a room whose protocol has no
// timeline here.
inline const FamilyProvider<RoomMessages> timelineProvider{"timelineProvider", [](Ref &ref, const QString &roomId) {
    auto demo = ref.watch(isDemoModeProvider);
    ref.rebuildWhen(demo.get(), &DemoModeNotifier::enabledChanged);
    auto timelines = ref.watch(timelineNotifierProvider);
    if (demo->isEnabled()) {
        std::shared_ptr<RoomMessages> messages = timelines->messages(roomId);
        if (!messages->isLoaded())
            messages->reset(demoMessagesForRoom(roomId));
        return messages;
    }
    auto backend = ref.watch(chatBackendProvider, roomId);
    if (backend)
        backend->ensureTimeline(roomId);
    if (ConversationKey::parse(roomId).isMatrix())
        return timelines->messages(roomId);
    const std::shared_ptr<ConversationProtocol> protocol = conversationProtocolOf(ref, roomId);
    return backend && protocol ? protocol->messages(ref, roomId) : std::shared_ptr<RoomMessages>();
}};

// The message `eventId` of `roomId` as its loaded timeline holds it; empty when
// it is not loaded.
std::optional<MessageDisplay> loadedMessage(ProviderContainer &container, const QString &roomId, const QString &eventId);

// The images and videos of a room's timeline, newest first.
inline const FamilyProvider<MediaGalleryModel> mediaGalleryProvider{"mediaGalleryProvider", [](Ref &ref, const QString &roomId) {
    auto messages = ref.watch(timelineProvider, roomId);
    return makeValue<MediaGalleryModel>(messages ? messages : std::make_shared<RoomMessages>());
}};

inline const FamilyProvider<TypingUsers> typingUsersProvider{"typingUsersProvider", [](Ref &ref, const QString &roomId) {
    return makeValue<TypingUsers>(ref.watch(activeMatrixClientProvider), roomId);
}};

inline const Provider<HighlightedEventNotifier> highlightedEventProvider{"highlightedEventProvider",
                                                                         [](Ref &) { return makeValue<HighlightedEventNotifier>(); }};

inline const Provider<MessageComposerNotifier> messageComposerProvider{"messageComposerProvider", [](Ref &ref) {
    return makeValue<MessageComposerNotifier>(ref.container());
}};

// A room's composer state, rebuilt when it changes.
inline const FamilyProvider<ComposerState> composerStateProvider{"composerStateProvider", [](Ref &ref, const QString &roomId) {
    auto composer = ref.watch(messageComposerProvider);
    ref.rebuildWhen(composer.get(), &MessageComposerNotifier::stateChanged);
    return std::make_shared<ComposerState>(composer->getState(roomId));
}};

inline const Provider<RecentReactions> recentReactionsProvider{"recentReactionsProvider", [](Ref &ref) {
    auto database = ref.watch(ostrelDatabaseProvider);
    return makeValue<RecentReactions>(database->settingsDao());
}};

} // namespace ostrel
