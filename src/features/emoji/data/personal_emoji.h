#pragma once

#include "features/emoji/domain/custom_emoji.h"

#include <QCoro/QCoroTask>

#include <optional>

namespace ostrel::matrix {
class MatrixClient;
}

namespace ostrel {

class EmojiRepository;

// Downloads the image of `mxcUrl` (at most 2 MiB) into the user's Personal
// pack (made on first use) under `shortcode`, usage "both", and gives the
// stored emoji. Fails with a message when the address does not resolve, the
// download fails, or the Personal pack already holds that shortcode (the
// user keeps the one they have; a second would only shadow it). An empty
// `mimeType` is read from the downloaded bytes.
QCoro::Task<CustomEmoji> addEmojiFromMxc(std::shared_ptr<matrix::MatrixClient> client, std::shared_ptr<EmojiRepository> repository,
                                         QString mxcUrl, QString shortcode, QString mimeType, std::optional<int> width = std::nullopt,
                                         std::optional<int> height = std::nullopt);

} // namespace ostrel
