// Runs the booleans that bench/csg_vs_manifold writes, with the npm package
// manifold-3d, and prints one JSON line per case: best time over the runs
// (mesh in to mesh out, processor time of this process), triangles and volume
// of the result.
//   node bench/manifold_boolean.mjs <folder of .bin cases> <runs>
// The package is looked up in $MORVALDEN_MANIFOLD or ~/.cache/morvalden/manifold-3d
// (scripts/setup installs it there); benchmark-only, never part of the build.
import { readFileSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import { homedir } from 'node:os';
import { pathToFileURL } from 'node:url';

const folder = process.argv[2];
const runs = Number(process.argv[3] ?? 3);
const cache = process.env.MORVALDEN_MANIFOLD ?? join(homedir(), '.cache', 'morvalden', 'manifold-3d');
const { default: Module } = await import(pathToFileURL(join(cache, 'node_modules', 'manifold-3d', 'manifold.js')).href);
const wasm = await Module();
wasm.setup();
const { Manifold, Mesh } = wasm;

// op (u32), operand count (u32), then per operand: vertex count, triangle
// count (u32 each), positions (f64 x 3 per vertex), indices (u32 x 3 per triangle).
function readCase(path) {
  const bytes = readFileSync(path);
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  let at = 0;
  const u32 = () => { const v = view.getUint32(at, true); at += 4; return v; };
  const op = u32();
  const count = u32();
  const operands = [];
  for (let k = 0; k < count; ++k) {
    const nv = u32(), nt = u32();
    const positions = new Float32Array(nv * 3);
    for (let i = 0; i < nv * 3; ++i) { positions[i] = view.getFloat64(at, true); at += 8; }
    const indices = new Uint32Array(nt * 3);
    for (let i = 0; i < nt * 3; ++i) indices[i] = u32();
    operands.push({ positions, indices });
  }
  return { op, operands };
}

function runCase({ op, operands }) {
  const start = process.cpuUsage();
  const solids = operands.map(({ positions, indices }) => {
    const mesh = new Mesh({ numProp: 3, vertProperties: positions, triVerts: indices });
    mesh.merge();
    return new Manifold(mesh);
  });
  const made = [...solids];
  let result = solids[0];
  for (let k = 1; k < solids.length; ++k) {
    result = op === 0 ? result.add(solids[k]) : op === 1 ? result.intersect(solids[k]) : result.subtract(solids[k]);
    made.push(result);
  }
  const triangles = result.numTri();  // forces the deferred operations
  result.getMesh();
  const used = process.cpuUsage(start);
  const ms = (used.user + used.system) / 1000;
  const volume = result.volume();
  for (const m of made) m.delete();  // wasm objects are not collected
  return { ms, triangles, volume };
}

for (const file of readdirSync(folder).filter((f) => f.endsWith('.bin')).sort()) {
  const input = readCase(join(folder, file));
  let best = Infinity, triangles = 0, volume = 0;
  for (let r = 0; r < runs; ++r) {
    const out = runCase(input);
    best = Math.min(best, out.ms);
    triangles = out.triangles;
    volume = out.volume;
  }
  console.log(JSON.stringify({ name: file.replace(/\.bin$/, ''), ms: best, triangles, volume }));
}
