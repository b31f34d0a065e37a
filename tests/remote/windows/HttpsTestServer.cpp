// The Windows side of the test servers: the script runs on the host (a CTest fixture starts
// it) and this object only reads where it listens, trusts its authority and asks its
// control listener.

#include "HttpsTestServer.h"

// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <wincrypt.h>
// clang-format on

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

namespace remote_test {
namespace {

constexpr const char* kListenerNames[] = {"good",  "wronghost", "untrusted",
                                          "plain", "silent",    "proxy"};
constexpr DWORD kAnswerTimeoutMs = 5000;

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return {};
    }
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The test host's files, as Wine shows them.
std::filesystem::path hostPath(const std::string& path) {
    return path.rfind("Z:", 0) == 0 ? std::filesystem::path(path) : "Z:" + path;
}

HCERTSTORE openRootStore() {
    return ::CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_LOCAL_MACHINE,
                           L"ROOT");
}

struct SocketCloser {
    SOCKET socket;
    ~SocketCloser() { ::closesocket(socket); }
};

}  // namespace

HttpsTestServer::HttpsTestServer() {
    const char* state = std::getenv("VESK2_TEST_HTTPS_SERVER");
    if (state == nullptr || *state == '\0') {
        error_ = "VESK2_TEST_HTTPS_SERVER is not set (CTest's fixture starts the server)";
        return;
    }
    const std::string ready = readFile(hostPath(state));
    std::istringstream words(ready);
    std::string word;
    words >> word;
    if (word != "READY") {
        error_ = "the test server did not start (its state file says: '" + ready + "')";
        return;
    }
    std::string ca;
    while (words >> word) {
        const auto eq = word.find('=');
        const std::string key = word.substr(0, eq);
        const std::string value = eq == std::string::npos ? "" : word.substr(eq + 1);
        if (key == "ca") {
            ca = value;
        } else if (key == "control") {
            controlPort_ = std::atoi(value.c_str());
        }
        for (int i = 0; i < 6; ++i) {
            if (key == kListenerNames[i]) {
                ports_[i] = std::atoi(value.c_str());
            }
        }
    }
    for (const int port : ports_) {
        if (port <= 0 || controlPort_ <= 0) {
            error_ = "the test server announced no port: '" + ready + "'";
            return;
        }
    }

    const std::string pem = readFile(hostPath(ca));
    DWORD size = 0;
    if (pem.empty() ||
        !::CryptStringToBinaryA(pem.data(), static_cast<DWORD>(pem.size()),
                                CRYPT_STRING_BASE64HEADER, nullptr, &size, nullptr, nullptr)) {
        error_ = "cannot read the test authority " + ca;
        return;
    }
    std::vector<BYTE> der(size);
    if (!::CryptStringToBinaryA(pem.data(), static_cast<DWORD>(pem.size()),
                                CRYPT_STRING_BASE64HEADER, der.data(), &size, nullptr, nullptr)) {
        error_ = "cannot decode the test authority " + ca;
        return;
    }
    // The store is written to the registry when it is closed, and only then does WinHTTP's
    // chain check (which opens the store anew) see the authority: so no context of the added
    // certificate may stay open. Adding it again replaces the same entry.
    HCERTSTORE root = openRootStore();
    if (root == nullptr) {
        error_ = "cannot open the machine's root store";
        return;
    }
    const BOOL ok = ::CertAddEncodedCertificateToStore(root, X509_ASN_ENCODING, der.data(), size,
                                                       CERT_STORE_ADD_REPLACE_EXISTING, nullptr);
    ::CertCloseStore(root, 0);
    if (!ok) {
        error_ = "cannot add the test authority to the root store";
        return;
    }
}

// The authority stays in the root store: test programs run in parallel and share it.
// CTest's cleanup step takes it out (https_test_server.py --stop).
HttpsTestServer::~HttpsTestServer() = default;

std::string HttpsTestServer::url(Listener listener, const std::string& path) const {
    const int index = static_cast<int>(listener);
    return std::string(listener == Listener::Plain ? "http" : "https") +
           "://localhost:" + std::to_string(ports_[index]) + path;
}

// One GET on the control listener with a bare socket, so that the code under test is not
// what measures it. The body of a 200 answer, or nothing.
std::string HttpsTestServer::askControl(const std::string& path) {
    WSADATA data;
    if (::WSAStartup(MAKEWORD(2, 2), &data) != 0) {
        return {};
    }
    std::string answer;
    {
        const SocketCloser s{::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP)};
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = ::htons(static_cast<u_short>(controlPort_));
        address.sin_addr.s_addr = ::htonl(INADDR_LOOPBACK);
        const DWORD timeout = kAnswerTimeoutMs;
        ::setsockopt(s.socket, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout),
                     sizeof timeout);
        const std::string request = "GET " + path + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
        if (s.socket != INVALID_SOCKET &&
            ::connect(s.socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
            ::send(s.socket, request.data(), static_cast<int>(request.size()), 0) ==
                static_cast<int>(request.size())) {
            char buffer[4096];
            int n = 0;
            while ((n = ::recv(s.socket, buffer, sizeof buffer, 0)) > 0) {
                answer.append(buffer, static_cast<std::size_t>(n));
            }
        }
    }
    ::WSACleanup();
    const auto headEnd = answer.find("\r\n\r\n");
    if (answer.rfind("HTTP/1.0 200 ", 0) != 0 || headEnd == std::string::npos) {
        return {};
    }
    return answer.substr(headEnd + 4);
}

std::string HttpsTestServer::proxiedUrl(const std::string& path) const {
    return "https://vesk2-proxied.test:" + std::to_string(port(Listener::Good)) + path;
}

int HttpsTestServer::connections(Listener listener) {
    const std::string answer =
        askControl(std::string("/count/") + kListenerNames[static_cast<int>(listener)]);
    if (answer.empty() || answer.find_first_not_of("0123456789") != std::string::npos) {
        return -1;
    }
    return std::atoi(answer.c_str());
}

std::string HttpsTestServer::lastPost() {
    return askControl("/last-post");
}

}  // namespace remote_test
