#pragma once

#include "core/utils/logger.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <QCoro/QCoroTask>

#include <memory>

namespace ostrel::matrix {
class MatrixClient;
}

namespace ostrel {

class EmojiRepository;
struct CustomEmoji;

// Copies the image packs that the rooms of one Matrix account carry (room
// state "im.ponies.room_emotes") into local packs: one pack per state event,
// one file and one row per image. A pack imported once is never updated.
// Room packs are written by anyone in the room, so every image is checked:
// at most maxImagesPerPack are stored, each at most 2 MiB, a real image of
// bounded size and frame count under a usable shortcode.
class EmojiImportService
{
public:
    EmojiImportService(std::shared_ptr<matrix::MatrixClient> client, std::shared_ptr<EmojiRepository> repository);

    static constexpr int maxImagesPerPack = 500;
    static constexpr int maxShortcodeLength = 100;
    static constexpr int maxImageSide = 4096;
    static constexpr int maxImageFrames = 1000;
    // The rows of a pack's images are stored this many at a time (and the
    // rest once the pack is done): one transaction each.
    static constexpr int rowsPerBatch = 50;

    // Every room of the client, one after the other; a room's failure is
    // logged and the next follows. Never fails.
    QCoro::Task<> importAllRoomPacks();

private:
    struct RoomPacks
    {
        QString roomId;
        QString displayName;
        QList<QPair<QString, QJsonObject>> packs; // state key, content
    };
    struct PackTarget;
    struct ImageEntry
    {
        QString shortcode;
        QString url;
        QString mimeType;
        QString usage;
        QJsonObject info;
    };

    QCoro::Task<> addStoredPacks(QList<RoomPacks> &rooms, QStringList restoredRoomIds);
    QCoro::Task<> importRoomPacks(RoomPacks room);
    QCoro::Task<> importPack(RoomPacks room, QString stateKey, QJsonObject content);
    QCoro::Task<> importImage(PackTarget &target, ImageEntry entry);
    QCoro::Task<> saveRows(PackTarget &target);
    bool isUsableShortcode(const QString &shortcode) const;
    bool isPlainContentAddress(const ImageEntry &entry) const;
    bool isUsableImage(const QString &shortcode, const QByteArray &body) const;

    std::shared_ptr<matrix::MatrixClient> m_client;
    std::shared_ptr<EmojiRepository> m_repository;
    Logger m_log{QStringLiteral("EmojiImportService")};
};

} // namespace ostrel
