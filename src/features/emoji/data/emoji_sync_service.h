#pragma once

#include "core/utils/logger.h"

#include <QHash>
#include <QJsonObject>
#include <QString>

#include <QCoro/QCoroTask>

#include <memory>

namespace ostrel::matrix {
class MatrixClient;
}

namespace ostrel {

class EmojiRepository;

// The user's own image pack, the account data "im.ponies.user_emotes".
inline const QString userEmotesEventType = QStringLiteral("im.ponies.user_emotes");

// Shortcode -> image address of the user's own image pack. Any client may
// write it: an entry that is not an object with a string "url" is skipped.
QHash<QString, QString> userEmoteUrls(const QJsonObject &content);

// Publishes the local collection as the user's own image pack.
class EmojiSyncService
{
public:
    EmojiSyncService(std::shared_ptr<matrix::MatrixClient> client, std::shared_ptr<EmojiRepository> repository);

    static constexpr int maxPublishedEmoji = 500;

    // Every pack's emoji that have a content address, a shortcode of 1 to 64
    // printable ASCII characters and a publishable MIME type (the first of
    // each shortcode, at most 500), merged into the current event: images
    // other clients put there stay, ours replace those of the same
    // shortcode. Writes nothing when no emoji qualifies; never fails (errors
    // are logged).
    QCoro::Task<> pushToAccountData();

    // The images to publish, under their shortcodes; `skipped` counts the
    // emoji that did not qualify.
    QCoro::Task<QJsonObject> collectImages(int &skipped);

private:
    QCoro::Task<> push();

    std::shared_ptr<matrix::MatrixClient> m_client;
    std::shared_ptr<EmojiRepository> m_repository;
    Logger m_log{QStringLiteral("EmojiSyncService")};
};

// Starts a push over the client and repository without waiting for it.
void startEmojiPush(std::shared_ptr<matrix::MatrixClient> client, std::shared_ptr<EmojiRepository> repository);

} // namespace ostrel
