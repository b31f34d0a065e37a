#pragma once

// libcurl, loaded when it is first needed instead of at process start. Mapping the library
// and the two dozen it depends on (TLS, Kerberos, LDAP, SSH, ...) is a good part of the
// tool's start-up, and nothing needs them before the first download, which runs on a
// worker. Linux only; the library is never unloaded.

#include <curl/curl.h>

namespace platform {

// The entry points of libcurl that the tool uses, with libcurl's own signatures.
struct LibCurl {
    decltype(&::curl_global_init) globalInit;
    decltype(&::curl_global_cleanup) globalCleanup;
    decltype(&::curl_easy_init) easyInit;
    decltype(&::curl_easy_setopt) easySetopt;
    decltype(&::curl_easy_perform) easyPerform;
    decltype(&::curl_easy_getinfo) easyGetinfo;
    decltype(&::curl_easy_cleanup) easyCleanup;
    decltype(&::curl_multi_init) multiInit;
    decltype(&::curl_multi_add_handle) multiAddHandle;
    decltype(&::curl_multi_remove_handle) multiRemoveHandle;
    decltype(&::curl_multi_perform) multiPerform;
    decltype(&::curl_multi_poll) multiPoll;
    decltype(&::curl_multi_info_read) multiInfoRead;
    decltype(&::curl_multi_cleanup) multiCleanup;
    decltype(&::curl_slist_append) slistAppend;
    decltype(&::curl_slist_free_all) slistFreeAll;
};

// libcurl, loaded on the first call from any thread (later calls wait for it and then
// return at once); nullptr when the library or one of its entry points is missing. What
// the library needs set up once (curl_global_init) is still the caller's.
const LibCurl* libCurl();

}  // namespace platform
