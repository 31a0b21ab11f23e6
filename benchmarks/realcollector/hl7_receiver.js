// A central station's receiver as a user of Node and simple-hl7 writes it:
// net.connect, the MLLP frames cut by hand, each message parsed by
// simple-hl7 and its numeric values appended to the patient's file as
// 26-byte value records (type 220, size 18, index, time, value;
// little-endian), in one open/append/close per message.
//
//   node hl7_receiver.js HOST PORT FOLDER
//
// Ends when the station closes the connection.
'use strict';

const fs = require('fs');
const net = require('net');
const path = require('path');
const hl7 = require('simple-hl7');

const [host, port, folder] = process.argv.slice(2);
const parser = new hl7.Parser();
const indices = new Map();
const EPOCH = Date.UTC(1899, 11, 30);
const FRAME_END = Buffer.from([0x1c, 0x0d]);

// Days since 30 December 1899 of "yyyymmddhhnnss".
function days(text) {
  const n = (from, to) => Number(text.slice(from, to));
  return (Date.UTC(n(0, 4), n(4, 6) - 1, n(6, 8), n(8, 10), n(10, 12), n(12, 14)) - EPOCH) /
         86400000;
}

function store(message) {
  const pid = message.getSegment('PID');
  const obr = message.getSegment('OBR');
  // A message without a patient or a time stores nothing.
  if (!pid || !obr)
    return;
  const patient = pid.getField(3);
  const when = days(obr.getField(7));
  if (!patient || Number.isNaN(when))
    return;
  let labels = indices.get(patient);
  if (!labels) {
    labels = new Map();
    indices.set(patient, labels);
  }
  const obxs = message.getSegments('OBX');
  const records = Buffer.allocUnsafe(26 * obxs.length);
  let at = 0;
  for (const obx of obxs) {
    if (obx.getField(2) !== 'NM')
      continue;
    const value = Number.parseFloat(obx.getField(5).replace(',', '.'));
    if (Number.isNaN(value))
      continue;
    const label = obx.getComponent(3, 2);
    let index = labels.get(label);
    if (index === undefined) {
      index = labels.size;
      labels.set(label, index);
    }
    records.writeInt32LE(220, at);
    records.writeInt32LE(18, at + 4);
    records.writeUInt16LE(index, at + 8);
    records.writeDoubleLE(when, at + 10);
    records.writeDoubleLE(value, at + 18);
    at += 26;
  }
  fs.appendFileSync(path.join(folder, patient + '.dat'), records.subarray(0, at));
}

let pending = Buffer.alloc(0);
const socket = net.connect(Number(port), host);
socket.on('data', (chunk) => {
  pending = pending.length === 0 ? chunk : Buffer.concat([pending, chunk]);
  let from = 0;
  for (;;) {
    const start = pending.indexOf(0x0b, from);
    if (start < 0) {
      from = pending.length;
      break;
    }
    const end = pending.indexOf(FRAME_END, start + 1);
    if (end < 0) {
      from = start;
      break;
    }
    store(parser.parse(pending.toString('latin1', start + 1, end)));
    from = end + 2;
  }
  pending = pending.subarray(from);
});
socket.on('error', (error) => {
  console.error(error.message);
  process.exit(1);
});
