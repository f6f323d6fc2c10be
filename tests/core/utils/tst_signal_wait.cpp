// A coroutine's wait for a signal, with and without a limit: it ends exactly
// once, whatever else is still queued when it does (a second emission, an
// emission just as the limit passes, a sender that goes away).

#include "core/utils/signal_wait.h"

#include <QPointer>
#include <QTest>
#include <QThread>

#include <QCoro/QCoroTask>

#include <memory>

using namespace ostrel;
using namespace std::chrono_literals;

namespace {

class Pinger : public QObject
{
    Q_OBJECT

Q_SIGNALS:
    void pinged();
};

struct Outcome
{
    int ends = 0;
    bool emitted = false;
};

QCoro::Task<> recordWait(Pinger *pinger, std::chrono::milliseconds limit, std::shared_ptr<Outcome> outcome)
{
    const bool emitted = co_await signalEmitted(pinger, &Pinger::pinged, limit);
    outcome->emitted = emitted;
    ++outcome->ends;
}

enum class Turn { TwoEmissions, EmissionAsLimitPasses, LimitOnly, SenderGoneFirst, SenderGoneDuring };

} // namespace

Q_DECLARE_METATYPE(Turn)

class SignalWaitTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void endsOnce_data()
    {
        QTest::addColumn<Turn>("turn");
        QTest::addColumn<int>("limitMs");
        QTest::addColumn<bool>("emitted");
        QTest::newRow("two emissions in one turn") << Turn::TwoEmissions << -1 << true;
        QTest::newRow("an emission queued as the limit passes") << Turn::EmissionAsLimitPasses << 5 << true;
        QTest::newRow("the limit without an emission") << Turn::LimitOnly << 20 << false;
        QTest::newRow("a sender gone before the wait") << Turn::SenderGoneFirst << -1 << false;
        QTest::newRow("a sender gone during the wait") << Turn::SenderGoneDuring << 20 << false;
    }

    void endsOnce()
    {
        QFETCH(Turn, turn);
        QFETCH(int, limitMs);
        QFETCH(bool, emitted);
        auto pinger = std::make_unique<Pinger>();
        QPointer<Pinger> sender(pinger.get());
        if (turn == Turn::SenderGoneFirst)
            pinger.reset();
        auto outcome = std::make_shared<Outcome>();
        recordWait(sender.data(), std::chrono::milliseconds(limitMs), outcome);
        switch (turn) {
        case Turn::TwoEmissions:
            Q_EMIT pinger->pinged();
            Q_EMIT pinger->pinged();
            break;
        case Turn::EmissionAsLimitPasses:
            // The limit is due before the emission's queued call is handled;
            // which of the two ends the wait is the event loop's choice.
            QThread::msleep(20);
            Q_EMIT pinger->pinged();
            break;
        case Turn::SenderGoneDuring:
            pinger.reset();
            break;
        default:
            break;
        }
        QTRY_COMPARE(outcome->ends, 1);
        QTest::qWait(50);
        QCOMPARE(outcome->ends, 1);
        if (turn != Turn::EmissionAsLimitPasses)
            QCOMPARE(outcome->emitted, emitted);
    }
};

QTEST_GUILESS_MAIN(SignalWaitTest)
#include "tst_signal_wait.moc"
