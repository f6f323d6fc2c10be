#pragma once

#include "core/utils/logger.h"
#include "features/emoji/domain/gif_source.h"
#include "features/telegram/data/tdlib/td_lib_client.h"
#include "features/telegram/data/tdlib_file_helper.h"

#include <chrono>
#include <memory>

namespace ostrel {

// The GIFs of one Telegram account: its saved animations, and a search
// through Telegram's GIF bot, the inline bot whose user name TDLib gives in
// the option "animation_search_bot_username" ("gif" without it), resolved
// anew for every search. Answers are outside input: an entry that is not
// an animation with a file id is skipped, a list is cut at 50, and a
// thumbnail path is taken only when it lies in TDLib's files directory and
// holds what its name says (a picture, an MPEG-4 video).
class GifSearchService : public GifSource
{
public:
    static constexpr std::chrono::milliseconds inlineQueryTimeout{10000};
    // TDLib's minithumbnails are well under a kilobyte; anything this long is
    // not one.
    static constexpr qsizetype maxMinithumbnailLength = 16 * 1024;

    GifSearchService(std::shared_ptr<TdLibClient> client, const QString &filesDirectory);

    QCoro::Task<GifResults> getSavedAnimations() override;
    QCoro::Task<GifResults> searchAnimations(QString query) override;
    QCoro::Task<std::optional<QString>> downloadThumbnail(qint64 fileId) override;
    QCoro::Task<std::optional<QString>> downloadAnimation(qint64 fileId, QString mimeType) override;

    // The MIME type a thumbnail's file name promises; empty for a name that
    // promises nothing this program draws or plays.
    static QString thumbnailMimeTypeOf(const QString &path);

private:
    QCoro::Task<QJsonObject> send(QJsonObject request, std::chrono::milliseconds timeout = TdLibClient::defaultTimeout);
    QCoro::Task<QString> botUsername();
    GifResults animationsFrom(const QJsonArray &animations) const;
    GifResults inlineAnimationsFrom(const QJsonArray &results) const;
    // The thumbnail path TDLib names, not checked yet.
    std::optional<GifResult> animationFrom(const QJsonValue &animation) const;
    QCoro::Task<std::optional<QString>> acceptedThumbnail(QString path) const;
    // The results with only the thumbnails the file helper accepts.
    QCoro::Task<GifResults> withAcceptedThumbnails(GifResults found) const;

    std::weak_ptr<TdLibClient> m_client;
    std::shared_ptr<TdLibFileHelper> m_fileHelper;
    Logger m_log{QStringLiteral("GifSearchService")};
};

} // namespace ostrel
