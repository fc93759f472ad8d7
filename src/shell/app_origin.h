#pragma once
// The app's own origin on WebKitGTK: the embedded files served under
// app://localhost/, each response with the page's Content-Security-Policy
// (the page's document, handed to the view from memory, in a meta element),
// and a content filter that refuses every load from any other scheme, as a
// second wall should a policy ever let one through.
#include <webkit2/webkit2.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "shell/app_context.h"

namespace ostrada {

inline constexpr const char* kAppScheme = "app";
inline constexpr const char* kAppHost = "localhost";
inline constexpr const char* kAppOrigin = "app://localhost/";

class AppOrigin {
  public:
    // `context` must outlive the origin.
    explicit AppOrigin(const AppContext& context);

    // Serves the scheme in `web_context` from now on.
    void serve_in(WebKitWebContext* web_context);

    // Puts the foreign-load filter into `content` (compiled into `store_dir`
    // on the first start, read back on the next), then calls `ready` on the
    // main thread with the reason when it could not.
    void add_filter(WebKitUserContentManager* content, const std::filesystem::path& store_dir,
                    std::function<void(std::optional<std::string>)> ready);

    // Shows the page in `view`: its document from memory, its files from the
    // scheme. Served by the scheme as well, the document's response waited
    // for the main thread, which is drawing the window just then.
    void load_page(WebKitWebView* view) const;

    const std::string& policy() const { return policy_; }

  private:
    void serve(WebKitURISchemeRequest* request);

    const AppContext& context_;
    std::string policy_;
    std::optional<std::string> page_document_;  // the page with its policy in a meta element
};

}  // namespace ostrada
