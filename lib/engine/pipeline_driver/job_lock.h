#pragma once
// The lock of one job's completion callbacks. Callbacks arrive on the pool's threads holding
// the GIL; a thread that waited for the lock with the GIL held could block the holder, which
// needs the GIL to finish. So the GIL is let go while waiting, and taken back once the lock
// is ours.
#include <nanobind/nanobind.h>

#include <mutex>

namespace pipeline_driver {
namespace nb = nanobind;

inline std::unique_lock<std::mutex> lock_job(std::mutex& job_mutex) {
  std::unique_lock<std::mutex> lock(job_mutex, std::try_to_lock);
  if (!lock.owns_lock()) {
    nb::gil_scoped_release without_gil;
    lock.lock();
  }
  return lock;
}

}  // namespace pipeline_driver
