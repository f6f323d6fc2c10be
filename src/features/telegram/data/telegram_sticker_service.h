#pragma once

#include "core/utils/logger.h"
#include "features/emoji/domain/sticker_set_protocol.h"
#include "features/telegram/data/tdlib/td_lib_client.h"

#include <QJsonObject>

#include <chrono>
#include <memory>

namespace ostrel {

class EmojiRepository;
class TdLibFileHelper;
struct StickerSetKind;

// The Telegram sticker sets and custom-emoji sets of one account as local
// packs, and the search and installation of sticker sets on Telegram. Every
// file is downloaded through TDLib and copied into the emoji folder (one
// folder per pack, one file per sticker named by its place in the set), so
// the store keeps no path into TDLib's cache. What TDLib hands over is
// outside input: sets are capped, files too large, not what their format
// says or not a usable animation are skipped with a log line, and no set
// name or id ever forms a path. One import of a set runs at a time, whoever
// starts it, so that overlapping imports never make two packs of one set.
class TelegramStickerService : public StickerSetService
{
public:
    static constexpr int maxInstalledSets = 200;
    static constexpr int maxStickersPerSet = 500;
    static constexpr int maxSearchResults = 30;
    static constexpr std::chrono::milliseconds pauseBetweenSets{200};
    // After a client is ready, before its installed sets are imported.
    static constexpr std::chrono::milliseconds startUpDelay{5000};

    // `accountUserId` ("tg_" + the Telegram user id) owns every pack
    // imported; TDLib keeps the account's files in its directory.
    TelegramStickerService(std::shared_ptr<TdLibClient> client, std::shared_ptr<EmojiRepository> repository, QString accountUserId);
    ~TelegramStickerService() override;

    // The first 200 installed sets of each kind, one after the other with a
    // pause after each; never fail, everything is logged.
    QCoro::Task<> importInstalledPacks();
    QCoro::Task<> importInstalledCustomEmojiPacks();

    QCoro::Task<> importStickerSetById(qint64 setId) override;
    QCoro::Task<> installStickerSet(qint64 setId) override;
    QCoro::Task<std::optional<QString>> downloadStickerSetThumbnail(qint64 fileId) override;
    QCoro::Task<QList<StickerSetPreview>> searchStickerSets(QString query) override;

    void setPauseBetweenSets(std::chrono::milliseconds pause) { m_pauseBetweenSets = pause; }

    // Starts both installed-set imports of the account `startUpDelay` after
    // the client is ready (after that from now when it already is); nothing
    // once the client has closed or gone first. Returns at once.
    static void importWhenReady(const std::shared_ptr<TdLibClient> &client, std::shared_ptr<EmojiRepository> repository,
                                QString accountUserId);

private:
    struct SetTarget;

    QCoro::Task<> importInstalled(const StickerSetKind &kind);
    // A "stickerSetInfo" or "stickerSet" object; failures reach the caller.
    QCoro::Task<> importSet(const StickerSetKind &kind, QJsonObject set);
    QCoro::Task<> importStickers(const StickerSetKind &kind, qint64 setId, QString sourceId, QString title);
    // True when the sticker was stored.
    QCoro::Task<bool> importSticker(const StickerSetKind &kind, const SetTarget &target, int index, QJsonObject sticker);
    QCoro::Task<bool> hasBrokenShortcodes(const StickerSetKind &kind, qint64 packId);
    // With the thumbnail path TDLib names, not checked yet.
    std::optional<StickerSetPreview> previewOf(const QJsonObject &set) const;

    std::shared_ptr<TdLibClient> m_client;
    std::shared_ptr<EmojiRepository> m_repository;
    QString m_accountUserId;
    std::unique_ptr<TdLibFileHelper> m_files;
    std::chrono::milliseconds m_pauseBetweenSets = pauseBetweenSets;
    Logger m_log{QStringLiteral("TelegramStickerService")};
};

} // namespace ostrel
