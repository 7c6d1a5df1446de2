# The game's message boxes, each a window of its own, for the whole-program runs that source it after
# headless.sh (game_pid set). Windows are told apart by their captions as the X server has them (UTF-8).
#
# box_open CAPTION: a box with that caption is shown; sets box to the last one shown.
box_open() {
  local w
  box=
  for w in $(xdotool search --onlyvisible --pid "$game_pid" 2>/dev/null); do
    window_named "$w" "$1" && box=$w
  done
  [ -n "$box" ]
}
# box_focused CAPTION: the box shown with that caption has the focus (asked for once more when not; a
# box may be shown anew in another window while the check waits).
box_focused() { box_open "$1" && focused "$box"; }
# box_closed_and WINDOW CHECK...: the box's window is gone and CHECK holds.
box_closed_and() { window_gone "$1" && "${@:2}"; }
# answer_box CAPTION WHAT CHECK...: once the box shows and has the focus, Return on it (its first
# button: Yes, or OK), which must close it and bring CHECK.
answer_box() {
  local caption=$1 what=$2 shown
  shift 2
  wait_until "$step_seconds" "no box \"$caption\" showed ($what)" box_open "$caption"
  wait_until "$step_seconds" "the box \"$caption\" never had the focus" box_focused "$caption"
  shown=$box
  press Return "$what" box_closed_and "$shown" "$@"
}
