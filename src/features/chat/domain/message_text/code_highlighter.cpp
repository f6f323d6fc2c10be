/*
 * Splits source code into coloured tokens and renders them as rich text. A language name or alias
 * is looked up in a table of rules built once; a tokenizer then walks the code from left to right,
 * cutting out comments, strings, numbers and known words and gathering the rest into plain runs.
 * The tokens joined together give back the code exactly, and the rendering step relies on that to
 * show everything. An unknown language is not an error: its code comes back as one plain token.
 */
#include "features/chat/domain/message_text/code_highlighter.h"

#include <QHash>
#include <QSet>

namespace ostrel {

namespace {

using TokenKind = CodeHighlighter::TokenKind;

// The lexical rules of one language. The table fills it by position, so a new field belongs at the
// end, or every entry must change. An empty marker or set switches that feature off.
struct LanguageRules
{
    QStringList names; // the first is the name, the others its aliases
    QSet<QString> keywords;
    QSet<QString> builtIns;
    QSet<QString> literals;
    QStringList lineComments;
    QString blockCommentStart;
    QString blockCommentEnd;
    // Each character is a delimiter of its own, closed by the same character.
    QString quotes;
    bool hashMeta = false;    // a line starting with "#" is a preprocessor line
    // When false, words are lowered before lookup, so the word sets must be in lower case.
    bool caseSensitive = true;
};

// Shared by several languages, so a word added here becomes a literal in each of them.
const QSet<QString> cLikeLiterals{"true", "false", "null", "nullptr", "NULL", "None", "True", "False", "nil", "undefined"};

QList<LanguageRules> buildLanguages()
{
    const QSet<QString> c{"auto", "break", "case", "char", "const", "continue", "default", "do", "double", "else",
                          "enum", "extern", "float", "for", "goto", "if", "inline", "int", "long", "register",
                          "return", "short", "signed", "sizeof", "static", "struct", "switch", "typedef", "union",
                          "unsigned", "void", "volatile", "while"};
    // Starts as a copy of the C set, and C# and Java build on this one in turn: a keyword added to
    // C reaches all four.
    QSet<QString> cpp = c;
    cpp.unite({"class", "namespace", "template", "typename", "public", "private", "protected", "virtual",
               "override", "final", "new", "delete", "this", "using", "try", "catch", "throw", "constexpr",
               "noexcept", "operator", "bool", "explicit", "friend", "mutable", "co_await", "co_return",
               "co_yield", "concept", "requires", "decltype", "static_cast", "dynamic_cast", "reinterpret_cast",
               "const_cast"});
    const QSet<QString> js{"var", "let", "const", "function", "return", "if", "else", "for", "while", "do",
                           "switch", "case", "break", "continue", "new", "delete", "typeof", "instanceof", "in",
                           "of", "class", "extends", "super", "this", "import", "export", "from", "default",
                           "async", "await", "try", "catch", "finally", "throw", "yield", "static", "get", "set"};
    // TypeScript likewise takes in whatever JavaScript has.
    QSet<QString> ts = js;
    ts.unite({"interface", "type", "enum", "implements", "namespace", "declare", "readonly", "public", "private",
              "protected", "abstract", "as", "keyof"});
    const QSet<QString> jsBuiltIns{"console", "window", "document", "Math", "JSON", "Promise", "Array", "Object",
                                   "String", "Number", "Map", "Set", "Error", "require", "module"};
    // Trailing fields left out keep their defaults. SQL has to spell out the false for hashMeta in
    // order to reach caseSensitive.
    return {
        {{"c", "h"}, c, {"printf", "malloc", "free", "size_t", "FILE"}, cLikeLiterals, {"//"}, "/*", "*/", "\"'", true},
        {{"cpp", "c++", "cc", "cxx", "hpp", "hxx"}, cpp, {"std", "string", "vector", "size_t", "cout", "endl", "unique_ptr", "shared_ptr"},
         cLikeLiterals, {"//"}, "/*", "*/", "\"'", true},
        {{"csharp", "cs", "c#"}, cpp + QSet<QString>{"var", "foreach", "in", "is", "as", "out", "ref", "async", "await", "get", "set"},
         {"Console", "String", "List", "Task"}, cLikeLiterals, {"//"}, "/*", "*/", "\"'", true},
        {{"java"}, cpp + QSet<QString>{"extends", "implements", "interface", "package", "import", "instanceof", "boolean", "synchronized"},
         {"String", "System", "List", "Map", "Object", "Integer"}, cLikeLiterals, {"//"}, "/*", "*/", "\"'"},
        {{"kotlin", "kt", "kts"}, {"fun", "val", "var", "class", "object", "interface", "if", "else", "when", "for", "while", "return",
                                   "import", "package", "is", "in", "as", "override", "private", "public", "data", "sealed", "suspend"},
         {"println", "listOf", "mapOf", "String", "Int"}, cLikeLiterals, {"//"}, "/*", "*/", "\"'"},
        {{"javascript", "js", "jsx", "mjs", "cjs"}, js, jsBuiltIns, cLikeLiterals, {"//"}, "/*", "*/", "\"'`"},
        {{"typescript", "ts", "tsx"}, ts, jsBuiltIns + QSet<QString>{"string", "number", "boolean", "any", "unknown", "never"},
         cLikeLiterals, {"//"}, "/*", "*/", "\"'`"},
        {{"rust", "rs"}, {"as", "async", "await", "break", "const", "continue", "crate", "dyn", "else", "enum", "extern", "fn", "for",
                          "if", "impl", "in", "let", "loop", "match", "mod", "move", "mut", "pub", "ref", "return", "self",
                          "Self", "static", "struct", "super", "trait", "type", "unsafe", "use", "where", "while"},
         {"Vec", "String", "Option", "Result", "Box", "Some", "Ok", "Err", "println", "i32", "u8", "u32", "u64", "i64", "usize", "str", "bool"},
         {"true", "false", "None"}, {"//"}, "/*", "*/", "\""},
        {{"go", "golang"}, {"break", "case", "chan", "const", "continue", "default", "defer", "else", "fallthrough", "for", "func",
                            "go", "goto", "if", "import", "interface", "map", "package", "range", "return", "select",
                            "struct", "switch", "type", "var"},
         {"fmt", "len", "make", "append", "error", "string", "int", "bool", "byte", "panic"}, {"true", "false", "nil", "iota"},
         {"//"}, "/*", "*/", "\"'`"},
        {{"python", "py", "gyp"}, {"and", "as", "assert", "async", "await", "break", "class", "continue", "def", "del", "elif",
                                   "else", "except", "finally", "for", "from", "global", "if", "import", "in", "is",
                                   "lambda", "nonlocal", "not", "or", "pass", "raise", "return", "try", "while", "with", "yield"},
         {"print", "len", "range", "self", "str", "int", "dict", "list", "set", "open", "super"}, {"True", "False", "None"},
         {"#"}, {}, {}, "\"'"},
        {{"ruby", "rb"}, {"def", "end", "class", "module", "if", "elsif", "else", "unless", "while", "until", "do", "return",
                          "yield", "begin", "rescue", "ensure", "require", "then", "case", "when"},
         {"puts", "print", "attr_accessor", "self"}, {"true", "false", "nil"}, {"#"}, {}, {}, "\"'"},
        {{"php"}, {"function", "echo", "if", "else", "elseif", "foreach", "as", "return", "class", "public", "private",
                   "protected", "new", "namespace", "use", "while", "for", "static"},
         {"array", "isset", "count"}, cLikeLiterals, {"//", "#"}, "/*", "*/", "\"'"},
        {{"bash", "sh", "shell", "zsh", "console"}, {"if", "then", "else", "elif", "fi", "for", "while", "do", "done", "case",
                                                     "esac", "function", "in", "return", "export", "local"},
         {"echo", "cd", "ls", "grep", "sudo", "cat", "exit", "set"}, {"true", "false"}, {"#"}, {}, {}, "\"'"},
        {{"sql"}, {"select", "from", "where", "insert", "into", "values", "update", "set", "delete", "create", "table",
                   "drop", "alter", "join", "left", "right", "inner", "outer", "on", "group", "by", "order", "having",
                   "limit", "and", "or", "not", "as", "distinct", "index", "primary", "key", "union"},
         {"count", "sum", "avg", "min", "max", "integer", "text", "varchar"}, {"null", "true", "false"}, {"--"}, "/*", "*/",
         "'\"", false, false},
        {{"json"}, {}, {}, {"true", "false", "null"}, {}, {}, {}, "\""},
        {{"yaml", "yml"}, {}, {}, {"true", "false", "null", "yes", "no"}, {"#"}, {}, {}, "\"'"},
        {{"css", "scss"}, {"important", "media", "import"}, {}, {}, {}, "/*", "*/", "\"'"},
        {{"xml", "html", "xhtml", "svg", "plist"}, {}, {}, {}, {}, "<!--", "-->", "\""},
        {{"plaintext", "text", "txt"}, {}, {}, {}, {}, {}, {}, {}},
    };
}

// The list lives until the program ends and is never modified, which keeps the pointers handed out
// by rulesFor valid.
const QList<LanguageRules> &languages()
{
    static const QList<LanguageRules> table = buildLanguages();
    return table;
}

// Finds the rules for a name or alias in any letter case, null when there are none. All names of a
// language give the same pointer, so pointers can be compared to tell languages apart.
const LanguageRules *rulesFor(const QString &language)
{
    static const QHash<QString, const LanguageRules *> byName = [] {
        QHash<QString, const LanguageRules *> names;
        // Main names go in first, so that no alias can take one over.
        for (const LanguageRules &rules : languages())
            names.insert(rules.names.constFirst(), &rules);
        // An alias that is already present keeps its owner, so the earlier language in the table
        // wins a shared alias.
        for (const LanguageRules &rules : languages()) {
            for (const QString &alias : rules.names)
                names.insert(alias, names.value(alias, &rules));
        }
        return names;
    }();
    return byName.value(language.toLower(), nullptr);
}

// Letters of any script count, not only ASCII ones.
bool isIdentifierStart(QChar c)
{
    return c.isLetter() || c == u'_' || c == u'$';
}

bool isIdentifierPart(QChar c)
{
    return c.isLetterOrNumber() || c == u'_' || c == u'$';
}

// A single pass over one piece of code. It keeps references to the code and the rules, so both
// must outlive it, and it is meant for one run, since the position is not reset.
class Tokenizer
{
public:
    Tokenizer(const QString &code, const LanguageRules &rules)
        : m_code(code)
        , m_rules(rules)
    {
    }

    QList<CodeHighlighter::Token> run()
    {
        // Every path through step() moves at least one character forward, which is what ends this
        // loop. A new rule must do the same.
        while (m_at < m_code.size())
            step();
        // Text after the last token is still pending here and would be lost without this.
        flushPlain();
        return m_tokens;
    }

private:
    const QString &m_code;
    const LanguageRules &m_rules;
    qsizetype m_at = 0;
    // Characters from here up to m_at have been passed but not yet put in a token.
    qsizetype m_plainStart = 0;
    QList<CodeHighlighter::Token> m_tokens;

    // Handles whatever starts at the current position. The order matters: comments are tried
    // before quotes, so the apostrophe in "// don't" opens no string.
    void step()
    {
        const QChar c = m_code.at(m_at);
        if (m_rules.hashMeta && c == u'#' && atLineStart())
            return emitUntil(TokenKind::Meta, lineEnd());
        for (const QString &marker : m_rules.lineComments) {
            if (QStringView(m_code).mid(m_at).startsWith(marker))
                return emitUntil(TokenKind::Comment, lineEnd());
        }
        // Every text starts with an empty marker, so without the first test a language that has no
        // block comments would see one everywhere.
        if (!m_rules.blockCommentStart.isEmpty() && QStringView(m_code).mid(m_at).startsWith(m_rules.blockCommentStart))
            return emitUntil(TokenKind::Comment, blockCommentEnd());
        if (m_rules.quotes.contains(c))
            return emitUntil(TokenKind::String, stringEnd(c));
        if (c.isDigit() && !previousIsIdentifier())
            return emitUntil(TokenKind::Number, numberEnd());
        // Guards against starting in the middle of a run: in "1$a" the number stops at "$", and as
        // a digit stands before it, "$a" stays plain.
        if (isIdentifierStart(c) && !previousIsIdentifier())
            return word();
        // Nothing matched, so the character joins the pending plain run.
        ++m_at;
    }

    // Indentation is allowed: "  #include" counts as a line start, "x #" does not.
    bool atLineStart() const
    {
        qsizetype i = m_at - 1;
        while (i >= 0 && (m_code.at(i) == u' ' || m_code.at(i) == u'\t'))
            --i;
        return i < 0 || m_code.at(i) == u'\n';
    }

    bool previousIsIdentifier() const { return m_at > 0 && isIdentifierPart(m_code.at(m_at - 1)); }

    qsizetype lineEnd() const
    {
        // The newline itself is left out and falls to the next plain run; a last line without one
        // reaches to the end of the code.
        const qsizetype end = m_code.indexOf(u'\n', m_at);
        return end < 0 ? m_code.size() : end;
    }

    qsizetype blockCommentEnd() const
    {
        const qsizetype end = m_code.indexOf(m_rules.blockCommentEnd, m_at + m_rules.blockCommentStart.size());
        return end < 0 ? m_code.size() : end + m_rules.blockCommentEnd.size();
    }

    // A string ends at its unescaped closing quote; an unclosed one at the
    // end of its line (backquoted strings may span lines).
    qsizetype stringEnd(QChar quote) const
    {
        for (qsizetype i = m_at + 1; i < m_code.size(); ++i) {
            const QChar c = m_code.at(i);
            // Skips the escaped character too, so an escaped quote does not close the string and
            // an escaped newline does not cut it off.
            if (c == u'\\')
                ++i;
            else if (c == quote)
                return i + 1;
            else if (c == u'\n' && quote != u'`')
                return i;
        }
        return m_code.size();
    }

    // Deliberately loose, with no check of the digits: "0xFF", "1_000" and "1.5f" are each one
    // number, while "1e-5" becomes the number "1e", a plain "-" and the number "5".
    qsizetype numberEnd() const
    {
        qsizetype i = m_at;
        while (i < m_code.size() && (m_code.at(i).isLetterOrNumber() || m_code.at(i) == u'.' || m_code.at(i) == u'_'))
            ++i;
        return i;
    }

    // Reads the whole identifier before looking it up, so "format" is never split at "for".
    // Keywords win over literals, and literals over built-ins.
    void word()
    {
        qsizetype end = m_at;
        while (end < m_code.size() && isIdentifierPart(m_code.at(end)))
            ++end;
        const QString text = m_code.mid(m_at, end - m_at);
        // Only the lookup key is lowered; the token keeps the spelling of the code.
        const QString key = m_rules.caseSensitive ? text : text.toLower();
        if (m_rules.keywords.contains(key))
            return emitUntil(TokenKind::Keyword, end);
        if (m_rules.literals.contains(key))
            return emitUntil(TokenKind::Literal, end);
        if (m_rules.builtIns.contains(key))
            return emitUntil(TokenKind::BuiltIn, end);
        // An unknown word only moves the position, leaving m_plainStart alone, so it merges with
        // the plain text around it.
        m_at = end;
    }

    // Ends the plain run, then emits the text up to `end`. The flush has to come before m_at
    // moves, because m_at marks where the plain run stops. For "x = 1;" this gives plain "x = "
    // and the number "1"; the ";" is left for the final flush.
    void emitUntil(TokenKind kind, qsizetype end)
    {
        flushPlain();
        m_tokens.append({kind, m_code.mid(m_at, end - m_at)});
        m_at = end;
        m_plainStart = end;
    }

    void flushPlain()
    {
        // Avoids empty tokens when two coloured ones touch.
        if (m_at > m_plainStart)
            m_tokens.append({TokenKind::Plain, m_code.mid(m_plainStart, m_at - m_plainStart)});
        m_plainStart = m_at;
    }
};

// Colours for the dark and light themes. A null `dark` means no styling at all, so set both
// colours or neither.
struct TokenStyle
{
    const char *dark;
    const char *light;
    bool italic = false;
};

TokenStyle styleOf(TokenKind kind)
{
    switch (kind) {
    case TokenKind::Keyword: return {"#c678dd", "#a626a4"};
    case TokenKind::BuiltIn: return {"#e6c07b", "#c18401"};
    case TokenKind::Literal: return {"#56b6c2", "#0184bb"};
    case TokenKind::String: return {"#98c379", "#50a14f"};
    case TokenKind::Comment: return {"#5c6370", "#a0a1a7", true};
    case TokenKind::Number: return {"#d19a66", "#986801"};
    case TokenKind::Meta: return {"#61aeef", "#4078f2"};
    case TokenKind::Plain: break;
    }
    return {nullptr, nullptr};
}

} // namespace

// True for plain text as well, although that gets no colours.
bool CodeHighlighter::knowsLanguage(const QString &language)
{
    return rulesFor(language) != nullptr;
}

QList<CodeHighlighter::Token> CodeHighlighter::tokenize(const QString &code, const QString &language)
{
    if (code.isEmpty())
        return {};
    const LanguageRules *rules = rulesFor(language.isEmpty() ? QStringLiteral("plaintext") : language);
    // Plain text skips the tokenizer, which would find nothing to mark, and unknown languages take
    // the same way out.
    if (!rules || rules == rulesFor(QStringLiteral("plaintext")))
        return {{TokenKind::Plain, code}};
    return Tokenizer(code, *rules).run();
}

QString CodeHighlighter::toRichText(const QString &code, const QString &language, bool dark)
{
    QString html = QStringLiteral("<pre style=\"margin:0; white-space:pre\">");
    for (const Token &token : tokenize(code, language)) {
        // Escaping happens after tokenizing, since entities such as "&lt;" would otherwise be
        // scanned as code. Each tab becomes eight spaces wherever it stands, not a jump to the
        // next tab stop.
        const QString text = token.text.toHtmlEscaped().replace(QLatin1Char('\t'), QString(8, QLatin1Char(' ')));
        const TokenStyle style = styleOf(token.kind);
        // Plain text gets no span and takes the colour of its surroundings.
        if (!style.dark) {
            html += text;
            continue;
        }
        // All three values go into one arg() call, so a "%1" inside the code itself is not taken
        // for a placeholder.
        html += QStringLiteral("<span style=\"color:%1%2\">%3</span>")
                    .arg(QLatin1String(dark ? style.dark : style.light),
                         style.italic ? QStringLiteral("; font-style:italic") : QString(), text);
    }
    return html + QStringLiteral("</pre>");
}

// The colour for plain tokens, which toRichText leaves unset; whoever shows the text has to apply
// it with the same `dark` value.
QString CodeHighlighter::textColour(bool dark)
{
    return dark ? QStringLiteral("#abb2bf") : QStringLiteral("#383a42");
}

// Not part of the rich text either, so it must be painted behind it.
QString CodeHighlighter::backgroundColour(bool dark)
{
    return dark ? QStringLiteral("#282c34") : QStringLiteral("#fafafa");
}

} // namespace ostrel
