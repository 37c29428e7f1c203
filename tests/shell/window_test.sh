#!/bin/bash
# The real window.
#   window_test.sh no-display <quorvanta>   without a display: the failure message, a non-zero exit
#   window_test.sh xvfb <quorvanta>         under Xvfb: title, size, centring, minimum size, a drawn page
#   window_test.sh bridge <qv_window_probe> under Xvfb: the probe page's report on the injected interface
# Every wait ends at what it waits for; its cap (generous) is multiplied by
# QV_TEST_TIME_SCALE (default 1), as in the browser tests.
set -u
mode=$1
bin=$2

scale=${QV_TEST_TIME_SCALE:-1}
secs() {  # secs <seconds>: the cap scaled, in whole seconds
  awk -v s="$1" -v f="$scale" 'BEGIN { v = s * f; printf "%d\n", (v == int(v)) ? v : int(v) + 1 }'
}

scratch=$(mktemp -d)
export HOME=$scratch/Users/alice
mkdir -p "$HOME/Library/Mail"
export NO_AT_BRIDGE=1
app_pid=
cleanup() {
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null && wait "$app_pid" 2>/dev/null
  rm -rf "$scratch"
}
trap cleanup EXIT

fails=0
check() {  # check <description> <condition...>
  local what=$1
  shift
  if "$@"; then
    echo "ok: $what"
  else
    echo "FAILED: $what"
    fails=$((fails + 1))
  fi
}
finish() {
  echo "$((checks_total - fails)) passed, $fails failed"
  [ "$fails" -eq 0 ]
  exit $?
}

if [ "$mode" = no-display ]; then
  env -u DISPLAY -u WAYLAND_DISPLAY "$bin" >"$scratch/out" 2>"$scratch/err" </dev/null
  rc=$?
  checks_total=3
  check "exits non-zero (got $rc)" test "$rc" -ne 0
  check "standard error begins with the failure message: $(head -c 200 "$scratch/err")" \
    grep -q '^error while running Quorvanta' "$scratch/err"
  check "nothing on standard output" test ! -s "$scratch/out"
  finish
fi

if [ "$mode" = xvfb ] || [ "$mode" = bridge ]; then
  # Re-enter under a fresh X server of known size.
  exec xvfb-run -a -s "-screen 0 1600x1000x24 -nolisten tcp" bash "$0" "inside-$mode" "$bin"
fi

wait_for_file() {  # wait_for_file <path> <seconds, scaled>
  local end=$((SECONDS + $(secs "$2")))
  while [ ! -e "$1" ] && [ "$SECONDS" -lt "$end" ]; do
    sleep 0.1
  done
  [ -e "$1" ]
}

if [ "$mode" = inside-bridge ]; then
  export QV_PROBE_DIR=$scratch/probe
  mkdir -p "$QV_PROBE_DIR"
  "$bin" >"$scratch/out" 2>"$scratch/err" </dev/null &
  app_pid=$!
  checks_total=4
  main=$(timeout "$(secs 60)" xdotool search --sync --onlyvisible --name '^Quorvanta$' 2>/dev/null | head -1)
  # The page asks a confirmation question and says when it waits for it.
  if ! wait_for_file "$QV_PROBE_DIR/dialog-open" 60; then
    echo "FAILED: the probe page never reached its confirmation question"
    cat "$QV_PROBE_DIR/report.json" "$scratch/err" 2>/dev/null
    exit 1
  fi
  box=
  end=$((SECONDS + $(secs 30)))
  while [ "$SECONDS" -lt "$end" ]; do
    box=$(xdotool search --onlyvisible --name '^Quorvanta$' 2>/dev/null | grep -v "^$main\$" | head -1)
    [ -n "$box" ] && break
    sleep 0.1
  done
  check "the question is a separate message box" test -n "$box"
  # OK, at the right, is pressed until the box is gone: a box that has just
  # been mapped may not take the first click yet. The page writes its report
  # once it has the answer.
  end=$((SECONDS + $(secs 60)))
  while [ -n "$box" ] && [ ! -e "$QV_PROBE_DIR/report.json" ] && [ "$SECONDS" -lt "$end" ]; do
    if xdotool search --onlyvisible --name '^Quorvanta$' 2>/dev/null | grep -qx "$box"; then
      eval "$(xdotool getwindowgeometry --shell "$box")"
      xdotool mousemove $((X + WIDTH * 3 / 4)) $((Y + HEIGHT - 14)) click 1
    fi
    sleep 0.2
  done
  wait_for_file "$QV_PROBE_DIR/report.json" 60
  report=$(cat "$QV_PROBE_DIR/report.json" 2>/dev/null)
  expected='{"hasApi":true,"apiFrozen":true,"home":{"ok":"'$HOME'"},'\
'"unknown":{"err":"Command no_such_command not found"},"plugin":{"err":"plugin nope not found"},'\
'"notAllowed":{"err":"plugin:dialog|frobnicate not allowed"},'\
'"badLink":{"err":"Only web, mail and telephone links can be opened"},'\
'"badUrl":{"err":"invalid args `url` for command `plugin:opener|open_url`: invalid type: integer `5`, expected a string"},'\
'"badFilter":{"err":"invalid args `extensions` for command `plugin:dialog|open`: invalid type: integer `1`, expected a string"},'\
'"forged":{"err":"refused"},"largeAnswers":true,'\
'"events":{"count":300,"inOrder":true},"fetchMissing":404,"fetchEntry":200,"opened":true,'\
'"stillHere":"quorvanta://localhost/index.html","confirmIsPromise":true,"whileOpen":{"ok":"'$HOME'"},'\
'"confirm":true}'
  check "the probe page's report" test "$report" = "$expected"
  [ "$report" = "$expected" ] || printf 'got:      %s\nexpected: %s\n' "$report" "$expected"
  check "the key never appears in the output" bash -c '! grep -qiE "[0-9a-f]{64}" "$1" "$2"' _ "$scratch/out" "$scratch/err"
  # The forged message is refused without a word: the program prints nothing
  # of its own but its start-up failure.
  check "nothing of the program's own on standard error" bash -c '! grep -q "^Quorvanta" "$1"' _ "$scratch/err"
  finish
fi

[ "$mode" = inside-xvfb ] || { echo "unknown mode $mode"; exit 2; }

"$bin" >"$scratch/out" 2>"$scratch/err" </dev/null &
app_pid=$!
wid=$(timeout "$(secs 60)" xdotool search --sync --onlyvisible --name '^Quorvanta$' 2>/dev/null | head -1)
checks_total=8
if [ -z "$wid" ]; then
  echo "FAILED: no window titled Quorvanta appeared"
  cat "$scratch/err"
  exit 1
fi
echo "ok: a window titled Quorvanta appeared"

eval "$(xdotool getwindowgeometry --shell "$wid")"
check "inner size 1180x760 (got ${WIDTH}x${HEIGHT})" test "$WIDTH" = 1180 -a "$HEIGHT" = 760
dx=$((X - (1600 - 1180) / 2))
dy=$((Y - (1000 - 760) / 2))
check "centred on the screen (at $X,$Y)" test "${dx#-}" -le 2 -a "${dy#-}" -le 2
hints=$(xprop -id "$wid" WM_NORMAL_HINTS)
check "minimum size 960 by 640" grep -q 'minimum size: 960 by 640' <<<"$hints"
check "no maximum size" bash -c '! grep -q "maximum size" <<<"$1"' _ "$hints"
icon=$(xprop -id "$wid" -len 16 -f _NET_WM_ICON 32c _NET_WM_ICON 2>/dev/null)
check "the window has the program's icon, 256 by 256 (${icon#*= })" test "$icon" = "_NET_WM_ICON(CARDINAL) = 256, 256"
check "title Quorvanta" grep -q '^_NET_WM_NAME(UTF8_STRING) = "Quorvanta"$' <<<"$(xprop -id "$wid" _NET_WM_NAME)"

# The page is drawn: the sidebar shows the theme's rail colour (so the
# embedded stylesheet loaded and the shell guard let the interface through)
# and the window holds many colours (text), not a blank surface.
drawn=no
end=$((SECONDS + $(secs 60)))
while [ "$SECONDS" -lt "$end" ]; do
  import -window root "$scratch/shot.png" 2>/dev/null
  rail=$(convert "$scratch/shot.png" -format "%[hex:p{$((X + 3)),$((Y + HEIGHT / 2))}]" info: 2>/dev/null)
  colours=$(convert "$scratch/shot.png" -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage -format %k info: 2>/dev/null)
  if [ "${rail:0:6}" = E4EAF1 ] && [ "${colours:-0}" -gt 20 ]; then
    drawn=yes
    break
  fi
  sleep 0.5
done
check "the page is drawn (rail colour ${rail:-none}, ${colours:-0} colours)" test "$drawn" = yes
if [ -n "${QV_WINDOW_SHOT:-}" ]; then cp "$scratch/shot.png" "$QV_WINDOW_SHOT"; fi
check "still running" kill -0 "$app_pid"
finish
