// The board image in the emulator, for the tests and benchmarks: boots an image on the SPI NOR
// model with the strict flash checks, collects what arrives on UART0 and every emulator warning,
// and reads the drive of a saved flash with the FAT tools of the host.
'use strict';
const fs = require('fs');
const os = require('os');
const path = require('path');
const { execFileSync } = require('child_process');

const BUILD = path.resolve(process.env.KELPIE_RP2040_DIR || path.join(__dirname, '../../../build-rp2040'));
const EMU = path.join(BUILD, 'emu');
// Without the emulator (the build found no ../shared/tools/rp2040emu) the suites are skipped.
const SKIP = 77;
if (!fs.existsSync(path.join(EMU, 'build/minirom.bin')) || !fs.existsSync(path.join(EMU, 'node_modules/rp2040js'))) {
  console.log(`skipped: no RP2040 emulator set up in ${EMU} (the board image's build makes it)`);
  process.exit(SKIP);
}
const { createBoard, run } = require(path.join(EMU, 'harness/board'));
const { attachSpiNor } = require(path.join(EMU, 'harness/spinor'));

const FLASH_SIZE = 8 << 20;
const DRIVE_OFFSET = 0x181000;
const NVM_OFFSET = 0x180000;

// Boots `image` (with `flash`, a Buffer of the whole flash, under it when given). Returns the
// board; its `warnings` and `flashErrors` must stay empty.
function boot(image, flash = null) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'kelpie-rp2040-'));
  let flashIn = null;
  if (flash) {
    flashIn = path.join(dir, 'flash-in.bin');
    fs.writeFileSync(flashIn, flash);
  }
  const board = createBoard({ image, flashIn, logLevel: 'warn' });
  fs.rmSync(dir, { recursive: true, force: true });
  board.warnings = [];
  const note = (kind) => (component, message) => board.warnings.push(`${kind} ${component}: ${message}`);
  board.mcu.logger = { debug() {}, info() {}, warn: note('warn'), error: note('error') };
  attachSpiNor(board, { strict: true, sizeBytes: FLASH_SIZE });
  return board;
}

// Runs until `text` has arrived on UART0 (or the limits), then `afterMs` of emulated time more.
// Only text from `since` (an offset into the UART text, default: what arrives from now) counts.
function runUntil(board, text, { afterMs = 0, maxMs = 20000, maxWallMs = 60000, since = board.uartText.length } = {}) {
  const clock = board.mcu.clock;
  const start = clock.nanos;
  let seenAt = null;
  const stats = run(board, {
    maxWallMs,
    until: () => {
      if (seenAt === null && board.uartText.indexOf(text, since) >= 0) seenAt = clock.nanos;
      if (seenAt !== null && clock.nanos - seenAt >= afterMs * 1e6) return true;
      return clock.nanos - start >= maxMs * 1e6;
    },
  });
  stats.seen = seenAt !== null;
  return stats;
}

// How deep a painted stack has been used: its symbol's address, and its size or the symbol that
// ends it.
function stackUse(board, elf, symbol, size) {
  const nm = execFileSync('arm-none-eabi-nm', [elf], { encoding: 'utf8' }).split('\n');
  const address = (name) => {
    const line = nm.find((l) => l.endsWith(` ${name}`));
    return line ? parseInt(line.split(' ')[0], 16) - 0x20000000 : null;
  };
  const at = address(symbol);
  if (at === null) return null;
  const bytes = typeof size === 'number' ? size : address(size) - at;
  let i = 0;
  while (i < bytes && board.mcu.sram[at + i] === 0xa5) i++;
  return { used: bytes - i, size: bytes };
}

function flashOf(board) {
  return Buffer.from(board.mcu.flash.subarray(0, FLASH_SIZE));
}

// The drive of a flash dump through mtools: a scratch file the callers pass to mtools.
class Drive {
  constructor(flash) {
    this.dir = fs.mkdtempSync(path.join(os.tmpdir(), 'kelpie-drive-'));
    this.file = path.join(this.dir, 'flash.bin');
    fs.writeFileSync(this.file, flash);
  }
  get target() { return `${this.file}@@${DRIVE_OFFSET}`; }
  mtools(tool, ...args) {
    return execFileSync(tool, ['-i', this.target, ...args],
      { env: { ...process.env, MTOOLS_SKIP_CHECK: '1' }, encoding: 'latin1', stdio: ['ignore', 'pipe', 'pipe'] });
  }
  read(name) { return this.mtools('mtype', `::/${name}`); }
  names() {
    return this.mtools('mdir', '-b', '::/').split('\n').filter(Boolean).map((l) => l.replace(/^::\//, '').replace(/\/$/, ''));
  }
  write(name, text) {
    const local = path.join(this.dir, 'put');
    fs.writeFileSync(local, text);
    this.mtools('mcopy', '-o', local, `::/${name}`);
  }
  // fsck.fat -n over the partition: the drive is a sound FAT volume.
  check() {
    const part = path.join(this.dir, 'part.bin');
    fs.writeFileSync(part, fs.readFileSync(this.file).subarray(DRIVE_OFFSET));
    return execFileSync('fsck.fat', ['-n', part], { encoding: 'latin1' });
  }
  flash() { return fs.readFileSync(this.file); }
  close() { fs.rmSync(this.dir, { recursive: true, force: true }); }
}

module.exports = { BUILD, boot, runUntil, stackUse, flashOf, Drive, FLASH_SIZE, DRIVE_OFFSET, NVM_OFFSET };
