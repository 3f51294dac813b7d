#!/usr/bin/env bash
# Checks the one-way arrows between the source folders. The rows live in one
# place, the layer table at the top of src/CMakeLists.txt ("folder  what it
# holds  -> folders it may use"). Fails when
#   - a file under src/<folder>/ or tests/<folder>/ includes "<other>/..."
#     for an <other> that its row does not list (its own folder is always
#     allowed; tests may also include "support/..."), or src/main.cpp breaks
#     its row;
#   - a source folder has no row;
#   - a folder's link line (nolu_folder_library) grants, directly or through
#     PUBLIC links, other folders than its row lists.
# Usage: scripts/check-includes.sh [SOURCE_ROOT]   (default: this checkout)
set -euo pipefail
root=${1:-"$(cd "$(dirname "$0")/.." && pwd)"}
cd "$root"
table=src/CMakeLists.txt
failures=0

fail() {
    echo "check-includes: $*" >&2
    failures=$((failures + 1))
}

declare -A row=()
while IFS= read -r line; do
    name=${line%% *}
    uses=${line#*->}
    row[$name]=" $(echo "$uses" | xargs) "
done < <(sed -n 's/^#   \([A-Za-z_.]*\)  .*->\(.*\)$/\1 ->\2/p' "$table")
if [ ${#row[@]} -eq 0 ]; then
    fail "no layer rows found in $table"
    exit 1
fi

for dir in src/*/; do
    folder=$(basename "$dir")
    [ -n "${row[$folder]+set}" ] || fail "src/$folder/ has no row in $table"
done

# $1: the file, $2: its row's name, $3: extra folders allowed
check_file() {
    local file=$1 name=$2 extra=$3 n line included
    while IFS=: read -r n line; do
        [[ $line =~ \"([^\"]*)\" ]] || continue
        included=${BASH_REMATCH[1]}
        if [[ $included != */* ]]; then
            fail "$file:$n: \"$included\" is not in a folder"
            continue
        fi
        included=${included%%/*}
        case " $name ${row[$name]} $extra " in
            *" $included "*) ;;
            *) fail "$file:$n: $name may not use $included/ (its row: ->${row[$name]% })" ;;
        esac
    done < <(grep -n '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$file" || true)
}

while IFS= read -r file; do
    top=${file%%/*}
    rest=${file#*/}
    folder=${rest%%/*}
    if [ "$file" = src/main.cpp ]; then
        check_file "$file" main.cpp ""
    elif [ "$top" = tests ] && { [ "$folder" = support ] || [ "$folder" = e2e ]; }; then
        continue  # the test helpers stand above every layer
    elif [ -n "${row[$folder]+set}" ] && [ "$rest" != "$folder" ]; then
        check_file "$file" "$folder" "$([ "$top" = tests ] && echo support)"
    elif [ "$top" = src ]; then
        fail "$file is outside every folder of the layer table"
    fi
done < <(find src tests -type f \( -name '*.cpp' -o -name '*.hpp' -o -name '*.h' \) | sort)

# The link lines: what each folder library sees, through its own links and
# the PUBLIC links of those, must be exactly its row.
declare -A public=() direct=()
while IFS= read -r call; do
    read -ra words <<<"$call"
    folder=${words[0]}
    mode=""
    for word in "${words[@]:1}"; do
        case $word in
            PUBLIC | PRIVATE) mode=$word ;;
            nolu_*)
                direct[$folder]+=" ${word#nolu_}"
                [ "$mode" = PUBLIC ] && public[$folder]+=" ${word#nolu_}"
                ;;
        esac
    done
done < <(sed -n 's/^nolu_folder_library(\([^)]*\)).*/\1/p' "$table")

# Prints the folders that linking `$1` makes visible, PUBLIC links followed.
visible() {
    local dep
    for dep in ${public[$1]:-}; do
        echo "$dep"
        visible "$dep"
    done
}

for folder in "${!direct[@]}"; do
    seen=$({
        for dep in ${direct[$folder]}; do
            echo "$dep"
            visible "$dep"
        done
    } | sort -u | xargs)
    wanted=$(echo "${row[$folder]:-}" | tr ' ' '\n' | sed '/^$/d' | sort -u | xargs)
    [ "$seen" = "$wanted" ] ||
        fail "nolu_$folder links [$seen] but its row in $table says [$wanted]"
done
for name in "${!row[@]}"; do
    [ "$name" = main.cpp ] || [ -n "${direct[$name]+set}" ] || [ "${row[$name]}" = "  " ] ||
        fail "the row '$name' lists folders but $table has no nolu_folder_library($name ...)"
done

if [ "$failures" -gt 0 ]; then
    echo "check-includes: $failures problem(s)" >&2
    exit 1
fi
echo "check-includes: every include follows the layer table"
