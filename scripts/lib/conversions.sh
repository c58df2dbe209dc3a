# The conversions two builds of the program are compared on, byte for byte:
# every file a run writes, its standard output and error, its exit status.
# Sourced by scripts/cross-check-arm64 and scripts/differential-check, which
# define before calling compare_conversions:
#   root      the checkout
#   work      a scratch folder
#   reels     a make_reels program
#   run_a, run_b   functions that run each build with the arguments given
#   side_a, side_b names of the two sides in messages
# and read count and failed after it.

count=0
failed=()

# convert NAME SOURCE-DIR ARGS...: runs both builds in copies of SOURCE-DIR
# and keeps their output, error text and status beside the files they write.
convert() {
  local name=$1 source=$2
  shift 2
  local side
  for side in a b; do
    mkdir -p "$work/$side"
    cp -R "$source" "$work/$side/$name"
    (
      cd "$work/$side/$name"
      status=0
      "run_$side" "$@" >run.stdout 2>run.stderr </dev/null || status=$?
      echo "$status" >run.status
    )
  done
  count=$((count + 1))
  if ! diff -r "$work/a/$name" "$work/b/$name" >"$work/$name.diff" 2>&1; then
    failed+=("$name")
    sed 's/^/    /' "$work/$name.diff" | head -20
  fi
}

# compare_conversions [all]: the bundled example, the reels make_reels
# writes and every saved fuzz input. With "all", also the example with every
# option and the texts the command line prints (the usage, --help, the
# command line's own stops); the preview (-v) runs without a display.
compare_conversions() {
  local wide=${1:-}
  mkdir -p "$work/src/example"
  cp "$root"/examples/*.lst "$root"/examples/*.sld "$root"/examples/*.slb "$root"/examples/*.rnd "$work/src/example/"
  convert example "$work/src/example" show.lst show.fli 4
  convert example-dump "$work/src/example" -d show.lst show.fli
  if [ "$wide" = all ]; then
    convert example-count "$work/src/example" -c show.lst show.fli
    convert example-dump-count "$work/src/example" -d -c show.lst show.fli
    convert example-default-speed "$work/src/example" show.lst show
    convert example-speed-0 "$work/src/example" show.lst show.fli 0
    convert example-speed-wraps "$work/src/example" show.lst show.fli 65539
    convert example-speed-word "$work/src/example" show.lst show.fli fast
    convert example-j1 "$work/src/example" -j1 show.lst show.fli
    convert example-j3 "$work/src/example" -j3 show.lst show.fli
    convert example-preview "$work/src/example" -v show.lst show.fli 0
    convert example-upper-options "$work/src/example" -D -C show.lst show.fli
    convert usage "$work/src/example"
    convert usage-one-argument "$work/src/example" show.lst
    convert usage-u "$work/src/example" -u show.lst show.fli
    convert usage-question "$work/src/example" -? show.lst show.fli
    convert help "$work/src/example" --help
    convert help-late "$work/src/example" show.lst show.fli --help
    convert missing-list "$work/src/example" none.lst show.fli
    convert list-is-output "$work/src/example" show.lst show.lst
    convert output-in-missing-folder "$work/src/example" show.lst nowhere/show.fli
  fi

  "$reels" "$work/src/reels" >/dev/null
  local list reel
  for list in "$work"/src/reels/*.lst; do
    reel=$(basename "$list" .lst)
    convert "reel-$reel" "$work/src/reels" "$reel.lst" "$reel.fli" 2
  done

  # Every saved slide file input, and every replay file input with the
  # options its first byte chooses (1: -d, 2: -c).
  local input dir options args
  for input in "$root"/fuzz/corpus/slide_file/* "$root"/fuzz/regress/slide_file/*; do
    [ -f "$input" ] || continue
    dir="$work/src/slide-$(basename "$input")"
    mkdir -p "$dir"
    cp "$input" "$dir/frame.sld"
    printf 'frame.sld\n' >"$dir/frame.lst"
    convert "slide-$(basename "$input")" "$dir" frame.lst frame.fli
  done
  # Every saved slide library input: a list of each slide its directory
  # names (32-byte names after a 32-byte header, 36 bytes an entry) and one
  # it does not hold.
  local k name
  for input in "$root"/fuzz/corpus/slide_library/*; do
    [ -f "$input" ] || continue
    dir="$work/src/library-$(basename "$input")"
    mkdir -p "$dir"
    tail -c +2 "$input" >"$dir/LIB.slb"
    : >"$dir/frame.lst"
    for k in 0 1 2 3 4 5 6 7; do
      name=$(dd if="$dir/LIB.slb" bs=1 skip=$((32 + 36 * k)) count=32 2>/dev/null | tr -d '\000\n\r')
      [ -n "$name" ] || break
      printf 'LIB(%s).SLD\n' "$name" >>"$dir/frame.lst"
    done
    printf 'LIB(MISSING).SLD\n' >>"$dir/frame.lst"
    convert "library-$(basename "$input")" "$dir" frame.lst frame.fli
  done
  for input in "$root"/fuzz/corpus/replay_file/* "$root"/fuzz/regress/replay_file/*; do
    [ -f "$input" ] || continue
    dir="$work/src/replay-$(basename "$input")"
    mkdir -p "$dir"
    tail -c +2 "$input" >"$dir/frame.rnd"
    printf 'frame.rnd\n' >"$dir/frame.lst"
    options=$(head -c 1 "$input" | od -An -tu1 | tr -d ' ')
    args=()
    (( ${options:-0} & 1 )) && args+=(-d)
    (( ${options:-0} & 2 )) && args+=(-c)
    convert "replay-$(basename "$input")" "$dir" "${args[@]}" frame.lst frame.fli
  done
}
