/*
 * Serves the embedded web page and its files to the WebKit view under the app's own URI scheme,
 * and installs a content filter for loads outside it. The constructor reads the page asset once,
 * derives the content security policy from it and keeps a copy of the document with that policy
 * applied. load_page loads that copy directly, or falls back to the scheme URI when there is none.
 * serve_in registers serve as the scheme handler with this object as user data, so the AppOrigin
 * must outlive the web context's use of it. add_filter works asynchronously: it reads back a
 * stored compiled filter or compiles and saves the rules, then calls ready once with an error text
 * or nothing.
 */
#include "shell/app_origin.h"

#include <libsoup/soup.h>

#include <memory>
#include <system_error>

#include "shell/assets.h"
#include "shell/gtk_ptr.h"
#include "shell/origin_policy.h"

namespace ostrada {

namespace {

// The filter's name in its store; a new rule list compiles under a new name.
constexpr const char* kFilterId = "ostrada-foreign-loads-1";

// Hands text to GBytes without a second buffer: the string lives on the heap, and the free
// function deletes it when the last reference is released.
GBytes* owned_bytes(std::string text) {
    auto* heap = new std::string(std::move(text));
    return g_bytes_new_with_free_func(
        heap->data(), heap->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, heap);
}

}  // namespace

// A missing find_asset, a missing page or an undecodable page leaves page_document_ empty, yet a
// policy is still set, computed from an empty document.
AppOrigin::AppOrigin(const AppContext& context) : context_(context) {
    const EmbeddedAsset* page =
        context_.find_asset ? context_.find_asset("/" + context_.window.page) : nullptr;
    const auto html = page ? asset_bytes(*page) : std::nullopt;
    policy_ = content_security_policy(html ? *html : std::string());
    if (html) page_document_ = page_with_policy(*html);
}

void AppOrigin::load_page(WebKitWebView* view) const {
    const std::string uri = std::string(kAppOrigin) + context_.window.page;
    if (!page_document_) return webkit_web_view_load_uri(view, uri.c_str());  // its 404
    // The document's address gives it the app's origin: its storage, its policy's 'self'.
    GBytesPtr bytes(g_bytes_new(page_document_->data(), page_document_->size()));
    webkit_web_view_load_bytes(view, bytes.get(), "text/html", "UTF-8", uri.c_str());
}

void AppOrigin::serve_in(WebKitWebContext* web_context) {
    // The captureless lambda converts to a C callback; `this` travels as user data, and no destroy
    // notify is passed, so the registration never releases it.
    webkit_web_context_register_uri_scheme(
        web_context, kAppScheme,
        [](WebKitURISchemeRequest* request, gpointer self) {
            static_cast<AppOrigin*>(self)->serve(request);
        },
        this, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context);
    // WebKit treats a custom scheme as neither secure nor CORS-enabled unless it is registered as
    // both here.
    webkit_security_manager_register_uri_scheme_as_secure(security, kAppScheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kAppScheme);
}

void AppOrigin::serve(WebKitURISchemeRequest* request) {
    const EmbeddedAsset* asset = nullptr;
    std::string path;
    if (GUriPtr uri{
            g_uri_parse(webkit_uri_scheme_request_get_uri(request), G_URI_FLAGS_NONE, nullptr)}) {
        const char* host = g_uri_get_host(uri.get());
        // Only the app host is served; any other host, or a URI that does not parse, leaves asset
        // null and ends in a 404. An empty path or "/" is rewritten to the page, e.g. "/" becomes
        // "/index.html".
        if (host && g_ascii_strcasecmp(host, kAppHost) == 0) {
            path = g_uri_get_path(uri.get());
            if (path.empty() || path == "/") path = "/" + context_.window.page;
            asset = context_.find_asset ? context_.find_asset(path) : nullptr;
        }
    }
    GBytesPtr gbytes;
    bool found = false;
    // Other forms are decoded by asset_bytes into an owned string, and a failed decode is also
    // answered with 404.
    if (asset && asset->form == AssetForm::plain) {
        // Stored as it is served: handed out from the binary itself.
        gbytes.reset(g_bytes_new_static(asset->data, asset->stored_size));
        found = true;
    } else {
        std::optional<std::string> bytes = asset ? asset_bytes(*asset) : std::nullopt;
        found = bytes.has_value();
        gbytes.reset(owned_bytes(found ? std::move(*bytes) : std::string("not found")));
    }
    auto stream = adopt(g_memory_input_stream_new_from_bytes(gbytes.get()));
    auto response = adopt(webkit_uri_scheme_response_new(
        stream.get(), static_cast<gint64>(g_bytes_get_size(gbytes.get()))));
    // Taken from the rewritten path, so a request for "/" gets the page's type.
    const std::string type = found ? std::string(content_type_for(path)) : "text/plain";
    webkit_uri_scheme_response_set_content_type(response.get(), type.c_str());
    webkit_uri_scheme_response_set_status(response.get(), found ? 200 : 404,
                                          found ? "OK" : "Not Found");
    // The page sees the headers a web server would send.
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_replace(headers, "Content-Type", type.c_str());
    // Every response, 404s included, carries the policy computed in the constructor.
    soup_message_headers_replace(headers, "Content-Security-Policy", policy_.c_str());
    soup_message_headers_replace(headers, "X-Content-Type-Options", "nosniff");
    // Files under /assets/ carry their content hash in the name and never
    // change under it; the page itself is looked at again on every load.
    const bool hashed = found && path.rfind("/assets/", 0) == 0;
    soup_message_headers_replace(headers, "Cache-Control",
                                 hashed ? "public, max-age=31536000, immutable" : "no-cache");
    webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes them over
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

void AppOrigin::add_filter(WebKitUserContentManager* content, const std::filesystem::path& store_dir,
                           std::function<void(std::optional<std::string>)> ready) {
    struct Job {
        GObjectPtr<WebKitUserContentManager> content;
        GObjectPtr<WebKitUserContentFilterStore> store;
        std::function<void(std::optional<std::string>)> ready;
    };
    std::error_code ec;
    std::filesystem::create_directories(store_dir, ec);
    // The job holds its own references to the content manager and the new store, keeping both
    // alive until the callbacks finish; it is freed in added.
    auto* job = new Job{retain(content),
                        adopt(webkit_user_content_filter_store_new(store_dir.c_str())),
                        std::move(ready)};
    // Static and captureless so the nested C callbacks can call it. It takes over job and error;
    // on success it adds the filter to the manager, then drops its own reference to the filter.
    static const auto added = [](Job* job, WebKitUserContentFilter* filter, GError* error) {
        std::unique_ptr<Job> owned(job);
        GErrorPtr owned_error(error);
        // A null filter means loading and compiling both failed; ready receives the error's
        // message, or a fixed text when there is none.
        if (!filter)
            return job->ready(std::string(error && error->message ? error->message
                                                                  : "the filter did not compile"));
        webkit_user_content_manager_add_filter(job->content.get(), filter);
        webkit_user_content_filter_unref(filter);
        job->ready(std::nullopt);
    };
    // A compiled filter from an earlier start is read back; otherwise it is compiled now.
    webkit_user_content_filter_store_load(
        job->store.get(), kFilterId, nullptr,
        +[](GObject* source, GAsyncResult* result, gpointer data) {
            auto* job = static_cast<Job*>(data);
            GError* error = nullptr;
            WebKitUserContentFilter* filter = webkit_user_content_filter_store_load_finish(
                WEBKIT_USER_CONTENT_FILTER_STORE(source), result, &error);
            // Any load failure, such as nothing stored under kFilterId yet, leads to compiling the
            // rules, and the load error itself is discarded.
            if (filter) return added(job, filter, nullptr);
            GErrorPtr owned(error);
            GBytesPtr rules(owned_bytes(foreign_load_rules(kAppScheme)));
            // Saved under the same id, so a later start's load finds the compiled filter instead
            // of compiling again.
            webkit_user_content_filter_store_save(
                job->store.get(), kFilterId, rules.get(), nullptr,
                +[](GObject* source, GAsyncResult* result, gpointer data) {
                    GError* error = nullptr;
                    WebKitUserContentFilter* filter = webkit_user_content_filter_store_save_finish(
                        WEBKIT_USER_CONTENT_FILTER_STORE(source), result, &error);
                    // The same job pointer is passed along, so added frees it exactly once
                    // whichever branch ran.
                    added(static_cast<Job*>(data), filter, error);
                },
                job);
        },
        job);
}

}  // namespace ostrada
