#pragma once

#include "core/router/route_table.h"

#include <QObject>
#include <QUrl>
#include <QVariant>

#include <functional>
#include <optional>
#include <vector>

namespace ostrel {

// One page of a navigator's stack.
struct RoutePage
{
    QString routeName;
    QString screen;
    QString path;            // the location up to this route, as matched
    QVariantMap parameters;  // path parameters, percent-decoded
    QVariantMap query;
    QVariant extra;

    QVariantMap toVariant() const;
    bool operator==(const RoutePage &) const = default;
};

struct RouteMatch
{
    std::vector<RoutePage> pages; // the matched route and the routes above it
    bool inShell = false;
};

// Matches a location ("/rooms/%21a%3Ax/gallery?x=1") against the table.
std::optional<RouteMatch> matchLocation(const RouteTable &table, const QString &location, const QVariant &extra = {});

// The URL router: the current location and the page stack it shows, either
// outside the shell or inside it. Navigating runs the redirect first.
class AppRouter : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString location READ location NOTIFY changed)
    Q_PROPERTY(QString path READ path NOTIFY changed)
    Q_PROPERTY(QVariantList pages READ pageVariants NOTIFY changed)
    Q_PROPERTY(bool inShell READ inShell NOTIFY changed)
    Q_PROPERTY(bool notFound READ notFound NOTIFY changed)
    Q_PROPERTY(bool canGoBack READ canGoBack NOTIFY changed)

public:
    // Returns the location to go to instead, or nothing to stay.
    using Redirect = std::function<std::optional<QString>(const QUrl &location)>;

    AppRouter(const RouteTable &table, Redirect redirect, const QString &initialLocation, QObject *parent = nullptr);

    QString location() const { return m_location; }
    QString path() const { return QUrl(m_location).path(QUrl::FullyEncoded); }
    const std::vector<RoutePage> &pages() const { return m_pages; }
    QVariantList pageVariants() const;
    bool inShell() const { return m_inShell; }
    bool notFound() const { return m_pages.empty(); }
    // Whether back() leads somewhere: to the page below the current one,
    // or to the room list from another page of the shell, from a page no
    // route matches, or from a sign-in page opened to add an account.
    bool canGoBack() const;

    // Replaces the page stack by the stack of the location.
    Q_INVOKABLE void go(const QString &location, const QVariant &extra = {});
    // Stacks the named route's page on the current stack.
    Q_INVOKABLE void pushNamed(const QString &name, const QVariantMap &pathParameters = {}, const QVariant &extra = {});
    Q_INVOKABLE void pop();
    // The back arrow, Escape and Alt+Left: pops when a page lies below the
    // current one, else goes to "/rooms" (see canGoBack()), with the
    // conversation that was open there when another page of the shell
    // took its place.
    Q_INVOKABLE void back();

    // "/rooms/" and the room id as one percent-encoded URI component.
    Q_INVOKABLE static QString roomLocation(const QString &roomId);

Q_SIGNALS:
    void changed();

private:
    QString redirected(const QString &location) const;
    std::optional<QString> locationOfNamedRoute(const QString &name, const QVariantMap &pathParameters) const;
    void show(const QString &location, std::optional<RouteMatch> match);

    const RouteTable &m_table;
    Redirect m_redirect;
    QString m_location;
    std::vector<RoutePage> m_pages;
    bool m_inShell = false;
    // "/rooms", or the conversation the room list showed last, where back()
    // from another page of the shell returns.
    QString m_roomsReturn = QStringLiteral("/rooms");
};

} // namespace ostrel
