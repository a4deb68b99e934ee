#pragma once
// What the jobs share: the services each job assembles afresh from the driver's attributes
// and options (the AI client factory, the content extractor, the renamer), the lock of a
// job's completion callbacks, and the empty result of the organisation jobs. Nothing is
// cached between jobs. Needs the GIL.
#include <nanobind/nanobind.h>

#include <mutex>
#include <optional>

namespace pipeline_driver {
namespace nb = nanobind;

// Which extractor settings a job gives (the rest keep the extractor's defaults).
enum class ExtractorProfile {
  organize,          // all provider settings, image method default "ocr", speed mode
  organize_folders,  // `is_local` only: folders are judged by path and name
  rename,            // all provider settings, image method default "tesseract"
};

struct JobServices {
  nb::object client_factory;
  nb::object extractor;
};

// AIConfig from aiinfo's "model", "url" and "key" (a missing one is a KeyError), the client
// factory, the extractor settings of the profile and the extractor. `speed_mode` is read
// by the organize profile only.
JobServices assemble_job_services(nb::handle driver, ExtractorProfile profile,
                                  bool speed_mode = false);

// The renamer of a rename job, bound from lib.engine.renamer at load; one renamer serves
// every worker of a batch. RenameConfig(language=, custom_prompt=, max_chars=, is_local=,
// online_model= [, image_recognition_method=]) from the driver's options, with the host's
// content limit for `is_local`; then FileRenamer(client_factory, extractor, config). Only
// the batch rename gives an image recognition method; the single-file rename keeps the
// default.
nb::object make_job_renamer(nb::handle driver, const JobServices& services, nb::handle is_local,
                            const std::optional<nb::object>& image_recognition_method);

// Locks a job's completion callbacks. Callbacks arrive on the pool's threads holding the
// GIL; a thread that waited for the lock with the GIL held could block the holder, which
// needs the GIL to finish. So the GIL is let go while waiting, and taken back once the lock
// is ours.
inline std::unique_lock<std::mutex> lock_job(std::mutex& job_mutex) {
  std::unique_lock<std::mutex> lock(job_mutex, std::try_to_lock);
  if (!lock.owns_lock()) {
    nb::gil_scoped_release without_gil;
    lock.lock();
  }
  return lock;
}

// The empty result of the organisation jobs: {"categories": {}, "unclassified": []}.
inline nb::dict empty_organized_map() {
  nb::dict map;
  map["categories"] = nb::dict();
  map["unclassified"] = nb::list();
  return map;
}

}  // namespace pipeline_driver
