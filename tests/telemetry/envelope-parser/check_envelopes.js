#!/usr/bin/env node
// Reads every <folder>/*.envelope (what the crash reporter sent, as sent) with the crash
// service's own envelope parser, @sentry/core's parseEnvelope, and checks what the service
// needs of them. Exits 77 (CTest's "skipped") when the package is not installed here
// (scripts/setup installs it with npm), 1 when a check fails.
//
//   node check_envelopes.js <folder> <linux|windows>

"use strict";
const fs = require("fs");
const path = require("path");

let core;
try {
  core = require("@sentry/core");
} catch (error) {
  console.log("@sentry/core is not installed (npm ci in " + __dirname + "): skipped");
  process.exit(77);
}

const [folder, system] = process.argv.slice(2);
const failures = [];
function check(condition, what) {
  if (!condition) {
    failures.push(what);
  }
}
const nonEmpty = (value) => typeof value === "string" && value.length > 0;
const rfc3339 = /^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}(\.\d+)?Z$/;

const files = fs.readdirSync(folder).filter((name) => name.endsWith(".envelope")).sort();
check(files.length > 0, "no envelope in " + folder);
const seen = new Set();
for (const file of files) {
  const bytes = fs.readFileSync(path.join(folder, file));
  const [header, items] = core.parseEnvelope(new Uint8Array(bytes));
  const where = file + ": ";
  check(nonEmpty(header.sent_at) && rfc3339.test(header.sent_at) &&
        !Number.isNaN(Date.parse(header.sent_at)), where + "sent_at " + header.sent_at);
  check(header.sdk && nonEmpty(header.sdk.name), where + "sdk");
  for (const [itemHeader, body] of items) {
    seen.add(itemHeader.type);
    // With a "length" in the item header the parser hands out the payload's bytes (as for
    // attachments); their text must be JSON then.
    let payload = body;
    if (body instanceof Uint8Array) {
      try {
        payload = JSON.parse(new TextDecoder("utf-8", {fatal: true}).decode(body));
      } catch (error) {
        check(false, where + itemHeader.type + " payload is no UTF-8 JSON: " + error.message);
        continue;
      }
    }
    check(body.length === undefined || itemHeader.length === body.length,
          where + "length " + itemHeader.length);
    if (itemHeader.type === "event") {
      const event = payload;
      check(header.event_id === event.event_id, where + "event_id in the header");
      const contexts = event.contexts || {};
      const os = contexts.os || {};
      check(os.name === (system === "windows" ? "Windows" : "Linux"), where + "os.name");
      check(nonEmpty(os.version) && nonEmpty(os.build), where + "os version and build");
      check(nonEmpty((contexts.device || {}).arch), where + "device.arch");
      const app = contexts.app || {};
      check(app.app_name === "vesk2-translate" && nonEmpty(app.app_version), where + "app");
      const images = (event.debug_meta || {}).images || [];
      check(images.length > 0, where + "debug_meta.images");
      for (const image of images) {
        const file = image.code_file || "";
        // A full path (the home folder written "~"), never a bare name; the vDSO excepted.
        const full = /^([A-Za-z]:\\|\\\\|\/|~[\\/])/.test(file) || file.startsWith("linux-vdso");
        check(full, where + "code_file is no full path: " + file);
        check(nonEmpty(image.image_addr) && image.image_size > 0, where + "image of " + file);
      }
      // The program's own module carries the id its debug file is filed under.
      const own = images.find((image) => /telemetry_envelope_sample(\.exe)?$/.test(image.code_file));
      check(own && nonEmpty(own.debug_id) && nonEmpty(own.code_id), where + "own module's ids");
      const exception = ((event.exception || {}).values || [])[0] || {};
      check(exception.stacktrace && exception.stacktrace.frames.length > 0, where + "frames");
    } else if (itemHeader.type === "log") {
      const records = payload.items || [];
      check(itemHeader.item_count === records.length, where + "item_count");
      for (const record of records) {
        const attributes = record.attributes || {};
        check(nonEmpty((attributes["os.name"] || {}).value), where + "log os.name");
        check(nonEmpty((attributes["os.version"] || {}).value), where + "log os.version");
        check(nonEmpty(record.trace_id) && record.level === "info", where + "log record");
      }
    }
  }
}
check(seen.has("event") && seen.has("log"), "an event and a log were sent: " + [...seen]);

if (failures.length > 0) {
  console.error(failures.join("\n"));
  process.exit(1);
}
console.log(files.length + " envelopes read by @sentry/core's parseEnvelope; all checks hold");
