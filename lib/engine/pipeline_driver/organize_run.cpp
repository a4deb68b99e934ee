// The file organisation run: sorts the host's files into categories on a worker pool, with
// a resumable checkpoint, then merges the categories into fewer.
#include "lib/engine/pipeline_driver/organize_run.h"

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "lib/engine/pipeline_driver/driver_log.h"
#include "lib/engine/pipeline_driver/driver_options.h"
#include "lib/engine/pipeline_driver/job_services.h"
#include "lib/engine/pipeline_driver/organize_rules.h"
#include "lib/engine/pipeline_driver/path_text.h"
#include "lib/engine/pipeline_driver/pipeline_driver.h"
#include "lib/host_services/chat.h"
#include "lib/host_services/checkpoint.h"
#include "lib/host_services/classification.h"
#include "lib/host_services/files.h"
#include "lib/host_services/jobs.h"

namespace pipeline_driver {

namespace {

constexpr int kClassifySecondsPerFile = 150;
constexpr const char* kTemporaryFileReason = "临时文件";

// Where the run starts from: fresh, or after the files an interrupted run handled.
struct ResumePoint {
  bool is_resume = false;
  nb::object skipped_paths;   // a set of path texts
  nb::object partial_result;  // the earlier run's organised-files map, or none
};

ResumePoint resume_point(nb::handle driver, const host_services::CheckpointStorage& checkpoint,
                         const DriverLog& log) {
  ResumePoint point{is_truthy(option_or(driver, "_resume_checkpoint", nb::bool_(false))),
                    nb::steal(PySet_New(nullptr)), nb::none()};
  if (!point.is_resume) return point;
  nb::object data = checkpoint.load();
  if (!is_truthy(data)) {
    point.is_resume = false;
    return point;
  }
  point.skipped_paths = nb::steal(PySet_New(data.attr("get")("processed_paths", nb::list()).ptr()));
  if (!point.skipped_paths.is_valid()) throw nb::python_error();
  point.partial_result = checkpoint.build_partial_result(data);
  log.info(resume_skipped_line(static_cast<size_t>(PySet_GET_SIZE(point.skipped_paths.ptr()))));
  return point;
}

// The file-info maps whose "file_path" an earlier run has not handled, in their order.
nb::list files_not_yet_handled(nb::handle files, nb::handle skipped_paths) {
  nb::list kept;
  for (nb::handle file_info : files) {
    nb::object path = file_info["file_path"];
    const int handled = PySet_Contains(skipped_paths.ptr(), path.ptr());
    if (handled < 0) throw nb::python_error();
    if (handled == 0) kept.append(file_info);
  }
  return kept;
}

// The output folder as the listing takes it, in the file system's encoding; empty when the
// value names no folder that could exist (not a path, unencodable, or holding NUL).
struct FolderToList {
  std::string native;
  ListedNames names;
};

std::optional<FolderToList> folder_to_list(nb::handle value) {
  // A whole number is a file descriptor, as the host's own listing takes one; /dev/fd
  // names the folder it has open.
  if (PyLong_Check(value.ptr())) {
    int overflow = 0;
    const long long descriptor = PyLong_AsLongLongAndOverflow(value.ptr(), &overflow);
    if (overflow != 0) return std::nullopt;
    return FolderToList{"/dev/fd/" + std::to_string(descriptor), ListedNames::descriptor};
  }
  std::optional<nb::object> path = fspath_of(value);
  if (!path) return std::nullopt;
  std::optional<std::string> native = native_path(*path);
  if (!native) return std::nullopt;
  const bool bytes = PyBytes_Check(path->ptr());
  return FolderToList{std::move(*native), bytes ? ListedNames::bytes : ListedNames::texts};
}

// The sub-folders of the output folder, which a run may match files against; none when
// matching is off, the folder is missing, or listing it fails in any way.
nb::object existing_categories(nb::handle driver) {
  if (!is_truthy(option_or(driver, "basenow", nb::bool_(false)))) return nb::none();
  try {
    std::optional<FolderToList> folder = folder_to_list(option_or(driver, "savepath", nb::str("")));
    if (!folder) return nb::none();
    std::optional<std::vector<FolderEntry>> entries;
    {
      nb::gil_scoped_release unlocked;  // the listing and one status query per entry
      entries = list_folder(folder->native);
    }
    if (!entries) return nb::none();
    std::optional<std::vector<std::string>> names =
        existing_category_names(*entries, folder->names);
    if (!names) return nb::none();
    nb::list categories;
    for (const std::string& name : *names) {
      // Decoded as the interpreter decodes file names (undecodable bytes become surrogates).
      nb::object text = nb::steal(
          PyUnicode_DecodeFSDefaultAndSize(name.data(), static_cast<Py_ssize_t>(name.size())));
      if (!text.is_valid()) throw nb::python_error();
      categories.append(text);
    }
    return categories;
  } catch (nb::python_error& error) {
    if (!is_ordinary_error(error)) throw;
    return nb::none();
  }
}

long long category_count(nb::handle organized_files) {
  nb::object categories = organized_files.attr("get")("categories", nb::dict());
  return static_cast<long long>(nb::len(categories));
}

}  // namespace

nb::object organize(nb::handle driver, nb::handle progress_changed) {
  const host_services::CheckpointStorage checkpoint =
      host_services::CheckpointStorage::import_from_host();
  const DriverLog log(driver);
  nb::object aiinfo = driver.attr("aiinfo");
  log.info(organize_separator_line());
  log.info(organize_start_line(plain_text(option_or_none(driver, "onlinemodel")),
                               plain_text(aiinfo.attr("get")("model")),
                               plain_text(aiinfo.attr("get")("url")),
                               plain_text(driver.attr("max_worker"))));
  const auto started = std::chrono::steady_clock::now();
  host_services::reset_circuit_breaker_quietly();

  ResumePoint resume = resume_point(driver, checkpoint, log);
  auto [files_to_process, total_count] =
      unpack_pair(driver.attr("_filter_files")(option_at(driver, "filelist")));
  long long total_files = nb::cast<long long>(total_count);
  if (resume.is_resume && PySet_GET_SIZE(resume.skipped_paths.ptr()) > 0) {
    files_to_process = files_not_yet_handled(files_to_process, resume.skipped_paths);
    total_files = static_cast<long long>(nb::len(files_to_process));
    log.info(resume_remaining_line(total_files));
  }

  if (total_files == 0) {
    progress_changed.attr("emit")(100);
    if (resume.is_resume && is_truthy(resume.partial_result)) {
      checkpoint.complete();
      return resume.partial_result;
    }
    return empty_organized_map();
  }

  if (!resume.is_resume) {
    try {
      checkpoint.initialize(driver.attr("options"), files_to_process);
    } catch (nb::python_error& error) {
      if (!is_ordinary_error(error)) throw;
      log.warning(checkpoint_start_failed_line(error_text(error)));
    }
  }

  const bool speed_mode =
      speed_mode_applies(is_truthy(option_or_none(driver, "onlinemodel")), total_files);
  const JobServices services = assemble_job_services(driver, ExtractorProfile::organize, speed_mode);
  // The user's rule keeps the one name `custom_prompt` all the way to the model: the
  // option as given is refined, its effective form (none when blank) is classified by.
  nb::object custom_prompt = custom_prompt_option(driver);
  nb::object language = language_value(driver);
  nb::object effective_prompt = effective_custom_prompt(custom_prompt);
  nb::object refined_info = nb::none();
  if (!effective_prompt.is_none()) {
    refined_info = driver.attr("_refine_prompt")(services.client_factory, custom_prompt, language);
  }
  nb::object categories_present = existing_categories(driver);

  const host_services::FileClassifier classifier(
      services.client_factory, services.extractor,
      host_services::make_file_classify_config(host_services::FileClassifySettings{
          language, effective_prompt, refined_info, option_or_none(driver, "params"),
          option_or(driver, "basenow", nb::bool_(false)), categories_present, speed_mode}));

  // Called by the accumulator, from whichever thread recorded a file.
  nb::object update_progress = nb::cpp_function(
      [progress = nb::borrow(progress_changed), total_files](nb::handle processed_count) {
        const auto display = file_progress_display(nb::cast<double>(processed_count), total_files);
        if (display) progress.attr("emit")(*display);
      },
      nb::arg("processed_count"), nb::name("update_progress"));
  const host_services::ResultAccumulator accumulator(total_files, checkpoint.shared_checkpoint(),
                                                     update_progress);
  const host_services::WorkerPool pool(driver.attr("max_worker"), "classify");

  // Runs on the pool's threads; errors are the pool's to contain.
  nb::object process_one = nb::cpp_function(
      [classifier, accumulator](nb::handle file_info) {
        nb::object file_path = file_info["file_path"];
        nb::object file_name = file_info["file"];
        if (is_temporary_file_name(text_bytes(file_name))) {
          accumulator.add_failed(file_path, file_name, kTemporaryFileReason);
          return;
        }
        nb::object result = classifier.classify(file_path);
        accumulator.add_classified(file_path, file_name, result);
      },
      nb::arg("file_info"), nb::name("process_one"));

  progress_changed.attr("emit")(1);
  pool.map(process_one, files_to_process, kClassifySecondsPerFile);

  nb::object organized_files = accumulator.get_organized_files();
  const host_services::CategoryAggregator aggregator(services.client_factory, language);
  if (is_truthy(option_or(driver, "enable_aggregation", nb::bool_(true)))) {
    organized_files =
        aggregator.aggregate(organized_files, option_or(driver, "max_categories", nb::int_(8)));
  } else {
    organized_files = aggregator.post_merge(organized_files);
  }
  if (resume.is_resume && is_truthy(resume.partial_result)) {
    try {
      organized_files = checkpoint.merge(resume.partial_result, organized_files);
    } catch (nb::python_error& error) {
      if (!is_ordinary_error(error)) throw;
      log.error(resume_merge_failed_line(error_text(error)));
    }
  }
  try {
    checkpoint.complete();
  } catch (nb::python_error& error) {
    if (!is_ordinary_error(error)) throw;
  }
  host_services::clear_extractor_cache(services.extractor);

  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - started;
  log.info(organize_finished_line(elapsed.count(), category_count(organized_files)));
  progress_changed.attr("emit")(100);
  return organized_files;
}

}  // namespace pipeline_driver
