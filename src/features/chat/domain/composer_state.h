#pragma once

#include "features/chat/domain/message_display.h"

#include <QObject>
#include <QString>

#include <optional>

namespace ostrel {

namespace ComposerModeNs {
Q_NAMESPACE
enum class ComposerMode { Normal, Reply, Edit };
Q_ENUM_NS(ComposerMode)
} // namespace ComposerModeNs
using ComposerModeNs::ComposerMode;

// The composer of one room: what is typed, and the message being replied to
// or edited. While editing, `heldDraft` keeps what was typed before the edit
// began, to give it back when the edit ends. A default-constructed state is
// the empty normal composer.
struct ComposerState
{
    ComposerMode mode = ComposerMode::Normal;
    QString text;
    std::optional<MessageDisplay> target;
    QString heldDraft;

    // The same mode and target with another text.
    ComposerState copyWith(QString newText) const { return {mode, std::move(newText), target, heldDraft}; }
    // The typed text that is not an edit: the held draft while editing.
    QString draft() const { return mode == ComposerMode::Edit ? heldDraft : text; }

    bool operator==(const ComposerState &) const = default;
};

} // namespace ostrel
