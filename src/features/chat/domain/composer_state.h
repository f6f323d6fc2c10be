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
// or edited. A default-constructed state is the empty normal composer.
struct ComposerState
{
    ComposerMode mode = ComposerMode::Normal;
    QString text;
    std::optional<MessageDisplay> target;

    // The same mode and target with another text.
    ComposerState copyWith(QString newText) const { return {mode, std::move(newText), target}; }

    bool operator==(const ComposerState &) const = default;
};

} // namespace ostrel
