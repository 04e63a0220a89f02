# The big-document bench's window set-up (source after kova_window.sh, once kova_start ran):
#
#   show_outline    opens the floating outline card with the toolbar's outline button (the
#                   bench's 1280 px window leaves the text column too little room beside it, so
#                   the card starts hidden), then takes the pointer off the window
#   pointer_away    moves the pointer off the window, where it hovers nothing
#
# The button sits in the toolbar's right-hand group, 70 px left of the window's right edge and
# 95 px below its top (the bench's window size, the default layout).

pointer_away() { xdotool mousemove 5 5; }
show_outline() {
  xdotool mousemove $((X + WIDTH - 70)) $((Y + 95)) click 1
  pointer_away
}
