#!/usr/bin/env node
// A sampling profiler for the board image in the emulator: boots the image, runs a program as
// code.py and every N instructions records the PC (and LR, for the callers of leaf helpers),
// then maps the samples to functions through the ELF's symbols. Reports; never fails.
// Usage: node bench/rp2040/profile.js [file.py] [--every N] [--top K] [--in NAME]
//   (default program: fib(20); default every 97 instructions, top 25; --in lists the hottest
//   addresses of the functions whose name contains NAME, to read beside objdump -d)
'use strict';
const path = require('path');
const fs = require('fs');
const { execFileSync } = require('child_process');
const ROOT = path.resolve(__dirname, '../..');
const { BUILD, boot, runUntil, flashOf, Drive } = require(path.join(ROOT, 'tests/system/rp2040/board'));

const args = process.argv.slice(2);
const option = (name, fallback) => {
  const i = args.indexOf(name);
  if (i < 0) return fallback;
  const value = Number(args[i + 1]);
  args.splice(i, 2);
  return value;
};
// A prime interval, so the samples do not beat with the interpreter's loops.
const EVERY = option('--every', 97);
const TOP = option('--top', 25);
const inAt = args.indexOf('--in');
const IN = inAt >= 0 ? args.splice(inAt, 2)[1] : null;
const program = args[0] ? fs.readFileSync(args[0], 'utf8') : [
  'def fib(n):',
  '    if n < 2:',
  '        return n',
  '    return fib(n - 1) + fib(n - 2)',
  'print(fib(20))',
  '',
].join('\n');

// The function symbols of the image, sorted by address (Thumb bit cleared).
const elf = path.join(BUILD, 'kelpie.elf');
const symbols = execFileSync('arm-none-eabi-nm', ['-C', '--defined-only', '-S', elf], { encoding: 'utf8', maxBuffer: 64 << 20 })
  .split('\n')
  .map((line) => line.match(/^([0-9a-f]+) (?:([0-9a-f]+) )?([tTwW]) (.+)$/))
  .filter(Boolean)
  .map((m) => ({ start: parseInt(m[1], 16) & ~1, size: m[2] ? parseInt(m[2], 16) : 0, name: m[4] }))
  .sort((a, b) => a.start - b.start);
function functionAt(pc) {
  let lo = 0, hi = symbols.length - 1, found = -1;
  while (lo <= hi) {
    const mid = (lo + hi) >> 1;
    if (symbols[mid].start <= pc) { found = mid; lo = mid + 1; } else hi = mid - 1;
  }
  if (found < 0) return `?0x${pc.toString(16)}`;
  const s = symbols[found];
  if (s.size && pc >= s.start + s.size) return `?0x${pc.toString(16)} (after ${s.name})`;
  return s.name;
}

// A first boot formats the drive; the program runs on the second, from that flash.
const image = path.join(BUILD, 'kelpie.uf2');
const first = boot(image);
runUntil(first, 'usbd_init', { afterMs: 500 });
const drive = new Drive(flashOf(first));
drive.write('code.py', program);
const board = boot(image, drive.flash());
drive.close();
runUntil(board, 'usbd_init');

// Sample from the USB start (code.py follows at once) to the end of code.py: `run` calls `until`
// every EVERY steps of its loop, which is where the PC is read.
const { run } = require(path.join(BUILD, 'emu/harness/board'));
const core = board.mcu.core;
const byName = new Map();
const callers = new Map();
const pcs = new Map();
let samples = 0, idle = 0;
const since = board.uartText.length;
let done = false;
const stats = run(board, {
  maxWallMs: 600000,
  checkEvery: EVERY,
  until: () => {
    if (board.uartText.indexOf('heap peak', since) >= 0) done = true;
    if (done) return true;
    if (core.waiting) { idle++; return false; }
    samples++;
    const pc = core.PC >>> 0;
    const name = functionAt(pc);
    if (IN && name.includes(IN)) pcs.set(pc, (pcs.get(pc) || 0) + 1);
    byName.set(name, (byName.get(name) || 0) + 1);
    // LR is the caller only in a leaf function that has not saved it yet; good enough to tell
    // who calls a helper.
    const from = functionAt((core.registers[14] >>> 0) & ~1);
    let c = callers.get(name);
    if (!c) callers.set(name, (c = new Map()));
    c.set(from, (c.get(from) || 0) + 1);
    return false;
  },
});

const top = [...byName.entries()].sort((a, b) => b[1] - a[1]).slice(0, TOP);
const pct = (n) => (100 * n / samples).toFixed(1).padStart(5);
console.log(`${stats.instructions} instructions, ${stats.cycles} cycles; ${samples} samples every ${EVERY} steps ` +
  `(${idle} more in WFI); end: ${done ? 'program done' : stats.reason}`);
console.log(`${'%'.padStart(5)} ${'samples'.padStart(8)}  function  [main callers by LR]`);
let shown = 0;
for (const [name, n] of top) {
  shown += n;
  const from = [...callers.get(name).entries()].sort((a, b) => b[1] - a[1]).slice(0, 3)
    .map(([f, k]) => `${f} ${(100 * k / n).toFixed(0)}%`).join(', ');
  console.log(`${pct(n)} ${String(n).padStart(8)}  ${name}  [${from}]`);
}
console.log(`${pct(shown)} ${String(shown).padStart(8)}  (top ${top.length})`);
if (IN) {
  console.log(`hottest addresses in functions matching "${IN}":`);
  for (const [pc, n] of [...pcs.entries()].sort((a, b) => b[1] - a[1]).slice(0, TOP)) {
    console.log(`${pct(n)} ${String(n).padStart(8)}  0x${pc.toString(16)}  ${functionAt(pc)}`);
  }
}
