# Sourced by scripts/sanitize and scripts/fuzz: the sanitizers stop at the first report,
# with a stack, so that a finding fails the run instead of scrolling past.
sanitize_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
export ASAN_OPTIONS="abort_on_error=1:detect_leaks=1:detect_stack_use_after_return=1:strict_string_checks=1:check_initialization_order=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export LSAN_OPTIONS="suppressions=$sanitize_root/tests/sanitize/lsan.supp:print_suppressions=0"
# The runtime refuses the symbolizer through Debian's versionless link: name the real file
# (clang 19's own, which scripts/setup installs; otherwise the one the link points at).
for _symbolizer in llvm-symbolizer-19 llvm-symbolizer; do
  if _path=$(command -v "$_symbolizer"); then
    export ASAN_SYMBOLIZER_PATH
    ASAN_SYMBOLIZER_PATH=$(readlink -f "$_path")
    break
  fi
done
unset _symbolizer _path
