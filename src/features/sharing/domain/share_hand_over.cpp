/*
 * Carries shared files or text between two starts of the program as compact JSON and decides
 * whether they can be accepted. encode() and decode() agree on two keys, while ShareIntake::take()
 * checks the decoded values and returns either content or a refusal. The first broken rule
 * decides, so one bad path refuses the whole list.
 */
#include "features/sharing/domain/share_hand_over.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMimeDatabase>

#include <sys/stat.h>

namespace ostrel {
namespace {

const QLatin1String kFiles("files");
const QLatin1String kText("text");

// Line breaks and tabs belong to the same Unicode category as other control characters, so message
// text needs the exception that file names do not get.
bool hasControlCharacters(const QString &text, bool allowLineBreaks)
{
    return std::any_of(text.begin(), text.end(), [allowLineBreaks](QChar c) {
        if (allowLineBreaks && (c == QLatin1Char('\n') || c == QLatin1Char('\t') || c == QLatin1Char('\r')))
            return false;
        return c.category() == QChar::Other_Control;
    });
}

// The name as a user can read it: control characters shown as "?".
QString readable(const QString &path)
{
    QString shown = path;
    for (QChar &c : shown) {
        if (c.category() == QChar::Other_Control)
            c = QLatin1Char('?');
    }
    return QStringLiteral("\u201C") + shown + QStringLiteral("\u201D");
}

// Why `path` cannot be shared, or nothing when it is a readable regular file.
std::optional<QString> refusalFor(const QString &path)
{
    if (hasControlCharacters(path, false))
        return readable(path) + QStringLiteral(": a file whose name holds control characters cannot be shared");
    struct stat info {};
    // stat() follows symbolic links, so a link to a regular file is accepted. It does not open the
    // file, so a pipe without a writer cannot block here; the readability test comes only after
    // the type is known.
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return QStringLiteral("No such file: ") + readable(path);
    if (S_ISDIR(info.st_mode))
        return readable(path) + QStringLiteral(" is a folder: only files can be shared");
    if (!S_ISREG(info.st_mode))
        return readable(path) + QStringLiteral(" is not a regular file (a device, pipe or socket) and cannot be shared");
    if (!QFileInfo(path).isReadable())
        return readable(path) + QStringLiteral(" cannot be read");
    return std::nullopt;
}

bool isImage(const QString &path)
{
    // Determining the type may open the file and read its start, so take() calls this only after
    // refusalFor() has let the path through.
    return QMimeDatabase().mimeTypeForFile(path).name().startsWith(QLatin1String("image/"));
}

ShareIntake refused(QString reason)
{
    return ShareIntake{std::nullopt, std::move(reason)};
}

} // namespace

QByteArray ShareHandOver::encode() const
{
    QJsonObject message{{kFiles, QJsonArray::fromStringList(paths)}};
    // The key is left out when there is no text, so that decode() restores "no text" and not an
    // empty one. A single path gives {"files":["/a.png"]}.
    if (text)
        message.insert(kText, *text);
    return QJsonDocument(message).toJson(QJsonDocument::Compact);
}

std::optional<ShareHandOver> ShareHandOver::decode(const QByteArray &message)
{
    const QJsonDocument document = QJsonDocument::fromJson(message);
    if (!document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    ShareHandOver handOver;
    // A missing "files" key reads as an empty array, so "{}" decodes to an empty hand-over. An
    // entry that is not a string rejects the whole message, whereas a "text" of another type
    // counts as absent.
    for (const QJsonValue &path : object.value(kFiles).toArray()) {
        if (!path.isString())
            return std::nullopt;
        handOver.paths.append(path.toString());
    }
    const QJsonValue text = object.value(kText);
    if (text.isString())
        handOver.text = text.toString();
    return handOver;
}

ShareIntake ShareIntake::take(const ShareHandOver &handOver)
{
    if (handOver.text && !handOver.paths.isEmpty())
        return refused(QStringLiteral("Share either files or a text, not both at once"));
    if (handOver.text) {
        const QString &text = *handOver.text;
        if (text.trimmed().isEmpty())
            return refused(QStringLiteral("The shared text is empty"));
        // The limit of 32768 applies to UTF-8 bytes, not characters: 20000 times "é" makes 40000
        // bytes and is refused.
        if (text.toUtf8().size() > maxTextBytes)
            return refused(QStringLiteral("The shared text is too long: at most 32 KB can be sent as one message"));
        if (hasControlCharacters(text, true))
            return refused(QStringLiteral("The shared text holds control characters and was not taken"));
        return ShareIntake{SharedContent{SharedContentKind::Text, text, {}}, {}};
    }
    // Checked before the loop so that an overlong list is refused without touching the disk; 100
    // files pass, 101 do not.
    if (handOver.paths.size() > maxFiles)
        return refused(QStringLiteral("Too many files: at most %1 can be shared at once, %2 were given").arg(maxFiles).arg(handOver.paths.size()));
    for (const QString &path : handOver.paths) {
        // A relative path would be looked up in this process's working directory, which may differ
        // from that of the start that named it.
        if (QFileInfo(path).isRelative())
            return refused(QStringLiteral("No such file: ") + readable(path));
        if (const auto refusal = refusalFor(path))
            return refused(*refusal);
    }
    if (handOver.paths.isEmpty())
        return refused(QStringLiteral("Nothing was given to share"));
    if (handOver.paths.size() > 1)
        return ShareIntake{SharedContent{SharedContentKind::Files, {}, handOver.paths}, {}};
    // Only a single file is told apart as image or other file; a longer list is always Files, even
    // if it holds nothing but images.
    const SharedContentKind kind = isImage(handOver.paths.first()) ? SharedContentKind::Image : SharedContentKind::File;
    return ShareIntake{SharedContent{kind, {}, handOver.paths}, {}};
}

} // namespace ostrel
