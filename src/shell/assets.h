#pragma once
// The operator interface's files, embedded at build time (see assetgen/) and
// served by the window shell at the application's own origin.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace ostrada {

enum class AssetForm { plain, brotli };

struct EmbeddedAsset {
    const char* key;  // absolute path, e.g. "/index.html"
    const unsigned char* data;
    std::size_t stored_size;
    std::size_t original_size;
    AssetForm form;
};

// The generated table, sorted by key.
std::span<const EmbeddedAsset> embedded_assets();

// Exact lookup of a request path; nothing for a path that is not in the table.
const EmbeddedAsset* find_asset(std::string_view path);

// The file's bytes as the page receives them; nothing when the stored bytes
// are damaged.
std::optional<std::string> asset_bytes(const EmbeddedAsset& asset);

// The content type the page is served with, by the path's extension.
std::string_view content_type_for(std::string_view path);

}  // namespace ostrada
