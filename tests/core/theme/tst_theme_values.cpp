#include "core/theme/theme_provider.h"

#include <QSignalSpy>
#include <QTest>

using namespace ostrel;

class ThemeValuesTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void startWithTheDefaults()
    {
        ProviderContainer container;
        QCOMPARE(container.read(themeModeProvider)->value(), ThemeMode::System);
        QCOMPARE(container.read(seedColorProvider)->value().rgba(), 0xFF6750A4u);
        QCOMPARE(container.read(fontScaleProvider)->value(), 1.0);
    }

    void clampsTheFontScale_data()
    {
        QTest::addColumn<double>("requested");
        QTest::addColumn<double>("applied");
        QTest::newRow("too large") << 2.0 << 1.4;
        QTest::newRow("too small") << 0.5 << 0.8;
        QTest::newRow("in range") << 1.15 << 1.15;
        QTest::newRow("upper bound") << 1.4 << 1.4;
    }

    void clampsTheFontScale()
    {
        QFETCH(double, requested);
        QFETCH(double, applied);
        FontScaleNotifier notifier;
        notifier.setFontScale(requested);
        QCOMPARE(notifier.value(), applied);
    }

    void notifiesOnlyRealChanges()
    {
        FontScaleNotifier notifier;
        QSignalSpy changes(&notifier, &FontScaleNotifier::valueChanged);
        notifier.setFontScale(1.0);
        notifier.setFontScale(3.0);
        notifier.setFontScale(1.5);
        QCOMPARE(changes.count(), 1);
    }
};

QTEST_GUILESS_MAIN(ThemeValuesTest)
#include "tst_theme_values.moc"
