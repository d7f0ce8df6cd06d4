#pragma once
// MIME types of served assets: by content signature first, by the requested extension otherwise.
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace orvandel {

// The type a recognised file signature at the start of the content names.
std::optional<std::string_view> mime_from_signature(std::span<const std::uint8_t> content);

// The type for the text after the last "." of a path.
std::string_view mime_from_extension(std::string_view path);

// Signature first (except for .svg paths), then the extension of the requested path.
std::string_view asset_mime_type(std::string_view requested_path,
                                 std::span<const std::uint8_t> content);

}  // namespace orvandel
