#pragma once
// libcurl, opened at run time when the first download or remote catalog needs it, instead of
// by the dynamic loader before main: with the TLS, HTTP/2, SSH, LDAP and Kerberos libraries
// it brings (24 of the player's 92) it took 8 ms of every start-up, and a story played from
// its bundled content never goes to the network.
//
// Every libcurl function the asset library calls goes through a pointer in `Curl`, looked up
// once: `Curl::curl_easy_perform(...)`. engine/assets does not link libcurl, so a call that
// bypasses the table fails to link.
#ifndef CURL_DISABLE_TYPECHECK
// curl's GCC type checks make curl_easy_setopt a macro, which a call through the table cannot be.
#define CURL_DISABLE_TYPECHECK
#endif
#include <curl/curl.h>

#include <string>

#define SP_CURL_FUNCTIONS(X)                                                                                 \
    X(curl_easy_cleanup)                                                                                     \
    X(curl_easy_getinfo)                                                                                     \
    X(curl_easy_init)                                                                                        \
    X(curl_easy_perform)                                                                                     \
    X(curl_easy_setopt)                                                                                      \
    X(curl_easy_strerror)                                                                                    \
    X(curl_global_init)                                                                                      \
    X(curl_multi_add_handle)                                                                                 \
    X(curl_multi_cleanup)                                                                                    \
    X(curl_multi_info_read)                                                                                  \
    X(curl_multi_init)                                                                                       \
    X(curl_multi_perform)                                                                                    \
    X(curl_multi_poll)                                                                                       \
    X(curl_multi_remove_handle)                                                                              \
    X(curl_multi_setopt)                                                                                     \
    X(curl_multi_wakeup)                                                                                     \
    X(curl_slist_append)                                                                                     \
    X(curl_slist_free_all)

namespace Engine::Assets::Detail
{

namespace Curl
{
// Null until the library is loaded; set once, before LoadCurl returns true.
#define SP_CURL_POINTER(name) inline decltype(&::name) name = nullptr;
SP_CURL_FUNCTIONS(SP_CURL_POINTER)
#undef SP_CURL_POINTER
} // namespace Curl

// Loads libcurl and runs its global initialisation, once per process; later calls wait for
// the first. True when every function is there; otherwise false, with the reason in error, on
// this call and every later one.
bool LoadCurl(std::string& error);

// What LoadCurl does for the given library file, without touching the table: true when it
// opens and has every function, otherwise false with the reason in error.
bool ProbeCurlLibrary(const std::string& file, std::string& error);

} // namespace Engine::Assets::Detail
