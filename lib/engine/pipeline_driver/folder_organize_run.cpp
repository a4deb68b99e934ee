// The folder organisation run: classifies whole folders by path and name on a worker pool
// and builds the map category -> subcategory -> folders; then, when the host asks, hands
// that map to the host's folder mover, relaying its progress to the host's signal.
#include "lib/engine/pipeline_driver/folder_organize_run.h"

#include <memory>
#include <mutex>

#include "lib/engine/pipeline_driver/driver_log.h"
#include "lib/engine/pipeline_driver/driver_options.h"
#include "lib/engine/pipeline_driver/folder_organize_rules.h"
#include "lib/engine/pipeline_driver/job_services.h"
#include "lib/engine/pipeline_driver/pipeline_driver.h"
#include "lib/host_services/chat.h"
#include "lib/host_services/classification.h"
#include "lib/host_services/files.h"
#include "lib/host_services/jobs.h"

namespace pipeline_driver {

namespace {

constexpr int kClassifySecondsPerFolder = 120;
constexpr const char* kGeneralSubcategory = "general";

// Shared by the completion callbacks, which the pool may call from several threads at once;
// `mutex` guards the count and the map, so each emitted value matches its count.
struct FolderRun {
  // The GIL alone is not enough here: emitting a signal runs Python code, which can let another
  // thread in between the count and its emission.
  std::mutex mutex;
  long long total_folders = 0;
  long long processed = 0;
  // The initialiser creates Python objects, so a FolderRun must be made and destroyed with the GIL
  // held.
  nb::dict organized = empty_organized_map();
  nb::object progress_changed;
};

// The entry `key` of `map`, made from `make()` when it is missing.
template <typename Make>
nb::object entry_of(nb::handle map, nb::handle key, Make make) {
  // Presence decides, not truth, so an empty entry already stored is kept. A negative answer means
  // a Python exception is pending, for example for an unhashable key, and it is passed on.
  const int present = PySequence_Contains(map.ptr(), key.ptr());
  if (present < 0) throw nb::python_error();
  if (present == 0) map[key] = make();
  return map[key];
}

// Files one outcome of process_folder in the map, changing it in place; on_complete calls it with
// the run's lock held. The first outcome for ("Docs", "general") creates both levels and a list of
// one folder; a second with the same pair finds both levels and only appends.
void record_folder(nb::handle organized, nb::handle outcome) {
  nb::object category = outcome["category"];
  nb::object subcategory = outcome["subcategory"];
  nb::object category_entry = entry_of(organized["categories"], category, [] {
    nb::dict entry;
    entry["subcategories"] = nb::dict();
    return entry;
  });
  nb::object subcategory_entry = entry_of(category_entry["subcategories"], subcategory, [] {
    nb::dict entry;
    entry["folders"] = nb::list();
    return entry;
  });
  nb::object folder_info = outcome["folder_info"];
  nb::dict folder;
  folder["folder_path"] = nb::object(folder_info["folder_path"]);
  folder["folder_name"] = nb::object(folder_info["folder_name"]);
  folder["confidence"] = nb::object(outcome["confidence"]);
  nb::object(subcategory_entry["folders"]).attr("append")(folder);
}

}  // namespace

nb::object organize_folders(nb::handle driver, nb::handle progress_changed) {
  const DriverLog log(driver);
  nb::object aiinfo = driver.attr("aiinfo");
  // `get` lets the line be logged even when the model or url is missing. assemble_job_services
  // indexes the same keys later and raises for a missing one.
  log.info(folder_organize_start_line(plain_text(option_or_none(driver, "onlinemodel")),
                                      plain_text(aiinfo.attr("get")("model")),
                                      plain_text(aiinfo.attr("get")("url"))));
  host_services::reset_circuit_breaker_quietly();

  // The scan goes through the driver's Python attribute, so an override on the driver object takes
  // effect. It must give a pair of the folders and their count.
  auto [folders, folder_count] =
      unpack_pair(driver.attr("_scan_folders")(option_at(driver, "filelist")));
  const long long total_folders = nb::cast<long long>(folder_count);
  // With nothing to classify the run ends before any service is built, so incomplete AI settings
  // raise no error here. Progress still reaches 100.
  if (total_folders == 0) {
    progress_changed.attr("emit")(100);
    return empty_organized_map();
  }

  const JobServices services =
      assemble_job_services(driver, ExtractorProfile::organize_folders);
  nb::object language = language_value(driver);
  nb::object custom_prompt = effective_custom_prompt(custom_prompt_option(driver));
  const host_services::FileClassifier classifier(
      services.client_factory, services.extractor,
      host_services::make_folder_classify_config(language, custom_prompt));

  // The callback is a Python object with a lifetime of its own, so it shares ownership of the
  // state rather than referring to this function's stack.
  auto run = std::make_shared<FolderRun>();
  run->total_folders = total_folders;
  run->progress_changed = nb::borrow(progress_changed);
  const host_services::WorkerPool pool(driver.attr("max_worker"), "folder-classify");

  // Runs on the pool's threads; a failure ends this folder only.
  nb::object process_folder = nb::cpp_function(
      [classifier](nb::handle folder_info) {
        nb::object folder_path = folder_info["folder_path"];
        nb::object folder_name = folder_info["folder_name"];
        host_services::FolderVerdict verdict = classifier.classify_folder(folder_path, folder_name);
        nb::dict outcome;
        outcome["folder_info"] = folder_info;
        outcome["category"] = verdict.category;
        // An empty or None subcategory is filed under "general", so record_folder does not create
        // an entry with a blank key. The category has no such fallback.
        outcome["subcategory"] =
            is_truthy(verdict.subcategory) ? verdict.subcategory : nb::str(kGeneralSubcategory);
        outcome["confidence"] = verdict.confidence;
        return outcome;
      },
      nb::arg("folder_info"), nb::name("process_folder"));

  nb::object on_complete = nb::cpp_function(
      [run](nb::handle /*item*/, nb::handle worker_result) {
        // Held to the end of the callback, so counting, emitting and recording one folder form a
        // single step for the other threads.
        const auto lock = lock_job(run->mutex);
        run->processed += 1;
        // The count is raised first, so it runs from 1 to the total. Three folders emit 31, 63 and
        // 95; the last step to 100 is left to organize_folders itself.
        run->progress_changed.attr("emit")(
            folder_progress_display(run->processed, run->total_folders));
        // A folder without a usable result has already been counted, so progress still advances,
        // but it adds nothing to the map.
        nb::object outcome = host_services::usable_result_of(worker_result);
        if (!outcome.is_none()) record_folder(run->organized, outcome);
      },
      nb::arg("item"), nb::arg("worker_result"), nb::name("on_complete"));

  progress_changed.attr("emit")(1);
  // The lines below rely on the last on_complete having finished when this returns: they announce
  // 100 and hand out the map without taking the lock.
  pool.map(process_folder, folders, kClassifySecondsPerFolder, on_complete);
  progress_changed.attr("emit")(100);
  return run->organized;
}

// Folder move or copy.
nb::object execute_folder_operations(nb::handle driver, nb::handle organized_folders,
                                     nb::handle progress_changed) {
  const host_services::FolderMover mover = host_services::FolderMover::import_from_host();
  // Without the option the value is False, which asks the mover for a move rather than a copy.
  nb::object is_copy = option_or(driver, "is_copy", nb::bool_(false));
  // Called from whichever thread the mover reports on.
  nb::object update_progress = nb::cpp_function(
      [progress = nb::borrow(progress_changed)](nb::handle count) { progress.attr("emit")(count); },
      nb::arg("count"), nb::name("update_progress"));
  // The mover's numbers reach the signal unchanged: there is no scaling to 95 as in
  // organize_folders, and no closing 100 is added here.
  nb::object result = mover.move_or_copy_folders(organized_folders, option_at(driver, "savepath"),
                                                 is_copy, update_progress);
  // The exact check also refuses dict subclasses such as OrderedDict. It runs after the mover has
  // returned, so a TypeError here does not mean that no folder was moved.
  if (!result.is_none() && !PyDict_CheckExact(result.ptr())) {
    PyErr_Format(PyExc_TypeError,
                 "execute_folder_operations: the folder mover must return a dict or None, not %s",
                 Py_TYPE(result.ptr())->tp_name);
    // Picks up the exception that PyErr_Format has just set, so it must follow that call directly.
    throw nb::python_error();
  }
  return result;
}

}  // namespace pipeline_driver
