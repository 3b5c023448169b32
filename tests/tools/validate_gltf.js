// Runs the glTF validator (the npm package "gltf-validator", installed by
// scripts/setup) on one .gltf or .glb file and prints a summary line
// "errors N warnings N" followed by one line per issue.
//   node validate_gltf.js <folder holding node_modules/gltf-validator> <file>
'use strict';
const fs = require('fs');
const path = require('path');

const [folder, file] = process.argv.slice(2);
const validator = require(path.join(folder, 'node_modules', 'gltf-validator'));
const bytes = new Uint8Array(fs.readFileSync(file));
const format = file.endsWith('.glb') ? 'glb' : 'gltf';

validator
    .validateBytes(bytes, {
        uri: path.basename(file),
        format,
        maxIssues: 100,
        // Buffers are embedded; anything else asked for is a fault of the file.
        externalResourceFunction: (uri) => Promise.reject(new Error('external resource ' + uri)),
    })
    .then((report) => {
        const issues = report.issues;
        console.log(`errors ${issues.numErrors} warnings ${issues.numWarnings}`);
        for (const m of issues.messages) console.log(`${m.severity} ${m.code} ${m.pointer || ''} ${m.message}`);
    })
    .catch((error) => {
        console.log('validator failed: ' + error);
        process.exit(2);
    });
