# Sourced by the install and package tests.
# tree_snapshot DIR: every path under DIR with its type, mode and link target, and each file's SHA-256, so two
# snapshots are equal only when the tree and every file's contents are. Folder times are left out: they change
# whenever a file comes and goes again.
tree_snapshot() {
    (cd "$1" && find . -printf '%y %m %p -> %l\n' | LC_ALL=C sort &&
        find . -type f -print0 | LC_ALL=C sort -z | xargs -0 -r sha256sum)
}

# require_tools TOOL...: ends the test as skipped (status 77) naming the first tool that is missing.
require_tools() {
    local tool
    for tool in "$@"; do
        if ! command -v "$tool" >/dev/null; then
            echo "SKIP: $tool is missing (scripts/bootstrap installs it)"
            exit 77
        fi
    done
}
