#include "core/theme/text_scale.h"

#include <QQuickItem>
#include <QQuickWindow>

namespace ostrel {

namespace {

TextScale *attachedTo(QObject *object, bool create)
{
    return qobject_cast<TextScale *>(qmlAttachedPropertiesObject<TextScale>(object, create));
}

} // namespace

TextScale::TextScale(QObject *owner)
    : QObject(owner)
    , m_owner(owner)
{
    // An item moved elsewhere takes the factor of its new place.
    if (auto *item = qobject_cast<QQuickItem *>(owner)) {
        connect(item, &QQuickItem::parentChanged, this, &TextScale::followSource);
        connect(item, &QQuickItem::windowChanged, this, &TextScale::followSource);
    }
    followSource();
}

double TextScale::factor() const
{
    if (m_given)
        return *m_given;
    return m_source ? m_source->factor() : 1.0;
}

void TextScale::setFactor(double factor)
{
    const double before = this->factor();
    m_given = factor;
    changeAfter(before);
}

void TextScale::resetFactor()
{
    const double before = factor();
    m_given.reset();
    changeAfter(before);
}

TextScale *TextScale::findSource() const
{
    auto *item = qobject_cast<QQuickItem *>(m_owner);
    if (!item)
        return nullptr;
    for (QQuickItem *above = item->parentItem(); above; above = above->parentItem()) {
        TextScale *scale = attachedTo(above, false);
        if (scale && scale->m_given)
            return scale;
    }
    // The window's factor is bound late, after the items in it: it is
    // followed whether it is given yet or not.
    return item->window() ? attachedTo(item->window(), true) : nullptr;
}

void TextScale::followSource()
{
    TextScale *source = findSource();
    if (source == m_source)
        return;
    const double before = factor();
    disconnect(m_sourceChanges);
    m_source = source;
    if (m_source)
        m_sourceChanges = connect(m_source, &TextScale::factorChanged, this, [this] {
            if (!m_given)
                Q_EMIT factorChanged();
        });
    changeAfter(before);
}

void TextScale::changeAfter(double before)
{
    if (!qFuzzyCompare(before, factor()))
        Q_EMIT factorChanged();
}

} // namespace ostrel
