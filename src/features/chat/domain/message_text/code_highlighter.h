#pragma once

#include <QList>
#include <QString>

namespace ostrel {

// Syntax colours for code blocks: a small tokenizer of our own (comments,
// strings, numbers, keywords, built-ins, literals, preprocessor lines) over a
// table of common languages, drawn in the Atom One Dark or Atom One Light
// colours. Cheap enough to run on the GUI thread for every code block shown.
class CodeHighlighter
{
public:
    enum class TokenKind { Plain, Keyword, BuiltIn, Literal, String, Comment, Number, Meta };

    struct Token
    {
        TokenKind kind = TokenKind::Plain;
        QString text;
    };

    // Whether a language name or alias (any case) is known; "plaintext" is.
    static bool knowsLanguage(const QString &language);

    // `code` split into tokens; one plain token for an unknown language or
    // "plaintext".
    static QList<Token> tokenize(const QString &code, const QString &language);

    // Rich text of the highlighted code, preformatted, its tabs as 8 spaces,
    // in the dark or the light theme's colours.
    static QString toRichText(const QString &code, const QString &language, bool dark);

    // The theme's text and background colours ("#rrggbb").
    static QString textColour(bool dark);
    static QString backgroundColour(bool dark);
};

} // namespace ostrel
