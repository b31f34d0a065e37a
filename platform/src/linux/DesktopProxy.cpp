#include "platform/DesktopProxy.h"

#include <dlfcn.h>
#include <gio/gio.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string_view>

namespace platform {
namespace {

// GIO's SONAME. Its own dependencies (GLib, GObject) come with it, and dlsym on its handle
// finds their functions too.
constexpr const char* kLibraryName = "libgio-2.0.so.0";
// How long the desktop's answer is waited for; a configuration script that does not answer
// in this time is taken for "direct".
constexpr auto kLookupLimit = std::chrono::seconds(3);
// A lookup that was cancelled gets this long to say so before it is left behind.
constexpr auto kCancelGrace = std::chrono::seconds(1);
constexpr guint kTickMs = 10;

struct Gio {
    decltype(&::g_proxy_resolver_get_default) resolverDefault;
    decltype(&::g_proxy_resolver_lookup_async) lookupAsync;
    decltype(&::g_proxy_resolver_lookup_finish) lookupFinish;
    decltype(&::g_cancellable_new) cancellableNew;
    decltype(&::g_cancellable_cancel) cancellableCancel;
    decltype(&::g_object_unref) objectUnref;
    decltype(&::g_main_context_new) contextNew;
    decltype(&::g_main_context_push_thread_default) pushThreadDefault;
    decltype(&::g_main_context_pop_thread_default) popThreadDefault;
    decltype(&::g_main_context_iteration) iteration;
    decltype(&::g_main_context_unref) contextUnref;
    decltype(&::g_timeout_source_new) timeoutSourceNew;
    decltype(&::g_source_set_callback) sourceSetCallback;
    decltype(&::g_source_attach) sourceAttach;
    decltype(&::g_source_destroy) sourceDestroy;
    decltype(&::g_source_unref) sourceUnref;
    decltype(&::g_strfreev) strfreev;
    decltype(&::g_error_free) errorFree;
};

template <typename Function>
bool resolve(void* library, const char* name, Function& entry) {
    entry = reinterpret_cast<Function>(::dlsym(library, name));
    return entry != nullptr;
}

const Gio* load() {
    void* library = ::dlopen(kLibraryName, RTLD_LAZY | RTLD_LOCAL);
    if (library == nullptr) {
        return nullptr;
    }
    static Gio gio;
    const bool complete =
        resolve(library, "g_proxy_resolver_get_default", gio.resolverDefault) &&
        resolve(library, "g_proxy_resolver_lookup_async", gio.lookupAsync) &&
        resolve(library, "g_proxy_resolver_lookup_finish", gio.lookupFinish) &&
        resolve(library, "g_cancellable_new", gio.cancellableNew) &&
        resolve(library, "g_cancellable_cancel", gio.cancellableCancel) &&
        resolve(library, "g_object_unref", gio.objectUnref) &&
        resolve(library, "g_main_context_new", gio.contextNew) &&
        resolve(library, "g_main_context_push_thread_default", gio.pushThreadDefault) &&
        resolve(library, "g_main_context_pop_thread_default", gio.popThreadDefault) &&
        resolve(library, "g_main_context_iteration", gio.iteration) &&
        resolve(library, "g_main_context_unref", gio.contextUnref) &&
        resolve(library, "g_timeout_source_new", gio.timeoutSourceNew) &&
        resolve(library, "g_source_set_callback", gio.sourceSetCallback) &&
        resolve(library, "g_source_attach", gio.sourceAttach) &&
        resolve(library, "g_source_destroy", gio.sourceDestroy) &&
        resolve(library, "g_source_unref", gio.sourceUnref) &&
        resolve(library, "g_strfreev", gio.strfreev) &&
        resolve(library, "g_error_free", gio.errorFree);
    return complete ? &gio : nullptr;
}

const Gio* gio() {
    static const Gio* const loaded = load();  // thread-safe one-time initialisation
    return loaded;
}

// Whether the environment names a proxy for an https URL, which libcurl then uses itself.
bool environmentNamesProxy() {
    for (const char* name : {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != '\0') {
            return true;
        }
    }
    return false;
}

// The first answer libcurl can use: "direct://" (and anything before it that libcurl does
// not speak) means no proxy.
std::string usableProxy(gchar** proxies) {
    for (gchar** entry = proxies; entry != nullptr && *entry != nullptr; ++entry) {
        const std::string_view proxy(*entry);
        if (proxy.starts_with("direct://")) {
            return {};
        }
        if (proxy.starts_with("socks://")) {
            return "socks5://" + std::string(proxy.substr(8));  // GIO's "any SOCKS"
        }
        for (const std::string_view scheme :
             {"http://", "https://", "socks4://", "socks4a://", "socks5://", "socks5h://"}) {
            if (proxy.starts_with(scheme)) {
                return std::string(proxy);
            }
        }
    }
    return {};
}

// One lookup's outcome, written by its callback on the asking thread.
struct Lookup {
    const Gio* gio = nullptr;
    bool done = false;
    std::string proxy;
};

void onLookup(GObject* resolver, GAsyncResult* result, gpointer data) {
    auto* lookup = static_cast<Lookup*>(data);
    GError* error = nullptr;
    // The object is the resolver itself (no checked cast: that would need GObject linked).
    gchar** proxies =
        lookup->gio->lookupFinish(reinterpret_cast<GProxyResolver*>(resolver), result, &error);
    if (proxies != nullptr) {
        lookup->proxy = usableProxy(proxies);
        lookup->gio->strfreev(proxies);
    }
    if (error != nullptr) {
        lookup->gio->errorFree(error);
    }
    lookup->done = true;
}

gboolean keepTicking(gpointer) {
    return G_SOURCE_CONTINUE;
}

}  // namespace

std::string desktopProxyFor(const std::string& url, const std::atomic<bool>& cancel) {
    if (environmentNamesProxy() || cancel.load()) {
        return {};
    }
    const Gio* const api = gio();
    if (api == nullptr) {
        return {};
    }
    // Taken before this thread has a context of its own, so that the resolver (made once,
    // on first use) stays with the program's main context.
    GProxyResolver* const resolver = api->resolverDefault();
    if (resolver == nullptr) {
        return {};
    }

    // The answer arrives on a context of this thread's own, iterated here, with a short
    // tick so that the cancel flag and the clock are looked at while waiting.
    GMainContext* const context = api->contextNew();
    api->pushThreadDefault(context);
    GCancellable* const cancellable = api->cancellableNew();
    auto lookup = std::make_unique<Lookup>(Lookup{api, false, {}});
    api->lookupAsync(resolver, url.c_str(), cancellable, &onLookup, lookup.get());
    GSource* const tick = api->timeoutSourceNew(kTickMs);
    api->sourceSetCallback(tick, &keepTicking, nullptr, nullptr);
    api->sourceAttach(tick, context);

    using Clock = std::chrono::steady_clock;
    auto deadline = Clock::now() + kLookupLimit;
    bool cancelled = false;
    while (!lookup->done) {
        if (!cancelled && (cancel.load() || Clock::now() >= deadline)) {
            api->cancellableCancel(cancellable);
            cancelled = true;
            deadline = Clock::now() + kCancelGrace;
        } else if (cancelled && Clock::now() >= deadline) {
            break;
        }
        api->iteration(context, TRUE);
    }

    api->sourceDestroy(tick);
    api->sourceUnref(tick);
    api->objectUnref(cancellable);
    api->popThreadDefault(context);
    api->contextUnref(context);
    if (!lookup->done) {
        // A resolver that ignores its cancellation still holds the record for its callback,
        // which can no longer run: it is left to it rather than freed under it.
        (void)lookup.release();
        return {};
    }
    return cancelled ? std::string() : std::move(lookup->proxy);
}

}  // namespace platform
