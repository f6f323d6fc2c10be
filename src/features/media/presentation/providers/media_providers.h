#pragma once

#include "core/providers/provider_container.h"
#include "features/accounts/presentation/providers/account_providers.h"
#include "features/media/data/decrypted_media_repository.h"
#include "features/media/data/playable_media_repository.h"
#include "features/media/presentation/providers/media_upload_notifier.h"
#include "features/media/presentation/providers/voice_record_notifier.h"

#include <QStandardPaths>

namespace ostrel {

inline constexpr qint64 decryptedMediaFolderMaxBytes = 2LL * 1024 * 1024 * 1024;

// Every room's upload entry, for the run.
inline const Provider<MediaUploadNotifier> mediaUploadNotifierProvider{"mediaUploadNotifierProvider", [](Ref &ref) {
    return makeValue<MediaUploadNotifier>(ref.container());
}};

// A room's upload entry; none when the room sends nothing.
inline const FamilyProvider<MediaUpload> mediaUploadProvider{"mediaUploadProvider", [](Ref &ref, const QString &roomId) {
    auto notifier = ref.watch(mediaUploadNotifierProvider);
    ref.rebuildWhen(notifier.get(), &MediaUploadNotifier::uploadChanged);
    const std::optional<MediaUpload> upload = notifier->upload(roomId);
    return upload ? std::make_shared<MediaUpload>(*upload) : std::shared_ptr<MediaUpload>();
}};

// Every room's voice recording, for the run.
inline const Provider<VoiceRecordNotifier> voiceRecordNotifierProvider{"voiceRecordNotifierProvider", [](Ref &ref) {
    return makeValue<VoiceRecordNotifier>(ref.container());
}};

// A room's voice recording; idle when it has none.
inline const FamilyProvider<VoiceRecordState> voiceRecordProvider{"voiceRecordProvider", [](Ref &ref, const QString &roomId) {
    auto notifier = ref.watch(voiceRecordNotifierProvider);
    ref.rebuildWhen(notifier.get(), &VoiceRecordNotifier::stateChanged);
    return std::make_shared<VoiceRecordState>(notifier->state(roomId));
}};

// Decrypted attachments, shared by every account for the run.
inline const Provider<DecryptedMediaCache> decryptedMediaCacheProvider{"decryptedMediaCacheProvider",
                                                                         [](Ref &) { return std::make_shared<DecryptedMediaCache>(); }};

// The private folder of decrypted attachments too large for memory: the
// user's cache folder + "/decrypted", emptied when the run starts and when
// it ends, so that no plaintext outlives the run.
inline const Provider<MediaDiskCache> decryptedMediaFolderProvider{"decryptedMediaFolderProvider", [](Ref &ref) {
    auto folder = std::make_shared<MediaDiskCache>(QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QStringLiteral("/decrypted"),
                                                   decryptedMediaFolderMaxBytes);
    folder->clear();
    ref.onDispose([folder] { folder->clear(); });
    return folder;
}};

// Encrypted attachments of the current Matrix account.
inline const Provider<DecryptedMediaRepository> decryptedMediaProvider{"decryptedMediaProvider", [](Ref &ref) {
    return std::make_shared<DecryptedMediaRepository>(ref.watch(activeMatrixClientProvider), ref.watch(decryptedMediaCacheProvider),
                                                      ref.watch(decryptedMediaFolderProvider));
}};

// Local files for the players, of the current Matrix account's media.
inline const Provider<PlayableMediaRepository> playableMediaProvider{"playableMediaProvider", [](Ref &ref) {
    return std::make_shared<PlayableMediaRepository>(ref.watch(activeMatrixClientProvider), ref.watch(decryptedMediaProvider),
                                                     ref.watch(decryptedMediaFolderProvider));
}};

} // namespace ostrel
