/*
 * Checks that a container builds provider values on first read, keeps them, and drops a value
 * together with those built from it. Three providers form a chain, base to doubled to quadrupled,
 * in which each factory reads the one before through ref.watch and so makes itself dependent on
 * it. Two factories bump a shared counter, which lets a test tell a kept value from a rebuilt one
 * by its number. Each test makes its own container, but the counter is global and has to be reset
 * between tests.
 */
#include "core/providers/provider_container.h"

#include <QSignalSpy>
#include <QTest>

using namespace ostrel;

namespace {

struct Counter
{
    int value;
};

int builds = 0;

// The value is the number of the build that made it, so the chain reads 1, 2, 4 after the first
// build and 2, 4, 8 after the second.
const Provider<Counter> base{"base", [](Ref &) {
    ++builds;
    return std::make_shared<Counter>(Counter{builds});
}};

const Provider<Counter> doubled{"doubled", [](Ref &ref) { return std::make_shared<Counter>(Counter{ref.watch(base)->value * 2}); }};

const Provider<Counter> quadrupled{"quadrupled", [](Ref &ref) { return std::make_shared<Counter>(Counter{ref.watch(doubled)->value * 2}); }};

const FamilyProvider<QString> perRoom{"perRoom", [](Ref &, const QString &roomId) { return std::make_shared<QString>(QStringLiteral("room ") + roomId); }};

class Emitter : public QObject
{
    Q_OBJECT
Q_SIGNALS:
    void changed();
};

const Provider<Emitter> emitter{"emitter", [](Ref &) { return makeValue<Emitter>(); }};

const Provider<Counter> followsEmitter{"followsEmitter", [](Ref &ref) {
    // The emitter is itself a provider value, so a test can fetch the same object from the
    // container and emit its signal.
    ref.rebuildWhen(ref.watch(emitter).get(), &Emitter::changed);
    return std::make_shared<Counter>(Counter{++builds});
}};

// Lets cycleB name cycleA before its definition; `extern` is needed because a const object would
// otherwise be defined here. The factories touch each other only when read, so setting up the pair
// is harmless.
extern const Provider<Counter> cycleA;
const Provider<Counter> cycleB{"cycleB", [](Ref &ref) { return ref.watch(cycleA); }};
const Provider<Counter> cycleA{"cycleA", [](Ref &ref) { return ref.watch(cycleB); }};

// The return type is spelled out because a body that only throws would be deduced as void.
const Provider<Counter> failing{"failing", [](Ref &) -> std::shared_ptr<Counter> { throw std::runtime_error("no value"); }};

} // namespace

class ProviderContainerTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this before each test function, so build numbers start from 1 again.
    void init() { builds = 0; }

    void buildsLazilyAndOnce()
    {
        ProviderContainer container;
        QCOMPARE(builds, 0);
        const auto first = container.read(base);
        // Compares shared pointers, so it is the same object that must come back, not merely an
        // equal value.
        QCOMPARE(container.read(base), first);
        QCOMPARE(builds, 1);
    }

    void invalidationRebuildsWatchersTransitively()
    {
        ProviderContainer container;
        QCOMPARE(container.read(quadrupled)->value, 4);
        QSignalSpy dropped(&container, &ProviderContainer::invalidated);

        container.invalidate(base);

        // One signal each for base, doubled and quadrupled.
        QCOMPARE(dropped.count(), 3);
        QVERIFY(!container.contains(doubled));
        QVERIFY(!container.contains(quadrupled));
        // base is built a second time and is now 2, hence 2 * 2 * 2 = 8.
        QCOMPARE(container.read(quadrupled)->value, 8);
        QCOMPARE(builds, 2);
    }

    void invalidatingAWatcherLeavesItsDependencyAlone()
    {
        ProviderContainer container;
        container.read(doubled);
        container.invalidate(doubled);
        QVERIFY(container.contains(base));
        container.read(doubled);
        // The rebuilt watcher registered itself once more, not twice.
        QSignalSpy dropped(&container, &ProviderContainer::invalidated);
        // Expected are two drops, base and doubled. A leftover registration from the first build
        // of doubled must not add a third.
        container.invalidate(base);
        QCOMPARE(dropped.count(), 2);
    }

    void familiesKeepOneValuePerKey()
    {
        ProviderContainer container;
        QCOMPARE(*container.read(perRoom, QStringLiteral("!a:x")), QStringLiteral("room !a:x"));
        QCOMPARE(*container.read(perRoom, QStringLiteral("!b:x")), QStringLiteral("room !b:x"));
        container.invalidate(perRoom, QStringLiteral("!a:x"));
        QVERIFY(!container.contains(perRoom, QStringLiteral("!a:x")));
        QVERIFY(container.contains(perRoom, QStringLiteral("!b:x")));
        // Without a key the whole family is dropped, including the room that the keyed call left
        // alone.
        container.invalidate(perRoom);
        QVERIFY(!container.contains(perRoom, QStringLiteral("!b:x")));
    }

    void signalsNamedByAFactoryRebuildItsValue()
    {
        ProviderContainer container;
        const int before = container.read(followsEmitter)->value;
        // The value must be gone by the time the emission returns; no event loop runs before the
        // check.
        Q_EMIT container.read(emitter)->changed();
        QVERIFY(!container.contains(followsEmitter));
        QCOMPARE(container.read(followsEmitter)->value, before + 1);
    }

    void disposersRunOnInvalidationAndDestruction()
    {
        // Declared outside the container's scope, as is the provider, because the second disposer
        // runs while the container is being destroyed and still writes to this list.
        QStringList disposed;
        const Provider<Counter> tracked{"tracked", [&disposed](Ref &ref) {
            ref.onDispose([&disposed] { disposed << QStringLiteral("tracked"); });
            return std::make_shared<Counter>(Counter{0});
        }};
        {
            ProviderContainer container;
            container.read(tracked);
            container.invalidate(tracked);
            QCOMPARE(disposed.size(), 1);
            container.read(tracked);
        }
        // One entry comes from invalidate, the other from the container's destructor. The second
        // read ran the factory again and so registered a new disposer.
        QCOMPARE(disposed.size(), 2);
    }

    // Each key lives in the entry that dropping it erases: listeners must
    // still get it whole, newest value first.
    void destructionDropsEveryValueNewestFirst()
    {
        QStringList dropped;
        {
            ProviderContainer container;
            container.read(perRoom, QStringLiteral("!a:") + QString::number(1)); // a key only the container holds
            container.read(quadrupled);
            // Connected after the values are built: the signals of interest are those sent while
            // the container is being destroyed.
            connect(&container, &ProviderContainer::invalidated, [&dropped](const ProviderBase *provider, const QString &key) {
                dropped << provider->name() + QLatin1Char('/') + key;
            });
        }
        // Reading quadrupled completes base first, then doubled, then itself, all after perRoom,
        // and the drops run backwards through that order. Providers outside a family have an empty
        // key, hence the bare slash.
        QCOMPARE(dropped, (QStringList{"quadrupled/", "doubled/", "base/", "perRoom/!a:1"}));
    }

    void overridesReplaceTheFactory()
    {
        ProviderContainer container;
        container.overrideWith(base, [](Ref &) { return std::make_shared<Counter>(Counter{21}); });
        // The replacement gives 21 and doubled makes 42 of it. The build count stays at 0 because
        // base's own factory never ran.
        QCOMPARE(container.read(doubled)->value, 42);
        QCOMPARE(builds, 0);
    }

    void cyclesAndFailingFactoriesStoreNothing()
    {
        ProviderContainer container;
        // cycleA asks for cycleB, which asks for cycleA again: this has to end in an exception
        // rather than endless recursion. An exception thrown by a factory reaches the reader with
        // its own type, and neither case leaves an entry behind.
        QVERIFY_THROWS_EXCEPTION(std::logic_error, container.read(cycleA));
        QVERIFY(!container.contains(cycleA));
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, container.read(failing));
        QVERIFY(!container.contains(failing));
    }
};

QTEST_GUILESS_MAIN(ProviderContainerTest)
#include "tst_provider_container.moc"
