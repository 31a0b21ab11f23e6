# Following the collector's log in a terminal.
#
# The log is rewritten whole at every line: past 200 lines its oldest line
# goes, and a repeated message folds into its first line, "..." and the
# latest, so the line shown last may change or vanish. What the log holds
# now and did not hold when it was shown last is new. A last line that the
# next line may still replace (it follows "..." or repeats the message of
# the line before) waits until another line follows it or the collector
# ends, so a fold shows as the log keeps it: its first line, "..." and its
# latest line, once each.

# show_new_log_lines LOG SHOWN [final]: prints each line of LOG that SHOWN
# (the log as shown last, LF line ends) lacks, then keeps LOG in SHOWN.
# With "final" (the collector has ended) no line waits. A missing LOG
# prints nothing; a missing SHOWN counts as empty.
show_new_log_lines() {
  local log=$1 shown=$2 final=${3:-}
  [ -r "$log" ] || return 0
  [ -e "$shown" ] || : >"$shown"
  tr -d '\r' <"$log" >"$shown.next" 2>/dev/null || return 0
  if [ "$final" != final ] && last_line_may_fold "$shown.next"; then
    sed -i '$d' "$shown.next"
  fi
  diff --old-line-format= --unchanged-line-format= --new-line-format='%L' \
    "$shown" "$shown.next" || true
  mv -f "$shown.next" "$shown" || true
}

# last_line_may_fold FILE: true when the next line of the log may replace
# FILE's last line. A line is a time stamp, ": " and the message.
last_line_may_fold() {
  local previous last
  previous=$(tail -n 2 "$1" | head -n 1)
  last=$(tail -n 1 "$1")
  [ "$(wc -l <"$1")" -ge 2 ] || return 1
  [[ $previous == *...* ]] || [ "${previous#*: }" = "${last#*: }" ]
}
