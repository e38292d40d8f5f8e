# Sourced by the scripts: a fresh Wine prefix at $WINEPREFIX and a display.
# wine_start PREFIX   creates the prefix anew, starts Xvfb when there is no
#                     display, and a persistent wineserver for the prefix
# wine_stop           ends every Wine process of the prefix, then Xvfb
# wine_fonts          the dialogs' fonts in the prefix: "Arial" as Liberation
#                     Sans, with the CJK glyphs from WenQuanYi Micro Hei
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
VR_XVFB_PID=""

wine_start() {
  export WINEPREFIX="$1"
  rm -rf "$WINEPREFIX"
  mkdir -p "$(dirname "$WINEPREFIX")"
  if [ -z "${DISPLAY:-}" ]; then
    for n in $(seq 90 120); do
      [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] && continue
      Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
      VR_XVFB_PID=$!
      export DISPLAY=":$n"
      for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.1; done
      break
    done
  fi
  wine wineboot -i >/dev/null 2>&1 || true
  wineserver -w
  wineserver -p
  wine wineboot >/dev/null 2>&1 || true
}

wine_stop() {
  [ -n "${WINEPREFIX:-}" ] && wineserver -k 2>/dev/null || true
  [ -n "${WINEPREFIX:-}" ] && wineserver -w 2>/dev/null || true
  if [ -n "$VR_XVFB_PID" ]; then
    kill "$VR_XVFB_PID" 2>/dev/null || true
    wait "$VR_XVFB_PID" 2>/dev/null || true
    # That display is gone; the next wine_start makes a new one.
    unset DISPLAY
  fi
  VR_XVFB_PID=""
}

wine_fonts() {
  # GDI+ finds "Arial" only through Wine's font replacements. Arial and the
  # font it is mapped to take the CJK glyphs they lack from WenQuanYi Micro
  # Hei; the bold faces need links of their own. "Microsoft JhengHei" stays
  # absent, so Chinese texts show the Arial fall-back. Wine reads all of this
  # when a process starts.
  wine reg add 'HKCU\Software\Wine\Fonts\Replacements' /v Arial /t REG_SZ /d 'Liberation Sans' /f >/dev/null 2>&1
  for face in 'Liberation Sans' 'Arial' 'Liberation Sans Bold' 'Arial Bold'; do
    wine reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontLink\SystemLink' /v "$face" \
      /t REG_MULTI_SZ /d 'wqy-microhei.ttc,WenQuanYi Micro Hei' /f >/dev/null 2>&1
  done
}
