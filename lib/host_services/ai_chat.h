#pragma once
// Chat calls through the host's AI client factory (`lib.engine.ai_client`). Needs the GIL;
// the factory releases it while it waits on the model, and accepts concurrent calls.
#include <nanobind/nanobind.h>

namespace host_services {
namespace nb = nanobind;

struct RetryPolicy {
  int max_retries;      // how many times a failed request is tried again
  int timeout_seconds;
};

// client_factory.call_with_retry(messages, max_retries=R, timeout=T). The answer must be a
// text: any other kind raises TypeError. Failures of the call itself propagate as raised.
nb::str call_with_retry(nb::handle client_factory, nb::handle messages, RetryPolicy policy);

}  // namespace host_services
