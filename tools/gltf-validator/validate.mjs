// Validates glTF and GLB files with the Khronos validator: one line per file with its counts,
// then each error and warning. Exit status 0 when no file has an error or a warning, 1 when one
// has, 2 on bad usage.
import { createRequire } from "module";
import { readFileSync } from "fs";
import { dirname, resolve } from "path";

const require = createRequire(import.meta.url);
const validator = require("gltf-validator");

const files = process.argv.slice(2);
if (files.length === 0) {
  console.error("usage: node validate.mjs FILE.gltf|FILE.glb...");
  process.exit(2);
}
let bad = 0;
for (const file of files) {
  let report;
  try {
    report = await validator.validateBytes(new Uint8Array(readFileSync(file)), {
      uri: file,
      maxIssues: 0,
      externalResourceFunction: (uri) =>
        new Promise((done, fail) => {
          try {
            done(new Uint8Array(readFileSync(resolve(dirname(file), decodeURIComponent(uri)))));
          } catch (e) {
            fail(e.toString());
          }
        }),
    });
  } catch (e) {
    console.log(`${file}: cannot be validated: ${e}`);
    bad++;
    continue;
  }
  const i = report.issues;
  console.log(`${file}: ${i.numErrors} errors, ${i.numWarnings} warnings, ${i.numInfos} infos`);
  for (const m of i.messages)
    if (m.severity <= 1)
      console.log(`  ${m.severity === 0 ? "error" : "warning"} ${m.code} ${m.pointer ?? ""}: ${m.message}`);
  if (i.numErrors || i.numWarnings) bad++;
}
process.exit(bad ? 1 : 0);
