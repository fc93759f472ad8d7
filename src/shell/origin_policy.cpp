#include "shell/origin_policy.h"

#include <glib.h>

#include <nlohmann/json.hpp>

namespace ostrada {

namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Position of `needle` in `hay` from `from`, ignoring ASCII case; npos if none.
std::size_t find_nocase(std::string_view hay, std::string_view needle, std::size_t from) {
    if (needle.size() > hay.size()) return std::string_view::npos;
    for (std::size_t i = from; i + needle.size() <= hay.size(); ++i) {
        std::size_t k = 0;
        while (k < needle.size() && lower(hay[i + k]) == needle[k]) ++k;
        if (k == needle.size()) return i;
    }
    return std::string_view::npos;
}

// Whether the attribute text of a start tag names `name` as an attribute.
bool has_attribute(std::string_view attrs, std::string_view name) {
    std::size_t at = 0;
    while ((at = find_nocase(attrs, name, at)) != std::string_view::npos) {
        const bool starts = at == 0 || is_space(attrs[at - 1]);
        const std::size_t end = at + name.size();
        const bool ends = end == attrs.size() || attrs[end] == '=' || is_space(attrs[end]) ||
                          attrs[end] == '/';
        if (starts && ends) return true;
        at = end;
    }
    return false;
}

}  // namespace

std::vector<std::string_view> inline_elements(std::string_view html, std::string_view tag) {
    std::vector<std::string_view> out;
    const std::string open = "<" + std::string(tag);
    const std::string close = "</" + std::string(tag);
    std::size_t at = 0;
    while ((at = find_nocase(html, open, at)) != std::string_view::npos) {
        const std::size_t name_end = at + open.size();
        // "<scripts" or "<style-x" is another element.
        if (name_end >= html.size() || !(is_space(html[name_end]) || html[name_end] == '>')) {
            at = name_end;
            continue;
        }
        const std::size_t tag_end = html.find('>', name_end);
        if (tag_end == std::string_view::npos) break;
        const std::size_t body_end = find_nocase(html, close, tag_end + 1);
        if (body_end == std::string_view::npos) break;
        if (!has_attribute(html.substr(name_end, tag_end - name_end), "src"))
            out.push_back(html.substr(tag_end + 1, body_end - tag_end - 1));
        at = body_end + close.size();
    }
    return out;
}

std::string policy_hash(std::string_view text) {
    GChecksum* sum = g_checksum_new(G_CHECKSUM_SHA256);
    g_checksum_update(sum, reinterpret_cast<const guchar*>(text.data()),
                      static_cast<gssize>(text.size()));
    guint8 digest[32];
    gsize length = sizeof digest;
    g_checksum_get_digest(sum, digest, &length);
    g_checksum_free(sum);
    gchar* base64 = g_base64_encode(digest, length);
    std::string out = "'sha256-" + std::string(base64) + "'";
    g_free(base64);
    return out;
}

namespace {

// The policy without frame-ancestors: what a meta element can carry.
std::string document_policy(std::string_view page_html) {
    std::string scripts = "'self'", styles = "'self'";
    for (auto s : inline_elements(page_html, "script")) scripts += " " + policy_hash(s);
    for (auto s : inline_elements(page_html, "style")) styles += " " + policy_hash(s);
    // Style attributes are refused too (the kit sets styles through the DOM,
    // which a policy does not govern). data: only where the style sheet
    // carries a font subset and the panel frames inline.
    return "default-src 'none'; script-src " + scripts + "; style-src " + styles +
           "; font-src 'self' data:; img-src 'self' data:; connect-src 'self'; base-uri 'none'; "
           "form-action 'none'";
}

}  // namespace

std::string content_security_policy(std::string_view page_html) {
    return document_policy(page_html) + "; frame-ancestors 'none'";
}

std::string page_with_policy(std::string_view page_html) {
    // The policy's text has quotes of one kind only, and no markup.
    const std::string meta = "<meta http-equiv=\"Content-Security-Policy\" content=\"" +
                             document_policy(page_html) + "\">";
    // Right after the <head> start tag (else the <html> one, else first): ahead
    // of every script and style of the page.
    std::size_t at = std::string_view::npos;
    for (std::string_view tag : {"<head", "<html"}) {
        for (std::size_t from = 0; at == std::string_view::npos;) {
            const std::size_t found = find_nocase(page_html, tag, from);
            if (found == std::string_view::npos) break;
            const std::size_t end = found + tag.size();
            from = end;  // "<header" is another element
            if (end < page_html.size() && (page_html[end] == '>' || is_space(page_html[end]))) {
                const std::size_t close = page_html.find('>', end);
                if (close != std::string_view::npos) at = close + 1;
            }
        }
        if (at != std::string_view::npos) break;
    }
    if (at == std::string_view::npos) at = 0;
    std::string out;
    out.reserve(page_html.size() + meta.size());
    out.append(page_html.substr(0, at)).append(meta).append(page_html.substr(at));
    return out;
}

std::string foreign_load_rules(std::string_view app_scheme) {
    using nlohmann::json;
    json rules = json::array();
    rules.push_back({{"trigger", {{"url-filter", ".*"}}}, {"action", {{"type", "block"}}}});
    // The filter's patterns have no alternation: one rule per scheme let through.
    for (std::string_view scheme : {app_scheme, std::string_view("data"), std::string_view("blob"),
                                    std::string_view("about")})
        rules.push_back({{"trigger", {{"url-filter", "^" + std::string(scheme) + ":"}}},
                         {"action", {{"type", "ignore-previous-rules"}}}});
    return rules.dump();
}

}  // namespace ostrada
