/*
 * Looks up the embedded files by exact path, gives back their bytes and picks their content type
 * from the path's extension. `find_asset` binary-searches the table from `embedded_assets()`, so
 * it depends on that table being sorted by key. `asset_bytes` copies plain entries as they are and
 * unpacks Brotli ones into a buffer of the recorded original size.
 */
#include "shell/assets.h"

#include <brotli/decode.h>

#include <algorithm>
#include <cstring>

namespace ostrada {

const EmbeddedAsset* find_asset(std::string_view path) {
    const auto table = embedded_assets();
    // The comparator compares keys as string views, which matches an ascending sort by key.
    const auto it =
        std::lower_bound(table.begin(), table.end(), path,
                         [](const EmbeddedAsset& a, std::string_view p) { return a.key < p; });
    // lower_bound finds only the first key not below the path, so equality is checked: "/app.js"
    // lands on "/app.json" when it is absent, and gives nullptr.
    if (it == table.end() || std::string_view(it->key) != path) return nullptr;
    return &*it;
}

std::optional<std::string> asset_bytes(const EmbeddedAsset& asset) {
    if (asset.form == AssetForm::plain)
        return std::string(reinterpret_cast<const char*>(asset.data), asset.stored_size);
    std::string out(asset.original_size, '\0');
    std::size_t size = out.size();
    // Output larger than original_size fails for lack of room, and shorter output fails the size
    // check.
    if (BrotliDecoderDecompress(asset.stored_size, asset.data, &size,
                                reinterpret_cast<std::uint8_t*>(out.data())) !=
            BROTLI_DECODER_RESULT_SUCCESS ||
        size != asset.original_size)
        return std::nullopt;
    return out;
}

std::string_view content_type_for(std::string_view path) {
    struct Type {
        std::string_view ext, type;
    };
    static constexpr Type kTypes[] = {
        {".html", "text/html"},
        {".js", "text/javascript"},
        {".mjs", "text/javascript"},
        {".css", "text/css"},
        {".json", "application/json"},
        {".map", "application/json"},
        {".svg", "image/svg+xml"},
        {".png", "image/png"},
        {".jpg", "image/jpeg"},
        {".jpeg", "image/jpeg"},
        {".gif", "image/gif"},
        {".webp", "image/webp"},
        {".ico", "image/vnd.microsoft.icon"},
        {".woff2", "font/woff2"},
        {".woff", "font/woff"},
        {".ttf", "font/ttf"},
        {".otf", "font/otf"},
        {".txt", "text/plain"},
        {".wasm", "application/wasm"},
        {".xml", "application/xml"},
    };
    const auto slash = path.rfind('/');
    const auto dot = path.rfind('.');
    // A dot before the last slash belongs to a directory, so "/v1.2/readme" has no extension.
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash))
        return "application/octet-stream";
    const auto ext = path.substr(dot);
    for (const auto& t : kTypes)
        if (t.ext.size() == ext.size() &&
            std::equal(ext.begin(), ext.end(), t.ext.begin(), [](char a, char b) {
                // Only the path's letters are lowercased, so "/LOGO.PNG" maps to image/png.
                return (a >= 'A' && a <= 'Z' ? a - 'A' + 'a' : a) == b;
            }))
            return t.type;
    return "application/octet-stream";
}

}  // namespace ostrada
