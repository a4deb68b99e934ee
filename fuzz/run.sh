#!/usr/bin/env bash
# Builds the libFuzzer targets with clang, AddressSanitizer and UndefinedBehaviorSanitizer
# in build/fuzz, then runs each for SECONDS (default 6) on its corpus: the seeds of
# make_seeds.py plus whatever earlier runs found (kept in build/fuzz/corpus/). A crash
# stops the run; its input is kept in build/fuzz/crashes/ to replay with
# `build/fuzz/fuzz/TARGET FILE`.
#   fuzz/run.sh            about a minute in all (scripts/test)
#   fuzz/run.sh 900        a longer hunt by hand
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-6}"
build=build/fuzz
compiler="${FUZZ_CXX:-clang++-14}"
targets=(renamer_names_fuzzer response_parser_fuzzer extractor_text_fuzzer extractor_html_fuzzer
         extractor_docx_fuzzer extractor_xlsx_fuzzer extractor_pptx_fuzzer extractor_pdf_fuzzer
         extractor_image_fuzzer extractor_rtf_fuzzer extractor_email_fuzzer extractor_archive_fuzzer
         extractor_notebook_fuzzer extractor_opendocument_fuzzer extractor_epub_fuzzer)

cmake -S . -B "$build" -G Ninja -DCMAKE_CXX_COMPILER="$compiler" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS="-fno-omit-frame-pointer -fsanitize=address,undefined,fuzzer-no-link -fno-sanitize-recover=undefined" \
  -DENGINE_BUILD_TESTS=OFF -DENGINE_BUILD_PYTHON=OFF -DENGINE_BUILD_FUZZERS=ON >/dev/null
cmake --build "$build" --target "${targets[@]}"

python3 fuzz/make_seeds.py "$build/corpus"
mkdir -p "$build/crashes" "$build/logs"
export LSAN_OPTIONS="suppressions=$PWD/fuzz/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
for target in "${targets[@]}"; do
  log="$build/logs/$target.log"
  if ! "$build/fuzz/$target" "$build/corpus/$target" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=3072 \
        -print_final_stats=1 -artifact_prefix="$build/crashes/$target-" >"$log" 2>&1; then
    echo "$target: FAILED, see $log" >&2
    tail -40 "$log" >&2
    exit 1
  fi
  runs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")"
  echo "$target: ${runs:-?} runs in ${seconds} s, no crash"
done
