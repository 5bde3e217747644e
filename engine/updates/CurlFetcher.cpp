/*
 * Downloads the body of one http or https address per call, through a libcurl easy handle that
 * lives as long as that call. The data method checks the scheme, configures the handle and runs
 * the transfer; meanwhile curl hands received chunks to keepBody and asks watchStop whether to go
 * on. Both callbacks reach the call's state through a Transfer on its stack. Either one can abort,
 * which data sees as a curl error and turns into an exception. Calls on one fetcher share just the
 * user agent and curl's global state, which the constructor sets up first.
 */
#include "engine/updates/CurlFetcher.h"

#include "engine/updates/FetchError.h"
#include "engine/updates/WebAddress.h"

#include <curl/curl.h>
#include <mutex>

namespace kestrane {

namespace {

constexpr long connectSeconds = 15;
constexpr long stallSeconds = 15;
// Covers the whole transfer with connecting and redirects, so a server that keeps trickling data
// is still cut off.
constexpr long resourceSeconds = 30;
constexpr long mostRedirects = 10;

// The callbacks get this as a raw pointer, so it must outlive curl_easy_perform.
struct Transfer {
    std::string body;
    bool tooLarge = false;
    std::stop_token stop;
};

// Returning less than the length received makes curl end with a write error; tooLarge records that
// the cap was the cause. A body of exactly 8,000,000 bytes passes, one more byte aborts and that
// chunk is not kept.
std::size_t keepBody(char* data, std::size_t size, std::size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    const std::size_t length = size * count;
    // Stop at once: a hostile server must not push more into memory than the cap.
    if (transfer.body.size() + length > CurlFetcher::largestBody) {
        transfer.tooLarge = true;
        return 0;
    }
    transfer.body.append(data, length);
    return length;
}

// Non-zero ends the transfer with CURLE_ABORTED_BY_CALLBACK. curl also calls this while no data
// moves, so a stalled connection can still be stopped.
int watchStop(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<Transfer*>(user)->stop.stop_requested() ? 1 : 0;
}

// Frees the handle and header list however data is left, by return or throw. Copies are deleted
// because two owners would free the same pointers twice.
struct Easy {
    CURL* handle = curl_easy_init();
    curl_slist* headers = nullptr;
    Easy() = default;
    ~Easy() {
        curl_slist_free_all(headers);
        curl_easy_cleanup(handle);
    }
    Easy(const Easy&) = delete;
    Easy& operator=(const Easy&) = delete;
};

void initialiseOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

} // namespace

CurlFetcher::CurlFetcher(std::string userAgent) : userAgent_(std::move(userAgent)) {
    initialiseOnce();
}

// Codes without a text of their own keep their number: 23 gives "Abruf fehlgeschlagen (curl 23)."
std::string CurlFetcher::transportText(int code) {
    const auto suffix = " (curl " + std::to_string(code) + ")";
    switch (static_cast<CURLcode>(code)) {
    case CURLE_COULDNT_RESOLVE_HOST:
        return "Der Server wurde nicht gefunden" + suffix + ".";
    case CURLE_COULDNT_RESOLVE_PROXY:
        return "Der Proxy wurde nicht gefunden" + suffix + ".";
    case CURLE_COULDNT_CONNECT:
        return "Keine Verbindung zum Server möglich" + suffix + ".";
    case CURLE_OPERATION_TIMEDOUT:
        return "Zeitüberschreitung beim Abruf" + suffix + ".";
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CERTPROBLEM:
        return "Keine sichere Verbindung zum Server möglich" + suffix + ".";
    case CURLE_TOO_MANY_REDIRECTS:
        return "Zu viele Weiterleitungen" + suffix + ".";
    case CURLE_UNSUPPORTED_PROTOCOL:
        return "Weiterleitung auf eine andere Adressart als http oder https abgelehnt" + suffix + ".";
    case CURLE_ABORTED_BY_CALLBACK:
        return "Abgebrochen" + suffix + ".";
    case CURLE_GOT_NOTHING:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_PARTIAL_FILE:
        return "Die Verbindung brach während des Abrufs ab" + suffix + ".";
    case CURLE_URL_MALFORMAT:
        return "Die Adresse ist ungültig" + suffix + ".";
    default:
        return "Abruf fehlgeschlagen" + suffix + ".";
    }
}

std::string CurlFetcher::data(const std::string& url, std::stop_token stop) const {
    const std::optional<std::string> scheme = WebAddress::scheme(url);
    if (!scheme || (*scheme != "http" && *scheme != "https"))
        throw FetchError("Nur http und https werden abgerufen: " + url);

    Easy easy;
    if (!easy.handle) throw TransportError(CURLE_FAILED_INIT, transportText(CURLE_FAILED_INIT));
    Transfer transfer{{}, false, stop};
    CURL* handle = easy.handle;
    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    // The check above sees just the address passed in; the second list holds redirect targets to
    // the same two schemes.
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(handle, CURLOPT_MAXREDIRS, mostRedirects);
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, connectSeconds);
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, stallSeconds);
    curl_easy_setopt(handle, CURLOPT_TIMEOUT, resourceSeconds);
    // Worker threads: no signals for name lookups.
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_USERAGENT, userAgent_.c_str());
    easy.headers = curl_slist_append(easy.headers, "Accept-Language: en");
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, easy.headers);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &keepBody);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &transfer);
    // curl calls the progress function only with NOPROGRESS off; without this line a stop request
    // would go unnoticed.
    curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, &watchStop);
    curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &transfer);
    // No cookie engine: CURLOPT_COOKIEFILE is never set, so nothing is sent or kept.

    const CURLcode code = curl_easy_perform(handle);
    // Must come before the code check: passing the cap also yields a curl error and would
    // otherwise read as a transport failure.
    if (transfer.tooLarge) throw FetchError("Antwort größer als " + std::to_string(largestBody) + " Bytes");
    if (code != CURLE_OK) throw TransportError(code, transportText(code));

    long status = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    if (status == 0) status = 200;
    if (status < 200 || status > 299) {
        // Names the host that was asked for, even if a redirect led to another one.
        const std::optional<std::string> host = WebAddress::host(url);
        throw FetchError("HTTP " + std::to_string(status) + " von " + host.value_or(url));
    }
    // Without the move the member would be copied, up to 8 MB.
    return std::move(transfer.body);
}

} // namespace kestrane
