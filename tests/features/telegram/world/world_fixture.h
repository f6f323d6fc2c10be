#pragma once

// Pieces of the stand-in world's fixtures that tests write alike.

#include <QJsonArray>
#include <QJsonObject>

namespace ostrel::testing {

// A file the world holds for TDLib, written into the account's TDLib folder
// when it is downloaded: `kind` says what its bytes are ("png", "jpeg",
// "webp", "tgs", "lottie", "mp4", "ogg", "text"); `extra` adds members (a
// "path" of its own).
inline QJsonObject storedFile(int id, const QString &name, const QString &kind, const QJsonObject &extra = {})
{
    QJsonObject object{{"id", id}, {"name", name}, {"kind", kind}};
    for (auto it = extra.begin(); it != extra.end(); ++it)
        object.insert(it.key(), it.value());
    return object;
}

// `count` texts of user 101, ids 1 to `count`, each `prefix` and its id.
inline QJsonArray textMessages(int count, const QString &prefix)
{
    QJsonArray messages;
    for (int i = 1; i <= count; ++i)
        messages.append(QJsonObject{{"id", i}, {"from", 101}, {"date", 1766000000 + i}, {"text", prefix + QString::number(i)}});
    return messages;
}

} // namespace ostrel::testing
