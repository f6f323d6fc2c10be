#pragma once

#include <QObject>
#include <QPointer>
#include <QtQml/qqml.h>

#include <optional>

namespace ostrel {

// How much the texts under an item are enlarged, passed down the items like
// a theme: the window gives the user's font scale, and a part laid over the
// window with text sizes of its own (the verification and share overlays)
// gives its own to the items under it. Texts size themselves by
// `TextScale.factor`; without any given above them it is 1.
class TextScale : public QObject
{
    Q_OBJECT
    Q_PROPERTY(double factor READ factor WRITE setFactor RESET resetFactor NOTIFY factorChanged)
    QML_ATTACHED(TextScale)

public:
    explicit TextScale(QObject *owner);

    static TextScale *qmlAttachedProperties(QObject *owner) { return new TextScale(owner); }

    double factor() const;
    void setFactor(double factor);
    void resetFactor();

Q_SIGNALS:
    void factorChanged();

private:
    // The nearest item above that gives a factor, else the window.
    TextScale *findSource() const;
    void followSource();
    void changeAfter(double before);

    QObject *m_owner;
    std::optional<double> m_given;
    QPointer<TextScale> m_source;
    QMetaObject::Connection m_sourceChanges;
};

} // namespace ostrel
