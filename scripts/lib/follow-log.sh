# Following the collector's log, and its notices on its output, in a
# terminal.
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

# show_log_and_notices LOG OUTPUT STATE [final]: prints the new notices of
# OUTPUT, then the new lines of LOG (as show_new_notices and
# show_new_log_lines), keeping what was shown in STATE, STATE.seen and
# STATE.waiting. A notice the collector also logs is shown once: the log's
# copy is left out. The log is read first: the collector writes a notice
# to its output before it logs it, so a copy read here has its notice
# read too, in this look or an earlier one. Never fails.
show_log_and_notices() {
  local log=$1 output=$2 state=$3 final=${4:-} lines
  # The dot keeps the last line end from the command substitution.
  lines=$(show_new_log_lines "$log" "$state" "$final" 2>/dev/null; echo .)
  show_new_notices "$output" "$state.seen" "$state.waiting" "$final"
  printf '%s' "${lines%.}" | leave_out_notices "$state.waiting"
}

# leave_out_notices WAITING: copies the log's lines from standard input to
# standard output, but for a line whose message is a notice in WAITING,
# which then leaves WAITING.
leave_out_notices() {
  local line
  while IFS= read -r line; do
    if [ -s "$1" ] && take_waiting_notice "$1" "$line"; then
      continue
    fi
    printf '%s\n' "$line" 2>/dev/null || true
  done
}

# The collector's notices: the lines of its output (standard output and
# error in one file) that begin with its name. The rest of that output is
# the platform's (Qt's warnings and the like).
notice_prefix="Quorvitane Collect: "

# show_new_notices OUTPUT SEEN WAITING [final]: prints each notice among
# the lines of OUTPUT not looked at yet, SEEN holding how many were, and
# keeps their new number in SEEN. A last line without a line end is
# still being written: it waits, unless with "final" (the collector has
# ended). Each notice shown is added to WAITING, for its copy in the log
# to be left out. A missing OUTPUT prints nothing; a missing SEEN counts
# as 0, and so does one larger than OUTPUT's lines (OUTPUT made anew).
# Never fails: the terminal may be gone.
show_new_notices() {
  local output=$1 seen=$2 waiting=$3 final=${4:-} from whole lines last line
  [ -r "$output" ] || return 0
  from=$(cat "$seen" 2>/dev/null) || from=0
  [[ $from =~ ^[0-9]+$ ]] || from=0
  whole=$(wc -l <"$output" 2>/dev/null) || return 0
  lines=$whole
  [ -z "$(tail -c 1 "$output" 2>/dev/null)" ] || lines=$((whole + 1))
  [ "$from" -le "$lines" ] || from=0
  # Only the lines whole when counted: more may come meanwhile.
  last=$whole
  if [ "$final" = final ]; then
    last=$lines
  fi
  [ "$last" -gt "$from" ] || return 0
  { sed -n "$((from + 1)),${last}p" "$output" 2>/dev/null || true; } |
    while IFS= read -r line || [ -n "$line" ]; do
      [[ $line == "$notice_prefix"* ]] || continue
      printf '%s\n' "$line" 2>/dev/null || true
      notice_message "${line#"$notice_prefix"}" >>"$waiting" 2>/dev/null || true
    done
  echo "$last" >"$seen" 2>/dev/null || true
}

# notice_message TEXT: a notice's text as the log's line holds it, without
# the full stop it ends with on the output.
notice_message() {
  local text=${1%$'\r'}
  printf '%s\n' "${text%.}"
}

# take_waiting_notice WAITING LINE: true when LINE of the log (a time stamp,
# ": " and the message, in the Windows code page) holds a notice in
# WAITING (as the output gives it, UTF-8), which then leaves WAITING.
take_waiting_notice() {
  local message
  # A byte the code page lacks is dropped (iconv then fails): such a line
  # matches no notice.
  message=$(printf '%s' "${2#*: }" | iconv -c -f WINDOWS-1252 -t UTF-8 2>/dev/null || true)
  message=$(notice_message "$message")
  # Compared as strings, not as numbers.
  NOTICE=$message awk '!taken && $0 "" == ENVIRON["NOTICE"] "" { taken = 1; next } { print }
    END { exit !taken }' "$1" >"$1.next" 2>/dev/null || { rm -f "$1.next"; return 1; }
  mv -f "$1.next" "$1" 2>/dev/null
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
