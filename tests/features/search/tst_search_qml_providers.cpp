// The search and saved-messages state as QML sees it through `Providers`:
// the very objects the container holds, usable from a component of the
// module.

#include "../accounts/account_test_support.h"
#include "app/application.h"
#include "features/bookmarks/presentation/providers/bookmarks_providers.h"
#include "features/search/presentation/providers/search_providers.h"

#include <QAbstractItemModelTester>
#include <QQmlComponent>
#include <QSignalSpy>
#include <QtTest>

using namespace ostrel;
using namespace ostrel::testing;

class TestSearchQmlProviders : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Creates a small QML object whose properties read `Providers`, then compares them with what
    // the container returns, by pointer for the objects and by value for the texts.
    void searchAndSavedMessagesReachQml()
    {
        QTemporaryDir dir;
        // `dir` is declared before the container, so the database's folder outlives everything
        // that uses it.
        auto container = containerOver(dir.filePath(QStringLiteral("ostrel_app.sqlite")));
        {
            // The application works on a reference to the container. The inner scope destroys it,
            // with the engine and the QML object, before the container is reset.
            Application application(*container);
            QQmlComponent component(&application.engine());
            component.setData("import QtQuick\nimport Ostrel\nQtObject {\n"
                              "  property var search: Providers.search\n"
                              "  property var bookmarks: Providers.bookmarks\n"
                              "  property var bookmarksNotifier: Providers.bookmarksNotifier\n"
                              "  property string query: Providers.search.query\n"
                              "  property string toast: Providers.bookmarksNotifier.toastText(true)\n"
                              "  Component.onCompleted: Providers.search.updateQuery(\"budget\")\n"
                              "}",
                              QUrl());
            // `create()` also runs `Component.onCompleted`, so the query is already "budget" when
            // the object is returned. It gives null if the text fails to compile, and the error
            // string then says why.
            std::unique_ptr<QObject> object(component.create());
            QVERIFY2(object, qPrintable(component.errorString()));

            // Equal pointers show that QML holds the container's own object, so a change made on
            // one side is seen on the other.
            QCOMPARE(object->property("search").value<QObject *>(), container->read(searchProvider).get());
            QCOMPARE(object->property("bookmarks").value<QObject *>(), container->read(bookmarksProvider).get());
            QCOMPARE(object->property("bookmarksNotifier").value<QObject *>(), container->read(bookmarksNotifierProvider).get());
            // The binding was first evaluated before `updateQuery` ran, so it shows "budget" only
            // if the change of query is notified.
            QCOMPARE(object->property("query").toString(), QStringLiteral("budget"));
            QCOMPARE(object->property("toast").toString(), QStringLiteral("Message bookmarked"));
            QAbstractItemModelTester tester(container->read(bookmarksProvider).get(), QAbstractItemModelTester::FailureReportingMode::QtTest);
            // Wait for the search started from QML to end, so that its answer cannot replace the
            // hit set by hand below.
            QTRY_VERIFY_WITH_TIMEOUT(!container->read(searchProvider)->isSearching(), 20000);

            // A change of Matrix client makes the hits read their rooms again.
            MessageSearchResultModel *hits = container->read(searchProvider)->messageResults();
            QAbstractItemModelTester hitsTester(hits, QAbstractItemModelTester::FailureReportingMode::QtTest);
            hits->setResults({{.eventId = QStringLiteral("$e"), .roomId = QStringLiteral("!r:x")}});
            QCOMPARE(hits->index(0).data(MessageSearchResultModel::RoomNameRole).toString(), QStringLiteral("!r:x"));
            QSignalSpy roomsRead(hits, &QAbstractItemModel::dataChanged);
            container->invalidate(activeMatrixClientProvider);
            // `wait()` returns true only for a signal emitted while it runs, so the refresh has to
            // arrive through the event loop after `invalidate` has returned.
            QVERIFY(roomsRead.wait(10000));
            QCOMPARE(roomsRead[0][2].value<QList<int>>(),
                     (QList<int>{MessageSearchResultModel::RoomNameRole, MessageSearchResultModel::RoomAvatarUrlRole}));
        }
        container.reset();
        // Outside a running event loop, objects passed to `deleteLater()` would linger. This
        // deletes them now, while the temporary folder still exists.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
};

QTEST_MAIN(TestSearchQmlProviders)
#include "tst_search_qml_providers.moc"
