// The stand-in world's GIFs: the account's saved animations and Telegram's
// GIF bot, found by its user name and asked by inline queries.

#include "features/telegram/world/telegram_world.h"

#include <QFileInfo>

namespace ostrel::testing {

namespace {

// Answers the TDLib requests about GIFs from fixture JSON kept in m_savedAnimations, m_gifBot and
// m_gifSearches. A request whose type passes isGifRequest() belongs in gifRequest(), which returns
// the serialized answers to hand out now, or an empty list after passing a delayed one to
// deliverLater(). Both saved animations and inline results are built by animationObject(), which
// looks at the session's directory to tell whether a file has been downloaded. At several points
// the fixture can replace a built object with one of its own ("raw", "option", "chat"), so a test
// can feed the client any shape of answer.
const QString typeKey = QStringLiteral("@type");
const QString botOption = QStringLiteral("animation_search_bot_username");

// The object is taken by value, so the caller's copy stays as it was, and an "@type" already in it
// is replaced.
QJsonObject typed(const QString &type, QJsonObject object = {})
{
    object.insert(typeKey, type);
    return object;
}

} // namespace

// Keep this list in step with gifRequest(): that method compares the first three types by name and
// treats whatever remains as getInlineQueryResults, so a type added here alone would be answered
// as an inline query.
bool TelegramWorld::isGifRequest(const QString &type)
{
    return type == QLatin1String("getOption") || type == QLatin1String("getSavedAnimations") || type == QLatin1String("searchPublicChat")
           || type == QLatin1String("getInlineQueryResults");
}

// An id no file of the fixture has is handed out as written.
QJsonObject TelegramWorld::animationObject(const Session &session, const QJsonObject &gif) const
{
    // A "raw" object goes out as it stands, before any other member is read and without an "@type"
    // being added. A "raw" that is not an object becomes an empty one.
    if (gif.contains(QStringLiteral("raw")))
        return gif.value(QStringLiteral("raw")).toObject();
    // Turns the file id under a key of the GIF into a TDLib file object; the animation and its
    // thumbnail both go through it.
    const auto fileAt = [&](const QString &key) {
        const File *file = findFile(gif.value(key).toInteger());
        if (!file)
            return typed(QStringLiteral("file"), {{QStringLiteral("id"), gif.value(key)}});
        const QString downloaded = session.directory + QStringLiteral("/files/") + file->name;
        // Three things must hold before the file is reported with a local path: the fixture gives
        // it no path of its own, its download was asked for, and it exists in this session's
        // folder. Until then it goes out with an empty path and zero bytes, so the same GIF can
        // look different in two answers.
        if (file->path.isEmpty() && m_downloadsAsked.contains(file->id) && QFileInfo::exists(downloaded))
            return fileObject(*file, downloaded, file->bytes.size());
        return fileObject(*file, QString(), 0);
    };
    // A size that is missing or not a number falls back to 320 by 240; the duration is 3 for every
    // GIF.
    QJsonObject animation{{QStringLiteral("duration"), 3},
                          {QStringLiteral("width"), gif.value(QStringLiteral("width")).toInt(320)},
                          {QStringLiteral("height"), gif.value(QStringLiteral("height")).toInt(240)},
                          {QStringLiteral("file_name"), QStringLiteral("animation.mp4")},
                          {QStringLiteral("mime_type"), gif.value(QStringLiteral("mime_type")).toString(QStringLiteral("video/mp4"))},
                          {QStringLiteral("has_stickers"), false},
                          {QStringLiteral("animation"), fileAt(QStringLiteral("animation"))}};
    if (gif.contains(QStringLiteral("thumbnail"))) {
        // The format's first letter is raised to form the type name: "mpeg4" becomes
        // thumbnailFormatMpeg4. The name is not checked, so a fixture can also produce a format
        // TDLib does not have.
        const QString format = gif.value(QStringLiteral("thumbnail_format")).toString(QStringLiteral("mpeg4"));
        animation.insert(QStringLiteral("thumbnail"),
                         typed(QStringLiteral("thumbnail"), {{QStringLiteral("format"), typed(QStringLiteral("thumbnailFormat") + format.left(1).toUpper() + format.mid(1))},
                                                             {QStringLiteral("width"), 90},
                                                             {QStringLiteral("height"), 90},
                                                             {QStringLiteral("file"), fileAt(QStringLiteral("thumbnail"))}}));
    }
    // The data is passed on as the fixture writes it, with no encoding done here, and 40 by 30 is
    // stated whatever the picture measures.
    if (gif.contains(QStringLiteral("minithumbnail")))
        animation.insert(QStringLiteral("minithumbnail"), typed(QStringLiteral("minithumbnail"), {{QStringLiteral("width"), 40},
                                                                                                 {QStringLiteral("height"), 30},
                                                                                                 {QStringLiteral("data"), gif.value(QStringLiteral("minithumbnail"))}}));
    return typed(QStringLiteral("animation"), animation);
}

// Builds one entry of an inline answer. The position is the entry's index in the whole answer and
// makes its id, so the first is result_0.
QJsonObject TelegramWorld::inlineResultObject(const Session &session, const QJsonObject &gif, int position) const
{
    const QString kind = gif.value(QStringLiteral("type")).toString(QStringLiteral("animation"));
    const QString id = QStringLiteral("result_") + QString::number(position);
    // Another kind gets a bare result of just an id and a title: "photo" gives
    // inlineQueryResultPhoto. This is decided before "raw" is looked at, so "raw" has no effect on
    // such an entry.
    if (kind != QLatin1String("animation"))
        return typed(QStringLiteral("inlineQueryResult") + kind.left(1).toUpper() + kind.mid(1),
                     {{QStringLiteral("id"), id}, {QStringLiteral("title"), kind}});
    // Here "raw" stands for the whole inline result, its id included, while for a saved animation
    // it stands for the animation itself.
    if (gif.contains(QStringLiteral("raw")))
        return gif.value(QStringLiteral("raw")).toObject();
    return typed(QStringLiteral("inlineQueryResultAnimation"),
                 {{QStringLiteral("id"), id}, {QStringLiteral("animation"), animationObject(session, gif)}, {QStringLiteral("title"), QString()}});
}

// The client handle is needed just for a delayed answer; the other branches return theirs
// directly.
QList<QByteArray> TelegramWorld::gifRequest(TdClientHandle client, const Session &session, const QString &type, const QJsonObject &request)
{
    const QString username = m_gifBot.value(QStringLiteral("username")).toString();
    const qint64 botUserId = m_gifBot.value(QStringLiteral("user_id")).toInteger();
    if (type == QLatin1String("getOption")) {
        // Every getOption request passes isGifRequest(), so options that have nothing to do with
        // GIFs end here too and are reported as empty.
        if (request.value(QStringLiteral("name")).toString() != botOption || m_gifBot.isEmpty())
            return {FakeTdJson::answer(request, typed(QStringLiteral("optionValueEmpty")))};
        if (m_gifBot.contains(QStringLiteral("option")))
            return {FakeTdJson::answer(request, m_gifBot.value(QStringLiteral("option")).toObject())};
        return {FakeTdJson::answer(request, typed(QStringLiteral("optionValueString"), {{QStringLiteral("value"), username}}))};
    }
    if (type == QLatin1String("getSavedAnimations")) {
        QJsonArray animations;
        // The fixture's order is kept, and a GIF listed twice is sent twice.
        for (const QJsonValue gif : m_savedAnimations)
            animations.append(animationObject(session, gif.toObject()));
        return {FakeTdJson::answer(request, typed(QStringLiteral("animations"), {{QStringLiteral("animations"), animations}}))};
    }
    if (type == QLatin1String("searchPublicChat")) {
        // The name must match exactly, case included. The check for an empty name comes first
        // because without a bot in the fixture a request with no name would otherwise compare
        // equal.
        if (username.isEmpty() || request.value(QStringLiteral("username")).toString() != username)
            return {FakeTdJson::error(request, 400, QStringLiteral("USERNAME_NOT_OCCUPIED"))};
        if (m_gifBot.contains(QStringLiteral("chat")))
            return {FakeTdJson::answer(request, m_gifBot.value(QStringLiteral("chat")).toObject())};
        // The private chat carries the same number as the bot's user id, which is how TDLib
        // numbers private chats.
        return {FakeTdJson::answer(request, typed(QStringLiteral("chat"), {{QStringLiteral("id"), botUserId},
                                                                          {QStringLiteral("type"), typed(QStringLiteral("chatTypePrivate"), {{QStringLiteral("user_id"), botUserId}})},
                                                                          {QStringLiteral("title"), QStringLiteral("GIF Search")}}))};
    }
    // A missing id reads as 0 on both sides and would match, so the user name is checked as well
    // to refuse the query when the fixture has no bot.
    if (request.value(QStringLiteral("bot_user_id")).toInteger() != botUserId || username.isEmpty())
        return {FakeTdJson::error(request, 400, QStringLiteral("BOT_INVALID"))};
    const QString query = request.value(QStringLiteral("query")).toString();
    QJsonArray results;
    int delayMs = 0;
    // The loop goes on after a match, so several entries for one query add up: entries with two
    // results and one result give result_0 to result_2. The delay of the last match counts. A
    // query with no entry gets an empty result list, not an error.
    for (const QJsonValue search : m_gifSearches) {
        if (search.toObject().value(QStringLiteral("query")).toString() != query)
            continue;
        delayMs = search.toObject().value(QStringLiteral("delay_ms")).toInt();
        for (const QJsonValue gif : search.toObject().value(QStringLiteral("results")).toArray())
            results.append(inlineResultObject(session, gif.toObject(), int(results.size())));
    }
    const QByteArray answer = FakeTdJson::answer(request, typed(QStringLiteral("inlineQueryResults"), {{QStringLiteral("inline_query_id"), QStringLiteral("1")},
                                                                                                       {QStringLiteral("next_offset"), QString()},
                                                                                                       {QStringLiteral("results"), results}}));
    if (delayMs <= 0)
        return {answer};
    // The answer is already built at this point, so a file downloaded during the delay does not
    // show in it. The empty list returned next means there is nothing to send yet.
    deliverLater(client, {answer}, delayMs);
    return {};
}

} // namespace ostrel::testing
