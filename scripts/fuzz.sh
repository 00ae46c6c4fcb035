#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang (ASan and UBSan on) and runs
# each for a bounded time from its seed corpus in fuzz/corpus/<target>/.
#
#   scripts/fuzz.sh              every target for 3 seconds (the test command's run)
#   scripts/fuzz.sh 300          every target for 300 seconds (a longer campaign)
#   scripts/fuzz.sh 60 menu_install line_reader   only those targets
#
# New inputs go to build-fuzz/corpus/<target>/, never into the tree; a crash
# leaves its input in build-fuzz/crashes/ and makes the script fail. Installs
# clang and its fuzzer run time first on a bare Debian machine when run as root.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
seconds=${1:-3}
shift || true

if ! command -v clang++ >/dev/null || ! compgen -G "/usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a" >/dev/null; then
  if [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null; then
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq clang
    # The fuzzer's run time comes with clang on older releases and in its own
    # package on newer ones.
    if ! compgen -G "/usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a" >/dev/null; then
      v=$(clang++ --version | sed -n 's/.*clang version \([0-9]*\).*/\1/p')
      DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "libclang-rt-$v-dev"
    fi
  else
    echo "fuzz: clang with libFuzzer is not installed (run as root on Debian to install it)" >&2
    exit 2
  fi
fi

dir="$root/build-fuzz"
cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF \
  -DKELPO_FUZZ=ON -DCMAKE_CXX_COMPILER=clang++ \
  "-DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer" \
  -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=address,undefined >/dev/null
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for f in "$root"/fuzz/*_fuzz.cc; do
    t=$(basename "$f" _fuzz.cc)
    targets+=("$t")
  done
fi
cmake --build "$dir" -j "$(nproc)" --target "${targets[@]/%/_fuzz}"

mkdir -p "$dir/crashes"
status=0
printf '%-14s %8s %10s %8s %6s %s\n' target seconds execs cov ft corpus
for t in "${targets[@]}"; do
  work="$dir/corpus/$t"
  mkdir -p "$work"
  log="$dir/$t.log"
  start=$(date +%s)
  if ! ASAN_OPTIONS=detect_leaks=1 "$dir/fuzz/${t}_fuzz" -max_total_time="$seconds" \
    -timeout=10 -rss_limit_mb=2048 -max_len=65536 -print_final_stats=1 \
    -artifact_prefix="$dir/crashes/$t-" "$work" "$root/fuzz/corpus/$t" >"$log" 2>&1; then
    echo "fuzz: $t found a fault; see $log and $dir/crashes/" >&2
    status=1
  fi
  took=$(($(date +%s) - start))
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  line=$(grep -E '^#[0-9]+' "$log" | tail -1)
  cov=$(echo "$line" | sed -n 's/.*cov: \([0-9]*\).*/\1/p')
  ft=$(echo "$line" | sed -n 's/.*ft: \([0-9]*\).*/\1/p')
  corp=$(echo "$line" | sed -n 's/.*corp: \([0-9]*\).*/\1/p')
  printf '%-14s %8s %10s %8s %6s %s\n' "$t" "$took" "${execs:-?}" "${cov:-?}" "${ft:-?}" "${corp:-?}"
done
exit $status
