# Following the collector's log in a terminal.
#
# The log is rewritten whole at every line: past 200 lines its oldest line
# goes, and a repeated message folds into its first line, "..." and the
# latest, so the line shown last may change or vanish. What the log holds
# now and did not hold when it was shown last is new.

# show_new_log_lines LOG SHOWN: prints each line of LOG that SHOWN (the log
# as shown last, LF line ends) lacks, then keeps LOG in SHOWN. A missing LOG
# prints nothing; a missing SHOWN counts as empty.
show_new_log_lines() {
  local log=$1 shown=$2
  [ -r "$log" ] || return 0
  [ -e "$shown" ] || : >"$shown"
  tr -d '\r' <"$log" >"$shown.next" 2>/dev/null || return 0
  diff --old-line-format= --unchanged-line-format= --new-line-format='%L' \
    "$shown" "$shown.next" || true
  mv -f "$shown.next" "$shown" || true
}
