# Sourced by the scripts: a fresh Wine prefix at $WINEPREFIX and a display.
# wine_start PREFIX [--own-display]
#                     creates the prefix anew, starts Xvfb when there is no
#                     display (or always, with --own-display), and a
#                     persistent wineserver for the prefix; its windows
#                     unmanaged (wine_unmanaged)
# wine_desktop        (on a display wine_start started) a compositing manager
#                     that blends each layered window's per-pixel alpha over
#                     a plain grey desktop, as Windows does: pictures show
#                     the frames' corners and shadows as a user sees them.
#                     Ended by wine_stop.
# wine_desktop_end    ends the compositing manager alone
# wine_stop           ends every Wine process of the prefix, then Xvfb
# wine_processes      lists the processes of the prefix (for a report of a hang)
# wine_reg ARGS...    wine reg, quiet unless it fails
# wine_fonts [SET]    the dialogs' fonts in the prefix: "Arial" as Liberation
#                     Sans, with the CJK glyphs from WenQuanYi Micro Hei (or,
#                     with SET noto, from Noto Sans CJK)
# wine_template DIR   makes a prefix at DIR as wine_start does and has every
#                     later wine_start (of this shell and the scripts it
#                     starts) copy it: about a second instead of fifteen
# wine_route32        (needs ROOT) puts the 32-bit route of
#                     scripts/wine32-setup.sh (made on first use) first on
#                     PATH: "wine" is then a 64-bit Wine whose 32-bit
#                     programs run through qemu-i386; prefixes made from
#                     then on get wine_prefix_settings for it
# wine_prefix_settings what every new prefix gets (wine_unmanaged, wine_fonts,
#                     and with the route no crash debugger)
# No .NET or Gecko installers; no menu entries for the desktop (each prefix
# a test makes would otherwise spend seconds writing them).
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
VR_XVFB_PID="" VR_COMPOSITOR_PID=""

wine_start() {
  export WINEPREFIX="$1"
  rm -rf "$WINEPREFIX"
  mkdir -p "$(dirname "$WINEPREFIX")"
  # A script that runs beside other tests takes a display of its own, so that
  # its windows never cover theirs nor take their mouse clicks.
  [ "${2:-}" = --own-display ] && unset DISPLAY
  if [ -z "${DISPLAY:-}" ]; then
    wine_display || return 1
  fi
  # (32-bit programs need a template made through the route: it has their DLLs.)
  if [ -n "${VR_WINE_TEMPLATE:-}" ] && [ -f "$VR_WINE_TEMPLATE/system.reg" ] &&
    { [ -z "${VR_WINE_ROUTE32:-}" ] || [ -f "$VR_WINE_TEMPLATE/drive_c/windows/syswow64/kernel32.dll" ]; }; then
    wine_copy_template "$VR_WINE_TEMPLATE" "$WINEPREFIX" || { echo "wine_start: copying $VR_WINE_TEMPLATE failed" >&2; return 1; }
    wineserver -p || { echo "wine_start: no persistent wineserver for $WINEPREFIX" >&2; return 1; }
    # The prefix's services start here, not in the first test: started there,
    # they would hold its output open as long as the server lives.
    wine wineboot >/dev/null 2>&1 || true
    return 0
  fi
  wine wineboot -i >/dev/null 2>&1 || true
  wine_prefix_settings || return 1
  wineserver -w || { echo "wine_start: the first wineserver of $WINEPREFIX ended with $?" >&2; return 1; }
  wineserver -p || { echo "wine_start: no persistent wineserver for $WINEPREFIX" >&2; return 1; }
  wine wineboot >/dev/null 2>&1 || true
}

# wine_copy_template TEMPLATE PREFIX: the system's own programs and libraries
# (system32, syswow64, winsxs), which no program writes, become hard links
# to the template's; every other file is the prefix's own copy. A 32-bit
# prefix is 1.3 GB, and a run makes some twenty of each width: copied in
# full, each took seconds and wrote the whole of it to the disk.
wine_copy_template() {
  cp -al "$1" "$2" || return 1
  (cd "$2" && find . -type f ! \( \( -path './drive_c/windows/system32/*' -o -path './drive_c/windows/syswow64/*' \
    -o -path './drive_c/windows/winsxs/*' \) \( -name '*.dll' -o -name '*.exe' -o -name '*.nls' -o -name '*.drv' \
    -o -name '*.sys' -o -name '*.vxd' -o -name '*.ocx' -o -name '*.cpl' -o -name '*.acm' -o -name '*.tlb' \
    -o -name '*.com' -o -name '*.ax' -o -name '*.mod' -o -name '*.manifest' \) \) \
    -exec sh -c 'for f; do cp -p "$f" "$f.own" && mv -f "$f.own" "$f" || exit 1; done' sh {} +)
}

# Starts Xvfb and sets DISPLAY. Xvfb picks the first free display itself (no
# race between scripts started side by side) and names it once it takes
# connections; one more try when it does not.
wine_display() {
  local number="$WINEPREFIX.display" log="$WINEPREFIX.xvfb.log"
  for attempt in 1 2; do
    rm -f "$number"
    Xvfb -displayfd 9 -screen 0 1280x1024x24 -nolisten tcp 9>"$number" >"$log" 2>&1 &
    VR_XVFB_PID=$!
    for _ in $(seq 300); do
      [ -s "$number" ] && break
      kill -0 "$VR_XVFB_PID" 2>/dev/null || break
      sleep 0.1
    done
    if [ -s "$number" ]; then
      export DISPLAY=":$(tr -dc 0-9 <"$number")"
      rm -f "$number" "$log"
      return 0
    fi
    echo "wine_start: Xvfb named no display (try $attempt):" >&2
    cat "$log" >&2
    kill "$VR_XVFB_PID" 2>/dev/null
    wait "$VR_XVFB_PID" 2>/dev/null
    VR_XVFB_PID=""
  done
  rm -f "$number" "$log"
  return 1
}

wine_desktop() {
  [ -n "$VR_XVFB_PID" ] || { echo "wine_desktop: only on a display of our own" >&2; return 1; }
  [ -z "$VR_COMPOSITOR_PID" ] || return 0
  command -v xcompmgr >/dev/null || { echo "wine_desktop: xcompmgr is missing (scripts/setup.sh installs it)" >&2; return 1; }
  # Without options: no shadows or fading of its own, only the windows'. With
  # no background set on the root, it paints the desktop plain grey (#808080).
  xcompmgr >"$WINEPREFIX.xcompmgr.log" 2>&1 &
  VR_COMPOSITOR_PID=$!
  # It names a window of its own once it holds the display's compositing
  # selection; it paints from then on.
  for _ in $(seq 300); do
    xwininfo -root -children 2>/dev/null | grep -q '"xcompmgr"' && return 0
    kill -0 "$VR_COMPOSITOR_PID" 2>/dev/null || break
    sleep 0.05
  done
  echo "wine_desktop: xcompmgr did not start:" >&2
  cat "$WINEPREFIX.xcompmgr.log" >&2
  wine_desktop_end
  return 1
}

wine_desktop_end() {
  [ -n "$VR_COMPOSITOR_PID" ] || return 0
  kill "$VR_COMPOSITOR_PID" 2>/dev/null || true
  wait "$VR_COMPOSITOR_PID" 2>/dev/null || true
  VR_COMPOSITOR_PID=""
}

wine_processes() {
  local environ pid
  for environ in /proc/[0-9]*/environ; do
    { tr '\0' '\n' <"$environ"; } 2>/dev/null | grep -qxF "WINEPREFIX=$WINEPREFIX" || continue
    pid=${environ%/environ}
    # (printf: the command lines hold backslashes.)
    printf '  %s: %s\n' "${pid#/proc/}" "$({ tr '\0' ' ' <"$pid/cmdline"; } 2>/dev/null)"
  done
}

wine_stop() {
  [ -n "${WINEPREFIX:-}" ] && wineserver -k 2>/dev/null || true
  [ -n "${WINEPREFIX:-}" ] && wineserver -w 2>/dev/null || true
  wine_desktop_end
  if [ -n "$VR_XVFB_PID" ]; then
    kill "$VR_XVFB_PID" 2>/dev/null || true
    wait "$VR_XVFB_PID" 2>/dev/null || true
    # That display is gone; the next wine_start makes a new one.
    unset DISPLAY
  fi
  VR_XVFB_PID=""
}

wine_template() {
  # In a subshell: the caller's prefix, display and Xvfb stay as they are.
  (wine_start "$1" && wine_stop) || { echo "wine_template: no prefix at $1" >&2; return 1; }
  export VR_WINE_TEMPLATE="$1"
}

wine_fonts() {
  # Every prefix gets it (wine_prefix_settings), so the tests, the demo and
  # the benchmarks draw with the same fonts. GDI+ finds "Arial" only through
  # Wine's font replacements. Arial and the font it is mapped to take the CJK
  # glyphs they lack from a fallback font, as Windows' Arial takes them from
  # its own (MS UI Gothic or Meiryo, Gulim or Malgun Gothic, JhengHei): by
  # default WenQuanYi Micro Hei; the bold faces need links of their own.
  # "Microsoft JhengHei" stays absent, so Chinese texts show the Arial
  # fall-back. Wine reads all of this when a process starts.
  #   wine_fonts [wqy|noto]   the CJK fallback: WenQuanYi Micro Hei (default)
  #                           or Noto Sans CJK
  local regular bold
  case "${1:-wqy}" in
    wqy) regular='wqy-microhei.ttc,WenQuanYi Micro Hei' bold=$regular ;;
    noto) regular='NotoSansCJK-Regular.ttc,Noto Sans CJK JP' bold='NotoSansCJK-Bold.ttc,Noto Sans CJK JP' ;;
    *) echo "wine_fonts: no font set '$1' (wqy or noto)" >&2; return 1 ;;
  esac
  wine_reg add 'HKCU\Software\Wine\Fonts\Replacements' /v Arial /t REG_SZ /d 'Liberation Sans' /f || return 1
  for face in 'Liberation Sans' 'Arial'; do
    wine_reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontLink\SystemLink' /v "$face" \
      /t REG_MULTI_SZ /d "$regular" /f || return 1
  done
  for face in 'Liberation Sans Bold' 'Arial Bold'; do
    wine_reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontLink\SystemLink' /v "$face" \
      /t REG_MULTI_SZ /d "$bold" /f || return 1
  done
  # A drawing context's own font is the system font, and on Japanese Windows
  # that has Japanese glyphs, 16 pixels wide in its 18-pixel cell; Wine has
  # none (its Japanese system font holds no kana). IPAGothic, drawn on the
  # Japanese character set in the system font's place, gives those widths.
  # "Install Now" measures its text in that font to decide its width.
  wine_reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontSubstitutes' /v 'System,128' \
    /t REG_SZ /d 'IPAGothic,128' /f
}

# Without a window manager Wine waits about two seconds for the manager's
# word whenever a managed window is hidden or destroyed; unmanaged windows
# have no such wait. Unmanaged, a layered frame can come above its own inner
# dialog: the tests' and the driver's clicks and pictures bring the window
# they are about to the front first. Read when a process starts.
wine_unmanaged() {
  wine_reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f
}

wine_route32() {
  local dir
  dir=$(sh "$ROOT/scripts/wine32-setup.sh") || return 1
  export PATH="$dir/bin:$PATH" VR_WINE_ROUTE32=1
}

wine_prefix_settings() {
  wine_unmanaged || return 1
  wine_fonts || return 1
  [ -n "${VR_WINE_ROUTE32:-}" ] || return 0
  # Wine's crash debugger hangs under qemu-i386: a crash just ends the
  # program (with its exit code and Wine's one line about the fault).
  wine_reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' /v Debugger /d '' /f /reg:64 &&
    wine_reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' /v Debugger /d '' /f /reg:32
}

# wine reg, quiet unless it fails; then it says what and why.
wine_reg() {
  local out
  out=$(wine reg "$@" 2>&1) || { echo "wine reg $*: failed: $out" >&2; return 1; }
}
