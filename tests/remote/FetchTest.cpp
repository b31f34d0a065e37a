// The HTTPS download against real servers on 127.0.0.1 (see HttpsTestServer.h).

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#if defined(_WIN32)
#include <windows.h>
#endif

#include "HttpsTestServer.h"
#include "Transfer.h"
#include "remote/Fetch.h"
#include "remote/RemoteConfigLoader.h"

namespace {

using remote_test::HttpsTestServer;
using Listener = HttpsTestServer::Listener;
using Clock = std::chrono::steady_clock;

// The transfer limit is 20 s; anything that ends well inside this bound ended early.
constexpr auto kWellBeforeTimeLimit = std::chrono::seconds(10);

std::string pattern(std::size_t n) {
    std::string text(n, '\0');
    for (std::size_t i = 0; i < n; ++i) {
        text[i] = static_cast<char>('a' + i % 26);
    }
    return text;
}

class FetchTest : public ::testing::Test {
public:
    static HttpsTestServer& server() { return *server_; }

protected:
    static void SetUpTestSuite() {
#if !defined(_WIN32)
        // libcurl would route through a proxy named in the environment.
        for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "ALL_PROXY",
                                 "all_proxy", "no_proxy", "NO_PROXY"}) {
            ::unsetenv(name);
        }
#endif
        server_ = std::make_unique<HttpsTestServer>();
    }
    static void TearDownTestSuite() {
        server_.reset();
    }

    void SetUp() override {
        ASSERT_TRUE(server_->started()) << server_->error();
    }

    static boosters::Response get(Listener listener, const std::string& path) {
        const std::atomic<bool> cancel{false};
        return boosters::detail::transfer(cancel, server_->url(listener, path), server_->caFile());
    }

    static std::unique_ptr<HttpsTestServer> server_;
};

std::unique_ptr<HttpsTestServer> FetchTest::server_;

TEST_F(FetchTest, AnswersAndLimits) {
    struct Case {
        const char* what;
        Listener listener;
        std::string path;
        long status;
        std::optional<std::string> body;  // checked when set
    };
    const Case cases[] = {
        {"200 with its body", Listener::Good, "/ok", 200, "hello"},
        {"404 with its page", Listener::Good, "/missing", 404,
         "<html><body>not here</body></html>"},
        {"three redirects are followed", Listener::Good, "/hop/3", 200, "arrived"},
        {"a fourth redirect fails", Listener::Good, "/hop/4", 0, std::nullopt},
        {"gzip offered and decoded", Listener::Good, "/bytes/1000?gzip", 200, pattern(1000)},
        {"1 MiB exactly is kept", Listener::Good, "/bytes/1048576", 200, pattern(1048576)},
        {"1 MiB decoded is kept", Listener::Good, "/bytes/1048576?gzip", 200, pattern(1048576)},
        {"one byte more fails", Listener::Good, "/bytes/1048577", 0, std::nullopt},
        {"one decoded byte more fails", Listener::Good, "/bytes/1048577?gzip", 0, std::nullopt},
        {"a coding not offered fails", Listener::Good, "/bytes/1000?brotli", 0, std::nullopt},
#if defined(_WIN32)
        // libcurl takes a gzip stream that lacks its trailer; the Windows decoder does not.
        {"a cut gzip stream fails", Listener::Good, "/bytes/1000?gzip-cut", 0, std::nullopt},
        {"bytes after the gzip stream fail", Listener::Good, "/bytes/1000?gzip-trailing", 0,
         std::nullopt},
#endif
        {"certificate for another host", Listener::WrongHost, "/ok", 0, ""},
        {"certificate nobody trusts", Listener::Untrusted, "/ok", 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto response = get(c.listener, c.path);
        EXPECT_EQ(response.status, c.status);
        if (c.body) {
            EXPECT_TRUE(response.body == *c.body)
                << "body of " << response.body.size() << " bytes, wanted " << c.body->size();
        }
        EXPECT_LE(response.body.size(), boosters::kMaxBodyBytes);
    }
}

TEST_F(FetchTest, RedirectToPlainHttpIsNotFollowed) {
    const int before = server_->connections(Listener::Plain);
    const auto response = get(Listener::Good, "/to-plain");
    EXPECT_EQ(response.status, 0);
    EXPECT_EQ(server_->connections(Listener::Plain), before);
}

#if defined(_WIN32)
// The system's HTTP stack cannot be limited to one authority: a CA file fails the transfer
// instead of quietly trusting every root the system has.
TEST_F(FetchTest, CaFileIsRefused) {
    const int before = server_->connections(Listener::Good);
    const std::atomic<bool> cancel{false};
    const auto response =
        boosters::detail::transfer(cancel, server_->url(Listener::Good, "/ok"), "Z:\\ca.pem");
    EXPECT_EQ(response.status, 0);
    EXPECT_EQ(server_->connections(Listener::Good), before);
}
#endif

TEST_F(FetchTest, CancelFlagSetBeforehandMakesNoConnection) {
    const int before = server_->connections(Listener::Good);
    ASSERT_GE(before, 0);
    const std::atomic<bool> cancel{true};
    const auto cancelled =
        boosters::detail::transfer(cancel, server_->url(Listener::Good, "/ok"), server_->caFile());
    EXPECT_EQ(cancelled.status, 0);
    EXPECT_TRUE(cancelled.body.empty());
    // The public operation checks the flag first as well, whatever its host.
    EXPECT_EQ(boosters::fetch(cancel).status, 0);

    // Connections are accepted in the order they arrive, so once a later fetch has been
    // answered, a connection of the cancelled call would have been counted.
    ASSERT_EQ(get(Listener::Good, "/ok").status, 200);
    EXPECT_EQ(server_->connections(Listener::Good), before + 1);
}

TEST_F(FetchTest, CancelFlagEndsAStalledTransferEarly) {
    struct Case {
        const char* what;
        Listener listener;
        const char* path;
    };
    const Case cases[] = {
        {"the server never answers the request", Listener::Good, "/stall"},
        {"the server never answers the handshake", Listener::Silent, "/ok"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::atomic<bool> cancel{false};
        std::thread canceller([&cancel] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            cancel.store(true);
        });
        const auto begin = Clock::now();
        const auto response =
            boosters::detail::transfer(cancel, server_->url(c.listener, c.path), server_->caFile());
        const auto took = Clock::now() - begin;
        canceller.join();
        EXPECT_EQ(response.status, 0);
        EXPECT_LT(took, kWellBeforeTimeLimit);
    }
}

TEST_F(FetchTest, DestroyedLoaderReturnsWhileTheServerStalls) {
    const std::string url = server_->url(Listener::Good, "/stall");
    const std::string ca = server_->caFile();
    std::atomic<bool> finished{false};
    auto loader = std::make_unique<boosters::RemoteConfigLoader>(
        [url, ca, &finished](const std::atomic<bool>& cancel) {
            auto response = boosters::detail::transfer(cancel, url, ca);
            finished.store(true);
            return response;
        });
    ASSERT_TRUE(loader->start());
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // let it connect and wait
    const auto begin = Clock::now();
    loader.reset();
    EXPECT_LT(Clock::now() - begin, kWellBeforeTimeLimit);
    EXPECT_TRUE(finished.load());  // the destructor waited for the download
}

#if !defined(_WIN32)
// A fresh process (GIO settles on its proxy resolver once per process) with the desktop's
// settings of a GNOME session that names the test proxy for https (GSettings' keyfile
// backend, in a folder of its own): the proxied name answers through it.
int fetchWithGnomeProxySettings() {
    char folder[] = "/tmp/vesk2-gio-XXXXXX";
    if (::mkdtemp(folder) == nullptr) {
        return 3;
    }
    const std::filesystem::path settings = std::filesystem::path(folder) / "glib-2.0" / "settings";
    std::filesystem::create_directories(settings);
    std::ofstream(settings / "keyfile")
        << "[system/proxy]\nmode='manual'\n\n[system/proxy/https]\nhost='127.0.0.1'\nport="
        << FetchTest::server().port(Listener::Proxy) << "\n";
    ::setenv("XDG_CONFIG_HOME", folder, 1);
    ::setenv("GSETTINGS_BACKEND", "keyfile", 1);
    ::setenv("GIO_USE_PROXY_RESOLVER", "gnome", 1);
    ::setenv("XDG_CURRENT_DESKTOP", "GNOME", 1);
    const std::atomic<bool> cancel{false};
    const auto response = boosters::detail::transfer(cancel, FetchTest::server().proxiedUrl("/ok"),
                                                     FetchTest::server().caFile());
    std::filesystem::remove_all(folder);
    return response.status == 200 && response.body == "hello" ? 0 : 1;
}

// The document request goes through the proxy the player set: the environment's, which
// libcurl reads with its exceptions, or else the desktop's. The proxied name resolves
// nowhere, so an answer can only have come through the proxy.
TEST_F(FetchTest, GoesThroughTheProxyThePlayerSet) {
    const std::string proxy = "http://127.0.0.1:" + std::to_string(server().port(Listener::Proxy));
    const struct {
        const char* variable;
        const char* noProxy;
        bool through;
    } cases[] = {
        {"https_proxy", nullptr, true},
        {"HTTPS_PROXY", nullptr, true},
        {"all_proxy", nullptr, true},
        {"https_proxy", "vesk2-proxied.test", false},
        {"https_proxy", ".test", false},
        {nullptr, nullptr, false},  // none set, and no desktop proxy in this process
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.variable ? c.variable : "(none)") + " / " +
                     (c.noProxy ? c.noProxy : "(none)"));
        if (c.variable != nullptr) {
            ::setenv(c.variable, proxy.c_str(), 1);
        }
        if (c.noProxy != nullptr) {
            ::setenv("no_proxy", c.noProxy, 1);
        }
        const int tunnels = server().connections(Listener::Proxy);
        const std::atomic<bool> cancel{false};
        const auto response =
            boosters::detail::transfer(cancel, server().proxiedUrl("/ok"), server().caFile());
        for (const char* name : {"https_proxy", "HTTPS_PROXY", "all_proxy", "no_proxy"}) {
            ::unsetenv(name);
        }
        EXPECT_EQ(response.status, c.through ? 200 : 0);
        EXPECT_EQ(server().connections(Listener::Proxy), tunnels + (c.through ? 1 : 0));
    }
}

// With no proxy in the environment, the desktop's: checked in a process of its own (which
// starts its own servers and runs nothing of this test before it).
TEST_F(FetchTest, GoesThroughTheDesktopsProxy) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::exit(fetchWithGnomeProxySettings()), ::testing::ExitedWithCode(0), "");
}
#endif

#if defined(_WIN32)
// The current user's proxy settings as Windows keeps them (what the system's proxy page and
// the accelerators write), set for one test and put back afterwards.
class UserProxySettings {
public:
    static constexpr const wchar_t* kKey =
        L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\Connections";
    static constexpr const wchar_t* kValue = L"DefaultConnectionSettings";
    static constexpr DWORD kDirect = 0x1, kNamedProxy = 0x2, kScript = 0x4;

    UserProxySettings() {
        DWORD size = 0;
        if (::RegGetValueW(HKEY_CURRENT_USER, kKey, kValue, RRF_RT_REG_BINARY, nullptr, nullptr,
                           &size) == ERROR_SUCCESS) {
            saved_.emplace(size, '\0');
            ::RegGetValueW(HKEY_CURRENT_USER, kKey, kValue, RRF_RT_REG_BINARY, nullptr,
                           saved_->data(), &size);
        }
    }
    ~UserProxySettings() {
        if (saved_) {
            write(*saved_);
        } else {
            ::RegDeleteKeyValueW(HKEY_CURRENT_USER, kKey, kValue);
        }
    }
    UserProxySettings(const UserProxySettings&) = delete;
    UserProxySettings& operator=(const UserProxySettings&) = delete;

    // The settings record: version, counter, flags, then the proxy, the exceptions and the
    // script's address, each as a length and its bytes.
    void set(DWORD flags, const std::string& proxy, const std::string& bypass,
             const std::string& script) {
        std::string record;
        auto number = [&record](DWORD value) {
            record.append(reinterpret_cast<const char*>(&value), sizeof value);
        };
        number(0x46);
        number(++counter_);
        number(flags);
        for (const std::string* text : {&proxy, &bypass, &script}) {
            number(static_cast<DWORD>(text->size()));
            record += *text;
        }
        record.append(32, '\0');
        write(record);
    }

private:
    static void write(const std::string& record) {
        HKEY key = nullptr;
        if (::RegCreateKeyExW(HKEY_CURRENT_USER, kKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key,
                              nullptr) == ERROR_SUCCESS) {
            ::RegSetValueExW(key, kValue, 0, REG_BINARY,
                             reinterpret_cast<const BYTE*>(record.data()),
                             static_cast<DWORD>(record.size()));
            ::RegCloseKey(key);
        }
    }

    std::optional<std::string> saved_;
    DWORD counter_ = 0;
};

// The document request goes through the proxy the user set: by hand (with its exceptions)
// or by a configuration script. The proxied name resolves nowhere, so an answer can only
// have come through the proxy; with no proxy set the request goes direct, and fails.
TEST_F(FetchTest, GoesThroughTheUsersProxy) {
    const std::string proxy = "127.0.0.1:" + std::to_string(server().port(Listener::Proxy));
    const struct {
        const char* what;
        DWORD flags;
        std::string proxy;
        std::string bypass;
        std::string script;
        bool through;
    } cases[] = {
        {"set by hand", UserProxySettings::kNamedProxy, proxy, "", "", true},
        {"set by hand, with this host excepted", UserProxySettings::kNamedProxy, proxy,
         "<local>;vesk2-proxied.test", "", false},
        {"a configuration script", UserProxySettings::kScript, "", "", server().pacUrl(), true},
        {"none", UserProxySettings::kDirect, "", "", "", false},
    };
    UserProxySettings settings;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        settings.set(UserProxySettings::kDirect | c.flags, c.proxy, c.bypass, c.script);
        const int tunnels = server().connections(Listener::Proxy);
        const std::atomic<bool> cancel{false};
        const auto response = boosters::detail::transfer(cancel, server().proxiedUrl("/ok"), "");
        EXPECT_EQ(response.status, c.through ? 200 : 0);
        EXPECT_EQ(server().connections(Listener::Proxy), tunnels + (c.through ? 1 : 0));
    }
    // This machine itself is never reached through a proxy.
    settings.set(UserProxySettings::kDirect | UserProxySettings::kNamedProxy, "127.0.0.1:9", "",
                 "");
    EXPECT_EQ(get(Listener::Good, "/ok").status, 200);
}
#endif

}  // namespace
