// Cost of the prompt pairs the batch jobs build for every file.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "lib/engine/template_forge/template_forge.h"

namespace {

using template_forge::FileMetadata;
using template_forge::TemplateForge;

// 3,000 characters of Chinese text, as a cut document excerpt would be.
std::string CjkContent() {
  const std::string sentence = "本季度财务分析报告显示公司营业收入稳步增长，";  // 22 characters
  std::string content;
  while (content.size() < 3000 * 3) content += sentence;
  return content.substr(0, 3000 * 3);
}

// One classification pair and one rename pair for the same file, as the pipeline makes them.
void BM_ClassifyAndRenamePair(benchmark::State& state) {
  const std::string content = CjkContent();
  const std::vector<std::string> existing{"财务资料", "工作文件", "项目资料"};
  const FileMetadata metadata{"2024-01-05", "2024-02-01", "128 KB"};
  for (auto _ : state) {
    auto classify = TemplateForge::classify("Chinese", content, "2024Q3财务报告.pdf", ".pdf", {},
                                            std::nullopt, existing);
    auto rename = TemplateForge::rename("Chinese", content, "2024Q3财务报告", ".pdf", {}, metadata);
    benchmark::DoNotOptimize(classify);
    benchmark::DoNotOptimize(rename);
  }
}
BENCHMARK(BM_ClassifyAndRenamePair);

}  // namespace
