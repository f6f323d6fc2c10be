#include "core/theme/theme_provider.h"

#include <algorithm>

namespace ostrel {

void ThemeModeNotifier::setValue(ThemeMode value)
{
    if (m_value == value)
        return;
    m_value = value;
    Q_EMIT valueChanged();
}

void SeedColorNotifier::setValue(const QColor &value)
{
    if (m_value.rgba() == value.rgba())
        return;
    m_value = value;
    Q_EMIT valueChanged();
}

void FontScaleNotifier::setFontScale(double value)
{
    const double clamped = std::clamp(value, minimum, maximum);
    if (m_value == clamped)
        return;
    m_value = clamped;
    Q_EMIT valueChanged();
}

} // namespace ostrel
