#!/usr/bin/env bash
# Builds the C libraries the web build links (SDL2 audio, zstd, libogg, libvorbis) with Emscripten
# from Debian's source packages, once, into a cache folder outside the source tree. Emscripten's
# own ports download their sources at build time, which this machine's network does not allow.
# Usage: build-libs.sh CACHE_DIR (prints nothing when the libraries are there already).
set -euo pipefail
cache=$1
prefix=$cache/sysroot
stamp=$prefix/.built-1
[ -e "$stamp" ] && exit 0
mkdir -p "$cache/src" "$prefix/lib" "$prefix/include"
jobs=$(nproc)

# A private apt state with source entries made from the system's own binary entries, so the
# system's apt configuration stays as it is.
apt_dir=$cache/apt
mkdir -p "$apt_dir/lists/partial" "$apt_dir/sources.list.d"
rm -f "$apt_dir/sources.list.d/"*
for f in /etc/apt/sources.list.d/*.sources; do
  [ -e "$f" ] && sed 's/^Types:.*/Types: deb-src/' "$f" >"$apt_dir/sources.list.d/$(basename "$f")"
done
: >"$apt_dir/sources.list"
[ -e /etc/apt/sources.list ] && sed -n 's/^deb /deb-src /p' /etc/apt/sources.list >"$apt_dir/sources.list"
apt_opts=(-o "Dir::Etc::SourceList=$apt_dir/sources.list" -o "Dir::Etc::SourceParts=$apt_dir/sources.list.d"
  -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache=$apt_dir/cache" -o Debug::NoLocking=1 -o APT::Sandbox::User=root)
mkdir -p "$apt_dir/cache/archives/partial"
echo "web: fetching the library sources (Debian source packages)"
apt-get "${apt_opts[@]}" update -qq
src=$cache/src
# The release's own versions: security updates keep no sources on every mirror.
codename=$(. /etc/os-release && echo "$VERSION_CODENAME")
for p in libsdl2 libzstd libogg libvorbis; do
  ls -d "$src/$p"-*/ >/dev/null 2>&1 ||
    (cd "$src" && apt-get "${apt_opts[@]}" source -q "$p/$codename" 2>&1 | grep -E '^(E|Err):' || true)
  ls -d "$src/$p"-*/ >/dev/null 2>&1 || { echo "web: the source package $p could not be fetched"; exit 1; }
done
srcdir() { find "$src" -maxdepth 1 -type d -name "$1-*" | sort | tail -1; }

cflags=(-O2)
# zstd: the library's C files, single-threaded.
zstd=$(srcdir libzstd)
echo "web: building zstd"
mkdir -p "$cache/obj/zstd"
(cd "$cache/obj/zstd" && emcc "${cflags[@]}" -DZSTD_DISABLE_ASM -c "$zstd"/lib/common/*.c \
  "$zstd"/lib/compress/*.c "$zstd"/lib/decompress/*.c && emar rcs "$prefix/lib/libzstd.a" ./*.o)
cp "$zstd/lib/zstd.h" "$zstd/lib/zstd_errors.h" "$zstd/lib/zdict.h" "$prefix/include/"

# libogg: its two C files; the type header its configure script would write.
ogg=$(srcdir libogg)
echo "web: building libogg"
mkdir -p "$prefix/include/ogg" "$cache/obj/ogg"
cp "$ogg/include/ogg/ogg.h" "$ogg/include/ogg/os_types.h" "$prefix/include/ogg/"
cat >"$prefix/include/ogg/config_types.h" <<'H'
#ifndef __CONFIG_TYPES_H__
#define __CONFIG_TYPES_H__
#include <stdint.h>
typedef int16_t ogg_int16_t;
typedef uint16_t ogg_uint16_t;
typedef int32_t ogg_int32_t;
typedef uint32_t ogg_uint32_t;
typedef int64_t ogg_int64_t;
typedef uint64_t ogg_uint64_t;
#endif
H
(cd "$cache/obj/ogg" && emcc "${cflags[@]}" -I"$prefix/include" -c "$ogg/src/framing.c" "$ogg/src/bitwise.c" &&
  emar rcs "$prefix/lib/libogg.a" ./*.o)

# libvorbis with vorbisfile: the library's C files less its three stand-alone programs.
vorbis=$(srcdir libvorbis)
echo "web: building libvorbis"
mkdir -p "$prefix/include/vorbis" "$cache/obj/vorbis"
cp "$vorbis"/include/vorbis/*.h "$prefix/include/vorbis/"
files=()
for f in "$vorbis"/lib/*.c; do
  case $(basename "$f") in barkmel.c | psytune.c | tone.c) ;; *) files+=("$f") ;; esac
done
(cd "$cache/obj/vorbis" && emcc "${cflags[@]}" -w -I"$prefix/include" -I"$vorbis/lib" -c "${files[@]}" &&
  emar rcs "$prefix/lib/libvorbis.a" ./*.o)

# SDL2: its sources compiled with its own configuration for this target (SDL_config_emscripten.h),
# one compiler run per folder; configuring it through its build scripts takes many times longer
# with this compiler.
sdl=$(srcdir libsdl2)
echo "web: building SDL2 (a few minutes)"
rm -rf "$cache/obj/sdl2"
mkdir -p "$cache/obj/sdl2" "$prefix/include/SDL2"
cp "$sdl"/include/*.h "$prefix/include/SDL2/"
folders=(. atomic audio audio/emscripten audio/disk audio/dummy cpuinfo dynapi events file
  filesystem/emscripten haptic haptic/dummy joystick joystick/emscripten joystick/virtual libm
  loadso/dlopen locale locale/emscripten main/dummy misc misc/emscripten power power/emscripten
  render render/software render/opengles2 sensor sensor/dummy stdlib thread thread/generic timer
  timer/unix video video/dummy video/emscripten video/yuv2rgb)
printf '%s\n' "${folders[@]}" | xargs -P "$jobs" -I{} sh -c \
  'd="$0/$(echo {} | sed "s|^\.$|top|; s|/|_|g")" && mkdir -p "$d" && cd "$d" && emcc -O2 -w -I"$1/include" -c "$1"/src/{}/*.c' \
  "$cache/obj/sdl2" "$sdl"
rm -f "$prefix/lib/libSDL2.a"
emar rcs "$prefix/lib/libSDL2.a" "$cache"/obj/sdl2/*/*.o
touch "$stamp"
echo "web: libraries built into $prefix"
