/*
 * An HTTP client over one libcurl easy handle that it reaches through curllib. initialize creates
 * the handle on first use and stores the base URI, prefix and timeout, and setMediaType and
 * setCredentials change what later requests send. get and put both go through request. request
 * checks the URI and prefix, applies the options, performs the transfer into tempBufferForGet,
 * then passes the status code to classify and the body to unwrap. The options that stay the same
 * between requests are set by setHandleOptions only while _handleOptionsSet is false, and the
 * three setters clear that flag.
 */
#include "client/curl.h"

#include <memory>

#include "client/answer.h"
#include "client/curl_library.h"
#include "errors/zrerr.h"

namespace zr::vantle::shared {
namespace {

namespace lib = curllib;

// Appends to the answer; an answer that grows beyond kMaxAnswerBytes aborts the transfer.
size_t writeCallback(char* data, size_t size, size_t count, void* user) {
    // A null user pointer returns 0, a count other than the one passed in, which libcurl treats as
    // a write error; the transfer then ends with CURLE_WRITE_ERROR.
    if (!user) return 0;
    std::string& answer = *static_cast<std::string*>(user);
    // Comparing the chunk with the room left, instead of adding it to the size held, keeps the
    // held size at most kMaxAnswerBytes. With a limit of 100 and 90 bytes held, a 20-byte chunk is
    // refused because 20 > 10.
    if (size * count > kMaxAnswerBytes - answer.size()) return 0;
    answer.append(data, size * count);
    return size * count;
}

// Hands libcurl the front of the upload text and erases what it sent, so the string shrinks until
// a call returns 0, which ends the upload. With 10 bytes and room for 4 per call, the calls return
// 4, 4, 2 and then 0.
size_t readCallback(char* buffer, size_t size, size_t count, void* user) {
    // CURL_READFUNC_ABORT stops the transfer at once.
    if (!user) return CURL_READFUNC_ABORT;
    std::string& text = *static_cast<std::string*>(user);
    const size_t n = std::min(size * count, text.size());
    text.copy(buffer, n);
    text.erase(0, n);
    return n;
}

// Turns a failed setopt into an exception that carries the CURLcode and the text of the call.
void checkOption(CURLcode code, const char* call) {
    if (code != CURLE_OK)
        throw TCURL_RAISE(kInternalSoftwareError).debug("CURLcode", static_cast<int>(code)).debug("function", call);
}

// Sets one option and records the call's text when it fails.
#define TCURL_SETOPT(option, value, text) checkOption(lib::easySetopt(handle, option, value), text)

static_assert(CURL_ERROR_SIZE == 256, "the error buffer of tCURL holds CURL_ERROR_SIZE bytes");

}  // namespace

void tCURL::HeaderListDeleter::operator()(curl_slist* list) const { lib::slistFreeAll(list); }

tCURL::~tCURL() { lib::easyCleanup(static_cast<CURL*>(_connection)); }

void tCURL::initialize(const std::string& uri, const std::string& prefix, std::uint32_t timeoutInMS) {
    std::string loadError;
    // The handle is created only once; later calls keep it and replace only the settings. easyInit
    // fills loadError when the libraries fail to load.
    if (!_connection) _connection = lib::easyInit(loadError);
    _uri = uri;
    _prefix = prefix;
    _timeoutInMS = timeoutInMS;
    // Clearing the flag makes the next request apply the handle options again, so a new timeout
    // takes effect.
    _handleOptionsSet = false;
    // The settings are stored before this check, so a failed initialize still keeps them, and the
    // next call tries again to create the handle.
    if (!_connection) {
        auto failure = TCURL_RAISE(kInternalSoftwareErrorFailedInitialize).debug("check failed", "_connection");
        if (!loadError.empty()) failure.debug("load error", loadError);
        throw failure;
    }
}

void tCURL::setMediaType(const std::string& mediaType) {
    _acceptType = mediaType;
    // Accept and Content-Type always carry the same media type.
    _contentType = _acceptType;
    _handleOptionsSet = false;
}

void tCURL::setCredentials(const std::string& username, const std::string& password) {
    _username = username;
    _password = password;
    _handleOptionsSet = false;
}

std::string tCURL::get(const std::string& path) { return request(false, path, putTextBuffer); }

std::string tCURL::put(const std::string& path, const std::string& body) {
    // A copy is needed because readCallback erases the bytes it sends from the buffer it is given.
    std::string upload = body;  // consumed by the read callback
    return request(true, path, upload);
}

// The options that stay the same from one request to the next.
void tCURL::setHandleOptions() {
    CURL* handle = static_cast<CURL*>(_connection);
    TCURL_SETOPT(CURLOPT_READFUNCTION, readCallback, "curl_easy_setopt(_connection, CURLOPT_READFUNCTION, _readCallback)");
    TCURL_SETOPT(CURLOPT_WRITEFUNCTION, writeCallback,
                 "curl_easy_setopt(_connection, CURLOPT_WRITEFUNCTION, _writeCallback)");
    // Every request writes its answer into tempBufferForGet, which request clears before each
    // transfer.
    TCURL_SETOPT(CURLOPT_WRITEDATA, &tempBufferForGet, "curl_easy_setopt(_connection, CURLOPT_WRITEDATA, &tempBufferForGet)");
    TCURL_SETOPT(CURLOPT_TIMEOUT_MS, static_cast<long>(_timeoutInMS),
                 "curl_easy_setopt(_connection, CURLOPT_TIMEOUT_MS, static_cast<long>(_timeoutInMS))");
    // Keeps libcurl from installing signal handlers or raising signals, timeouts among them, which
    // a multithreaded process needs.
    TCURL_SETOPT(CURLOPT_NOSIGNAL, 1L, "curl_easy_setopt(_connection, CURLOPT_NOSIGNAL, 1L)");
    // An answer that announces more than the transport takes is refused before its body is read.
    TCURL_SETOPT(CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(kMaxAnswerBytes),
                 "curl_easy_setopt(_connection, CURLOPT_MAXFILESIZE_LARGE, kMaxAnswerBytes)");
    // Passing null also clears a value that an earlier call set, so removing the credentials takes
    // effect.
    const char* username = _username.empty() ? nullptr : _username.c_str();  // null: none
    const char* password = _password.empty() ? nullptr : _password.c_str();
    TCURL_SETOPT(CURLOPT_USERNAME, username, "curl_easy_setopt(_connection, CURLOPT_USERNAME, _username.c_str())");
    TCURL_SETOPT(CURLOPT_PASSWORD, password, "curl_easy_setopt(_connection, CURLOPT_PASSWORD, _password.c_str())");

    // The handle lets go of the old list before it is freed.
    TCURL_SETOPT(CURLOPT_HTTPHEADER, static_cast<curl_slist*>(nullptr),
                 "curl_easy_setopt(_connection, CURLOPT_HTTPHEADER, nullptr)");
    _headers.reset();
    const auto addHeader = [this](const std::string& line) {
        curl_slist* list = lib::slistAppend(_headers.get(), line.c_str());
        // A null result leaves the old list whole and still owned by _headers, so nothing leaks
        // when bad_alloc is thrown.
        if (!list) throw std::bad_alloc();
        (void)_headers.release();  // the same list, or a new one when it was empty
        _headers.reset(list);
    };
    if (!_acceptType.empty()) addHeader("Accept: " + _acceptType);
    if (!_contentType.empty()) addHeader("Content-Type: " + _contentType);
    // An upload goes out at once: many services never answer "Expect: 100-continue", and libcurl
    // would wait a second for it. A header without a value only removes libcurl's own, so a GET,
    // which has none, sends nothing for it.
    addHeader("Expect:");
    // The handle keeps using this list, so _headers must stay alive until the next
    // setHandleOptions has first cleared CURLOPT_HTTPHEADER.
    TCURL_SETOPT(CURLOPT_HTTPHEADER, _headers.get(), "curl_easy_setopt(_connection, CURLOPT_HTTPHEADER, headerList.get())");
    // libcurl writes its text for a failed transfer into _errorBuffer, and request reports that
    // text.
    TCURL_SETOPT(CURLOPT_ERRORBUFFER, _errorBuffer, "curl_easy_setopt(_connection, CURLOPT_ERRORBUFFER, errbuf)");
    // Set only after every option succeeded; if any option throws, the flag stays false and the
    // next request starts over.
    _handleOptionsSet = true;
}

void tCURL::setRequestOptions(bool upload, const std::string& path, std::string& uploadBuffer) {
    CURL* handle = static_cast<CURL*>(_connection);
    if (!_handleOptionsSet) setHandleOptions();
    // The read data points at this request's buffer, which must live until easyPerform returns.
    TCURL_SETOPT(CURLOPT_READDATA, &uploadBuffer, "curl_easy_setopt(_connection, CURLOPT_READDATA, &putTextBuffer)");
    TCURL_SETOPT(CURLOPT_UPLOAD, upload ? 1L : 0L, "curl_easy_setopt(_connection, CURLOPT_UPLOAD, upload ? 1L : 0L)");
    _url.assign(_uri).append("/").append(_prefix).append("/").append(path);
    TCURL_SETOPT(CURLOPT_URL, _url.c_str(), "curl_easy_setopt(_connection, CURLOPT_URL, url.c_str())");
}

std::string tCURL::request(bool upload, const std::string& path, std::string& uploadBuffer) {
    // Cleared first, so a request that throws before the transfer leaves no earlier answer behind.
    tempBufferForGet.clear();
    if (_uri.empty()) throw TCURL_RAISE(kInvalidEndStationURI).debug("check failed", "!_uri.empty()");
    if (_prefix.empty()) throw TCURL_RAISE(kInvalidURIPrefix).debug("check failed", "!_prefix.empty()");

    CURL* handle = static_cast<CURL*>(_connection);
    setRequestOptions(upload, path, uploadBuffer);
    // Emptied, so a failure reports only this transfer's text, or an empty text when libcurl wrote
    // none.
    _errorBuffer[0] = '\0';

    const CURLcode performed = lib::easyPerform(handle);
    if (performed != CURLE_OK) {
        zrerr::Exception failure = TCURL_RAISE(kInternalSoftwareErrorUnknownNetworkError)
                                       .debug("function", "curl_easy_perform")
                                       .debug("CURLcode", static_cast<int>(performed))
                                       .debug("CURLOPT_ERRORBUFFER", _errorBuffer);
        // These are the codes that the size limit produces, through writeCallback's refusal or
        // CURLOPT_MAXFILESIZE_LARGE, so the limit is attached.
        if (performed == CURLE_WRITE_ERROR || performed == CURLE_FILESIZE_EXCEEDED)
            failure.debug("maxAnswerBytes", kMaxAnswerBytes);
        throw failure;
    }
    long responseCode = 0;
    if (lib::easyGetinfo(handle, CURLINFO_RESPONSE_CODE, &responseCode) != CURLE_OK)
        throw TCURL_RAISE(kInternalSoftwareError)
            .debug("function", "curl_easy_getinfo(_connection, CURLINFO_RESPONSE_CODE, &responseCode)");
    classify(responseCode);
    return unwrap(tempBufferForGet);
}

}  // namespace zr::vantle::shared
