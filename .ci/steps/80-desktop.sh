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

# The icon theme holds the program's icon at every size a desktop asks for,
# and the scalable drawing.
for desktop_size in 16 24 32 48 64 128 256; do
    [ -s "$desktop_prefix/share/icons/hicolor/${desktop_size}x${desktop_size}/apps/vandrel.png" ] \
        || { echo "no ${desktop_size} px icon installed" >&2; exit 1; }
done
[ -s "$desktop_prefix/share/icons/hicolor/scalable/apps/vandrel.svg" ] \
    || { echo "no scalable icon installed" >&2; exit 1; }
# Each picture is of its folder's size (the small ones are drawn at it).
for desktop_size in 16 24 32 48 64 128 256; do
    desktop_png="$desktop_prefix/share/icons/hicolor/${desktop_size}x${desktop_size}/apps/vandrel.png"
    [ "$(identify -format %wx%h "$desktop_png")" = "${desktop_size}x${desktop_size}" ] \
        || { echo "the ${desktop_size} px icon is of another size" >&2; exit 1; }
done
# A file manager's "Open with" passes the ledger's file.
grep -qx 'Exec=vandrel %f' "${desktop_entries[0]}"
# The entry claims the ledger's own type only, not every SQLite file.
grep -qx 'MimeType=application/x-vandrel-ledger;' "${desktop_entries[0]}"
[ -s "$desktop_prefix/share/mime/packages/vandrel.xml" ] || { echo "no MIME type installed" >&2; exit 1; }
XDG_DATA_DIRS="$desktop_prefix/share" update-mime-database "$desktop_prefix/share/mime"
grep -qx '50:application/x-vandrel-ledger:vdr.db' "$desktop_prefix/share/mime/globs2"
