#include "features/telegram/data/gif_search_service.h"

#include "core/providers/async_value.h"
#include "features/telegram/data/telegram_message_content.h"
#include "features/telegram/data/telegram_room_repository.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>

#include <stdexcept>

namespace ostrel {

namespace {

const QString typeKey = QStringLiteral("@type");
const QString defaultBot = QStringLiteral("gif");
// Sides beyond this are no animation's: taken as unknown.
constexpr qint64 largestSide = 1 << 16;

std::optional<qint64> idAt(const QJsonObject &object, const QString &key)
{
    return TelegramRoomRepository::idOf(object.value(key));
}

int sideAt(const QJsonObject &object, const QString &key)
{
    const std::optional<qint64> side = tdLibInteger(object.value(key));
    return side && *side > 0 && *side <= largestSide ? int(*side) : 0;
}

// The list under `key`; empty when there is none, and a failure when the
// member is something else.
QJsonArray listAt(const QJsonObject &answer, const QString &key)
{
    const QJsonValue list = answer.value(key);
    if (!list.isUndefined() && !list.isNull() && !list.isArray())
        throw std::invalid_argument(("\"" + key + "\" is no list").toStdString());
    return list.toArray();
}

QString quoted(const QString &text)
{
    return QLatin1Char('"') + text + QLatin1Char('"');
}

QString jsonText(const QJsonValue &value)
{
    if (value.isObject())
        return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    if (value.isArray())
        return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    return value.isUndefined() || value.isNull() ? QStringLiteral("null") : value.toVariant().toString();
}

QString typesOf(const QJsonArray &results)
{
    QStringList types;
    for (const QJsonValue result : results) {
        const QString type = result.toObject().value(typeKey).toString();
        if (!types.contains(type))
            types.append(type);
    }
    return QLatin1Char('{') + types.join(QStringLiteral(", ")) + QLatin1Char('}');
}

} // namespace

GifSearchService::GifSearchService(std::shared_ptr<TdLibClient> client, const QString &filesDirectory)
    : m_client(client)
    , m_fileHelper(std::make_shared<TdLibFileHelper>(client, filesDirectory))
{
}

QString GifSearchService::thumbnailMimeTypeOf(const QString &path)
{
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == QLatin1String("mp4") || suffix == QLatin1String("mpeg4"))
        return QStringLiteral("video/mp4");
    if (suffix == QLatin1String("jpg") || suffix == QLatin1String("jpeg"))
        return QStringLiteral("image/jpeg");
    if (suffix == QLatin1String("png") || suffix == QLatin1String("webp"))
        return QStringLiteral("image/") + suffix;
    return {};
}

QCoro::Task<QJsonObject> GifSearchService::send(QJsonObject request, std::chrono::milliseconds timeout)
{
    const std::shared_ptr<TdLibClient> client = m_client.lock();
    if (!client)
        throw TdLibStateError("the Telegram client has gone");
    co_return co_await client->send(std::move(request), timeout);
}

QCoro::Task<GifResults> GifSearchService::getSavedAnimations()
{
    try {
        const QJsonObject request{{typeKey, QStringLiteral("getSavedAnimations")}};
        const QJsonObject answer = co_await send(request);
        const QJsonArray animations = listAt(answer, QStringLiteral("animations"));
        m_log.info(QStringLiteral("getSavedAnimations: ") + QString::number(animations.size()) + QStringLiteral(" total, showing up to ")
                   + QString::number(maxResults));
        GifResults found = co_await withAcceptedThumbnails(animationsFrom(animations));
        co_return found;
    } catch (...) {
        m_log.warning(QStringLiteral("Failed to get saved animations: ") + describeException(std::current_exception()));
    }
    co_return GifResults();
}

QCoro::Task<QString> GifSearchService::botUsername()
{
    const QJsonObject request{{typeKey, QStringLiteral("getOption")}, {QStringLiteral("name"), QStringLiteral("animation_search_bot_username")}};
    const QJsonObject option = co_await send(request);
    const QJsonValue raw = option.value(QStringLiteral("value"));
    QString username = defaultBot;
    if (raw.isObject())
        username = raw.toObject().value(QStringLiteral("value")).toString(defaultBot);
    else if (raw.isString())
        username = raw.toString();
    if (username.isEmpty())
        username = defaultBot;
    m_log.info(QStringLiteral("GIF bot username: ") + username + QStringLiteral(" (raw option: ") + jsonText(raw) + QLatin1Char(')'));
    co_return username;
}

QCoro::Task<GifResults> GifSearchService::searchAnimations(QString query)
{
    try {
        const QString username = co_await botUsername();
        const QJsonObject findBot{{typeKey, QStringLiteral("searchPublicChat")}, {QStringLiteral("username"), username}};
        const QJsonObject chat = co_await send(findBot);
        const std::optional<qint64> chatId = idAt(chat, QStringLiteral("id"));
        if (!chatId) {
            m_log.warning(QStringLiteral("Could not find GIF bot chat — response: ") + jsonText(chat));
            co_return GifResults();
        }
        const QJsonValue chatType = chat.value(QStringLiteral("type"));
        const qint64 botUserId = idAt(chatType.toObject(), QStringLiteral("user_id")).value_or(0);
        m_log.info(QStringLiteral("GIF bot resolved: chatId=") + QString::number(*chatId) + QStringLiteral(", userId=") + QString::number(botUserId)
                   + QStringLiteral(", chatType=") + jsonText(chatType));
        const QJsonObject ask{{typeKey, QStringLiteral("getInlineQueryResults")}, {QStringLiteral("bot_user_id"), botUserId},
                              {QStringLiteral("chat_id"), 0}, {QStringLiteral("query"), query}, {QStringLiteral("offset"), QString()}};
        const QJsonObject answer = co_await send(ask, inlineQueryTimeout);
        const QJsonArray results = listAt(answer, QStringLiteral("results"));
        m_log.info(QStringLiteral("GIF search ") + quoted(query) + QStringLiteral(": ") + QString::number(results.size()) + QStringLiteral(" results, types: ")
                   + typesOf(results));
        const GifResults found = co_await withAcceptedThumbnails(inlineAnimationsFrom(results));
        m_log.info(QStringLiteral("GIF search ") + quoted(query) + QStringLiteral(": ") + QString::number(found.size()) + QStringLiteral(" parsed GifResults"));
        co_return found;
    } catch (...) {
        m_log.warning(QStringLiteral("Failed to search animations for ") + quoted(query) + QStringLiteral(": ") + describeException(std::current_exception()));
    }
    co_return GifResults();
}

GifResults GifSearchService::animationsFrom(const QJsonArray &animations) const
{
    GifResults found;
    for (qsizetype index = 0; index < std::min<qsizetype>(animations.size(), maxResults); ++index) {
        if (std::optional<GifResult> result = animationFrom(animations.at(index)))
            found.append(*result);
    }
    return found;
}

// Only the animations of the first page's first 50 results.
GifResults GifSearchService::inlineAnimationsFrom(const QJsonArray &results) const
{
    GifResults found;
    for (qsizetype index = 0; index < std::min<qsizetype>(results.size(), maxResults); ++index) {
        const QJsonObject result = results.at(index).toObject();
        if (result.value(typeKey).toString() != QLatin1String("inlineQueryResultAnimation"))
            continue;
        if (!result.value(QStringLiteral("animation")).isObject()) {
            m_log.warning(QStringLiteral("Skipped an inline animation result without an animation"));
            continue;
        }
        if (std::optional<GifResult> gif = animationFrom(result.value(QStringLiteral("animation"))))
            found.append(*gif);
    }
    return found;
}

std::optional<GifResult> GifSearchService::animationFrom(const QJsonValue &value) const
{
    const QJsonObject animation = value.toObject();
    const std::optional<qint64> id = idAt(animation.value(QStringLiteral("animation")).toObject(), QStringLiteral("id"));
    if (!id) {
        m_log.warning(QStringLiteral("Skipped an animation without a file id"));
        return std::nullopt;
    }
    GifResult result;
    result.id = *id;
    result.width = sideAt(animation, QStringLiteral("width"));
    result.height = sideAt(animation, QStringLiteral("height"));
    result.mimeType = animation.value(QStringLiteral("mime_type")).toString(result.mimeType);
    const QJsonObject thumbnail = animation.value(QStringLiteral("thumbnail")).toObject().value(QStringLiteral("file")).toObject();
    result.thumbnailFileId = idAt(thumbnail, QStringLiteral("id"));
    result.thumbnailPath = TelegramMessageContent::completedPathOf(thumbnail);
    const QJsonValue minithumbnail = animation.value(QStringLiteral("minithumbnail")).toObject().value(QStringLiteral("data"));
    if (minithumbnail.isString() && minithumbnail.toString().size() > maxMinithumbnailLength)
        m_log.warning(QStringLiteral("Dropped a minithumbnail of ") + QString::number(minithumbnail.toString().size()) + QStringLiteral(" characters of GIF ")
                      + QString::number(*id));
    else if (minithumbnail.isString() && !minithumbnail.toString().isEmpty())
        result.minithumbnail = minithumbnail.toString();
    return result;
}

// TDLib names the path in its JSON: a file elsewhere, or one that is not
// what its name says, is not shown.
QCoro::Task<std::optional<QString>> GifSearchService::acceptedThumbnail(QString path) const
{
    const std::shared_ptr<TdLibFileHelper> files = m_fileHelper;
    const std::optional<QString> accepted = co_await files->accepted(path, thumbnailMimeTypeOf(path));
    co_return accepted;
}

QCoro::Task<GifResults> GifSearchService::withAcceptedThumbnails(GifResults found) const
{
    for (GifResult &result : found) {
        if (result.thumbnailPath)
            result.thumbnailPath = co_await acceptedThumbnail(*result.thumbnailPath);
    }
    co_return found;
}

QCoro::Task<std::optional<QString>> GifSearchService::downloadThumbnail(qint64 fileId)
{
    const std::shared_ptr<TdLibFileHelper> files = m_fileHelper;
    const std::optional<QString> path = co_await files->downloadFile(fileId);
    if (!path) {
        m_log.fine(QStringLiteral("Failed to download GIF thumbnail ") + QString::number(fileId) + QStringLiteral(": not downloaded"));
        co_return std::nullopt;
    }
    const std::optional<QString> accepted = co_await acceptedThumbnail(*path);
    co_return accepted;
}

QCoro::Task<std::optional<QString>> GifSearchService::downloadAnimation(qint64 fileId, QString mimeType)
{
    const std::shared_ptr<TdLibFileHelper> files = m_fileHelper;
    const std::optional<QString> path = co_await files->downloadFile(fileId, mimeType);
    if (!path)
        m_log.warning(QStringLiteral("Failed to download animation file ") + QString::number(fileId) + QStringLiteral(": not downloaded"));
    co_return path;
}

} // namespace ostrel
