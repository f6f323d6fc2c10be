#pragma once

#include <QString>

#include <optional>

namespace ostrel {

// What a page says about itself for a preview card.
struct LinkPreviewData
{
    std::optional<QString> title;
    std::optional<QString> description;
    std::optional<QString> imageUrl;
    std::optional<QString> siteName;

    // Whether a card has anything to show: a title, description or image
    // that is present, not empty and not the text "null".
    bool hasData() const;

    bool operator==(const LinkPreviewData &) const = default;
};

} // namespace ostrel
