#!/usr/bin/env bash
# A contact sheet of a folder of models: each model imported by kvntool import, drawn at frame 0
# by kvntool render through the camera the import gave it, labelled with its file name, and the
# tiles put in rows by ffmpeg. Needs a display (run it under xvfb-run on a machine without one).
set -euo pipefail

usage() {
  cat <<'EOF'
usage: tools/model_sheet.sh MODELS_DIR OUT.png [--columns N] [--tile WxH]

Imports every model under MODELS_DIR (glTF, GLB, OBJ, Collada, 3DS, ASE, FBX, PLY, STL) with
kvntool import, draws each at frame 0 with kvntool render and writes the pictures, labelled with
their file names, as one sheet to OUT.png (ffmpeg tiles them).

  --columns N   tiles per row (default 5)
  --tile WxH    size of one tile in pixels (default 240x180)

kvntool is build/tools/kvntool beside this script's folder, or $KVNTOOL. A model that does not
import or draw gets a tile saying so, and the status is then 1.
EOF
}

columns=5
tile=240x180
args=()
while [ $# -gt 0 ]; do
  case $1 in
    -h|--help) usage; exit 0 ;;
    --columns) [ $# -ge 2 ] || { usage >&2; exit 2; }; columns=$2; shift 2 ;;
    --tile) [ $# -ge 2 ] || { usage >&2; exit 2; }; tile=$2; shift 2 ;;
    -*) echo "model_sheet: unknown option $1" >&2; exit 2 ;;
    *) args+=("$1"); shift ;;
  esac
done
if [ ${#args[@]} -ne 2 ]; then usage >&2; exit 2; fi
models=${args[0]}
out=${args[1]}
if ! [[ $columns =~ ^[1-9][0-9]?$ ]]; then echo "model_sheet: --columns wants 1..99, not \"$columns\"" >&2; exit 2; fi
if ! [[ $tile =~ ^([1-9][0-9]{1,3})x([1-9][0-9]{1,3})$ ]]; then echo "model_sheet: --tile wants WxH, not \"$tile\"" >&2; exit 2; fi
width=${BASH_REMATCH[1]}
height=${BASH_REMATCH[2]}
if [ ! -d "$models" ]; then echo "model_sheet: $models is not a folder" >&2; exit 1; fi
kvntool=${KVNTOOL:-$(cd "$(dirname "$0")/.." && pwd)/build/tools/kvntool}
if [ ! -x "$kvntool" ]; then echo "model_sheet: no kvntool at $kvntool (build first, or set KVNTOOL)" >&2; exit 1; fi
command -v ffmpeg >/dev/null || { echo "model_sheet: ffmpeg is not installed" >&2; exit 1; }

files=()
while IFS= read -r -d '' f; do files+=("$f"); done < <(
  find "$models" -type f \( -iname '*.gltf' -o -iname '*.glb' -o -iname '*.obj' -o -iname '*.dae' \
    -o -iname '*.3ds' -o -iname '*.ase' -o -iname '*.fbx' -o -iname '*.ply' -o -iname '*.stl' \) \
    -print0 | sort -z)
if [ ${#files[@]} -eq 0 ]; then echo "model_sheet: no models under $models" >&2; exit 1; fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
n=0
for f in "${files[@]}"; do
  name=${f#"$models"/}
  i=$(printf %03d "$n")
  n=$((n + 1))
  echo "model_sheet: $n/${#files[@]} $name" >&2
  label=$(basename "$f")
  failed=
  if ! "$kvntool" import "$f" "$work/m$i.kvn" --textures "$work/textures" >"$work/m$i.log" 2>&1; then
    failed="import failed"
  elif ! "$kvntool" render "$work/m$i.kvn" 0 "$work/r$i.png" --textures "$work/textures" \
      --size "${width}x${height}" >>"$work/m$i.log" 2>&1; then
    failed="render failed"
  fi
  if [ -n "$failed" ]; then
    label="$label: $failed"
    status=1
    sed 's/^/  /' "$work/m$i.log" >&2
    rm -f "$work/r$i.png"
    ffmpeg -v error -f lavfi -i "color=c=0x202020:s=${width}x${height}" -frames:v 1 "$work/r$i.png"
  fi
  printf '%s' "$label" >"$work/l$i.txt"
  # The label from a file: no quoting of the name inside the filter.
  ffmpeg -v error -i "$work/r$i.png" -vf "drawtext=textfile=$work/l$i.txt:font=DejaVu Sans:fontsize=$((height / 15)):fontcolor=white:box=1:boxcolor=black@0.6:boxborderw=3:x=4:y=h-th-8" \
    -frames:v 1 "$work/t$i.png"
done

[ "$n" -ge "$columns" ] || columns=$n
rows=$(((n + columns - 1) / columns))
ffmpeg -v error -y -framerate 1 -i "$work/t%03d.png" \
  -vf "tile=${columns}x${rows}:padding=2:margin=2:color=0x404040" -frames:v 1 "$out"
echo "model_sheet: wrote $out ($n models)" >&2
exit $status
