#include "matrix/sync/sync_layout.h"

#include <QJsonDocument>

#include <cstring>
#include <utility>

namespace ostrel::matrix {

namespace {

// A forward reader over JSON text: it walks objects and arrays, skips what
// it is not asked for and stops for good at anything it cannot follow.
class JsonCursor
{
public:
    explicit JsonCursor(const QByteArray &text)
        : m_at(text.constData())
        , m_end(text.constData() + text.size())
    {
    }

    bool failed() const { return m_failed; }
    bool atObject() { return peek() == '{'; }
    // Only white space is left.
    bool atEnd() { return peek() == '\0' && m_at == m_end; }

    // Calls `member(key)` for each member of the object at the cursor, the
    // cursor on the member's value, which the callback reads or skips.
    template <typename Member>
    void forEachMember(Member member)
    {
        if (!expect('{') || takeIf('}'))
            return;
        do {
            const QByteArray key = readKey();
            if (m_failed || !expect(':'))
                return;
            member(key);
        } while (!m_failed && takeIf(','));
        expect('}');
    }

    // Calls `element()` for each element of the array at the cursor.
    template <typename Element>
    void forEachElement(Element element)
    {
        if (!expect('[') || takeIf(']'))
            return;
        do
            element();
        while (!m_failed && takeIf(','));
        expect(']');
    }

    // The text of the value at the cursor, which it passes.
    QByteArray takeValue()
    {
        skipSpace();
        const char *start = m_at;
        skipValue();
        return m_failed ? QByteArray() : QByteArray(start, m_at - start);
    }

    void skipValue()
    {
        skipSpace();
        if (m_at >= m_end)
            return fail();
        if (*m_at == '"')
            return skipString();
        if (*m_at != '{' && *m_at != '[') {
            const char *start = m_at;
            while (m_at < m_end && !std::strchr(",:}] \t\r\n\"{[", *m_at))
                ++m_at;
            if (m_at == start)
                fail();
            return;
        }
        int depth = 0;
        while (m_at < m_end) {
            const char c = *m_at;
            if (c == '"') {
                skipString();
                continue;
            }
            ++m_at;
            if (c == '{' || c == '[')
                ++depth;
            else if ((c == '}' || c == ']') && --depth == 0)
                return;
        }
        fail();
    }

    void fail()
    {
        m_failed = true;
        m_at = m_end;
    }

private:
    char peek()
    {
        skipSpace();
        return m_at < m_end ? *m_at : '\0';
    }

    bool takeIf(char c)
    {
        if (peek() != c)
            return false;
        ++m_at;
        return true;
    }

    bool expect(char c)
    {
        if (!takeIf(c))
            fail();
        return !m_failed;
    }

    void skipSpace()
    {
        while (m_at < m_end && (*m_at == ' ' || *m_at == '\n' || *m_at == '\r' || *m_at == '\t'))
            ++m_at;
    }

    void skipString()
    {
        ++m_at; // the opening quote
        while (m_at < m_end) {
            const char c = *m_at++;
            if (c == '\\')
                ++m_at;
            else if (c == '"')
                return;
        }
        fail();
    }

    // A member's name; one with escapes is refused, since it would need
    // decoding to compare.
    QByteArray readKey()
    {
        if (peek() != '"') {
            fail();
            return {};
        }
        const char *start = m_at + 1;
        skipString();
        if (m_failed)
            return {};
        const QByteArray key(start, m_at - start - 1);
        if (key.contains('\\'))
            fail();
        return key;
    }

    const char *m_at;
    const char *m_end;
    bool m_failed = false;
};

std::optional<SyncLayout::Section> sectionOf(const QByteArray &name)
{
    if (name == "join")
        return SyncLayout::Section::Join;
    if (name == "invite")
        return SyncLayout::Section::Invite;
    if (name == "leave")
        return SyncLayout::Section::Leave;
    return std::nullopt;
}

bool isJson(const QByteArray &value)
{
    QJsonParseError error{};
    QJsonDocument::fromJson(QByteArray('[' + value + ']'), &error);
    return error.error == QJsonParseError::NoError;
}

// A repeated section is refused: a parser keeps only the last of its texts,
// which the layout cannot tell apart.
void readRooms(JsonCursor &cursor, SyncLayout &layout)
{
    QList<SyncLayout::Section> seen;
    cursor.forEachMember([&](const QByteArray &name) {
        const std::optional<SyncLayout::Section> section = sectionOf(name);
        if (section && seen.contains(*section))
            return cursor.fail();
        if (section)
            seen.append(*section);
        if (!section) {
            // Not read, but still checked, as a parse of the whole body would.
            if (!isJson(cursor.takeValue()))
                cursor.fail();
            return;
        }
        cursor.forEachMember([&](const QByteArray &roomId) {
            if (!cursor.atObject())
                return cursor.fail();
            layout.rooms.append({*section, QString::fromUtf8(roomId), cursor.takeValue()});
        });
    });
}

// The object elements of the "events" array of the object at the cursor.
QList<QByteArray> readEventTexts(JsonCursor &cursor)
{
    QList<QByteArray> texts;
    if (!cursor.atObject()) {
        cursor.skipValue();
        return texts;
    }
    cursor.forEachMember([&](const QByteArray &key) {
        if (key != "events")
            return cursor.skipValue();
        texts.clear(); // of a repeated "events", the last counts
        const auto element = [&] {
            if (cursor.atObject())
                texts.append(cursor.takeValue());
            else
                cursor.skipValue();
        };
        cursor.forEachElement(element);
    });
    return texts;
}

} // namespace

std::optional<SyncLayout> scanSyncLayout(const QByteArray &body)
{
    SyncLayout layout;
    QByteArray rest("{");
    JsonCursor cursor(body);
    bool roomsSeen = false;
    cursor.forEachMember([&](const QByteArray &key) {
        if (key == "rooms" && std::exchange(roomsSeen, true))
            return cursor.fail();
        if (key == "rooms")
            return readRooms(cursor, layout);
        const QByteArray value = cursor.takeValue();
        if (rest.size() > 1)
            rest.append(',');
        rest.append('"').append(key).append("\":").append(value);
    });
    if (cursor.failed() || !cursor.atEnd())
        return std::nullopt;
    layout.rest = rest.append('}');
    return layout;
}

RoomEventTexts scanRoomEventTexts(const QByteArray &roomText)
{
    RoomEventTexts texts;
    JsonCursor cursor(roomText);
    cursor.forEachMember([&](const QByteArray &key) {
        if (key == "state")
            texts.state = readEventTexts(cursor);
        else if (key == "timeline")
            texts.timeline = readEventTexts(cursor);
        else
            cursor.skipValue();
    });
    if (cursor.failed())
        return {};
    return texts;
}

} // namespace ostrel::matrix
