#!/usr/bin/env bash
# The include rules of the source tree, checked on every test run:
#   app -> ui -> {playback, library, voice};  playback -> engine.
# engine includes nothing of ours; library, playback and voice include no
# ui/ or app/ header and no widget header; ui includes nothing of app/; the
# meters' models stay widget-free. library/store/path_text.h, the path rule,
# is open to every folder.
# usage: check_includes.sh SRC_DIR QT_WIDGETS_INCLUDE_DIR
set -u
src="${1:?source folder}"
widgets_dir="${2:?QtWidgets include folder}"
failures=0

# Our includes of a file, as "folder/name.h".
ours() { sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$1"; }
# Its system includes, as the bracketed name.
theirs() { sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*<\([^>]*\)>.*/\1/p' "$1"; }

is_widget_header() {
  local name="$1"
  case "$name" in
    QtWidgets/*) return 0 ;;
    Q*) [ -e "$widgets_dir/$name" ] ;;
    *) return 1 ;;
  esac
}

fail() {
  echo "$1"
  failures=$((failures + 1))
}

# Folders each folder may include besides itself.
allowed_for() {
  case "$1" in
    app) echo "ui playback library voice engine" ;;
    ui) echo "playback library voice" ;;
    playback) echo "engine" ;;
    library | voice | engine) echo "" ;;
    *) echo "" ;;
  esac
}

while IFS= read -r file; do
  rel="${file#"$src"/}"
  folder="${rel%%/*}"
  [ "$folder" = "$rel" ] && continue  # main.cpp
  allowed="$(allowed_for "$folder")"
  while IFS= read -r inc; do
    [ -z "$inc" ] && continue
    target="${inc%%/*}"
    [ "$target" = "$inc" ] && continue  # a header next to the file
    [ "$target" = "$folder" ] && continue
    # The one path rule: every layer that opens a file by its stored text
    # turns it into the system's name there (raw bytes kept on Linux).
    [ "$inc" = "library/store/path_text.h" ] && continue
    case " $allowed " in
      *" $target "*) ;;
      *) fail "$rel includes \"$inc\": $folder may not include $target/" ;;
    esac
  done < <(ours "$file")
  widget_free=0
  case "$folder" in library | playback | voice | engine) widget_free=1 ;; esac
  case "$rel" in ui/*_model.h | ui/*_model.cpp) widget_free=1 ;; esac
  if [ "$widget_free" = 1 ]; then
    while IFS= read -r inc; do
      [ -z "$inc" ] && continue
      is_widget_header "$inc" && fail "$rel includes <$inc>, a widget header"
    done < <(theirs "$file")
  fi
done < <(find "$src" -type f \( -name '*.h' -o -name '*.cpp' -o -name '*.c' \) | sort)

if [ "$failures" -gt 0 ]; then
  echo "$failures include rule(s) broken"
  exit 1
fi
echo "include rules hold"
