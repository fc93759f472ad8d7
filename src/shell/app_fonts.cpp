// The embedded faces for fontconfig, which GTK's text (Pango) asks for every
// font. On another platform this file is the one to replace (there, a private
// font resource from memory needs no folder at all).
#include "shell/app_fonts.h"

#include <fontconfig/fontconfig.h>
#include <glib.h>
#include <unistd.h>
#include <woff2/decode.h>
#include <woff2/output.h>

#include <cstdint>
#include <set>
#include <string_view>
#include <system_error>

#include "commands/preset_files.h"
#include "lib/app_paths.h"
#include "shell/assets.h"

namespace ostrada {

namespace {

constexpr std::string_view kPageFace = ".woff2";
// Written out as plain OpenType: the toolkit shapes text with HarfBuzz, which
// reads the font file itself and knows no WOFF2.
constexpr std::string_view kNativeFace = ".ttf";

bool is_native_face(std::string_view name) { return name.ends_with(kNativeFace); }

// The page's file name carries its content's hash, so the native file's name does too.
std::string native_name_of(std::string_view key) {
    auto name = key.substr(key.rfind('/') + 1);
    name.remove_suffix(kPageFace.size());
    return std::string(name) + std::string(kNativeFace);
}

Status<std::string> write_face(const EmbeddedAsset& asset, const std::filesystem::path& target) {
    std::error_code ec;
    // Written whole or not at all (below), and named by content: one there is this face.
    if (std::filesystem::exists(target, ec)) return Unit{};
    auto packed = asset_bytes(asset);
    if (!packed) return fail(std::string("damaged embedded face ") + asset.key);
    std::string face;
    woff2::WOFF2StringOut out(&face);
    const auto* data = reinterpret_cast<const std::uint8_t*>(packed->data());
    out.SetMaxSize(woff2::ComputeWOFF2FinalSize(data, packed->size()));
    if (!woff2::ConvertWOFF2ToTTF(data, packed->size(), &out))
        return fail(std::string("cannot unpack the embedded face ") + asset.key);
    face.resize(out.Size());
    // Two programs starting at once each write their own temporary file; the
    // rename makes whichever finishes last the one there, whole either way.
    return write_whole_file(target.string(), face);
}

// Faces of an earlier build (their names carry content hashes) would stand
// beside the current ones as duplicates that fontconfig may prefer.
void remove_other_faces(const std::filesystem::path& folder, const std::set<std::string>& keep) {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        // Part files are left alone: another start may be writing one now.
        const auto name = entry.path().filename().string();
        if (is_native_face(name) && !keep.contains(name)) std::filesystem::remove(entry.path(), ec);
    }
}

}  // namespace

std::filesystem::path embedded_fonts_folder() {
    return std::filesystem::path(g_get_user_cache_dir()) / kAppIdentifier / "fonts";
}

Status<std::string> provide_embedded_fonts(const std::filesystem::path& folder) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) return fail("cannot create " + folder.string() + ": " + ec.message());
    std::set<std::string> names;
    for (const auto& asset : embedded_assets()) {
        if (!std::string_view(asset.key).ends_with(kPageFace)) continue;
        const std::string name = native_name_of(asset.key);
        auto written = write_face(asset, folder / name);
        if (!written) return written;
        names.insert(name);
    }
    if (names.empty()) return fail(std::string("no embedded face"));
    remove_other_faces(folder, names);
    if (!FcConfigAppFontAddDir(nullptr, reinterpret_cast<const FcChar8*>(folder.c_str())))
        return fail("fontconfig refused " + folder.string());
    return Unit{};
}

}  // namespace ostrada
