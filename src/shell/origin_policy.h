#pragma once
// What the app's origin allows the page, and the shell's second wall behind
// it. Every command the page can call is privileged (files, ports, sockets),
// so the page loads nothing but its own origin's files: a script that found
// its way into the page could otherwise fetch more code from anywhere.
// Platform-neutral; the platform's origin serving applies both.
#include <string>
#include <string_view>
#include <vector>

namespace ostrada {

// The bodies of the page's inline <script> (or <style>) elements, in order;
// an element with a src attribute is not inline. `tag` is "script" or "style".
std::vector<std::string_view> inline_elements(std::string_view html, std::string_view tag);

// "sha256-" and the base64 of the SHA-256 of `text`, as a policy names it.
std::string policy_hash(std::string_view text);

// The Content-Security-Policy of every response of the app's origin: scripts,
// styles, fonts, images and connections from the origin itself only; of the
// inline code only the page's own elements, named by their hashes.
std::string content_security_policy(std::string_view page_html);

// `page_html` with its policy in a <meta> element opening its <head>, for the
// document handed to the web view without a response to carry the header. A
// meta policy holds for what follows it, and holds all but frame-ancestors,
// which only the header can carry (every load that could frame the page is
// served with it).
std::string page_with_policy(std::string_view page_html);

// A content-blocker rule list (WebKit's JSON form) that refuses every load but
// those of the app's scheme and of data:, blob: and about: addresses.
std::string foreign_load_rules(std::string_view app_scheme);

}  // namespace ostrada
