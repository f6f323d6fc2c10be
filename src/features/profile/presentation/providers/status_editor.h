#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QQmlParserStatus>

namespace ostrel {

class ProviderContainer;

// The status editor's state: the own status as it stood when the editor
// opened, and saving, during which both buttons wait. Without a signed-in
// Matrix client a save does nothing.
class StatusEditor : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(QString initialText READ initialText NOTIFY initialTextChanged)
    Q_PROPERTY(bool saving READ isSaving NOTIFY savingChanged)

public:
    explicit StatusEditor(QObject *parent = nullptr);
    // Outside QML: over `container` at once.
    explicit StatusEditor(ProviderContainer &container, QObject *parent = nullptr);

    void classBegin() override {}
    void componentComplete() override;

    const QString &initialText() const { return m_initialText; }
    bool isSaving() const { return m_saving; }

    // Publishes the text trimmed of surrounding white space; an empty one
    // clears the status.
    Q_INVOKABLE void save(const QString &text);

Q_SIGNALS:
    void initialTextChanged();
    void savingChanged();
    // The status now stands as `text` (empty: cleared).
    void saved(const QString &text);
    void failed(const QString &message);

private:
    void attach(ProviderContainer *container);
    void setSaving(bool saving);
    QCoro::Task<> publish(QString text);

    ProviderContainer *m_container = nullptr;
    QString m_initialText;
    bool m_saving = false;
};

} // namespace ostrel
