#!/usr/bin/python3
"""A central station's receiver as a user of python-hl7 writes it: an
asyncio MLLP client (hl7.mllp.open_hl7_connection) that reads each result
message with readmessage (hl7.parse) and appends its numeric values to the
patient's file as 26-byte value records (type 220, size 18, index, time,
value; little-endian), in one open/append/close per message.

    hl7_receiver.py HOST PORT FOLDER

Ends when the station closes the connection.
"""

import asyncio
import datetime
import os
import struct
import sys

import hl7
import hl7.mllp

EPOCH = datetime.datetime(1899, 12, 30)
RECORD = struct.Struct("<iiHdd")


def days(text):
    """Days since 30 December 1899 of "yyyymmddhhnnss"."""
    moment = datetime.datetime.strptime(text[:14], "%Y%m%d%H%M%S")
    return (moment - EPOCH).total_seconds() / 86400.0


def store(message, folder, indices):
    patient = str(message.segment("PID")[3])
    when = days(str(message.segment("OBR")[7]))
    labels = indices.setdefault(patient, {})
    records = []
    for obx in message.segments("OBX"):
        if str(obx[2]) != "NM":
            continue
        try:
            value = float(str(obx[5]).replace(",", "."))
        except ValueError:
            continue
        index = labels.setdefault(str(obx[3][0][1]), len(labels))
        records.append(RECORD.pack(220, 18, index, when, value))
    with open(os.path.join(folder, patient + ".dat"), "ab") as out:
        out.write(b"".join(records))


async def receive(host, port, folder):
    reader, writer = await hl7.mllp.open_hl7_connection(host, port, encoding="cp1252")
    indices = {}
    try:
        while True:
            try:
                message = await reader.readmessage()
            except asyncio.IncompleteReadError:
                return
            try:
                store(message, folder, indices)
            except (KeyError, IndexError, ValueError):
                pass  # a message without a patient or a time stores nothing
    finally:
        writer.close()


if __name__ == "__main__":
    asyncio.run(receive(sys.argv[1], int(sys.argv[2]), sys.argv[3]))
