#!/bin/sh
# The desktop program on the accessibility bus, as a screen reader meets it: on a virtual X
# display with a session bus of its own, atspi_names.py opens windows from the frame's menus
# and checks the names of their entries, displays and lists.
# Usage: atspi_test.sh VELLORAN ATSPI-NAMES-SCRIPT
set -u
program=$1
check=$2
for tool in Xvfb dbus-run-session dbus-send; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "$tool is missing (Debian packages xvfb and dbus)"
        exit 77
    fi
done
if ! /usr/bin/python3 -c 'import pyatspi' 2>/dev/null; then
    echo "pyatspi is missing (Debian package python3-pyatspi, with at-spi2-core)"
    exit 77
fi
work=$(mktemp -d)
xvfb=
cleanup() {
    [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP
# A display number nobody else uses: the server picks it.
Xvfb -displayfd 3 -screen 0 1280x900x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb=$!
tries=0
while [ ! -s "$work/display" ]; do
    tries=$((tries + 1))
    if [ "$tries" -gt 200 ] || ! kill -0 "$xvfb" 2>/dev/null; then
        echo "Xvfb did not start:"
        cat "$work/xvfb.log"
        exit 1
    fi
    sleep 0.1
done
mkdir -p "$work/catalogue" "$work/config"
# The program shows on the X display (a platform set for the other tests, offscreen, has no
# accessibility bridge).
export DISPLAY=":$(cat "$work/display")" XDG_CONFIG_HOME="$work/config" QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
export QT_QPA_PLATFORM=xcb
cd "$work/catalogue" || exit 1
# The accessibility bus is started (and waited for) by asking for its address; the program
# finds it when it starts.
dbus-run-session -- sh -c '
    dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress >/dev/null || exit 1
    "$1" & program=$!
    /usr/bin/python3 "$2"
    status=$?
    kill "$program" 2>/dev/null
    wait "$program" 2>/dev/null
    exit $status' sh "$program" "$check"
