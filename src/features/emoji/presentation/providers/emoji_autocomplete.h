#pragma once

// Qt first: moc cannot read the table headers' standard includes before it.
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QTimer>
#include <QVariantMap>

#include "features/emoji/presentation/models/custom_emoji_list_model.h"

#include <QCoro/QCoroTask>

#include <memory>

namespace ostrel {

class EmojiRepository;
class ProviderContainer;

// Shortcode completion for a text field: when the text before the caret
// ends in ":" and two or more letters, digits or underscores, the local
// emoji (not stickers) whose shortcodes begin with them, looked up after a
// 150 ms pause in typing, up to five of them. The field reports every change
// of its text and caret (update) and hands picking keys over while the list
// is shown; choosing gives the field its new text and caret.
class EmojiAutocomplete : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(ostrel::CustomEmojiListModel *results READ results CONSTANT)
    Q_PROPERTY(bool shown READ isShown NOTIFY shownChanged)
    Q_PROPERTY(int currentIndex READ currentIndex WRITE setCurrentIndex NOTIFY currentIndexChanged)

public:
    static constexpr int debounceMs = 150;
    static constexpr int maxShown = 5;

    explicit EmojiAutocomplete(QObject *parent = nullptr);
    // For a repository known beforehand (outside QML).
    explicit EmojiAutocomplete(std::shared_ptr<EmojiRepository> repository, QObject *parent = nullptr);
    ~EmojiAutocomplete() override;

    void classBegin() override {}
    void componentComplete() override;

    CustomEmojiListModel *results() { return &m_results; }
    bool isShown() const { return m_shown; }
    int currentIndex() const { return m_currentIndex; }
    void setCurrentIndex(int index);

    // The field's text, its caret and whether a range is selected.
    Q_INVOKABLE void update(const QString &text, int cursorPosition, bool hasSelection);
    Q_INVOKABLE void moveUp() { setCurrentIndex((m_currentIndex + m_results.rowCount() - 1) % qMax(1, m_results.rowCount())); }
    Q_INVOKABLE void moveDown() { setCurrentIndex((m_currentIndex + 1) % qMax(1, m_results.rowCount())); }
    // The field's text with the fragment before the caret (colon included)
    // replaced by ":" shortcode ": ", and the caret behind it:
    // {"text", "cursorPosition"}; empty when there is nothing to replace.
    Q_INVOKABLE QVariantMap choose(int index);
    Q_INVOKABLE void close();

Q_SIGNALS:
    void shownChanged();
    void currentIndexChanged();

private:
    QCoro::Task<> search(QString fragment);
    void setShown(bool shown);

    std::shared_ptr<EmojiRepository> m_repository;
    CustomEmojiListModel m_results;
    QTimer m_debounce;
    QString m_lastQuery;
    QString m_pendingQuery;
    QString m_text;
    int m_cursor = 0;
    int m_currentIndex = 0;
    bool m_shown = false;
};

} // namespace ostrel
