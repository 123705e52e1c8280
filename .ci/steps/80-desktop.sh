# What an installation puts in place for the desktop: the entry and the
# AppStream record must pass the distribution's own validators.
desktop_prefix="$(mktemp -d)"
at_exit "rm -rf '$desktop_prefix'"
cmake --install "${VANDREL_BUILD_DIR:-build}" --prefix "$desktop_prefix" >/dev/null

desktop_entries=("$desktop_prefix"/share/applications/*.desktop)
metainfo_records=("$desktop_prefix"/share/metainfo/*.metainfo.xml)
[ -f "${desktop_entries[0]}" ] || { echo "no desktop entry installed" >&2; exit 1; }
[ -f "${metainfo_records[0]}" ] || { echo "no AppStream record installed" >&2; exit 1; }
desktop-file-validate "${desktop_entries[@]}"
appstreamcli validate --no-net "${metainfo_records[@]}"
