#!/usr/bin/env bash
# Checks an installed kiv as a user meets it; the CTest tests install, install-libraries,
# install-headers and install-examples run it (cmake/KivInstall.cmake).
#
#   check_install.sh install   PREFIX BUILD         install the build into PREFIX, afresh
#   check_install.sh libraries PREFIX LIBRARY...    each library has a SONAME, finds the others in
#                                                   PREFIX, and exports none of the per-function
#                                                   machinery (info tables and adaptors of templates)
#   check_install.sh headers   PREFIX WORK          every installed header compiles alone with g++, and
#                                                   all of them together with clang++, warning-free
#                                                   under -Wall -Wextra -Wpedantic
#   check_install.sh examples  PREFIX WORK SOURCE   the examples and the README's program, copied out
#                                                   of the source tree, built against PREFIX alone with
#                                                   find_package and with pkg-config, and run
#   check_install.sh regions   PREFIX WORK SOURCE   a region written to a file by one program and
#                                                   read back whole by another, both ways, the two
#                                                   built against PREFIX from the same source: one
#                                                   plainly, one naming the info tables it builds
#                                                   and reads, which the linker copies into it
#   check_install.sh profiled  PREFIX WORK SOURCE PROGRAM:LIBRARY...
#                                                   each example built against the profiled library
#                                                   (kiv::<name>_p, kiv-<name>_p.pc) alone, both ways,
#                                                   and run; it loads only profiled kiv libraries
#   check_install.sh streaming PREFIX WORK SOURCE   the README's streaming program and
#                                                   tests/install/streaming.cpp built against PREFIX
#                                                   as a program is (g++ -O2, pkg-config), and run
#                                                   in fresh processes, the latter's table of
#                                                   consumers and producers in many: every list
#                                                   walked in constant space
#
# The environment gives KIV_LIBDIR and KIV_INCLUDEDIR (relative to PREFIX), CMAKE, CMAKE_GENERATOR.
set -euo pipefail

mode=$1
prefix=$(realpath -m "$2")
shift 2
libdir=$prefix/${KIV_LIBDIR:-lib}
includedir=$prefix/${KIV_INCLUDEDIR:-include/kiv}
cmake=${CMAKE:-cmake}

fail() {
  echo "FAILED: $*" >&2
  exit 1
}

case $mode in
install)
  build=$1
  rm -rf "$prefix"
  "$cmake" --install "$build" --prefix "$prefix" >/dev/null
  ;;

libraries)
  # Template machinery that each library instantiates for itself and must keep hidden: exported,
  # it multiplies the symbols the loader resolves at start-up.
  machinery='rts::(FunOf|ThunkOf|FieldLayout|static_fun)\b'
  for lib in "$@"; do
    so=$libdir/lib$lib.so
    [ -e "$so" ] || fail "$so is not installed"
    soname=$(readelf -d "$so" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
    [ -n "$soname" ] || fail "$so has no SONAME"
    [[ $soname == lib$lib.so.* ]] || fail "$so: SONAME $soname"
    [ -e "$libdir/$soname" ] || fail "$so: no $soname beside it"
    # The kiv libraries it needs are the installed ones, found from its own folder.
    if ldd "$so" | grep -E 'not found|libkiv' | grep -v "=> $libdir/"; then
      fail "$so finds its kiv libraries elsewhere than $libdir"
    fi
    exported=$(nm -DC --defined-only "$so" | grep -E "$machinery" || true)
    [ -z "$exported" ] || fail "$so exports per-function machinery:"$'\n'"$(head -5 <<<"$exported")"
    echo "$soname: $(nm -D --defined-only "$so" | wc -l) exported symbols"
  done
  ;;

headers)
  work=$1
  rm -rf "$work"
  mkdir -p "$work"
  cd "$includedir"
  find . -name '*.hpp' -o -name '*.h' | sed 's|^\./||' | sort >"$work/headers"
  [ -s "$work/headers" ] || fail "no headers in $includedir"
  for cxx in g++ clang++; do
    command -v $cxx >/dev/null || fail "$cxx is not installed"
  done
  # shellcheck disable=SC2086  # KIV_HEADER_FLAGS: the profiling build's definition
  compile() {
    "$1" -std=c++20 -Wall -Wextra -Wpedantic -Werror -fsyntax-only ${KIV_HEADER_FLAGS:-} \
      -I"$includedir" -x c++ -
  }
  # With g++, one compilation per header, of a file that includes only that header: whether it
  # stands alone.  Most of each compilation is the run-time layer's and the standard library's
  # headers, parsed afresh every time.
  check_one() {
    local work=$1 header=$2 log
    log=$work/$(tr / _ <<<"$header").log
    if ! echo "#include \"$header\"" | compile g++ >"$log" 2>&1; then
      echo "--- $header with g++:"
      head -20 "$log"
      return 1
    fi
  }
  export -f compile check_one
  export includedir
  # As many compilations at once as CTest grants the test (its PROCESSORS, KIV_HEADER_JOBS).
  jobs=$(nproc)
  [ -n "${KIV_HEADER_JOBS:-}" ] && [ "$KIV_HEADER_JOBS" -lt "$jobs" ] && jobs=$KIV_HEADER_JOBS
  # With clang++, every header in one compilation, each once: clang's own warnings and errors
  # in each, and that the headers of all the libraries can be included together.  (Whether each
  # stands alone is g++'s part: both compilers read the same standard library.)
  sed 's/.*/#include "&"/' "$work/headers" | compile clang++ >"$work/clang++.log" 2>&1 &
  clang=$!
  status=0
  xargs -P "$jobs" -I{} bash -c 'check_one "$@"' _ "$work" {} <"$work/headers" || status=1
  if ! wait $clang; then
    echo "--- every header together with clang++:"
    head -40 "$work/clang++.log"
    status=1
  fi
  [ $status = 0 ] || fail "headers that do not compile"
  echo "$(wc -l <"$work/headers") headers compile alone with g++, and together with clang++"
  ;;

examples)
  work=$1 source=$2
  rm -rf "$work"
  mkdir -p "$work/src" "$work/pkg-config"
  cp "$source"/examples/CMakeLists.txt "$source"/examples/*.cpp "$work/src/"

  # The README's program: the first C++ block of "Using kiv from C++", whose first line says how
  # to build it with pkg-config, and so which libraries it uses.
  awk '/^## Using kiv from C\+\+/ { section = 1 }
       section && /^```cpp/ { inside = 1; next }
       inside && /^```/ { exit }
       inside { print }' "$source/README.md" >"$work/src/readme.cpp"
  [ -s "$work/src/readme.cpp" ] || fail "README.md has no program under \"Using kiv from C++\""
  modules=$(head -1 "$work/src/readme.cpp" | grep -o 'pkg-config --cflags --libs [a-z -]*' |
    sed 's/pkg-config --cflags --libs //') || fail "the README's program does not say how to build it"
  echo "kiv_example(readme ${modules//kiv-/})" >>"$work/src/CMakeLists.txt"

  # With CMake: find_package(kiv) in PREFIX.
  "$cmake" -S "$work/src" -B "$work/cmake" -G "${CMAKE_GENERATOR:-Ninja}" \
    -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_BUILD_TYPE=Release >"$work/cmake.log" 2>&1 ||
    { cat "$work/cmake.log"; fail "configuring the examples against $prefix"; }
  kiv_dir=$(sed -n 's/^kiv_DIR:PATH=//p' "$work/cmake/CMakeCache.txt")
  [ "$kiv_dir" = "$libdir/cmake/kiv" ] || fail "find_package found kiv in $kiv_dir"
  "$cmake" --build "$work/cmake" >"$work/build.log" 2>&1 &
  builds=($!)

  # With pkg-config, at the same time; the programs find the libraries through their run path.
  export PKG_CONFIG_PATH=$libdir/pkgconfig
  while read -r program modules; do
    flags=$(pkg-config --cflags --libs $modules)
    # Every folder the flags name is the installed tree's (or the system's).
    for flag in $flags; do
      case $flag in
      -I* | -L*)
        dir=$(realpath -m "${flag:2}")
        [[ $dir == "$prefix"/* || $dir == /usr/* ]] ||
          fail "pkg-config --cflags --libs $modules names $dir"
        ;;
      esac
    done
    g++ -std=c++20 -Wall -Wextra -Wpedantic -Werror "$work/src/$program.cpp" $flags \
      -Wl,-rpath,"$libdir" -o "$work/pkg-config/$program" >"$work/$program.log" 2>&1 &
    builds+=($!)
  done <"$work/cmake/examples.list"
  status=0
  for pid in "${builds[@]}"; do wait "$pid" || status=1; done
  if [ $status != 0 ]; then
    cat "$work"/*.log
    fail "building the examples"
  fi

  while read -r program modules; do
    for way in cmake pkg-config; do
      echo "--- $program ($way)"
      "$work/$way/$program" || fail "$program built with $way exited with status $?"
    done
  done <"$work/cmake/examples.list"
  ;;

regions)
  work=$1 source=$2
  rm -rf "$work"
  mkdir -p "$work"
  export PKG_CONFIG_PATH=$libdir/pkgconfig
  flags=$(pkg-config --cflags --libs kiv-regions kiv-mpcompat)
  for way in plain:'' named:-DNAME_TABLES; do
    # shellcheck disable=SC2086
    g++ -std=c++20 -Wall -Wextra -Werror ${way#*:} "$source/kiv-regions/tests/region_file.cpp" \
      $flags -Wl,-rpath,"$libdir" -o "$work/${way%%:*}" >"$work/${way%%:*}.log" 2>&1 ||
      { cat "$work/${way%%:*}.log"; fail "building region_file ${way#*:}"; }
  done
  # What the test is about: the program that names the tables holds copies of them.
  # (The relocations are read whole before they are searched: grep -q stops at the first match,
  # and under pipefail the reader it leaves behind dies of a broken pipe.)
  relocations=$(readelf -rW "$work/named")
  grep -q 'R_X86_64_COPY .*_infoE' <<<"$relocations" ||
    fail "the program that names info tables holds no copies of them"
  for writer in plain named; do
    "$work/$writer" write "$work/$writer.region" || fail "$writer could not write its region"
    for reader in plain named; do
      "$work/$reader" read "$work/$writer.region" ||
        fail "the region $writer wrote did not come back whole in $reader"
      echo "$writer -> $reader: read back whole"
    done
  done
  ;;

profiled)
  work=$1 source=$2
  shift 2
  rm -rf "$work"
  mkdir -p "$work/src" "$work/pkg-config"
  {
    echo 'cmake_minimum_required(VERSION 3.25)'
    echo 'project(kiv-profiled LANGUAGES CXX)'
    echo 'find_package(kiv REQUIRED)'
  } >"$work/src/CMakeLists.txt"
  for pair in "$@"; do
    program=${pair%%:*} lib=${pair#*:}
    cp "$source/examples/$program.cpp" "$work/src/"
    echo "add_executable($program $program.cpp)" >>"$work/src/CMakeLists.txt"
    echo "target_link_libraries($program PRIVATE kiv::${lib#kiv-}_p)" >>"$work/src/CMakeLists.txt"
  done
  "$cmake" -S "$work/src" -B "$work/cmake" -G "${CMAKE_GENERATOR:-Ninja}" \
    -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_BUILD_TYPE=Release >"$work/cmake.log" 2>&1 ||
    { cat "$work/cmake.log"; fail "configuring the profiled examples against $prefix"; }
  "$cmake" --build "$work/cmake" >"$work/build.log" 2>&1 ||
    { cat "$work/build.log"; fail "building the profiled examples with CMake"; }
  export PKG_CONFIG_PATH=$libdir/pkgconfig
  for pair in "$@"; do
    program=${pair%%:*} lib=${pair#*:}
    flags=$(pkg-config --cflags --libs "${lib}_p")
    [[ " $flags " == *" -DKIV_PROFILING=1 "* ]] || fail "${lib}_p.pc does not select the layout"
    # shellcheck disable=SC2086
    g++ -std=c++20 -Wall -Wextra -Wpedantic -Werror "$work/src/$program.cpp" $flags \
      -Wl,-rpath,"$libdir" -o "$work/pkg-config/$program" >"$work/$program.log" 2>&1 ||
      { cat "$work/$program.log"; fail "building $program with pkg-config"; }
    for way in cmake pkg-config; do
      echo "--- $program ($way)"
      plain=$(LD_LIBRARY_PATH= ldd "$work/$way/$program" | grep -E 'libkiv-[a-z]+\.so' || true)
      [ -z "$plain" ] || fail "$program ($way) loads plain kiv libraries: $plain"
      "$work/$way/$program" || fail "$program built with $way exited with status $?"
    done
  done
  ;;

streaming)
  work=$1 source=$2
  rm -rf "$work"
  mkdir -p "$work/runs"
  export PKG_CONFIG_PATH=$libdir/pkgconfig
  modules="kiv-indexed kiv-pagegen kiv-arith kiv-base"
  # shellcheck disable=SC2046
  g++ -std=c++20 -O2 -Wall -Wextra -Werror "$source/tests/install/streaming.cpp" \
    $(pkg-config --cflags --libs $modules) -Wl,-rpath,"$libdir" -o "$work/streaming" \
    >"$work/build.log" 2>&1 || { cat "$work/build.log"; fail "building the streaming program"; }
  # The README's program of "Handing a long list to a consumer": the rule as a program follows
  # it, built as its first line says (with -O2, against PREFIX), and run in four fresh processes.
  # It exits with 1 when the live heap went past its bound while it walked its lists.
  awk '/^### Handing a long list to a consumer/ { section = 1 }
       section && /^```cpp/ { inside = 1; next }
       inside && /^```/ { exit }
       inside { print }' "$source/README.md" >"$work/readme.cpp"
  [ -s "$work/readme.cpp" ] ||
    fail "README.md has no program under \"Handing a long list to a consumer\""
  build_line=$(head -1 "$work/readme.cpp")
  [[ $build_line == *" -O2 "* ]] || fail "the README's streaming program is not built with -O2"
  readme_modules=$(grep -o 'pkg-config --cflags --libs [a-z -]*' <<<"$build_line" |
    sed 's/pkg-config --cflags --libs //') ||
    fail "the README's streaming program does not say how to build it"
  # shellcheck disable=SC2046,SC2086
  g++ -std=c++20 -O2 -Wall -Wextra -Werror "$work/readme.cpp" \
    $(pkg-config --cflags --libs $readme_modules) -Wl,-rpath,"$libdir" -o "$work/readme" \
    >"$work/readme-build.log" 2>&1 ||
    { cat "$work/readme-build.log"; fail "building the README's streaming program"; }
  pids=()
  for r in 1 2 3 4; do
    "$work/readme" >"$work/readme-$r.log" 2>&1 &
    pids+=($!)
  done
  for r in 1 2 3 4; do
    if ! wait "${pids[$((r - 1))]}"; then
      cat "$work/readme-$r.log"
      fail "the README's streaming program failed in run $r"
    fi
    echo "README program, run $r: $(cat "$work/readme-$r.log")"
  done

  if [ "$(cat /proc/sys/kernel/randomize_va_space 2>/dev/null || echo 0)" = 0 ]; then
    echo "note: address-space randomisation is off; only the shifted runs move the stack"
  fi
  # Per producer shape: 20 fresh processes as the system lays them out, 8 more with the stack
  # moved by 16 to 128 bytes, and one with the dead stack below the program filled with the
  # list's head; each runs every consumer, in an order of its own, on 600,000 elements (a list
  # held whole is over 30 MiB, twice the bound).  Then 2*10^7 characters printed, directly and
  # through generic application, in 6 processes of their own.  newListArray's cells run the
  # action it gives (an IOUArray of Int, a boxed IOArray); the last three are the builders in
  # strict ST a program calls with the world token.
  consumers="accumArray listArray array foldl_p length hPutStr hPutStr-applied renderHtml lines
    newListArray-IOU newListArray-IO listArrayST unsafeArrayUArray unsafeAccumArrayUArray"
  runs=0 cells=0
  for shape in hash table helper mask arith spill; do
    line="" count=0
    for c in $consumers; do line="$line $c/$shape" count=$((count + 1)); done
    for r in $(seq 1 29); do
      case $r in
      2[1-8]) opts="--shift=$(((r - 20) * 16))" ;;
      29) opts="--poison" ;;
      *) opts="" ;;
      esac
      runs=$((runs + 1)) cells=$((cells + count))
      echo "$runs --cells=600000 --bound-mib=16 --seed=$r $opts$line"
    done
  done >"$work/runs.list"
  for r in 1 2 3 4 5 6; do
    shape=$(echo "hash table helper mask arith hash" | cut -d' ' -f"$r")
    [ "$r" -gt 3 ] && opts="--shift=$((r * 24))" || opts=""
    runs=$((runs + 1)) cells=$((cells + 2))
    echo "$runs --cells=20000000 --bound-mib=16 $opts hPutStr/$shape hPutStr-applied/$shape"
  done >>"$work/runs.list"
  start=$(date +%s)
  # shellcheck disable=SC2016
  xargs -P "$(nproc)" -L1 sh -c 'n=$1; shift; "$0" "$@" >"'"$work"'/runs/$n.log" 2>&1 || :' \
    "$work/streaming" <"$work/runs.list"
  if grep -l HELD "$work"/runs/*.log >/dev/null 2>&1 ||
    [ "$(cat "$work"/runs/*.log | grep -c '^ok ')" != "$cells" ]; then
    for log in "$work"/runs/*.log; do
      if ! grep -q '^ok ' "$log" || grep -q HELD "$log"; then
        echo "--- run $(basename "$log" .log): $(sed -n "$(basename "$log" .log)p" "$work/runs.list")"
        cat "$log"
      fi
    done
    fail "a consumer kept its list (or a run did not finish)"
  fi
  echo "$runs processes, $cells cells, all in constant space ($(($(date +%s) - start)) s)"
  ;;

*)
  fail "unknown mode $mode"
  ;;
esac
