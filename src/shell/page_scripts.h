#pragma once
// The scripts the shell puts into the page before the page's own scripts run.
//
// Page-facing API (window.__OSTRADA__, frozen):
//   invoke(cmd, args?) -> Promise   resolves with the JSON answer, rejects with
//                                   the error text (a string)
//   listen(event, handler) -> Promise<unlisten>   handler({event, payload})
//   emit(event, payload?) -> Promise              to this page's own listeners
// The program's own commands are invoked by their plain names
// ("connect_session", ...); shell commands are "group:command" (see README.md
// in this folder for the list and their arguments).
#include <string>
#include <string_view>

namespace ostrada {

// The name of the page function that receives a batch of events.
inline constexpr std::string_view kDeliverFunction = "(window.__OSTRADA_DELIVER__||function(){})";

// The message with which the page's bridge says it took a batch of events:
// the shell's own pacing, not a command of the page, so no allow-list holds it.
inline constexpr std::string_view kDeliveredCommand = "event:delivered";

// The name of the script message handler the bridge posts to.
inline constexpr std::string_view kMessageHandler = "ostrada";

// The attribute that marks the page's drag region.
inline constexpr std::string_view kDragRegionAttribute = "data-ostrada-drag-region";

std::string bridge_script(std::string_view invoke_key);
// window.__OSTRADA_WINDOW__ (frozen): {background, theme} as the window was
// painted at this start (theme null when the record names none). The page
// restores its theme from it, so that the first paint and the page agree.
std::string window_look_script(std::string_view background, const std::string* theme);
std::string drag_region_script();
std::string opener_script();
std::string dialog_script();

}  // namespace ostrada
