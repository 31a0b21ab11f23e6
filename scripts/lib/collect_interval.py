"""The collect interval Quorvitane Collect takes at its start, read from a
registry folder as the collector reads it, and the central-station timeout
it makes of it.

    collect_interval.py REGISTRY_DIR

prints the interval in seconds, the timeout in seconds, the settings
file it was read from and how the collector reads that file, separated by
tabs: "empty" (no line but blank ones) and "utf-16" (a file saved as
UTF-16) read as a file of no values at all, every setting missing, and
so does "no-values", a file read line by line whose collector's key holds
no value (the collector writes the export header and some empty keys into
an empty file); "lines" is any other file, read line by line (also one
without the export header). Exit code 1, with nothing printed, when that
file does not exist.

The collector's rules, followed here line for line:
- the machine file's "HKEY" text, exactly "LOCAL_MACHINE", makes
  HKEY_LOCAL_MACHINE.reg the settings file, anything else
  HKEY_CURRENT_USER.reg;
- only the "Interval" of the collector's own key counts, the last one of
  that key when it is there more than once; key and value names and
  "dword:" are matched without regard to case, blanks around a line do not
  count, a line that is not UTF-8 is no value;
- a dword of 1 to 8 hexadecimal digits is a signed 32-bit number; a
  missing value, one of another kind, one below 1, a file larger than
  16 MiB or one that cannot be read give 10 s, and there is no maximum;
- the timeout is 1.5 intervals, rounded half to even, at most the largest
  int;
- a file is empty when every line is blank; else it is UTF-16 when it
  starts with a UTF-16 byte-order mark, or when in its first 1024 bytes
  (an even number of them, at least 4) nearly every other byte (9 in 10)
  is NUL and nearly none (1 in 10) of the others."""

import os
import sys

SETTINGS_KEY = "SOFTWARE\\Orvelund\\Lumiscan\\External Collect\\1.0\\Quorvitane"
DEFAULT_INTERVAL = 10
MAX_FILE_SIZE = 16 * 1024 * 1024
INT_MAX = 2**31 - 1


def eight_bit(text):
    """Decoded UTF-8 as the collector keeps texts: characters up to U+00FF
    as their byte, others as their Windows-1252 byte, else "?"."""
    out = bytearray()
    for c in text:
        if ord(c) <= 0xFF:
            out.append(ord(c))
            continue
        try:
            out += c.encode("cp1252")
        except UnicodeEncodeError:
            out += b"?"
    return bytes(out)


def decoded(raw):
    """The bytes as UTF-8, or None when they are not."""
    try:
        return eight_bit(raw.decode("utf-8", errors="strict"))
    except UnicodeDecodeError:
        return None


def fold(c):
    """The registry's case folding of one byte of the code page."""
    if 0x61 <= c <= 0x7A or (0xE0 <= c <= 0xFE and c != 0xF7):
        return c - 0x20
    return {0x9A: 0x8A, 0x9C: 0x8C, 0x9E: 0x8E, 0xFF: 0x9F}.get(c, c)


def same_name(a, b):
    return len(a) == len(b) and all(fold(x) == fold(y) for x, y in zip(a, b))


def trimmed(line):
    return line.rstrip(b"\r \t").lstrip(b" \t")


def parse_quoted(line, pos):
    """The quoted text at pos and the position after it, or None."""
    if pos >= len(line) or line[pos] != 0x22:
        return None
    pos += 1
    out = bytearray()
    escapes = {0x5C: 0x5C, 0x22: 0x22, 0x72: 0x0D, 0x6E: 0x0A, 0x74: 0x09, 0x30: 0x00}
    while pos < len(line):
        c = line[pos]
        pos += 1
        if c == 0x22:
            return bytes(out), pos
        if c != 0x5C:
            out.append(c)
            continue
        if pos >= len(line):
            return None
        e = line[pos]
        pos += 1
        if e in escapes:
            out.append(escapes[e])
        elif e == 0x78:  # \xHH
            digits = line[pos:pos + 2]
            if len(digits) < 2 or not all(chr(d) in "0123456789abcdefABCDEF" for d in digits):
                return None
            out.append(int(digits, 16))
            pos += 2
        else:
            return None
    return None


def value_line(raw):
    """(name, kind, data) of a value line, kind "string", "dword" or
    "other"; None when the line is no value line."""
    line = decoded(trimmed(raw))
    if not line:
        return None
    if line[0] == 0x40:  # @, the default value
        name, pos = b"", 1
    else:
        quoted = parse_quoted(line, 0)
        if quoted is None:
            return None
        name, pos = quoted
    if pos >= len(line) or line[pos] != 0x3D:  # =
        return None
    pos += 1
    if pos < len(line) and line[pos] == 0x22:
        text = parse_quoted(line, pos)
        if text is not None and text[1] == len(line):
            return name, "string", text[0]
        return name, "other", None
    data = line[pos:]
    if 6 < len(data) <= 14 and same_name(data[:6], b"dword:"):
        digits = data[6:]
        if all(chr(d) in "0123456789abcdefABCDEF" for d in digits):
            return name, "dword", int(digits, 16)
    return name, "other", None


def section(raw, root):
    """For a section line: (True, the path of its key below the root, or
    None when it is no key of this root); (False, None) for other lines."""
    line = trimmed(raw)
    if len(line) < 2 or line[0] != 0x5B or line[-1] != 0x5D:  # [ ]
        return False, None
    inner = decoded(line[1:-1])
    if inner is None:
        return True, None
    head, _, rest = inner.partition(b"\\")
    if not same_name(head, root):
        return True, None
    elements = [e for e in rest.split(b"\\") if e]
    if any(c < 0x20 or c == 0x7F for e in elements for c in e):
        return True, None
    return True, b"\\".join(elements)


def file_bytes(file_name):
    """The file's bytes as the collector reads them, or None when it
    cannot be read (also when it is missing)."""
    try:
        # Only a regular file is read (a FIFO would block).
        if not os.path.isfile(file_name) or os.stat(file_name).st_size > MAX_FILE_SIZE:
            return None
        with open(file_name, "rb") as f:
            data = f.read(MAX_FILE_SIZE + 1)
    except OSError:
        return None
    return data if len(data) <= MAX_FILE_SIZE else None


def lines_of(data):
    lines = data.split(b"\n")
    if data.endswith(b"\n"):
        lines.pop()
    return lines


def looks_utf16(data):
    """A byte-order mark of UTF-16, or text whose every other byte is NUL."""
    if data[:2] in (b"\xff\xfe", b"\xfe\xff"):
        return True
    length = min(len(data), 1024) & ~1
    if length < 4:
        return False
    zeros = [data[side:length:2].count(0) for side in (0, 1)]
    half = length // 2
    return any(zeros[side] * 10 >= half * 9 and zeros[1 - side] * 10 <= half for side in (0, 1))


def form_of(data, root):
    """How the collector reads the file: "empty", "utf-16", "no-values" or
    "lines"."""
    if data is None:
        return "lines"
    if all(not trimmed(line) for line in lines_of(data)):
        return "empty"
    if looks_utf16(data):
        return "utf-16"
    return "lines" if any(True for _ in key_values(data, root, SETTINGS_KEY)) else "no-values"


def key_values(data, root, key):
    """(name, kind, data) of each value of the key in the file's bytes as
    the collector finds them, in the file's order."""
    if data is None:
        return
    root, key = root.encode(), key.encode()
    in_key = False
    in_section = False
    continuing = False
    for raw in lines_of(data):
        if continuing:
            # The next line of a value of many lines (hex data).
            continuing = trimmed(raw).endswith(b"\\")
            continue
        is_section, path = section(raw, root)
        if is_section:
            in_section = True
            in_key = path is not None and same_name(path, key)
            continue
        value = value_line(raw) if in_section else None
        if value is None:
            continue
        continuing = value[1] == "other" and trimmed(raw).endswith(b"\\")
        if in_key:
            yield value


def read_value(data, root, key, name):
    """(kind, data) of the value as the collector finds it, the last one of
    that name, or None when it is missing (also when the file cannot be
    read)."""
    found = None
    for value in key_values(data, root, key):
        if same_name(value[0], name.encode()):
            found = value[1:]
    return found


def settings_file(registry_dir):
    """The settings file and its root's name."""
    folder = os.path.normpath(registry_dir)
    machine = os.path.join(folder, "HKEY_LOCAL_MACHINE.reg")
    if read_value(file_bytes(machine), "HKEY_LOCAL_MACHINE", SETTINGS_KEY,
                  "HKEY") == ("string", b"LOCAL_MACHINE"):
        return machine, "HKEY_LOCAL_MACHINE"
    return os.path.join(folder, "HKEY_CURRENT_USER.reg"), "HKEY_CURRENT_USER"


def interval_from(value):
    """The interval of an "Interval" value as read_value gives it."""
    if value is None or value[0] != "dword":
        return DEFAULT_INTERVAL
    number = value[1] - 2**32 if value[1] >= 2**31 else value[1]
    return number if number >= 1 else DEFAULT_INTERVAL


def central_station_timeout(interval):
    """Round(1.5 x interval), half to even, at most the largest int."""
    triple = 3 * interval
    half = triple // 2
    if triple % 2 and half % 2:
        half += 1
    return min(half, INT_MAX)


def main(arguments):
    if len(arguments) != 1:
        print("usage: collect_interval.py REGISTRY_DIR", file=sys.stderr)
        return 2
    file_name, root = settings_file(arguments[0])
    if not os.path.exists(file_name):
        return 1
    data = file_bytes(file_name)
    interval = interval_from(read_value(data, root, SETTINGS_KEY, "Interval"))
    print(f"{interval}\t{central_station_timeout(interval)}\t{file_name}\t{form_of(data, root)}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
