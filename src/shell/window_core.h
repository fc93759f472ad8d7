#pragma once
// What every platform's window shares, whatever draws it: the event queue to
// the page, the application handle the back end emits through, and the bridge
// that checks each page message. A platform's window (gtk_app.cpp here) makes
// one, implements Platform for it, and tells it what its web view reports.
#include <memory>
#include <optional>
#include <string>

#include "shell/bridge.h"
#include "shell/event_hub.h"
#include "shell/shell.h"

namespace ostrada {

// The end of one download the page handed over: where it was meant to go,
// and why it could not be written there (nothing when it was).
struct DownloadOutcome {
    std::string path;
    std::optional<std::string> error;
};

// The event that tells the page about a finished or failed download, and its
// payload, {"path": text, "error": text or null}.
inline constexpr std::string_view kDownloadEvent = "download-done";
std::string download_payload(const DownloadOutcome& outcome);

class WindowCore {
  public:
    // `parts` and `platform` must outlive the core (the platform's window owns both).
    WindowCore(const ShellParts& parts, Platform& platform);

    // A script message from the page: its text, or nothing when the page
    // posted something that is not a string.
    void page_message(const std::optional<std::string>& text, std::shared_ptr<ReplyChannel> reply);
    // A new document was committed: it has no listeners yet.
    void page_committed();
    void download_done(const DownloadOutcome& outcome);
    // The window is gone; nothing more reaches the page.
    void window_gone();

  private:
    const ShellParts& parts_;
    std::shared_ptr<EventHub> events_;
    AppPtr handle_;
    Bridge bridge_;
};

}  // namespace ostrada
