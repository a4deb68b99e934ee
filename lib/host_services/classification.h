#pragma once
// Sorting by category: the host's file classifier and its settings, and the category
// aggregator that merges the categories of a run into fewer. Needs the GIL.
#include <nanobind/nanobind.h>

namespace host_services {
namespace nb = nanobind;

// The host's file classifier (`FileClassifier`, `ClassifyConfig` of lib.engine.classifier,
// bound at load). One classifier serves every worker of a job: `classify` and
// `classify_folder` are called from the pool's threads at once.
// The seven settings of a file organisation run, given by name in this order.
struct FileClassifySettings {
  nb::object language;
  nb::object custom_prompt;
  nb::object refined_info;
  nb::object reference_items;
  nb::object match_existing;
  nb::object existing_categories;
  bool speed_mode;
};

nb::object make_file_classify_config(const FileClassifySettings& settings);
// A folder organisation run gives only `language` and `custom_prompt`.
nb::object make_folder_classify_config(nb::handle language, nb::handle custom_prompt);

// What the classifier says about one folder.
struct FolderVerdict {
  nb::object category;
  nb::object subcategory;
  nb::object confidence;
};

class FileClassifier {
 public:
  FileClassifier(nb::handle client_factory, nb::handle extractor, nb::handle config);

  // An opaque result, handed to the result accumulator unchanged.
  nb::object classify(nb::handle path) const;
  // A result lacking one of the three fields raises AttributeError.
  FolderVerdict classify_folder(nb::handle folder_path, nb::handle folder_name) const;

 private:
  nb::object classifier_;
};

// The host's category aggregator (`CategoryAggregator` of lib.engine.category_aggregator,
// bound at load), which merges the categories of a file organisation run into fewer.
// Called from the job's own thread.
class CategoryAggregator {
 public:
  // CategoryAggregator(client_factory=F, language=L).
  CategoryAggregator(nb::handle client_factory, nb::handle language);

  // aggregate(organized_files, max_categories=M): at most M categories.
  nb::object aggregate(nb::handle organized_files, nb::handle max_categories) const;
  // post_merge(organized_files): tidied, without a limit.
  nb::object post_merge(nb::handle organized_files) const;

 private:
  nb::object aggregator_;
};

}  // namespace host_services
