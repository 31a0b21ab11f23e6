#!/usr/bin/python3
"""A plain pipeline of the collector's work, as a script with python-hl7
would do it: cut the MLLP frames out of a byte stream, parse each message
with hl7.parse and append its numeric values to the patient's file, one
write per message, as 26-byte value records (type 220, size 18, index,
time, value; little-endian).

    hl7_pipeline.py STREAM FOLDER [WARM]

STREAM holds the frames as the collector receives them. Prints the number
of messages handled, the process's CPU seconds when WARM messages were
handled (every patient's file then exists) and at the end.
"""

import datetime
import os
import struct
import sys
import time

import hl7

EPOCH = datetime.datetime(1899, 12, 30)
RECORD = struct.Struct("<iiHdd")


def date_time(text):
    """Days since 30 December 1899 of "yyyymmddhhnnss"."""
    try:
        moment = datetime.datetime.strptime(text[:14], "%Y%m%d%H%M%S")
    except ValueError:
        moment = datetime.datetime.now()
    return (moment - EPOCH).total_seconds() / 86400.0


def store(frame, folder, indices):
    message = hl7.parse(frame.decode("cp1252"))
    patient = str(message.segment("PID")[3])
    when = date_time(str(message.segment("OBR")[7]))
    labels = indices.setdefault(patient, {})
    records = []
    for obx in message.segments("OBX"):
        if str(obx[2]) != "NM":
            continue
        label = str(obx[3][0][1])
        try:
            value = float(str(obx[5]).replace(",", "."))
        except ValueError:
            continue
        index = labels.setdefault(label, len(labels))
        records.append(RECORD.pack(220, 18, index, when, value))
    with open(os.path.join(folder, patient + ".dat"), "ab") as out:
        out.write(b"".join(records))


def main():
    stream_name, folder = sys.argv[1], sys.argv[2]
    warm = int(sys.argv[3]) if len(sys.argv) > 3 else 0
    indices = {}
    pending = b""
    handled = 0
    cpu_at_warm = time.process_time()
    with open(stream_name, "rb") as stream:
        while True:
            chunk = stream.read(4096)
            if not chunk:
                break
            pending += chunk
            while True:
                start = pending.find(b"\x0b")
                if start < 0:
                    pending = b""
                    break
                end = pending.find(b"\x1c\x0d", start)
                if end < 0:
                    pending = pending[start:]
                    break
                store(pending[start + 1:end], folder, indices)
                pending = pending[end + 2:]
                handled += 1
                if handled == warm:
                    cpu_at_warm = time.process_time()
    print(handled, cpu_at_warm, time.process_time())


if __name__ == "__main__":
    main()
