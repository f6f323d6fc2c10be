/*
 * Checks the colour code layer by layer: measuring an sRGB colour as hue, chroma and tone, solving
 * back to a displayable colour, deriving palette tones, and building whole light and dark schemes
 * from a seed. Expected colours are fixed reference values compared channel for channel, so even a
 * small rounding change in a lower layer can fail the tests above it. Scheme tests reach the
 * colours through ColorScheme::roles(), which pairs a role's name with a pointer to its member.
 * The interpolation tests cover just what that list names, so they lean on the test that proves it
 * complete.
 */
#include "core/theme/color_scheme.h"
#include "core/theme/hct.h"
#include "core/theme/tonal_palette.h"

#include <QSet>
#include <QTest>

#include <cmath>
#include <optional>

using namespace ostrel;

namespace {

// Finds a role's colour by name. An unknown name gives nullopt rather than a default colour, so
// the caller can report a missing role apart from a wrong value.
std::optional<QColor> roleColor(const ColorScheme &scheme, const QByteArray &name)
{
    // The name comparison is by text, since one side is a QByteArray. In the return below,
    // role.member is evaluated first and then applied to the scheme.
    for (const ColorScheme::Role &role : ColorScheme::roles()) {
        if (name == role.name)
            return scheme.*role.member;
    }
    return std::nullopt;
}

// A channel at 0 or 255 puts the colour on a face of the sRGB cube, where there may be no room
// left for more chroma. The test of the solver uses this to excuse a colour that falls short of
// the chroma asked for.
bool onGamutBoundary(Argb argb)
{
    for (int channel : {srgb::red(argb), srgb::green(argb), srgb::blue(argb)}) {
        if (channel == 0 || channel == 255)
            return true;
    }
    return false;
}

// The shorter way round the hue circle, from 0 to 180 degrees for hues between 0 and 360. For 350
// and 10 the difference is 340, which is 160 away from 180, so the result is 20.
double hueDistance(double a, double b)
{
    return 180.0 - std::abs(std::abs(a - b) - 180.0);
}

} // namespace

class ColorSchemeTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // CAM16 appearance of the sRGB primaries, white and black: reference
    // values of the published Material 3 colour science.
    void measuresHueChromaAndTone_data()
    {
        QTest::addColumn<Argb>("argb");
        QTest::addColumn<double>("hue");
        QTest::addColumn<double>("chroma");
        QTest::addColumn<double>("tone");
        // Rows must stream exactly the column's type, so the literals are wrapped in Argb.
        QTest::newRow("red") << Argb(0xFFFF0000) << 27.408 << 113.357 << 53.233;
        QTest::newRow("green") << Argb(0xFF00FF00) << 142.139 << 108.410 << 87.737;
        QTest::newRow("blue") << Argb(0xFF0000FF) << 282.788 << 87.230 << 32.303;
        // White measures a small chroma rather than zero, so a neutral colour cannot be recognised
        // by comparing its chroma with 0.
        QTest::newRow("white") << Argb(0xFFFFFFFF) << 209.492 << 2.869 << 100.0;
        QTest::newRow("black") << Argb(0xFF000000) << 0.0 << 0.0 << 0.0;
    }

    void measuresHueChromaAndTone()
    {
        QFETCH(Argb, argb);
        QFETCH(double, hue);
        QFETCH(double, chroma);
        QFETCH(double, tone);
        const Hct hct = Hct::fromArgb(argb);
        // The reference values have three decimals, hence the tolerance of 0.001. The measured
        // number is printed on failure.
        QVERIFY2(std::abs(hct.hue() - hue) < 0.001, qPrintable(QString::number(hct.hue())));
        QVERIFY2(std::abs(hct.chroma() - chroma) < 0.001, qPrintable(QString::number(hct.chroma())));
        QVERIFY2(std::abs(hct.tone() - tone) < 0.001, qPrintable(QString::number(hct.tone())));
    }

    void roundTripsThroughHct_data()
    {
        QTest::addColumn<Argb>("argb");
        QTest::newRow("default seed") << Argb(0xFF6750A4);
        QTest::newRow("amber seed") << Argb(0xFFF9A825);
        QTest::newRow("near black seed") << Argb(0xFF212121);
        QTest::newRow("blue") << Argb(0xFF0000FF);
        QTest::newRow("green") << Argb(0xFF00FF00);
        QTest::newRow("mid grey") << Argb(0xFF777777);
        QTest::newRow("white") << Argb(0xFFFFFFFF);
        QTest::newRow("black") << Argb(0xFF000000);
    }

    void roundTripsThroughHct()
    {
        QFETCH(Argb, argb);
        const Hct hct = Hct::fromArgb(argb);
        // Exact equality is meant: the solver has to land on the very 8-bit channels the
        // measurement started from, including greys, whose hue is barely defined, and primaries,
        // which sit at corners of the gamut.
        QCOMPARE(Hct::from(hct.hue(), hct.chroma(), hct.tone()).argb(), argb);
    }

    // Colours sRGB cannot show keep their hue and tone and get the most chroma
    // the gamut has there.
    void solvesWithinTheGamut()
    {
        // Walks 12 hues, 11 chromas and 7 tones, 924 requests in all, many of them for colours
        // that sRGB cannot show.
        for (int hue = 15; hue < 360; hue += 30) {
            for (int chroma = 0; chroma <= 100; chroma += 10) {
                for (int tone = 20; tone <= 80; tone += 10) {
                    const Hct hct = Hct::from(hue, chroma, tone);
                    const QString where = QStringLiteral("H%1 C%2 T%3").arg(hue).arg(chroma).arg(tone);
                    // With no chroma asked for, the result is a grey whose measured hue means
                    // nothing.
                    if (chroma > 0)
                        QVERIFY2(hueDistance(hct.hue(), hue) < 4.0, qPrintable(where));
                    // The result may have less chroma than asked for but not noticeably more; 2.5
                    // leaves room for rounding to 8-bit channels.
                    QVERIFY2(hct.chroma() < chroma + 2.5, qPrintable(where));
                    // Falling short is accepted only at the edge of the gamut. If 100 is asked for
                    // and 60 comes back, 60 is below 97.5, so some channel has to be 0 or 255.
                    if (hct.chroma() < chroma - 2.5)
                        QVERIFY2(onGamutBoundary(hct.argb()), qPrintable(where));
                    // Tone is held to half a unit even where chroma had to give way, because
                    // contrast between roles rests on tone.
                    QVERIFY2(std::abs(hct.tone() - tone) < 0.5, qPrintable(where));
                }
            }
        }
    }

    // The tones of pure blue's hue and chroma, most of them beyond the gamut:
    // reference values of the published Material 3 tonal palettes.
    void derivesPaletteTones_data()
    {
        QTest::addColumn<double>("tone");
        QTest::addColumn<Argb>("argb");
        // Tones are kept as ints here because the row name is formatted with %d; they are
        // converted to double when streamed, to match the column.
        const QList<std::pair<int, Argb>> tones{
            {0, 0xff000000},  {3, 0xff00003c},  {10, 0xff00006e}, {20, 0xff0001ac}, {30, 0xff0000ef},
            {40, 0xff343dff}, {50, 0xff5a64ff}, {60, 0xff7c84ff}, {70, 0xff9da3ff}, {80, 0xffbec2ff},
            {90, 0xffe0e0ff}, {95, 0xfff1efff}, {99, 0xfffffbff}, {100, 0xffffffff},
        };
        for (const auto &[tone, argb] : tones)
            QTest::addRow("T%d", tone) << double(tone) << argb;
    }

    void derivesPaletteTones()
    {
        QFETCH(double, tone);
        QFETCH(Argb, argb);
        // Only the hue and chroma of blue go into the palette; its own tone, about 32, is replaced
        // by the one requested. At tones 0 and 100 the result is plain black and white whatever
        // the chroma.
        const Hct blue = Hct::fromArgb(0xff0000ff);
        QCOMPARE(TonalPalette(blue.hue(), blue.chroma()).tone(tone), argb);
    }

    // Reference values of the published Material 3 tonal-spot algorithm at
    // standard contrast: its own tests for 0xFF0000FF, its published
    // implementation's output for the seeds the program offers.
    void matchesTheTonalSpotScheme_data()
    {
        // Each row checks a single role, so one wrong colour does not hide the others of the same
        // scheme.
        QTest::addColumn<QRgb>("seed");
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QByteArray>("role");
        QTest::addColumn<QRgb>("expected");

        // Turns a short list of roles into rows named after seed, brightness and role, such as
        // "FF0000FF light primary". Roles left out of a list are simply not checked for that seed.
        const auto add = [](QRgb seed, bool dark, const QList<std::pair<const char *, QRgb>> &roles) {
            for (const auto &[role, expected] : roles) {
                QTest::addRow("%08X %s %s", seed, dark ? "dark" : "light", role)
                    << seed << dark << QByteArray(role) << expected;
            }
        };
        add(0xFF0000FF, false, {{"primary", 0xff555992}, {"onPrimary", 0xffffffff}, {"primaryContainer", 0xffe0e0ff},
                                {"onPrimaryContainer", 0xff11144b}, {"onSecondary", 0xffffffff},
                                {"onTertiary", 0xffffffff}, {"onError", 0xffffffff}, {"surface", 0xfffbf8ff},
                                {"onSurface", 0xff1b1b21}});
        add(0xFF0000FF, true, {{"primary", 0xffbec2ff}, {"primaryContainer", 0xff3e4278},
                               {"onPrimaryContainer", 0xffe0e0ff}, {"onSecondary", 0xff2e2f42},
                               {"onTertiary", 0xff46263b}, {"onTertiaryContainer", 0xffffd8ee},
                               {"onError", 0xff690005}, {"surface", 0xff131318}, {"onSurface", 0xffe4e1e9}});
        add(0xFF6750A4, false, {{"primary", 0xff65558f}, {"onPrimary", 0xffffffff}, {"primaryContainer", 0xffe9ddff},
                                {"onPrimaryContainer", 0xff201047}, {"secondary", 0xff625b71},
                                {"tertiary", 0xff7e5260}, {"tertiaryContainer", 0xffffd9e3}, {"error", 0xffba1a1a},
                                {"surface", 0xfffdf7ff}, {"surfaceContainerHigh", 0xffece6ee},
                                {"outline", 0xff7a757f}, {"inverseSurface", 0xff322f35},
                                {"inversePrimary", 0xffcfbdfe}, {"onPrimaryFixedVariant", 0xff4d3d75}});
        // Light and dark mirror each other here: the dark primary cfbdfe is the light scheme's
        // inversePrimary, and the dark inversePrimary 65558f is the light primary.
        add(0xFF6750A4, true, {{"primary", 0xffcfbdfe}, {"onPrimary", 0xff36275d}, {"primaryContainer", 0xff4d3d75},
                               {"onPrimaryContainer", 0xffe9ddff}, {"secondary", 0xffcbc2db},
                               {"tertiary", 0xffefb8c8}, {"tertiaryContainer", 0xff633b48}, {"error", 0xffffb4ab},
                               {"surface", 0xff141218}, {"surfaceBright", 0xff3b383e},
                               {"surfaceContainerLowest", 0xff0f0d13}, {"surfaceContainerHigh", 0xff2b292f},
                               {"outline", 0xff948f99}, {"inversePrimary", 0xff65558f}});
        // A tonal-spot scheme takes the hue from the seed but sets chroma and tone by role, so
        // primary is not the seed itself: 0097A7 gives 006874 in light and 82d3e0 in dark.
        add(0xFF0097A7, false, {{"primary", 0xff006874}, {"primaryContainer", 0xff9eeffd},
                                {"onPrimaryContainer", 0xff001f24}, {"secondary", 0xff4a6267},
                                {"tertiary", 0xff525e7d}, {"surface", 0xfff5fafb},
                                {"surfaceContainerHigh", 0xffe3e9ea}, {"outline", 0xff6f797a}});
        add(0xFF0097A7, true, {{"primary", 0xff82d3e0}, {"onPrimary", 0xff00363d}, {"primaryContainer", 0xff004f58},
                               {"secondary", 0xffb1cbd0}, {"tertiary", 0xffbac6ea}, {"surface", 0xff0e1415},
                               {"surfaceContainerHigh", 0xff252b2c}, {"outline", 0xff899294}});
        // Surfaces carry a trace of the seed's hue. This amber seed gives the warm fff8f4, where
        // the cyan one above gives the cooler f5fafb.
        add(0xFFF9A825, false, {{"primary", 0xff815611}, {"primaryContainer", 0xffffddb5},
                                {"onPrimaryContainer", 0xff2a1800}, {"secondary", 0xff705b40},
                                {"tertiary", 0xff52643f}, {"surface", 0xfffff8f4},
                                {"surfaceContainerHigh", 0xfff3e6da}, {"outline", 0xff817568}});
        add(0xFFF9A825, true, {{"primary", 0xfff6bc70}, {"onPrimary", 0xff462b00}, {"primaryContainer", 0xff643f00},
                               {"secondary", 0xffdec2a2}, {"tertiary", 0xffb9cda0}, {"surface", 0xff18120b},
                               {"surfaceContainerHigh", 0xff302921}, {"outline", 0xff9c8f80}});
    }

    void matchesTheTonalSpotScheme()
    {
        QFETCH(QRgb, seed);
        QFETCH(bool, dark);
        QFETCH(QByteArray, role);
        QFETCH(QRgb, expected);
        const QColor seedColor = QColor::fromRgba(seed);
        const ColorScheme scheme = dark ? AppColorScheme::dark(seedColor) : AppColorScheme::light(seedColor);
        const std::optional<QColor> color = roleColor(scheme, role);
        // Must come before the next line, which dereferences the optional; a misspelt or removed
        // role is reported by name.
        QVERIFY2(color, role.constData());
        // Compared as hexadecimal text so that a failure prints readable colours such as ff65558f
        // instead of decimal integers.
        QCOMPARE(QString::number(color->rgba(), 16), QString::number(expected, 16));
    }

    // The size comparison works only while ColorScheme holds nothing but QColor members. A member
    // of another type would break the equality even with a complete list.
    void listsEveryRoleOnce()
    {
        // A member missing from the list would be left out of QML and of
        // the theme animation.
        QCOMPARE(ColorScheme::roles().size() * sizeof(QColor), sizeof(ColorScheme));
        // Two entries naming the same member would show as one colour
        // overwriting the other.
        ColorScheme probe;
        // Counts up from opaque black, so that each entry writes a different colour: ff000000,
        // ff000001 and so on.
        QRgb next = 0xFF000000;
        for (const ColorScheme::Role &role : ColorScheme::roles())
            probe.*role.member = QColor::fromRgba(next++);
        QSet<QByteArray> names;
        QSet<QRgb> colors;
        // Reads back only after all the writes are done. In a single loop each entry would see its
        // own colour, and a member named twice would go unnoticed.
        for (const ColorScheme::Role &role : ColorScheme::roles()) {
            names.insert(role.name);
            colors.insert((probe.*role.member).rgba());
        }
        QCOMPARE(names.size(), ColorScheme::roles().size());
        QCOMPARE(colors.size(), ColorScheme::roles().size());
    }

    void interpolatesEveryRole()
    {
        const ColorScheme light = AppColorScheme::light(QColor::fromRgba(0xFF6750A4));
        const ColorScheme dark = AppColorScheme::dark(QColor::fromRgba(0xFF6750A4));
        QCOMPARE(ColorScheme::lerp(light, dark, 0.0), light);
        QCOMPARE(ColorScheme::lerp(light, dark, 1.0), dark);
        // Factors outside 0 to 1 are clamped to the ends instead of extrapolating.
        QCOMPARE(ColorScheme::lerp(light, dark, -0.5), light);
        QCOMPARE(ColorScheme::lerp(light, dark, 1.5), dark);

        const ColorScheme halfway = ColorScheme::lerp(light, dark, 0.5);
        for (const ColorScheme::Role &role : ColorScheme::roles()) {
            const QColor from = light.*role.member;
            const QColor to = dark.*role.member;
            const QColor mid = halfway.*role.member;
            // Doubling the midpoint avoids fractions and allows rounding either way: for 101 and
            // 206 the sum is 307, and both 153 and 154 give a difference of 1.
            QVERIFY2(std::abs(mid.red() * 2 - (from.red() + to.red())) <= 1, role.name);
            QVERIFY2(std::abs(mid.green() * 2 - (from.green() + to.green())) <= 1, role.name);
            QVERIFY2(std::abs(mid.blue() * 2 - (from.blue() + to.blue())) <= 1, role.name);
        }
    }

    void interpolatesAlpha()
    {
        ColorScheme opaque;
        ColorScheme clear;
        for (const ColorScheme::Role &role : ColorScheme::roles()) {
            // Both colours share the same red, green and blue, so only alpha differs between the
            // two schemes.
            opaque.*role.member = QColor::fromRgba(0xFF204060);
            clear.*role.member = QColor::fromRgba(0x00204060);
        }
        // A quarter of the way from 255 to 0 is 191.25, which becomes 191. Each role was given the
        // same pair of colours, so scrim serves as a sample.
        QCOMPARE(ColorScheme::lerp(opaque, clear, 0.25).scrim.alpha(), 191);
    }
};

// QColor and the colour arithmetic need no GUI application.
QTEST_GUILESS_MAIN(ColorSchemeTest)
#include "tst_color_scheme.moc"
