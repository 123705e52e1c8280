# The house format: every tracked C++ source must be as the repository's
# .clang-format writes it, so the format is kept by CI and not by memory.
# It needs no build and runs first. `clang-format -i <file>` mends a file
# it names.
format_files=()
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    while IFS= read -r -d '' format_file; do
        format_files+=("$format_file")
    done < <(git ls-files -z -- '*.cpp' '*.h')
else
    # A copy without its history: the same folders the sources live in.
    while IFS= read -r -d '' format_file; do
        format_files+=("$format_file")
    done < <(find src tools tests bench resources -name '*.cpp' -print0 -o -name '*.h' -print0)
fi
[ "${#format_files[@]}" -gt 0 ] || { echo "no C++ sources found" >&2; exit 1; }
clang-format --version
clang-format --dry-run -Werror "${format_files[@]}"
echo "${#format_files[@]} files formatted as .clang-format says"
