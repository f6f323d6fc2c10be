// Linked into the program that tests start as a child process: when
// OSTREL_WINDOW_PROBE names a local socket, the program listens there and
// lets the test drive its window as a user would and read what it shows.
// One JSON object a line each way:
//   {"op":"items","name":N,"properties":[P...]}  the shown items named N:
//                                                {"items":[{P:value...}...]}
//   {"op":"click","name":N}                      a click on the first of them
//   {"op":"type","name":N,"text":T}              focuses it and types T
//   {"op":"key","key":"Return"|"Escape"|"Tab"}   a key press in the window
//   {"op":"resize","width":W,"height":H}         answered once the window has that size
//   {"op":"screenshot","path":F}                 the window as a PNG
// Each answer holds "ok".

#include <QCoreApplication>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QSet>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <qpa/qwindowsysteminterface.h>

namespace {

QQuickWindow *shownWindow()
{
    for (QWindow *window : QGuiApplication::topLevelWindows()) {
        if (auto *quick = qobject_cast<QQuickWindow *>(window); quick && quick->isVisible())
            return quick;
    }
    return nullptr;
}

// What a list shows in its content: its live delegates, header, footer and
// highlight. Delegates kept aside for reuse stay visible there (only culled)
// and so do not count; nor do section headers.
QSet<QQuickItem *> shownInList(QQuickItem *view)
{
    QSet<QQuickItem *> shown;
    const int count = view->property("count").toInt();
    for (int index = 0; index < count; ++index) {
        QQuickItem *delegate = nullptr;
        QMetaObject::invokeMethod(view, "itemAtIndex", Q_RETURN_ARG(QQuickItem *, delegate), Q_ARG(int, index));
        shown.insert(delegate);
    }
    for (const char *part : {"headerItem", "footerItem", "highlightItem"})
        shown.insert(view->property(part).value<QQuickItem *>());
    shown.remove(nullptr);
    return shown;
}

void collect(QQuickItem *item, const QString &name, QList<QQuickItem *> &found)
{
    if (!item->isVisible())
        return;
    if (item->objectName() == name && item->width() > 0)
        found << item;
    const bool list = item->inherits("QQuickItemView");
    const QSet<QQuickItem *> listed = list ? shownInList(item) : QSet<QQuickItem *>();
    const auto *content = list ? item->property("contentItem").value<QQuickItem *>() : nullptr;
    for (QQuickItem *child : item->childItems()) {
        if (child != content) {
            collect(child, name, found);
            continue;
        }
        for (QQuickItem *entry : child->childItems()) {
            if (listed.contains(entry))
                collect(entry, name, found);
        }
    }
}

QList<QQuickItem *> shownItems(QQuickWindow *window, const QString &name)
{
    QList<QQuickItem *> found;
    collect(window->contentItem(), name, found);
    return found;
}

// The window takes the keyboard as the one a user turned to.
void activate(QQuickWindow *window)
{
    if (window->isActive())
        return;
    QWindowSystemInterface::handleWindowActivated(window, Qt::ActiveWindowFocusReason);
    QWindowSystemInterface::flushWindowSystemEvents();
    (void)QTest::qWaitFor([window] { return window->isActive(); }, 2000);
}

QJsonObject itemsAnswer(QQuickWindow *window, const QJsonObject &request)
{
    QJsonArray items;
    for (QQuickItem *item : shownItems(window, request.value(QStringLiteral("name")).toString())) {
        QJsonObject properties;
        for (const QJsonValue &property : request.value(QStringLiteral("properties")).toArray()) {
            const QString name = property.toString();
            properties.insert(name, QJsonValue::fromVariant(item->property(name.toUtf8().constData())));
        }
        items.append(properties);
    }
    return {{QStringLiteral("ok"), true}, {QStringLiteral("items"), items}};
}

// Enabled and at the same place for a moment, as a user sees an item
// before clicking it (pages slide in, lists rebuild their rows).
bool settled(const QPointer<QQuickItem> &item)
{
    QRectF seenAt;
    int stillFor = 0;
    return QTest::qWaitFor([&] {
        if (!item)
            return false;
        const QRectF at = item->mapRectToScene(item->boundingRect());
        stillFor = item->isEnabled() && at == seenAt ? stillFor + 1 : 0;
        seenAt = at;
        return stillFor >= 5;
    }, 10000) && item;
}

Qt::Key keyNamed(const QString &name)
{
    if (name == QLatin1String("Escape"))
        return Qt::Key_Escape;
    if (name == QLatin1String("Tab"))
        return Qt::Key_Tab;
    return Qt::Key_Return;
}

QJsonObject answer(const QJsonObject &request)
{
    QQuickWindow *window = shownWindow();
    if (!window)
        return {{QStringLiteral("ok"), false}, {QStringLiteral("error"), QStringLiteral("no window is shown")}};
    const QString op = request.value(QStringLiteral("op")).toString();
    const QString name = request.value(QStringLiteral("name")).toString();
    if (op == QLatin1String("items"))
        return itemsAnswer(window, request);
    if (op == QLatin1String("resize")) {
        const QSize size(request.value(QStringLiteral("width")).toInt(), request.value(QStringLiteral("height")).toInt());
        window->resize(size);
        // The display answers the resize in its own time; then the scene is
        // laid out and drawn at that size.
        bool drawn = false;
        QObject context;
        QObject::connect(window, &QQuickWindow::frameSwapped, &context, [&] { drawn = window->contentItem()->size() == QSizeF(size); });
        const bool resized = QTest::qWaitFor([&] {
            window->requestUpdate();
            return window->size() == size && drawn;
        }, 5000);
        return {{QStringLiteral("ok"), resized}};
    }
    if (op == QLatin1String("screenshot"))
        return {{QStringLiteral("ok"), window->grabWindow().save(request.value(QStringLiteral("path")).toString())}};
    activate(window);
    if (op == QLatin1String("key")) {
        QTest::keyClick(window, keyNamed(request.value(QStringLiteral("key")).toString()));
        return {{QStringLiteral("ok"), true}};
    }
    const QList<QQuickItem *> items = shownItems(window, name);
    if (items.isEmpty())
        return {{QStringLiteral("ok"), false}, {QStringLiteral("error"), name + QStringLiteral(" is not shown")}};
    QPointer<QQuickItem> item = items.first();
    if (op == QLatin1String("click")) {
        if (!settled(item))
            return {{QStringLiteral("ok"), false}, {QStringLiteral("error"), name + QStringLiteral(" did not come to rest")}};
        const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
        return {{QStringLiteral("ok"), true}};
    }
    if (op == QLatin1String("type")) {
        // A field's own input, when it wraps one.
        auto *input = item->property("input").value<QQuickItem *>();
        (input ? input : item.data())->forceActiveFocus(Qt::MouseFocusReason);
        // Key by key, as typed (the texts of the tests are ASCII).
        for (const QChar character : request.value(QStringLiteral("text")).toString())
            QTest::keyClick(window, character.toLatin1());
        return {{QStringLiteral("ok"), true}};
    }
    return {{QStringLiteral("ok"), false}, {QStringLiteral("error"), QStringLiteral("unknown op ") + op}};
}

void serve(QLocalSocket *socket)
{
    while (socket->canReadLine()) {
        const QJsonObject request = QJsonDocument::fromJson(socket->readLine()).object();
        socket->write(QJsonDocument(answer(request)).toJson(QJsonDocument::Compact) + '\n');
        socket->flush();
    }
}

// Also called for the short-lived application that answers --help: only
// the program's GUI application listens.
void startProbe()
{
    auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
    const QString name = qEnvironmentVariable("OSTREL_WINDOW_PROBE");
    if (!app || name.isEmpty())
        return;
    auto *server = new QLocalServer(app);
    QLocalServer::removeServer(name);
    if (!server->listen(name))
        qFatal("the window probe cannot listen on %s", qPrintable(name));
    QObject::connect(server, &QLocalServer::newConnection, server, [server] {
        while (QLocalSocket *socket = server->nextPendingConnection()) {
            QObject::connect(socket, &QLocalSocket::readyRead, socket, [socket] { serve(socket); });
            QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(startProbe)
