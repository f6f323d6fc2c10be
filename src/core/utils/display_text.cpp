/*
 * Cleans text for display: a scan over UTF-16 units decides whether anything may need changing,
 * and only then is the text rebuilt character by character.
 */
#include "core/utils/display_text.h"

#include <QList>

#include <algorithm>

namespace ostrel {

namespace {

bool isDisguisingCharacter(char32_t c)
{
    return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) || c == 0x200B || c == 0x200C
        || c == 0x200E || c == 0x200F || c == 0x061C || c == 0xFEFF;
}

bool needsCleaning(const QString &text, qsizetype maximumLength)
{
    if (text.size() > maximumLength)
        return true;
    return std::any_of(text.cbegin(), text.cend(), [](QChar c) {
        return c.unicode() < 0x20 || c.isSurrogate() || isDisguisingCharacter(c.unicode());
    });
}

} // namespace

QString displayText(const QString &text, qsizetype maximumLength)
{
    if (!needsCleaning(text, maximumLength))
        return text;
    QString result;
    result.reserve(std::min(text.size(), maximumLength));
    for (const char32_t c : QStringView(text).toUcs4()) {
        if (isDisguisingCharacter(c) || (c < 0x20 && c != u'\t'))
            continue;
        const QString character = QString::fromUcs4(&c, 1);
        // A character beyond U+FFFF takes two units: with 255 of 256 used it is left out whole,
        // and the text ends at 255.
        if (result.size() + character.size() > maximumLength)
            break;
        result.append(character);
    }
    return result;
}

QString previewLine(const QString &text)
{
    if (!text.contains(u'\n'))
        return displayText(text, maxShownPreviewLength);
    // Breaks become spaces first, since displayText would drop them and join the words: "a\nb"
    // gives "a b", not "ab".
    return displayText(QString(text).replace(u'\n', u' '), maxShownPreviewLength);
}

} // namespace ostrel
