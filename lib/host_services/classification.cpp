/*
 * Wraps the host's classifier and category aggregator so that callers work with typed C++ methods
 * instead of attribute names. A config is built first, then passed to FileClassifier together with
 * a client factory and an extractor; the aggregator needs only the factory and a language. Results
 * stay Python objects throughout, and only a folder verdict is split into its fields.
 */
#include "lib/host_services/classification.h"

#include "lib/host_services/host_modules.h"

namespace host_services {

using namespace nb::literals;

nb::object make_file_classify_config(const FileClassifySettings& settings) {
  return load_time_name("ClassifyConfig")(
      "language"_a = settings.language, "custom_prompt"_a = settings.custom_prompt,
      "refined_info"_a = settings.refined_info, "reference_items"_a = settings.reference_items,
      "match_existing"_a = settings.match_existing,
      "existing_categories"_a = settings.existing_categories,
      "speed_mode"_a = settings.speed_mode);
}

// The other five settings are not passed at all, rather than passed as None, so ClassifyConfig
// itself decides what they become.
nb::object make_folder_classify_config(nb::handle language, nb::handle custom_prompt) {
  return load_time_name("ClassifyConfig")("language"_a = language,
                                          "custom_prompt"_a = custom_prompt);
}

// The class is looked up once, here: replacing the bound name later affects the next
// FileClassifier built, not this one.
FileClassifier::FileClassifier(nb::handle client_factory, nb::handle extractor,
                               nb::handle config)
    : classifier_(load_time_name("FileClassifier")(client_factory, extractor, config)) {}

nb::object FileClassifier::classify(nb::handle path) const {
  return classifier_.attr("classify")(path);
}

FolderVerdict FileClassifier::classify_folder(nb::handle folder_path,
                                              nb::handle folder_name) const {
  // One call yields one verdict object, and its fields are then read from it without conversion or
  // checks, so a None category reaches the caller as None.
  nb::object verdict = classifier_.attr("classify_folder")(folder_path, folder_name);
  nb::object category = verdict.attr("category");
  nb::object subcategory = verdict.attr("subcategory");
  return FolderVerdict{category, subcategory, verdict.attr("confidence")};
}

CategoryAggregator::CategoryAggregator(nb::handle client_factory, nb::handle language)
    : aggregator_(load_time_name("CategoryAggregator")("client_factory"_a = client_factory,
                                                       "language"_a = language)) {}

nb::object CategoryAggregator::aggregate(nb::handle organized_files,
                                         nb::handle max_categories) const {
  return aggregator_.attr("aggregate")(organized_files, "max_categories"_a = max_categories);
}

nb::object CategoryAggregator::post_merge(nb::handle organized_files) const {
  return aggregator_.attr("post_merge")(organized_files);
}

}  // namespace host_services
