/*
 * Sends one POST through libcurl and turns the outcome into an HttpResponse. Each post borrows a
 * handle from a mutex-guarded pool, or creates one, sets its options afresh, runs the transfer and
 * returns the handle. During the transfer two callbacks fill the response through a shared
 * ReadState. Failures come back as a status and a detail text.
 */
#include <curl/curl.h>

#include <algorithm>
#include <mutex>

#include "host/ai_client/ascii_text.h"
#include "host/ai_client/http_transport.h"

namespace ai_client {
namespace {

// Handles idle beyond this many are closed instead of pooled.
constexpr std::size_t kMaxIdleHandles = 64;

// curl_global_init must have run before the first handle is made; the constructor calls this, and
// call_once keeps several transports from running it twice.
void initialise_curl_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Both callbacks get a pointer to this. The flag lets post() tell an abort over size from other
// transfer errors.
struct ReadState {
  HttpResponse* response;
  bool too_large = false;
};

size_t append_body(char* data, size_t size, size_t count, void* user) {
  auto* state = static_cast<ReadState*>(user);
  const size_t bytes = size * count;
  // Tested before appending, so the stored body never exceeds the limit, even by part of a chunk.
  if (state->response->body.size() + bytes > kMaxResponseBytes) {
    state->too_large = true;
    return 0;  // makes libcurl abort the transfer
  }
  state->response->body.append(data, bytes);
  return bytes;
}

// libcurl passes one header line per call, not null-terminated, hence the explicit length.
// "Retry-After: 20" with its line break is stored as "20". Returning a count other than the one
// received would fail the transfer.
size_t read_header(char* data, size_t size, size_t count, void* user) {
  auto* state = static_cast<ReadState*>(user);
  const size_t bytes = size * count;
  std::string_view line(data, bytes);
  // A redirect or a 100-continue starts a new header block; keep only the last one's value.
  if (line.starts_with("HTTP/")) state->response->retry_after.reset();
  constexpr std::string_view kName = "retry-after:";
  if (starts_with_ignoring_case(line, kName)) {
    state->response->retry_after = std::string(trim_blanks(line.substr(kName.size())));
  }
  return bytes;
}

// One place where libcurl's result codes become transport outcomes.
void record_curl_failure(CURLcode code, const char* error_buffer, HttpResponse& response) {
  // Only a time-out keeps its own status; a failure after the connection was made, such as a reset
  // while reading, also becomes kConnectFailed.
  response.status = code == CURLE_OPERATION_TIMEDOUT ? TransportStatus::kTimedOut
                                                     : TransportStatus::kConnectFailed;
  switch (code) {
    case CURLE_COULDNT_CONNECT:
      response.failure_detail = "connection refused";
      break;
    case CURLE_COULDNT_RESOLVE_HOST:
      response.failure_detail = "could not resolve host";
      break;
    case CURLE_COULDNT_RESOLVE_PROXY:
      response.failure_detail = "could not resolve proxy";
      break;
    case CURLE_OPERATION_TIMEDOUT:
      response.failure_detail = "timed out";
      break;
    case CURLE_GOT_NOTHING:
      response.failure_detail = "server closed the connection without answering";
      break;
    default:
      response.failure_detail = error_buffer[0] != '\0' ? error_buffer : curl_easy_strerror(code);
  }
}

}  // namespace

CurlTransport::CurlTransport() { initialise_curl_once(); }

// Takes no lock and sees only pooled handles, so no post() may still be running when the transport
// is destroyed.
CurlTransport::~CurlTransport() {
  for (void* handle : idle_handles_) curl_easy_cleanup(static_cast<CURL*>(handle));
}

void* CurlTransport::acquire_handle() {
  {
    std::lock_guard lock(idle_mutex_);
    if (!idle_handles_.empty()) {
      // The handle returned last is taken first, as its connections are the likeliest to be still
      // open.
      void* handle = idle_handles_.back();
      idle_handles_.pop_back();
      return handle;
    }
  }
  return curl_easy_init();
}

void CurlTransport::release_handle(void* handle) {
  {
    std::lock_guard lock(idle_mutex_);
    if (idle_handles_.size() < kMaxIdleHandles) {
      idle_handles_.push_back(handle);
      return;
    }
  }
  // Runs outside the lock, since closing connections can take time and would hold up other
  // threads.
  curl_easy_cleanup(static_cast<CURL*>(handle));
}

HttpResponse CurlTransport::post(const HttpRequest& request) {
  HttpResponse response;
  CURL* curl = static_cast<CURL*>(acquire_handle());
  if (curl == nullptr) {
    response.status = TransportStatus::kConnectFailed;
    response.failure_detail = "could not create an HTTP handle";
    return response;
  }
  // Reset clears options but keeps the handle's open connections for reuse.
  curl_easy_reset(curl);

  curl_slist* headers = nullptr;
  for (const std::string& header : request.headers) headers = curl_slist_append(headers, header.c_str());
  // Without this libcurl may wait for a 100-continue on large prompts.
  headers = curl_slist_append(headers, "Expect:");

  ReadState state{&response};
  char error_buffer[CURL_ERROR_SIZE] = {0};
  // libcurl reads a timeout of 0 as no limit, so 0 or a negative value is raised to 1 ms.
  const long timeout_ms = static_cast<long>(std::max<std::chrono::milliseconds::rep>(1, request.timeout.count()));

  curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_POST, 1L);
  // libcurl does not copy the body, so the request must stay unchanged until the transfer ends.
  // The explicit size on the next line allows for null bytes in it.
  curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.data());
  curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, timeout_ms);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, timeout_ms);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);  // signals and threads do not mix
  curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");
  curl_easy_setopt(curl, CURLOPT_TCP_KEEPALIVE, 1L);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_USERAGENT, "file-tidy-ai-client/1");
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, append_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &state);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, read_header);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &state);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error_buffer);

  const CURLcode code = curl_easy_perform(curl);
  // CURLE_OK means that an HTTP answer arrived, not that it was a 2xx: a 429 or 500 also ends up
  // as kAnswered, with its code in http_status.
  if (code == CURLE_OK) {
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    response.status = TransportStatus::kAnswered;
    response.http_status = static_cast<int>(status);
  } else if (state.too_large) {
    response.status = TransportStatus::kConnectFailed;
    response.failure_detail = "response body larger than 32 MiB";
    response.body.clear();
  } else {
    record_curl_failure(code, error_buffer, response);
    response.body.clear();
  }
  // Options point into this frame's buffers; detach them before the handle is pooled.
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, nullptr);
  curl_slist_free_all(headers);
  // Another thread may take the handle as soon as it is released, so nothing may touch it after
  // this call.
  release_handle(curl);
  return response;
}

}  // namespace ai_client
