/*
 * Puts a secret on the clipboard and clears it after 60 seconds, unless the text has changed by
 * then; the timer holds a copy to compare.
 */
#include "core/utils/secret_clipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QTimer>

namespace ostrel {

namespace {

constexpr int clipboardLifetimeMs = 60 * 1000;

} // namespace

void copySecretToClipboard(const QString &secret)
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    clipboard->setText(secret);
    QTimer::singleShot(clipboardLifetimeMs, clipboard, [clipboard, secret] {
        if (clipboard->text() == secret)
            clipboard->clear();
    });
}

} // namespace ostrel
