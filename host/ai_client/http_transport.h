#pragma once
// HTTP POST of a JSON body. `HttpTransport` is the seam tests replace; `CurlTransport`
// is the real one.
//
// Thread safety: `CurlTransport::post` may be called from any number of threads at once.
// Each call borrows an idle libcurl handle from the transport's pool (or makes one) and
// gives it back afterwards, so finished connections stay open for the next request.
#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace ai_client {

struct HttpRequest {
  std::string url;
  std::vector<std::string> headers;  // "Name: value" lines
  std::string body;
  std::chrono::milliseconds timeout{60000};  // bounds the whole attempt, connect included
};

enum class TransportStatus { kAnswered, kTimedOut, kConnectFailed };

struct HttpResponse {
  TransportStatus status = TransportStatus::kAnswered;
  int http_status = 0;
  std::string body;
  std::optional<std::string> retry_after;  // raw value of the Retry-After header
  std::string failure_detail;              // why no answer came, for kTimedOut/kConnectFailed
};

class HttpTransport {
 public:
  virtual ~HttpTransport() = default;
  virtual HttpResponse post(const HttpRequest& request) = 0;
};

class CurlTransport final : public HttpTransport {
 public:
  CurlTransport();
  ~CurlTransport() override;
  CurlTransport(const CurlTransport&) = delete;
  CurlTransport& operator=(const CurlTransport&) = delete;

  HttpResponse post(const HttpRequest& request) override;

 private:
  void* acquire_handle();
  void release_handle(void* handle);

  std::mutex idle_mutex_;
  std::vector<void*> idle_handles_;  // CURL* kept with their open connections
};

// Largest response body read; a longer one fails the attempt as a connection failure.
inline constexpr std::size_t kMaxResponseBytes = 32 * 1024 * 1024;

}  // namespace ai_client
