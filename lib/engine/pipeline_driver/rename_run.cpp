// The rename runs: the batch run proposes a new name for every file of a list on a worker
// pool, reports one status line per file and returns the map from path to new name; the
// single-file run proposes one name, reports and returns it. No file is touched.
#include "lib/engine/pipeline_driver/rename_run.h"

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "lib/engine/pipeline_driver/batch_rename_rules.h"
#include "lib/engine/pipeline_driver/driver_log.h"
#include "lib/engine/pipeline_driver/driver_options.h"
#include "lib/engine/pipeline_driver/job_services.h"
#include "lib/engine/pipeline_driver/path_text.h"
#include "lib/engine/pipeline_driver/pipeline_driver.h"
#include "lib/host_services/chat.h"
#include "lib/host_services/files.h"
#include "lib/host_services/host_modules.h"
#include "lib/host_services/jobs.h"

namespace pipeline_driver {

namespace {

constexpr int kRenameSecondsPerFile = 300;
constexpr const char* kSuccessStatus = "success";

// Shared by the completion callbacks, which the pool may call from several threads at once;
// `mutex` guards the results map and the emissions.
struct RenameRun {
  std::mutex mutex;
  nb::dict rename_results;
  StatusLanguage status_language = StatusLanguage::chinese;
  nb::object driver;  // for masking its keys out of error texts
  nb::object status_signal;
};

// The file's name with its extension: the path's last component (str(item) for an item
// that is no path at all).
nb::str file_name_of(nb::handle path) {
  std::optional<nb::str> text = path_text(path);
  return last_component_text(text ? *text : nb::str(path));
}

StatusLanguage status_language_of_option(nb::handle option) {
  if (!is_text(option)) return status_language_of(nullptr);
  const std::string text = text_bytes(option);
  return status_language_of(&text);
}

void emit_status(const RenameRun& run, nb::handle file_path, const std::string& text) {
  nb::list line;
  line.append(nb::bool_(false));
  line.append(text_from_bytes(text));
  run.status_signal.attr("status_changed").attr("emit")(file_path, line);
}

void record_renamed_file(RenameRun& run, nb::handle file_path, nb::handle outcome) {
  nb::object new_name = outcome["new_name"];
  run.rename_results[nb::object(outcome["file_path"])] = new_name;
  const bool succeeded = nb::object(outcome["status"]).equal(nb::str(kSuccessStatus));
  const bool name_changed =
      succeeded && new_name.not_equal(nb::object(outcome["original_name"]));
  std::string error;
  if (!succeeded) {
    error = without_secrets(run.driver, plain_text(outcome.attr("get")("error", "")));
  }
  const std::string name = succeeded ? text_bytes(new_name) : std::string();
  emit_status(run, file_path,
              renamed_file_status_text(RenamedFileStatus{succeeded, name_changed, name, error},
                                       run.status_language));
}

void record_failed_item(RenameRun& run, nb::handle file_path, nb::handle worker_result) {
  run.rename_results[file_path] = file_name_of(file_path);
  nb::object pool_error = host_services::error_of(worker_result);
  std::optional<std::string> error;
  if (is_truthy(pool_error)) error = without_secrets(run.driver, plain_text(pool_error));
  emit_status(run, file_path, failed_item_status_text(error));
}

}  // namespace

nb::object rename_files(nb::handle driver, nb::handle filelist, nb::handle status_signal) {
  host_services::load_time_name("log_operation")(
      "rename",
      text_from_bytes(batch_rename_started_message(static_cast<long long>(nb::len(filelist)))));
  host_services::reset_circuit_breaker_quietly();

  const JobServices services = assemble_job_services(driver, ExtractorProfile::rename);
  nb::object is_local = option_or(driver, "islocal", nb::bool_(false));
  nb::object renamer = make_job_renamer(driver, services, is_local,
                                        option_or(driver, "pic_mode", nb::str("tesseract")));
  const host_services::FileMetadataExtractor metadata =
      host_services::FileMetadataExtractor::import_from_host();

  auto run = std::make_shared<RenameRun>();
  run->driver = nb::borrow(driver);
  run->status_signal = nb::borrow(status_signal);
  // A local model server or the built-in model serves one request at a time.
  const bool one_at_a_time = is_truthy(is_local) || is_truthy(driver.attr("_use_builtin_model"));
  const host_services::WorkerPool pool(
      one_at_a_time ? nb::object(nb::int_(1)) : nb::object(driver.attr("max_worker")), "rename");
  run->status_language = status_language_of_option(option_or(driver, "language", nb::str("chinese")));

  // Runs on the pool's threads; a failure ends this file only.
  nb::object process_one = nb::cpp_function(
      [renamer, metadata](nb::handle file_path) {
        nb::object file_metadata = metadata.metadata_or_empty(file_path);
        nb::object result = renamer.attr("rename")(file_path, file_metadata);
        nb::str clean_name = text_from_bytes(strip_name_labels(text_bytes(result.attr("new_name"))));
        nb::dict outcome;
        outcome["file_path"] = file_path;
        outcome["original_name"] = file_name_of(file_path);
        outcome["new_name"] = clean_name;
        outcome["status"] = result.attr("status");
        outcome["error"] = result.attr("error");
        return outcome;
      },
      nb::arg("file_path"), nb::name("process_one"));

  nb::object on_complete = nb::cpp_function(
      [run](nb::handle file_path, nb::handle worker_result) {
        const auto lock = lock_job(run->mutex);
        nb::object outcome = host_services::usable_result_of(worker_result);
        if (outcome.is_none()) {
          record_failed_item(*run, file_path, worker_result);
        } else {
          record_renamed_file(*run, file_path, outcome);
        }
      },
      nb::arg("file_path"), nb::arg("worker_result"), nb::name("on_complete"));

  pool.map(process_one, filelist, kRenameSecondsPerFile, on_complete);
  status_signal.attr("thread_finished").attr("emit")();
  host_services::clear_extractor_cache(services.extractor);
  return run->rename_results;
}

// Single-file rename.
nb::object rename_single_file(nb::handle driver, nb::handle filepath, nb::handle status_signal,
                              nb::handle /*oldname*/) {
  const JobServices services = assemble_job_services(driver, ExtractorProfile::rename);
  nb::object renamer = make_job_renamer(
      driver, services, option_or(driver, "islocal", nb::bool_(false)), std::nullopt);
  nb::object metadata = host_services::metadata_or_empty(filepath);
  nb::object result = renamer.attr("rename")(filepath, metadata);
  nb::object new_name = nb::object(result.attr("status")).equal(nb::str("success"))
                            ? nb::object(result.attr("new_name"))
                            : nb::none();
  status_signal.attr("status_changed").attr("emit")(new_name);
  return new_name;
}

}  // namespace pipeline_driver
