/*
 * Makes a usable file name from a message body in a fixed order: path cut off, characters dropped,
 * ends trimmed, device names prefixed, length bounded. Numbering and shortening split the name at
 * the same place, so both leave the extension whole.
 */
#include "features/chat/domain/saved_file_name.h"

#include <QRegularExpression>

namespace ostrel {
namespace {

constexpr int maxExtensionLength = 16;

bool isUnsafe(QChar character)
{
    static const QString forbidden = QStringLiteral("<>:\"|?*");
    const QChar::Category category = character.category();
    // Format characters include invisible marks that change text direction and could disguise how
    // a name reads.
    return category == QChar::Other_Control || category == QChar::Other_Format || forbidden.contains(character);
}

QString trimmedName(QString name)
{
    while (!name.isEmpty() && (name.back() == QLatin1Char('.') || name.back().isSpace()))
        name.chop(1);
    // Only spaces go at the front, so ".profile" keeps its dot.
    while (!name.isEmpty() && name.front().isSpace())
        name.remove(0, 1);
    return name;
}

// The extension with its dot, when the name has a short one after its stem.
qsizetype extensionStart(const QString &name)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // The limit counts the dot. A dot at index 0 starts no extension, and "a.tar.gz" splits before
    // ".gz".
    return dot > 0 && name.size() - dot <= maxExtensionLength ? dot : name.size();
}

QString cutToBytes(QString text, int bytes)
{
    while (text.toUtf8().size() > bytes) {
        text.chop(1);
        // A surrogate pair goes whole.
        if (!text.isEmpty() && text.back().isHighSurrogate())
            text.chop(1);
    }
    return text;
}

QString bounded(const QString &name)
{
    if (name.toUtf8().size() <= maxFileNameBytes)
        return name;
    const qsizetype split = extensionStart(name);
    const QString extension = name.mid(split);
    // With ".png" the stem may take 196 bytes; it is trimmed again because the cut can leave a
    // space or dot at its end.
    return trimmedName(cutToBytes(name.left(split), maxFileNameBytes - int(extension.toUtf8().size()))) + extension;
}

bool isReservedDeviceName(const QString &name)
{
    static const QRegularExpression reserved(QStringLiteral("^(CON|PRN|AUX|NUL|COM[0-9]|LPT[0-9])(\\..*)?$"),
                                             QRegularExpression::CaseInsensitiveOption);
    return reserved.match(name).hasMatch();
}

} // namespace

QString savedFileName(const QString &body)
{
    // Without a separator both searches give -1, so the name starts at 0.
    QString name = body.mid(std::max(body.lastIndexOf(QLatin1Char('/')), body.lastIndexOf(QLatin1Char('\\'))) + 1);
    name.removeIf(isUnsafe);
    name = trimmedName(name);
    // A device name counts even with an extension: "nul.txt" becomes "_nul.txt".
    if (isReservedDeviceName(name))
        name.prepend(QLatin1Char('_'));
    name = bounded(name);
    return name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..") ? QStringLiteral("download") : name;
}

QString numberedFileName(const QString &fileName, int n)
{
    const qsizetype split = extensionStart(fileName);
    return fileName.left(split) + QStringLiteral(" (%1)").arg(n) + fileName.mid(split);
}

} // namespace ostrel
