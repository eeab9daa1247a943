#!/usr/bin/env bash
# The real lexo_app in its real window under Xvfb, from a throw-away copy of the installed
# tree: it must log its start line, see the bridge from the page, and log "終了" after SIGTERM.
# Run twice: with the shipped settings (browsing data kept in "webview") and with
# webview_profile = 0 (private mode, no folder).
set -euo pipefail
dist=${1:?usage: lexo_app_smoke.sh DIST_DIR}
export NO_AT_BRIDGE=1

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() {
  echo "FAIL: $*" >&2
  [[ -f $app/lexo_app.log ]] && sed 's/^/  log: /' "$app/lexo_app.log" >&2
  exit 1
}

# run_app DIR: starts the window, waits for the page check, ends it with SIGTERM.
run_app() {
  app=$1
  xvfb-run -a -s "-screen 0 1280x800x24 -nolisten tcp" dbus-run-session -- "$app/lexo_app" \
    >"$app/stdout.txt" 2>"$app/stderr.txt" &
  local runner=$! pid="" i
  for ((i = 0; i < 600; i++)); do
    grep -q "画面からブリッジが見えます" "$app/lexo_app.log" 2>/dev/null && break
    grep -q "画面にブリッジが現れませんでした" "$app/lexo_app.log" 2>/dev/null && break
    kill -0 "$runner" 2>/dev/null || break
    sleep 0.1
  done
  pid=$(pgrep -fx "$app/lexo_app" || true)
  [[ -n $pid ]] || { wait "$runner" || true; fail "lexo_app is not running"; }
  kill -TERM "$pid"
  wait "$runner" || fail "xvfb-run ended with status $?"
}

check_log() {
  local log=$app/lexo_app.log
  grep -qP "\t起動 v1\.7\.11 html=\Q$app\E/_internal/lexo\.html db=\Q$app\E/lexo\.db 窓=38,38 1180x739\r$" "$log" ||
    fail "no start line"
  grep -qP "\t環境 WebView=WebKitGTK " "$log" || fail "no environment line"
  local count
  count=$(grep -oP "画面からブリッジが見えます（メソッド \K[0-9]+" "$log") || fail "the page never saw the bridge"
  local published
  published=$("$app/lexo_cli" --base "$app" --list | wc -l)
  [[ $count == "$published" ]] || fail "the page saw $count methods, the program publishes $published"
  grep -qP "\t終了\r$" "$log" || fail "no 終了 after SIGTERM"
  echo "ok: $app: bridge seen with $count methods"
}

mkdir "$work/kept" "$work/private"
for d in kept private; do
  cp -a "$dist/." "$work/$d/"
  rm -rf "$work/$d/lexo.db" "$work/$d/lexo_app.log" "$work/$d/webview"
done
printf '[settings]\nwebview_profile = 0\n' >"$work/private/lexo_app.ini"

run_app "$work/kept"
check_log
[[ -d $work/kept/webview ]] || fail "no webview folder with webview_profile on"

run_app "$work/private"
check_log
[[ ! -e $work/private/webview ]] || fail "a webview folder with webview_profile = 0"

[[ ! -e /.flatpak-info ]] || fail "/.flatpak-info exists: something turned the WebKit sandbox on"
echo "smoke: passed"
