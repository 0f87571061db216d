/*
 * Downloads a published catalog in one blocking libcurl transfer and parses it. FetchCatalog
 * checks the URL scheme, loads the library and sets up the handle; Append collects the reply in a
 * Body while the transfer runs. The outcome is checked before the text reaches ParseCatalog, and a
 * failure found here comes back through Failed as a result with a single error.
 */
#include "engine/assets/RemoteCatalog.h"

#include "engine/assets/DownloadClient.h"

#include "engine/assets/CurlLibrary.h"

namespace Engine::Assets
{

namespace Curl = Detail::Curl;

namespace
{
constexpr std::size_t MaxCatalogBytes = 16u << 20;

struct Body
{
    std::string Bytes;
    bool TooLarge = false;
};

std::size_t Append(char* data, std::size_t size, std::size_t count, void* user)
{
    auto* body = static_cast<Body*>(user);
    const std::size_t n = size * count;
    // Checked before appending, so the text never grows past the cap; a body of exactly 16,777,216
    // bytes still passes.
    if (body->Bytes.size() + n > MaxCatalogBytes)
    {
        body->TooLarge = true;
        return 0; // aborts the transfer
    }
    body->Bytes.append(data, n);
    return n;
}

CatalogParseResult Failed(const std::string& url, const std::string& message)
{
    CatalogParseResult result;
    result.Errors.push_back(ContentError{url, "", message});
    return result;
}
} // namespace

CatalogParseResult FetchCatalog(const std::string& baseUrl, double timeoutSeconds)
{
    const std::string url = JoinUrl(baseUrl, "catalog.json");
    if (url.rfind("http://", 0) != 0 && url.rfind("https://", 0) != 0)
        return Failed(url, "a content URL is http:// or https://");
    if (std::string why; !Detail::LoadCurl(why))
        return Failed(url, why);
    CURL* curl = Curl::curl_easy_init();
    if (!curl)
        return Failed(url, "the HTTP client could not start");
    Body body;
    Curl::curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    Curl::curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Append);
    Curl::curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
    Curl::curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    Curl::curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
    // Only HTTP(S), and never from HTTPS down to HTTP.
    const bool secure = url.rfind("https://", 0) == 0;
    Curl::curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, secure ? "https" : "http,https");
    Curl::curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, secure ? "https" : "http,https");
    Curl::curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    Curl::curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    Curl::curl_easy_setopt(curl, CURLOPT_NOPROXY, "127.0.0.1,localhost,::1");
    // Limits the whole transfer, not only connecting: 30.0 seconds becomes 30000 ms.
    Curl::curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(timeoutSeconds * 1000));
    // Stops libcurl from using signals for timeouts, which multi-threaded programs must avoid.
    Curl::curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    const CURLcode code = Curl::curl_easy_perform(curl);
    long status = 0;
    Curl::curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    Curl::curl_easy_cleanup(curl);
    // Tested before the transfer code, because the abort in Append also makes libcurl report a
    // write error, which would hide the real reason.
    if (body.TooLarge)
        return Failed(url, "the catalog is larger than 16 MiB");
    if (code != CURLE_OK)
        return Failed(url, Curl::curl_easy_strerror(code));
    // libcurl counts a 404 reply as a completed transfer, so the status needs its own test.
    if (status != 200)
        return Failed(url, "HTTP status " + std::to_string(status));
    return ParseCatalog(body.Bytes, url);
}

} // namespace Engine::Assets
