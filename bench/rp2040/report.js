#!/usr/bin/env node
// The board image in the emulator beside the host board: boot time (reset to the first line of
// code.py, and to the prompt on the USB console) in emulated time and cycles and in wall time, the recursive `fib` benchmark's cycles
// on the chip at 125 MHz, and the image's flash and RAM use. Reports; never fails.
// Usage: node bench/rp2040/report.js [N]   (fib(N), default 20)
'use strict';
const path = require('path');
const { execFileSync } = require('child_process');
const fs = require('fs');
const os = require('os');
const ROOT = path.resolve(__dirname, '../..');
const { BUILD, boot, runUntil, stackUse, flashOf, Drive } = require(path.join(ROOT, 'tests/system/rp2040/board'));

const N = Number(process.argv[2] || 20);
const CLK_HZ = 125e6;
const program = [
  'import time',
  'boot_ns = time.monotonic_ns()',
  'def fib(n):',
  '    if n < 2:',
  '        return n',
  '    return fib(n - 1) + fib(n - 2)',
  't0 = time.monotonic_ns()',
  `r = fib(${N})`,
  't1 = time.monotonic_ns()',
  'print(r, (t1 - t0) // 1000)',
  'with open("/bench.txt", "w") as f:',
  '    f.write("%d %d %d\\n" % (boot_ns // 1000, (t1 - t0) // 1000, r))',
  '',
].join('\n');

// A first boot formats the drive; the benchmark runs on the second, from that flash.
const image = path.join(BUILD, 'kelpie.uf2');
const first = boot(image);
runUntil(first, 'usbd_init', { afterMs: 500 });
const drive = new Drive(flashOf(first));
drive.write('boot.py', 'import storage\nstorage.remount("/", readonly=False)\n');
drive.write('code.py', program);
const board = boot(image, drive.flash());
drive.close();
const toUsb = runUntil(board, 'usbd_init');
const rest = runUntil(board, 'heap peak', { maxMs: 600000, maxWallMs: 600000 });
// The deepest stack use of the main thread and of the interrupt handlers: both are painted.
const elf = path.join(BUILD, 'kelpie.elf');
const mainStack = stackUse(board, elf, '_ZL10main_stack', 24288);
const irqStack = stackUse(board, elf, '__irq_stack_bottom', '__irq_stack_top');
const result = new Drive(flashOf(board));
const [bootUs, fibUs, value] = result.read('bench.txt').trim().split(' ').map(Number);
result.close();

const mapReport = execFileSync('python3', [path.join(ROOT, 'tools/image-size-report.py'), path.join(BUILD, 'kelpie.map')], { encoding: 'utf8' });
const tail = mapReport.trim().split('\n').slice(-2);

// The host board: the same program under `kelpie run`.
let host = 'build/kelpie not built';
const kelpie = path.join(ROOT, 'build/kelpie');
if (fs.existsSync(kelpie)) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'kelpie-bench-'));
  const file = path.join(dir, 'fib.py');
  fs.writeFileSync(file, program.replace(/with open[\s\S]*$/, ''));
  const t = process.hrtime.bigint();
  const out = execFileSync(kelpie, ['run', file], { encoding: 'utf8', cwd: dir }).trim().split(' ');
  const wall = Number(process.hrtime.bigint() - t) / 1e6;
  fs.rmSync(dir, { recursive: true, force: true });
  host = `fib(${N}) in ${(Number(out[1]) / 1000).toFixed(1)} ms (run of ${wall.toFixed(0)} ms wall); RAM offered to the heap 218112 bytes`;
}

// Boot to the prompt: a USB host enumerates the board, opens the console port and presses a key
// until the prompt comes. (No pause between requests: the host's waits would add emulated time.)
const { UsbHost, CdcAcm, UsbTimeout } = require(path.join(BUILD, 'emu/harness/usbhost'));
function bootToPrompt(flash) {
  const b = boot(image, flash);
  const wall0 = process.hrtime.bigint();
  const host = new UsbHost(b, { timeoutWallMs: 60000 });
  const dev = host.enumerate();
  const comm = dev.interfaces.find((i) => i.cls === 2);
  const data = dev.interfaces.find((i) => i.cls === 10);
  const ep = (dirIn) => data.endpoints.find((e) => e.type === 'bulk' && !!(e.address & 0x80) === dirIn).address & 0x0f;
  const cdc = new CdcAcm(host, comm.number, ep(false), ep(true));
  cdc.setControlLineState(true, true);
  let text = '';
  const start = Date.now();
  while (!text.includes('>>> ') && Date.now() - start < 60000) {
    cdc.write(Buffer.from('\r'));
    try { text += cdc.read(64).toString('latin1'); } catch (e) { if (!(e instanceof UsbTimeout)) throw e; }
  }
  return { ok: text.includes('>>> '), ms: b.mcu.clock.nanos / 1e6, cycles: b.mcu.core.cycles,
    wallMs: Number(process.hrtime.bigint() - wall0) / 1e6, warnings: b.warnings.length,
    instructions: b.instructions };
}
const prompt = bootToPrompt(flashOf(first));

const cycles = (us) => Math.round(us * CLK_HZ / 1e6);
console.log(`board image (RP2040 emulator, clk_sys ${CLK_HZ / 1e6} MHz)`);
console.log(`  boot to code.py (a start that rewrites boot_out.txt, 1 s more): ${(bootUs / 1000).toFixed(1)} ms emulated = ${cycles(bootUs)} cycles; ` +
  `${toUsb.wallMs.toFixed(0)} ms wall to USB start, ${toUsb.instructions} instructions`);
console.log(prompt.ok ? `  boot to the prompt (USB console): ${prompt.ms.toFixed(1)} ms emulated (1 s of it the safe-mode window) = ${prompt.cycles} cycles; ` +
  `${prompt.instructions} instructions, ${prompt.wallMs.toFixed(0)} ms wall${prompt.warnings ? `; ${prompt.warnings} emulator warnings` : ''}` : '  boot to the prompt: no prompt seen');
console.log(`  fib(${N}) = ${value}: ${(fibUs / 1000).toFixed(1)} ms = ${cycles(fibUs)} cycles at 125 MHz ` +
  `(${rest.wallMs.toFixed(0)} ms wall in the emulator, ${rest.mips.toFixed(1)} M instructions/s)`);
if (mainStack) console.log(`  main thread stack: deepest use ${mainStack.used} of ${mainStack.size} bytes (boot and fib(${N}))`);
if (irqStack) console.log(`  interrupt stack: deepest use ${irqStack.used} of ${irqStack.size} bytes`);
for (const line of tail) console.log(`  ${line}`);
// The portable code's size in the Cortex-M0+ cross build, for comparison.
try {
  const m0 = execFileSync('python3', [path.join(ROOT, 'tools/size-report.py'), path.join(ROOT, 'build-m0plus')], { encoding: 'utf8' });
  const total = m0.trim().split('\n').pop().trim().split(/\s+/);
  console.log(`Cortex-M0+ cross build (every library, before the link drops what is unused): flash ${total[1]}, static RAM ${total[2]}`);
} catch (e) { /* build-m0plus not built */ }
console.log(`host board: ${host}`);
