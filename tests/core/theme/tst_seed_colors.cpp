#include "core/theme/seed_colors.h"

#include <QTest>

using namespace ostrel;

class SeedColorsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void offersTheSeedsDefaultFirst()
    {
        const QList<QRgb> expected{
            0xFF6750A4, 0xFF1976D2, 0xFF0097A7, 0xFF388E3C, 0xFF689F38, 0xFFF9A825, 0xFFFF8F00,
            0xFFE64A19, 0xFFD32F2F, 0xFFC2185B, 0xFF7B1FA2, 0xFF455A64, 0xFF5D4037, 0xFF212121,
        };
        QList<QRgb> offered;
        for (const QColor &color : SeedColors::palette())
            offered.append(color.rgba());
        QCOMPARE(offered, expected);
        QCOMPARE(SeedColors::defaultSeed().rgba(), 0xFF6750A4u);
    }

    void writesHex_data()
    {
        QTest::addColumn<QRgb>("argb");
        QTest::addColumn<QString>("text");
        QTest::newRow("opaque") << QRgb(0xFF0097A7) << QStringLiteral("0xFF0097A7");
        QTest::newRow("letters upper-cased") << QRgb(0xFFabcdef) << QStringLiteral("0xFFABCDEF");
        QTest::newRow("transparent keeps leading zeros") << QRgb(0x000097A7) << QStringLiteral("0x000097A7");
        QTest::newRow("all zero") << QRgb(0x00000000) << QStringLiteral("0x00000000");
        QTest::newRow("translucent") << QRgb(0x80FF0000) << QStringLiteral("0x80FF0000");
    }

    void writesHex()
    {
        QFETCH(QRgb, argb);
        QFETCH(QString, text);
        QCOMPARE(SeedColors::toHex(QColor::fromRgba(argb)), text);
    }

    void readsNumbers_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QRgb>("argb");
        QTest::newRow("hex") << QStringLiteral("0xFF0097A7") << QRgb(0xFF0097A7);
        QTest::newRow("lower-case hex") << QStringLiteral("0xff0097a7") << QRgb(0xFF0097A7);
        QTest::newRow("upper-case prefix") << QStringLiteral("0XFF0097A7") << QRgb(0xFF0097A7);
        QTest::newRow("short hex has no alpha") << QStringLiteral("0x6750A4") << QRgb(0x006750A4);
        QTest::newRow("decimal") << QStringLiteral("4284960932") << QRgb(0xFF6750A4);
        QTest::newRow("decimal with leading zero") << QStringLiteral("010") << QRgb(10);
        QTest::newRow("signed 32-bit value") << QStringLiteral("-10006364") << QRgb(0xFF6750A4);
        QTest::newRow("surrounding spaces") << QStringLiteral(" 0xFF0097A7\n") << QRgb(0xFF0097A7);
        QTest::newRow("bits above 32 ignored") << QStringLiteral("0x12FF0097A7") << QRgb(0xFF0097A7);
        QTest::newRow("largest 64-bit hex") << QStringLiteral("0xFFFFFFFFFFFFFFFF") << QRgb(0xFFFFFFFF);
        QTest::newRow("largest 64-bit decimal") << QStringLiteral("18446744073709551615") << QRgb(0xFFFFFFFF);
    }

    void readsNumbers()
    {
        QFETCH(QString, text);
        QFETCH(QRgb, argb);
        QCOMPARE(SeedColors::fromHex(text).rgba(), argb);
    }

    void fallsBackToTheDefault_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << QString();
        QTest::newRow("colour name") << QStringLiteral("purple");
        QTest::newRow("hex without prefix") << QStringLiteral("FF0097A7");
        QTest::newRow("prefix alone") << QStringLiteral("0x");
        QTest::newRow("css notation") << QStringLiteral("#FF0097A7");
        QTest::newRow("trailing garbage") << QStringLiteral("0xFF0097A7z");
        QTest::newRow("fraction") << QStringLiteral("12.5");
        QTest::newRow("hex beyond 64 bits") << QStringLiteral("0x10000000000000000");
        QTest::newRow("decimal beyond 64 bits") << QStringLiteral("18446744073709551616");
    }

    void fallsBackToTheDefault()
    {
        QFETCH(QString, text);
        QCOMPARE(SeedColors::fromHex(text).rgba(), 0xFF6750A4u);
    }

    void roundTripsEverySeed()
    {
        for (const QColor &seed : SeedColors::palette())
            QCOMPARE(SeedColors::fromHex(SeedColors::toHex(seed)).rgba(), seed.rgba());
    }
};

QTEST_GUILESS_MAIN(SeedColorsTest)
#include "tst_seed_colors.moc"
