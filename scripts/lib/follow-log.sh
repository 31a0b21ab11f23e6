# Following the collector's log in a terminal.
#
# The log is rewritten whole at every line: past 200 lines its oldest line
# goes, and a repeated message folds into its first line, "..." and the
# latest, so the line shown last may change or vanish. What the log holds
# now and did not hold when it was shown last is new. A new last line that
# the next line may still replace (it follows "..." or repeats the message
# of the line before) waits until another line follows it or the collector
# ends, so a fold shows as the log keeps it: its first line, "..." and its
# latest line, once each. A line already shown (the lines present when the
# following began among them) never waits: it is not new, and waiting
# would make it new again.

# show_new_log_lines LOG SHOWN [final]: prints each line of LOG that SHOWN
# (the log as shown last, LF line ends) lacks, then keeps LOG in SHOWN,
# without a last line that waits. With "final" (the collector has ended)
# no line waits. A missing LOG prints nothing; a missing SHOWN counts as
# empty. Never fails: the terminal may be gone.
show_new_log_lines() {
  local log=$1 shown=$2 final=${3:-}
  [ -r "$log" ] || return 0
  [ -e "$shown" ] || : >"$shown" 2>/dev/null || return 0
  tr -d '\r' <"$log" >"$shown.next" 2>/dev/null || return 0
  # A last line without a line end gets one, so that it compares alike.
  if [ -s "$shown.next" ] && [ -n "$(tail -c 1 "$shown.next")" ]; then
    echo >>"$shown.next" 2>/dev/null || return 0
  fi
  if [ "$final" != final ] && last_line_is_new "$shown" "$shown.next" &&
    last_line_may_fold "$shown.next"; then
    sed -i '$d' "$shown.next" 2>/dev/null || return 0
  fi
  diff --old-line-format= --unchanged-line-format= --new-line-format='%L' \
    "$shown" "$shown.next" 2>/dev/null || true
  mv -f "$shown.next" "$shown" 2>/dev/null || true
}

# last_line_is_new SHOWN NEXT: true when NEXT's last line is one that SHOWN
# lacks.
last_line_is_new() {
  local lines last_new
  lines=$(wc -l <"$2")
  last_new=$(diff --old-line-format= --unchanged-line-format= --new-line-format='%dn
' "$1" "$2" 2>/dev/null | tail -n 1)
  [ "$lines" -gt 0 ] && [ "$last_new" = "$lines" ]
}

# last_line_may_fold FILE: true when the next line of the log may replace
# FILE's last line. A line is a time stamp, ": " and the message.
last_line_may_fold() {
  local previous last
  [ "$(wc -l <"$1")" -ge 2 ] || return 1
  previous=$(tail -n 2 "$1" | head -n 1)
  last=$(tail -n 1 "$1")
  [[ $previous == *...* ]] || [ "${previous#*: }" = "${last#*: }" ]
}
