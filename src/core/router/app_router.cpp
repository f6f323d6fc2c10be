/*
 * Turns a location into a stack of pages by matching its path segments against a tree of routes,
 * one page per level. Navigation follows redirects, matches the result, then stores location,
 * stack and shell flag together before one changed signal. An empty stack stands for a location no
 * route matches. Paths stay percent-encoded until a parameter is taken out, so an encoded slash
 * does not split a segment.
 */
#include "core/router/app_router.h"

#include <QUrlQuery>

namespace ostrel {
namespace {

// Ends the chain when two locations redirect to each other; the fifth answer is then taken as it
// is.
constexpr int maximumRedirects = 5;
constexpr const char *roomsLocation = "/rooms";

// The page's own location: its path and the query it was reached with.
QString locationOf(const RoutePage &page)
{
    if (page.query.isEmpty())
        return page.path;
    QUrlQuery query;
    for (auto it = page.query.cbegin(); it != page.query.cend(); ++it)
        query.addQueryItem(it.key(), it.value().toString());
    return page.path + QLatin1Char('?') + query.toString(QUrl::FullyEncoded);
}

QStringList segmentsOf(const QString &path)
{
    // Empty parts are skipped, so "/rooms/" and "/rooms" both give one segment and "/" gives none.
    return path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
}

QVariantMap queryOf(const QUrl &url)
{
    QVariantMap query;
    // A repeated key keeps its last value: "x=1&x=2" gives x = 2.
    for (const auto &[key, value] : QUrlQuery(url).queryItems(QUrl::FullyDecoded))
        query.insert(key, value);
    return query;
}

struct MatchFrame
{
    const QStringList &segments;
    const QVariantMap &query;
    const QVariant &extra;
};

// Matches `route` at `offset` of the segments, then its children, appending
// one page per matched level; false when neither it nor a child matches all.
bool matchRoute(const RouteDefinition &route, const MatchFrame &frame, int offset, QVariantMap parameters, std::vector<RoutePage> &pages)
{
    const QStringList own = segmentsOf(route.path);
    if (offset + own.size() > frame.segments.size())
        return false;
    // The parameters came by value: children inherit what this level adds, while a sibling tried
    // next starts without it.
    for (int i = 0; i < own.size(); ++i) {
        const QString &segment = frame.segments[offset + i];
        if (own[i].startsWith(QLatin1Char(':')))
            parameters.insert(own[i].mid(1), QUrl::fromPercentEncoding(segment.toUtf8()));
        else if (own[i] != segment)
            return false;
    }
    const int next = offset + own.size();
    const QString path = QLatin1Char('/') + frame.segments.mid(0, next).join(QLatin1Char('/'));
    // Pushed before the children are tried, so the stack runs from the outermost route inwards;
    // popped again below if no child uses up the remaining segments.
    pages.push_back({route.name, route.screen, path, parameters, frame.query, frame.extra});
    if (next == frame.segments.size())
        return true;
    for (const auto &child : route.children) {
        if (matchRoute(child, frame, next, parameters, pages))
            return true;
    }
    pages.pop_back();
    return false;
}

// Searches depth first and leaves in pathSegments the full pattern down to the route found. A
// route that fails takes its segments off again, so on null the list is as it came in.
const RouteDefinition *findByName(const std::vector<RouteDefinition> &routes, const QString &name, QStringList &pathSegments)
{
    for (const auto &route : routes) {
        pathSegments.append(segmentsOf(route.path));
        if (route.name == name)
            return &route;
        if (auto found = findByName(route.children, name, pathSegments))
            return found;
        pathSegments.resize(pathSegments.size() - segmentsOf(route.path).size());
    }
    return nullptr;
}

} // namespace

QVariantMap RoutePage::toVariant() const
{
    return {{QStringLiteral("key"), routeName + QLatin1Char('@') + path},
            {QStringLiteral("routeName"), routeName},
            {QStringLiteral("screen"), screen},
            {QStringLiteral("path"), path},
            {QStringLiteral("parameters"), parameters},
            {QStringLiteral("query"), query},
            {QStringLiteral("extra"), extra}};
}

std::optional<RouteMatch> matchLocation(const RouteTable &table, const QString &location, const QVariant &extra)
{
    const QUrl url(location);
    const QStringList segments = segmentsOf(url.path(QUrl::FullyEncoded));
    const QVariantMap query = queryOf(url);
    const MatchFrame frame{segments, query, extra};
    // Routes outside the shell are tried first and the first full match wins, so table order
    // decides between overlapping patterns.
    for (const bool inShell : {false, true}) {
        for (const auto &route : inShell ? table.shell : table.topLevel) {
            std::vector<RoutePage> pages;
            if (matchRoute(route, frame, 0, {}, pages))
                return RouteMatch{std::move(pages), inShell};
        }
    }
    return std::nullopt;
}

// The table is held by reference and must outlive the router.
AppRouter::AppRouter(const RouteTable &table, Redirect redirect, const QString &initialLocation, QObject *parent)
    : QObject(parent)
    , m_table(table)
    , m_redirect(std::move(redirect))
{
    go(initialLocation);
}

QVariantList AppRouter::pageVariants() const
{
    QVariantList pages;
    for (const auto &page : m_pages)
        pages.append(page.toVariant());
    return pages;
}

void AppRouter::go(const QString &location, const QVariant &extra)
{
    const QString target = redirected(location);
    // The extra was meant for the location asked for, so a redirect elsewhere drops it.
    show(target, matchLocation(m_table, target, target == location ? extra : QVariant()));
}

void AppRouter::pushNamed(const QString &name, const QVariantMap &pathParameters, const QVariant &extra)
{
    const auto location = locationOfNamedRoute(name, pathParameters);
    if (!location)
        return;
    const QString target = redirected(*location);
    auto match = matchLocation(m_table, target, target == *location ? extra : QVariant());
    // A page is stacked only on pages from the same side of the shell; otherwise, or with nothing
    // to stack on, the whole stack is replaced.
    if (!match || match->inShell != m_inShell || m_pages.empty())
        return show(target, std::move(match));
    std::vector<RoutePage> pages = m_pages;
    // With A, B shown and a match of A, C, the result is A, B, C: the matched parents are not
    // stacked again.
    pages.push_back(match->pages.back());
    match->pages = std::move(pages);
    show(target, std::move(match));
}

void AppRouter::pop()
{
    if (m_pages.size() < 2)
        return;
    m_pages.pop_back();
    m_location = locationOf(m_pages.back());
    Q_EMIT changed();
}

bool AppRouter::canGoBack() const
{
    if (m_pages.size() > 1 || notFound())
        return true;
    if (m_inShell)
        return path() != QLatin1String(roomsLocation);
    // An empty stack has returned above, so one page outside the shell is left here.
    return m_pages.back().query.value(QStringLiteral("addAccount")).toString() == QLatin1String("true");
}

void AppRouter::back()
{
    if (m_pages.size() > 1)
        pop();
    else if (canGoBack())
        go(m_inShell ? m_roomsReturn : QString::fromLatin1(roomsLocation));
}

QString AppRouter::roomLocation(const QString &roomId)
{
    return QStringLiteral("/rooms/") + QString::fromUtf8(QUrl::toPercentEncoding(roomId));
}

QString AppRouter::redirected(const QString &location) const
{
    QString current = location;
    for (int i = 0; i < maximumRedirects && m_redirect; ++i) {
        const auto next = m_redirect(QUrl(current));
        if (!next || *next == current)
            break;
        current = *next;
    }
    return current;
}

std::optional<QString> AppRouter::locationOfNamedRoute(const QString &name, const QVariantMap &pathParameters) const
{
    QStringList segments;
    if (!findByName(m_table.topLevel, name, segments) && (segments.clear(), !findByName(m_table.shell, name, segments)))
        return std::nullopt;
    // Each value is encoded on its own, so a slash inside it stays within its segment until
    // matchRoute decodes it.
    for (auto &segment : segments) {
        if (segment.startsWith(QLatin1Char(':')))
            segment = QString::fromUtf8(QUrl::toPercentEncoding(pathParameters.value(segment.mid(1)).toString()));
    }
    return QLatin1Char('/') + segments.join(QLatin1Char('/'));
}

void AppRouter::show(const QString &location, std::optional<RouteMatch> match)
{
    m_location = location;
    m_pages = match ? std::move(match->pages) : std::vector<RoutePage>{};
    m_inShell = match && match->inShell;
    // Keeps the place back() returns to. With the list, a room and a deeper page stacked, min(3,
    // 2) - 1 = 1 picks the room; with the list alone, min(1, 2) - 1 = 0 picks the list. A stack in
    // the shell that starts elsewhere leaves the value as it was, and leaving the shell resets it.
    if (!m_inShell || m_pages.empty())
        m_roomsReturn = QString::fromLatin1(roomsLocation);
    else if (m_pages.front().path == QLatin1String(roomsLocation))
        m_roomsReturn = locationOf(m_pages[std::min<size_t>(m_pages.size(), 2) - 1]);
    Q_EMIT changed();
}

} // namespace ostrel
