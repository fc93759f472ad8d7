#pragma once
// The app's own origin on WebKitGTK: the embedded files served under
// app://localhost/, each response with the page's Content-Security-Policy,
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

    const std::string& policy() const { return policy_; }

  private:
    void serve(WebKitURISchemeRequest* request);

    const AppContext& context_;
    std::string policy_;
};

}  // namespace ostrada
