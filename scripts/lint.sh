#!/usr/bin/env bash
# The checks CI runs before the tests, each of which must pass:
#   1. clang-format (the root .clang-format) changes nothing in src/, tests/,
#      bench/ and fuzz/;
#   2. the includes follow the layer table (scripts/check-includes.sh);
#   3. clang-tidy (the root .clang-tidy, warnings are errors) finds nothing in
#      the sources under src/ and the headers they include.
# Usage: scripts/lint.sh            all of the above on every file
#        scripts/lint.sh --changed [REV]
#                                   clang-tidy only on the sources changed
#                                   since the merge base with REV (default
#                                   origin/main, else main); 1 and 2 as usual
# clang-tidy reads the compile commands of build-lint/, which this script
# configures (no build is needed). Set JOBS to change the parallel runs.
set -euo pipefail
cd "$(dirname "$0")/.."

changed_since=""
case "${1:-}" in
    "") ;;
    --changed)
        changed_since=${2:-}
        if [ -z "$changed_since" ]; then
            changed_since=$(git rev-parse --verify -q origin/main >/dev/null && echo origin/main || echo main)
        fi
        ;;
    *)
        echo "usage: scripts/lint.sh [--changed [REV]]" >&2
        exit 2
        ;;
esac
jobs=${JOBS:-$(nproc)}
failed=()

# Tracked files and new ones git does not ignore, so a file not yet added is
# checked too.
source_files() {
    git ls-files --cached --others --exclude-standard -- "$@" | sort -u |
        while IFS= read -r f; do [ -f "$f" ] && echo "$f"; done
}

echo "== clang-format"
mapfile -t formatted < <(source_files 'src/*.cpp' 'src/*.hpp' 'tests/*.cpp' 'tests/*.hpp' \
    'bench/*.cpp' 'bench/*.hpp' 'fuzz/*.cpp' 'fuzz/*.hpp')
if ! clang-format --dry-run -Werror "${formatted[@]}"; then
    failed+=("clang-format (fix with: clang-format -i FILE)")
fi

echo "== include directions"
scripts/check-includes.sh || failed+=("include directions")

echo "== clang-tidy"
if [ -n "$changed_since" ]; then
    base=$(git merge-base HEAD "$changed_since")
    mapfile -t tidied < <({
        git diff --name-only --diff-filter=d "$base" -- 'src/*.cpp'
        git ls-files --others --exclude-standard -- 'src/*.cpp'
    } | sort -u)
else
    mapfile -t tidied < <(source_files 'src/*.cpp')
fi
if [ ${#tidied[@]} -eq 0 ]; then
    echo "no sources to check"
else
    cmake -S . -B build-lint -G Ninja -DBUILD_TESTING=OFF -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >/dev/null
    started=$SECONDS
    # clang-tidy counts the warnings it suppressed in system headers on
    # standard error; only its findings are of interest.
    if ! printf '%s\0' "${tidied[@]}" |
        xargs -0 -n 1 -P "$jobs" clang-tidy -p build-lint --quiet \
            2> >(grep -v -E '^[0-9]+ warnings? (and [0-9]+ errors? )?generated\.$' >&2); then
        failed+=("clang-tidy")
    fi
    echo "clang-tidy: ${#tidied[@]} sources in $((SECONDS - started)) s"
fi

if [ ${#failed[@]} -gt 0 ]; then
    printf 'lint failed: %s\n' "${failed[@]}" >&2
    exit 1
fi
echo "lint: all checks passed"
