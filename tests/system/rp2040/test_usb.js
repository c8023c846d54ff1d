#!/usr/bin/env node
// The board image in the RP2040 emulator, seen from a USB host: one boot from an erased flash,
// then every check over the emulated cable — enumeration and strings, the console port (the
// default program's output, the prompt), mass storage (partition table, FAT boot sector, a file
// written by the host that the reloaded program runs), data toggles, endpoint halts and a
// stalled request, the pins (edge interrupts, open drain), I2C, SPI and the UART through the
// emulator's device hooks, a bus reset in the middle of a transfer, and no emulator warnings
// throughout.
// The image is build-rp2040's (KELPIE_RP2040_DIR), booted with ./board.js.
'use strict';
const path = require('path');
const { BUILD, boot, flashOf, Drive } = require('./board');
const { run } = require(path.join(BUILD, 'emu/harness/board'));
const { UsbHost, CdcAcm, MscBot, UsbTimeout } = require(path.join(BUILD, 'emu/harness/usbhost'));

const board = boot(path.join(BUILD, 'kelpie.uf2'));
const warnings = board.warnings;

// Every buffer the firmware hands to the controller, with its data PID (the controller model
// does not check toggles; this log does).
const armings = [];
{
  const usbCtrl = board.mcu.usbCtrl;
  const updated = usbCtrl.DPRAMUpdated.bind(usbCtrl);
  usbCtrl.DPRAMUpdated = (offset, value) => {
    if (offset >= 0x80 && offset < 0x100 && (value & 0xc00) !== 0) {
      const n = (offset - 0x80) >> 3;
      armings.push({ ep: (offset & 4) ? n : 0x80 | n, pid: (value >> 13) & 1, stall: !!(value & 0x800) });
    }
    updated(offset, value);
  };
}
// The PIDs endpoint `ep` was armed with since log entry `from`.
const pids = (ep, from = 0) => armings.slice(from).filter((a) => a.ep === ep && !a.stall).map((a) => a.pid).join('');
const alternates = (seq, first) => seq.length > 0 && [...seq].every((p, i) => Number(p) === ((first + i) & 1));

let failures = 0;
function check(ok, what, detail = '') {
  console.log(`${ok ? 'ok' : 'not ok'} - ${what}${!ok && detail ? ` (${detail})` : ''}`);
  if (!ok) failures++;
  return ok;
}
function fatal(what, err) {
  check(false, what, err && err.message ? err.message : String(err));
  finish();
}
function finish() {
  check(warnings.length === 0, 'no emulator warnings', warnings.slice(0, 5).join('; '));
  if (board.flashErrors && board.flashErrors.length) check(false, 'flash driver kept XIP rules', board.flashErrors.join('; '));
  console.log(failures === 0 ? '# all USB checks passed' : `# ${failures} USB check(s) failed`);
  process.exit(failures === 0 ? 0 : 1);
}

// Simulated time passes between host transactions, as on a bus: the controller model completes
// an OUT packet 10 us after the host sends it, so the next request waits for that.
function settle(board_, us) {
  const until = board_.mcu.clock.nanos + us * 1000;
  run(board_, { until: () => board_.mcu.clock.nanos >= until, maxWallMs: 5000, checkEvery: 100 });
}
const plainControl = UsbHost.prototype.control;
UsbHost.prototype.control = function control(setup, data) {
  const reply = plainControl.call(this, setup, data);
  settle(this.board, 30);
  return reply;
};

// ---- Console helpers ---------------------------------------------------------------------------
class Console {
  constructor(cdc) { this.cdc = cdc; this.text = ''; }
  // Reads until `pattern` is in what arrived since the last match (or the wall time runs out).
  readUntil(pattern, wallMs = 60000) {
    const start = Date.now();
    for (;;) {
      const at = this.text.indexOf(pattern);
      if (at >= 0) {
        const upto = this.text.slice(0, at + pattern.length);
        this.text = this.text.slice(at + pattern.length);
        return upto;
      }
      if (Date.now() - start > wallMs) throw new UsbTimeout(`console: no ${JSON.stringify(pattern)} in ${JSON.stringify(this.text.slice(-200))}`);
      try {
        this.text += this.cdc.read(64).toString('latin1');
      } catch (e) {
        if (!(e instanceof UsbTimeout)) throw e;
      }
    }
  }
  write(text) { this.cdc.write(Buffer.from(text, 'latin1')); }
}

// ---- A small FAT reader/writer over mass storage ----------------------------------------------
function fatVolume(msc, firstLba) {
  const boot = msc.read10(firstLba, 1).data;
  const v = {
    bytesPerSector: boot.readUInt16LE(11),
    sectorsPerCluster: boot[13],
    reserved: boot.readUInt16LE(14),
    fats: boot[16],
    rootEntries: boot.readUInt16LE(17),
    fatSectors: boot.readUInt16LE(22),
  };
  v.fatLba = firstLba + v.reserved;
  v.rootLba = v.fatLba + v.fats * v.fatSectors;
  v.rootSectors = (v.rootEntries * 32 + v.bytesPerSector - 1) / v.bytesPerSector;
  v.dataLba = v.rootLba + v.rootSectors;
  return v;
}
// Finds an 8.3 name in the root directory: {lba, offset, cluster, size}.
function findRootEntry(msc, v, name83) {
  for (let s = 0; s < v.rootSectors; s++) {
    const sector = msc.read10(v.rootLba + s, 1).data;
    for (let off = 0; off < v.bytesPerSector; off += 32) {
      if (sector[off] === 0) return null;
      if (sector.toString('latin1', off, off + 11) === name83 && (sector[off + 11] & 0x18) === 0) {
        // Its long-name entries, just before it in the same sector (the default files').
        const longName = [];
        for (let k = off - 32; k >= 0 && sector[k + 11] === 0x0f && sector[k] !== 0xe5; k -= 32) longName.push(k);
        return { lba: v.rootLba + s, sector, offset: off, longName, cluster: sector.readUInt16LE(off + 26), size: sector.readUInt32LE(off + 28) };
      }
    }
  }
  return null;
}

// ---- The run ------------------------------------------------------------------------------------
const t0 = Date.now();
let host, cons, msc, volume;
try {
  host = new UsbHost(board, { timeoutWallMs: 240000 }); // the first boot formats the drive
  const dev = host.enumerate();
  host.timeoutWallMs = 30000;
  check(dev.vid === 0x1209 && dev.pid === 0x000c, 'the device enumerates as 1209:000c', `${dev.vid.toString(16)}:${dev.pid.toString(16)}`);
  check(dev.strings.manufacturer === 'Quillon Industries LLC', 'manufacturer string', dev.strings.manufacturer);
  check(dev.strings.product === 'Sprig RP2040', 'product string', dev.strings.product);
  check(dev.device[4] === 0xef && dev.device[7] === 64, 'interface-association device class, 64-byte endpoint 0');
  const comm = dev.interfaces.find((i) => i.cls === 2);
  const data = dev.interfaces.find((i) => i.cls === 10);
  const storage = dev.interfaces.find((i) => i.cls === 8);
  if (!check(comm && data && storage, 'a serial port and a disk in the configuration', JSON.stringify(dev.interfaces))) finish();
  const ep = (iface, dirIn) => iface.endpoints.find((e) => e.type === 'bulk' && !!(e.address & 0x80) === dirIn).address & 0x0f;
  cons = new Console(new CdcAcm(host, comm.number, ep(data, false), ep(data, true)));
  msc = new MscBot(host, storage.number, ep(storage, false), ep(storage, true));
  const cfg = host.control({ bmRequestType: 0x80, bRequest: 8, wLength: 1 });
  check(cfg.length === 1 && cfg[0] === 1, 'GET_CONFIGURATION answers 1');
} catch (e) {
  fatal('enumeration', e);
}

try {
  cons.cdc.setLineCoding(115200);
  const coding = cons.cdc.getLineCoding();
  check(coding.length === 7 && coding.readUInt32LE(0) === 115200, 'line coding set and read back');
  cons.cdc.setControlLineState(true, true);
  // The default program ran while the host was still enumerating, before anyone had the port
  // open, so its output went nowhere: Ctrl-D at the waiting board runs it again.
  cons.write('\x04');
  cons.readUntil('Hello World!', 60000);
  const hello = true;
  check(hello, '"Hello World!" from the default code.py on the console port');
  cons.readUntil('Press any key to enter the REPL', 30000);
} catch (e) {
  fatal('console', e);
}

try {
  check(msc.getMaxLun() === 0, 'one logical unit');
  const inq = msc.inquiry();
  check(inq.status === 0 && inq.removable && inq.vendor === 'Zephyr' && inq.product === 'FlashDisk', 'INQUIRY: removable Zephyr FlashDisk', JSON.stringify(inq));
  let ready = msc.testUnitReady();
  if (ready !== 0) { msc.requestSense(); ready = msc.testUnitReady(); }
  check(ready === 0, 'TEST UNIT READY');
  const cap = msc.readCapacity();
  check(cap.status === 0 && cap.blockSize === 512 && cap.blocks > 1000, 'READ CAPACITY', JSON.stringify(cap));
  const mbr = msc.read10(0, 1).data;
  const ptype = mbr[446 + 4], pstart = mbr.readUInt32LE(446 + 8);
  check(mbr.length === 512 && mbr[510] === 0x55 && mbr[511] === 0xaa && ptype !== 0 && pstart === 1, 'block 0 holds the partition table (first partition at block 1)', `type ${ptype} start ${pstart}`);
  const boot = msc.read10(1, 1).data;
  check((boot[0] === 0xeb || boot[0] === 0xe9) && boot[510] === 0x55 && boot[511] === 0xaa && boot.toString('latin1', 54, 57) === 'FAT', 'block 1 holds a FAT boot sector', boot.subarray(0, 64).toString('hex'));
  check(boot.toString('latin1', 43, 54) === 'SELKIE     ', 'the first boot formatted the drive "SELKIE"', JSON.stringify(boot.toString('latin1', 43, 54)));
  volume = fatVolume(msc, 1);
  const many = msc.read10(0, 16);
  check(many.status === 0 && many.data.length === 16 * 512 && many.data.subarray(512, 1024).equals(boot), 'a 16-block read matches the single-block reads');
} catch (e) {
  fatal('mass storage', e);
}

try {
  // The host replaces code.py's contents in place: the data cluster, then the entry's size.
  const entry = findRootEntry(msc, volume, 'CODE    PY ');
  if (!check(entry !== null && entry.cluster >= 2, 'code.py in the root directory')) finish();
  const program = Buffer.from('print("written by the host", 6 * 7)\n', 'latin1');
  const block = Buffer.alloc(512);
  program.copy(block);
  const lba = volume.dataLba + (entry.cluster - 2) * volume.sectorsPerCluster;
  check(msc.write10(lba, block).status === 0, 'WRITE(10) of the file data');
  entry.sector.writeUInt32LE(program.length, entry.offset + 28);
  check(msc.write10(entry.lba, entry.sector).status === 0, 'WRITE(10) of the directory entry');
  check(msc.synchronizeCache() === 0, 'SYNCHRONIZE CACHE');
  // The board waits after the program's end, so the write reloads it.
  cons.readUntil('written by the host 42', 120000);
  check(true, 'the program written over mass storage runs after the reload');
  const back = msc.read10(lba, 1).data;
  check(back.equals(block), 'the written block reads back');
} catch (e) {
  fatal('a file written over mass storage', e);
}

try {
  cons.readUntil('Press any key to enter the REPL', 30000);
  cons.write('\r');
  cons.readUntil('>>> ', 30000);
  cons.write('print(6 * 7)\r');
  const answer = cons.readUntil('>>> ', 30000);
  check(/\r\n42\r\n/.test(answer), 'the prompt answers print(6 * 7) with 42', JSON.stringify(answer));
} catch (e) {
  fatal('the prompt', e);
}

// More input than the console's queue holds, sent while the program is busy and then read by
// it without a byte of output: the packet the full queue refused goes in once there is room.
try {
  cons.write('import sys, time; time.sleep(0.2); d = sys.stdin.read(1500); print(len(d), d[-3:])\r');
  const lines = Buffer.alloc(1500, 0x61);
  lines.write('xyz', 1497);
  cons.cdc.write(lines);
  const got = cons.readUntil('>>> ', 30000);
  check(/1500 xyz/.test(got), 'the console takes 1,500 bytes sent while its program was busy', JSON.stringify(got.slice(-60)));
} catch (e) {
  fatal('a full console queue', e);
}

// Output larger than the serial function's queue, in full packets.
try {
  cons.write('print("0123456789" * 400)\r');
  const out = cons.readUntil('>>> ', 30000);
  check(out.includes('0123456789'.repeat(400) + '\r\n'), 'the console carries a 4,000-byte line whole', `${out.length} bytes`);
} catch (e) {
  fatal('long output', e);
}

// A 32 KiB write over mass storage in one command, read back.
try {
  const blocks = msc.readCapacity().blocks;
  const data = Buffer.alloc(64 * 512);
  for (let i = 0; i < data.length; i++) data[i] = (i * 7 + (i >> 9)) & 0xff;
  const wrote = msc.write10(blocks - 128, data);
  const back = msc.read10(blocks - 128, 64);
  check(wrote.status === 0 && back.status === 0 && back.data.equals(data), 'a 64-block write over mass storage reads back the same');
} catch (e) {
  fatal('a long write', e);
}

// ---- Pins and buses through the emulator's device hooks ----------------------------------------
// Runs one line at the prompt; returns what it printed (the echo and the next prompt removed).
function repl(line) {
  cons.write(`${line}\r`);
  const out = cons.readUntil('>>> ', 30000);
  return out.slice(out.indexOf('\r\n') + 2, -4).replace(/\r\n/g, '\n').trim();
}
try {
  const { mcu } = board;
  repl('import board, digitalio, busio');
  repl('led = digitalio.DigitalInOut(board.LED); led.switch_to_output(True)');
  const ledOn = mcu.gpio[13].outputEnable && mcu.gpio[13].outputValue;
  repl('led.value = False');
  check(ledOn && !mcu.gpio[13].outputValue, 'board.LED (GP13) driven high, then low');
  repl('b = digitalio.DigitalInOut(board.D4); b.switch_to_input(pull=digitalio.Pull.UP)');
  mcu.gpio[6].setInputValue(false);
  const low = repl('print(b.value)');
  mcu.gpio[6].setInputValue(true);
  const high = repl('print(b.value)');
  check(low === 'False' && high === 'True', 'an input (GP6) follows the level the far end drives', `${low} ${high}`);

  // Edge interrupts: a rotary encoder on GP7/GP8 (pulled up) turned three detents and back two.
  mcu.gpio[7].setInputValue(true);
  mcu.gpio[8].setInputValue(true);
  repl('import rotaryio; enc = rotaryio.IncrementalEncoder(board.D5, board.D6)');
  const turn = (steps) => {
    const cw = [[0, 1], [0, 0], [1, 0], [1, 1]];
    const seq = steps > 0 ? cw : [[1, 0], [0, 0], [0, 1], [1, 1]];
    for (let d = 0; d < Math.abs(steps); d++) {
      for (const [a, b] of seq) {
        mcu.gpio[7].setInputValue(!!a);
        mcu.gpio[8].setInputValue(!!b);
        settle(board, 200);
      }
    }
  };
  turn(3);
  const p1 = Number(repl('print(enc.position)'));
  turn(-2);
  const p2 = Number(repl('print(enc.position)'));
  check(Math.abs(p1) === 3 && p2 === p1 / 3, 'edge interrupts count an encoder\'s turns (3 detents, then 2 back)', `${p1} ${p2}`);
  repl('enc.deinit()');

  // Open drain: driving low enables the output, "high" lets go of the pin.
  repl('od = digitalio.DigitalInOut(board.D9); od.switch_to_output(value=True, drive_mode=digitalio.DriveMode.OPEN_DRAIN)');
  const released = !mcu.gpio[9].outputEnable;
  repl('od.value = False');
  const pulling = mcu.gpio[9].outputEnable && !mcu.gpio[9].outputValue;
  repl('od.value = True');
  check(released && pulling && !mcu.gpio[9].outputEnable, 'open drain pulls low and releases high (GP9)');

  // An I2C target at 0x42 holding four registers; every other address stays silent.
  const i2c = mcu.i2c[1];
  const regs = [0x10, 0x20, 0x30, 0x40];
  let pointer = 0, addressed = false, written = [];
  i2c.onStart = () => i2c.completeStart();
  i2c.onConnect = (address, mode) => {
    addressed = address === 0x42;
    if (addressed && mode === 0) written = [];
    i2c.completeConnect(addressed);
  };
  i2c.onWriteByte = (value) => {
    if (written.length === 0) pointer = value & 3;
    written.push(value);
    i2c.completeWrite(true);
  };
  i2c.onReadByte = () => { i2c.completeRead(regs[pointer]); pointer = (pointer + 1) & 3; };
  i2c.onStop = () => i2c.completeStop();
  repl('i2c = board.I2C(); i2c.try_lock()');
  const scan = repl('print(i2c.scan())');
  check(scan === '[66]', 'I2C scan finds the target at 0x42 and nothing else', scan);
  const regRead = repl('r = bytearray(2); i2c.writeto_then_readfrom(0x42, bytes([1]), r); print(list(r))');
  check(regRead === '[32, 48]', 'I2C register read with a repeated start', regRead);
  const long = repl('r = bytearray(40); i2c.writeto_then_readfrom(0x42, bytes([0]), r); print(bytes(r).hex())');
  check(long === '10203040'.repeat(10), 'an I2C read of 40 bytes, more than the controller\'s FIFO', long);
  repl('i2c.writeto(0x42, bytes([2, 0x55]))');
  check(written.length === 2 && written[1] === 0x55, 'I2C write reaches the target', JSON.stringify(written));
  const absent = repl('try:\r i2c.writeto(0x43, b"x")\rexcept OSError as e:\r print("errno", e.errno)\r');
  check(/errno 5/.test(absent), 'an absent I2C address raises OSError 5', absent);
  repl('i2c.unlock()');

  // SPI: the far end answers each byte with its complement.
  const spi = mcu.spi[0];
  let clocked = [];
  spi.onTransmit = (value) => { clocked.push(value); spi.completeTransmit(value ^ 0xff); };
  repl('spi = board.SPI(); spi.try_lock(); spi.configure(baudrate=1000000)');
  const duplex = repl('r = bytearray(20); spi.write_readinto(bytes(range(1, 21)), r); print(list(r[:3]), list(r[-2:]))');
  check(duplex === '[254, 253, 252] [236, 235]' && clocked.length === 20, 'SPI full-duplex transfer of 20 bytes', `${duplex} (${clocked.length} clocked)`);
  // Clock rates and modes as the controller is set for them: the fastest rate not above the
  // one asked for, and the polarity and phase bits.
  const modes = [];
  for (const [hz, pol, pha] of [[1000000, 0, 0], [400000, 1, 1], [24000000, 0, 1], [100000, 1, 0], [5000, 0, 0]]) {
    repl(`spi.configure(baudrate=${hz}, polarity=${pol}, phase=${pha}); spi.write(b"x")`);
    // The best the dividers allow: the smallest even prescale times (1 + rate) not below
    // clk_peri / hz.
    let best = Infinity;
    for (let cps = 2; cps <= 254; cps += 2) {
      const d = cps * Math.min(256, Math.max(1, Math.ceil(125e6 / hz / cps)));
      if (125e6 / d <= hz) best = Math.min(best, d);
    }
    const f = spi.clockFrequency, cr0 = spi.control0;
    const ok = Math.abs(f - 125e6 / best) < 1 && !!(cr0 & 0x40) === !!pol && !!(cr0 & 0x80) === !!pha && (cr0 & 0xf) === 7;
    if (!ok) modes.push(`${hz} Hz mode ${pol}${pha}: ${f.toFixed(0)} Hz, CR0 ${cr0.toString(16)}`);
  }
  check(modes.length === 0, 'SPI clock rates (5 kHz to 24 MHz) and the four modes', modes.join('; '));
  repl('spi.unlock()');

  // The board UART: a write goes out on UART0's line, bytes fed in are read back.
  const before = board.uartText.length;
  repl('u = board.UART(); u.write(b"ping over the wire")');
  check(board.uartText.slice(before).includes('ping over the wire'), 'board UART writes reach UART0\'s line');
  for (const ch of Buffer.from('pong')) mcu.uart[0].feedByte(ch);
  settle(board, 2000);
  const got = repl('print(u.read(4))');
  check(got === "b'pong'", 'board UART reads the bytes received', got);
} catch (e) {
  fatal('pins and buses', e);
}

// A command block wrapper.
function cbwOf(tag, cb, length, dirIn) {
  const cbw = Buffer.alloc(31);
  cbw.writeUInt32LE(0x43425355, 0);
  cbw.writeUInt32LE(tag, 4);
  cbw.writeUInt32LE(length, 8);
  cbw[12] = dirIn ? 0x80 : 0;
  cbw[14] = cb.length;
  Buffer.from(cb).copy(cbw, 15);
  return cbw;
}
// ---- Data toggles, endpoint halts, a stalled request ----------------------------------------
try {
  const bulkIn = 0x80 | msc.inEp, bulkOut = msc.outEp;
  let mark = armings.length;
  const setup = armings.length;
  host.getDescriptor(2, 0, 255); // the configuration descriptor: more than one packet
  const ep0in = pids(0x80, setup);
  check(alternates(ep0in, 1), 'endpoint 0 IN data starts at DATA1 after a setup packet and alternates', ep0in);
  check(pids(0x00, setup).startsWith('1'), 'endpoint 0 OUT (status) is armed for DATA1', pids(0x00, setup));
  mark = armings.length;
  msc.read10(2, 4);
  const seqIn = pids(bulkIn, mark), seqOut = pids(bulkOut, mark);
  check(seqIn.length >= 33 && [...seqIn].every((p, i) => i === 0 || p !== seqIn[i - 1]), 'bulk IN alternates DATA0/DATA1 over a 4-block read', seqIn);
  check(seqOut.length >= 1 && [...seqOut].every((p, i) => i === 0 || p !== seqOut[i - 1]), 'bulk OUT alternates too', seqOut);

  const halt = (on, ep) => host.control({ bmRequestType: 0x02, bRequest: on ? 3 : 1, wValue: 0, wIndex: ep });
  const status = (ep) => host.control({ bmRequestType: 0x82, bRequest: 0, wIndex: ep, wLength: 2 }).readUInt16LE(0);
  mark = armings.length;
  halt(true, bulkIn);
  check(status(bulkIn) === 1 && armings.slice(mark).some((a) => a.ep === bulkIn && a.stall), 'SET_FEATURE stalls bulk IN (GET_STATUS 1)');
  mark = armings.length;
  halt(false, bulkIn);
  check(status(bulkIn) === 0, 'CLEAR_FEATURE lifts the halt (GET_STATUS 0)');
  halt(true, bulkOut);
  mark = armings.length;
  halt(false, bulkOut);
  check(pids(bulkOut, mark) === '0', 'clearing bulk OUT\'s halt arms it again at DATA0', pids(bulkOut, mark));
  mark = armings.length;
  const after = msc.read10(1, 1);
  check(after.status === 0 && after.data[510] === 0x55 && pids(bulkIn, mark)[0] === '0', 'after the halts a read works, bulk IN from DATA0', pids(bulkIn, mark));

  // A read past the last block: the device halts bulk IN instead of sending data; once the host
  // clears the halt the status wrapper reports the failure and the sense data says why.
  const blocks = msc.readCapacity().blocks;
  mark = armings.length;
  host.bulkOut(bulkOut, cbwOf(0x7770, [0x28, 0, blocks >>> 24, (blocks >>> 16) & 0xff, (blocks >>> 8) & 0xff, blocks & 0xff, 0, 0, 1, 0], 512, true));
  settle(board, 2000);
  check(armings.slice(mark).some((a) => a.ep === bulkIn && a.stall) && (host.inPackets.get(msc.inEp) || []).length === 0,
    'a read past the end halts bulk IN with no data');
  halt(false, bulkIn);
  const csw = host.bulkIn(msc.inEp, 13);
  const sense = msc.requestSense();
  check(csw.length === 13 && csw.readUInt32LE(4) === 0x7770 && csw[12] === 1 && sense.key === 5 && sense.asc === 0x21,
    'after the host clears it, the status wrapper fails the read: ILLEGAL REQUEST, LBA out of range', `${csw.toString('hex')} ${JSON.stringify(sense)}`);

  // A wrapper that is not one halts both bulk endpoints until a bulk-only reset: clearing the
  // halt alone leaves it halted.
  host.bulkOut(bulkOut, Buffer.alloc(31, 0x11));
  settle(board, 2000);
  halt(false, bulkIn);
  const still = status(bulkIn);
  host.control({ bmRequestType: 0x21, bRequest: 0xff, wIndex: msc.iface });
  halt(false, bulkIn);
  halt(false, bulkOut);
  check(still === 1 && status(bulkIn) === 0 && status(bulkOut) === 0 && msc.testUnitReady() === 0,
    'a bad command wrapper halts bulk IN until a bulk-only reset, then commands work again', `halted after clear: ${still}`);

  // A request the device refuses: endpoint 0 stalls (a time-out for this host) until the next
  // setup packet, which is answered as usual.
  const saved = host.timeoutWallMs;
  host.timeoutWallMs = 3000;
  mark = armings.length;
  let refused = false;
  try { host.getDescriptor(6, 0, 10); } catch (e) { refused = e instanceof UsbTimeout; }
  host.timeoutWallMs = saved;
  host.inPackets.clear();
  check(refused && armings.slice(mark).some((a) => a.ep === 0x80 && a.stall), 'an unknown descriptor stalls endpoint 0');
  const dev2 = host.getDescriptor(1, 0, 18);
  check(dev2.length === 18 && dev2.readUInt16LE(8) === 0x1209, 'the next setup packet is answered after the stall');
} catch (e) {
  fatal('toggles and halts', e);
}

// A host that resets the bus in the middle of a transfer: the board runs on and serves it again.
function resetAndEnumerate() {
  host.inPackets.clear();
  host.resetDone = false;
  host.usb.resetDevice();
  host.wait(() => host.resetDone, 'the device to handle the bus reset');
  settle(board, 2000); // packets already on their way arrive and are dropped here
  host.inPackets.clear();
  host.outArmed.clear();
  host.connect = () => {}; // the bus was just reset: enumerate from there
  return host.enumerate();
}
try {
  let capacity = 0;
  for (const [what, start] of [
    ['a 64-block read', () => {
      host.bulkOut(msc.outEp, cbwOf(0x7777, [0x28, 0, 0, 0, 0, 0, 0, 0, 64, 0], 64 * 512, true));
      host.bulkIn(msc.inEp, 5 * 64);
    }],
    ['an 8-block write of the last blocks', () => {
      capacity = capacity || msc.readCapacity().blocks;
      const lba = capacity - 8;
      const cb = [0x2a, 0, lba >>> 24, (lba >>> 16) & 0xff, (lba >>> 8) & 0xff, lba & 0xff, 0, 0, 8, 0];
      host.bulkOut(msc.outEp, cbwOf(0x7778, cb, 8 * 512, false));
      host.bulkOut(msc.outEp, Buffer.alloc(3 * 64, 0xa5));
    }],
  ]) {
    start();
    const again = resetAndEnumerate();
    check(again.vid === 0x1209, `after a reset in ${what} the device enumerates again`);
    cons.cdc.setControlLineState(true, true);
    cons.text = '';
    cons.write('\r');
    cons.readUntil('>>> ', 30000);
    cons.write('print(6 * 7)\r');
    check(/42/.test(cons.readUntil('>>> ', 30000)), `after a reset in ${what} the board still answers at the prompt`);
    const boot = msc.read10(1, 1);
    check(boot.status === 0 && boot.data[510] === 0x55, `after a reset in ${what} mass storage reads again`);
  }
} catch (e) {
  fatal('reset mid-transfer', e);
}

// A boot file the host puts on the drive switches the data port on; after a reset of the chip
// (a warm one, through the boot ROM) the host meets two serial ports and the disk.
try {
  // Out of the prompt (which does not reload), to the board waiting after the program.
  cons.write('\x04');
  cons.readUntil('Press any key to enter the REPL', 30000);
  // boot_out.txt becomes boot.py: its data cluster, its 8.3 name and size, its long name gone.
  const entry = findRootEntry(msc, volume, 'BOOT_OUTTXT');
  if (!check(entry !== null && entry.cluster >= 2, 'boot_out.txt in the root directory')) finish();
  const bootPy = Buffer.from('import usb_cdc\nusb_cdc.enable(console=True, data=True)\n', 'latin1');
  const block = Buffer.alloc(512);
  bootPy.copy(block);
  msc.write10(volume.dataLba + (entry.cluster - 2) * volume.sectorsPerCluster, block);
  entry.sector.write('BOOT    PY ', entry.offset, 'latin1');
  entry.sector[entry.offset + 12] = 0;
  entry.sector.writeUInt32LE(bootPy.length, entry.offset + 28);
  for (const k of entry.longName) entry.sector[k] = 0xe5;
  msc.write10(entry.lba, entry.sector);
  msc.synchronizeCache();
  cons.readUntil('written by the host 42', 60000); // the write reloads code.py
  cons.readUntil('Press any key to enter the REPL', 30000);
  cons.write('\r');
  cons.readUntil('>>> ', 30000);
  host.enabled = false;
  host.resetDone = false;
  cons.write('import microcontroller; microcontroller.reset()\r');
  host.connect = UsbHost.prototype.connect; // waits for the controller, then resets the bus
  const dev = host.enumerate();
  const ports = dev.interfaces.filter((i) => i.cls === 2);
  const labels = ports.map((i) => (i.stringIndex ? host.getString(i.stringIndex) : ''));
  check(board.resets === 1, 'the chip went through one warm reset', String(board.resets));
  check(ports.length === 2 && labels[0] === 'Kelpie Console' && labels[1] === 'Kelpie Data' &&
    dev.interfaces.filter((i) => i.cls === 8).length === 1, 'after it: the ports "Kelpie Console" and "Kelpie Data" and one disk', JSON.stringify(labels));
  const datas = dev.interfaces.filter((i) => i.cls === 10);
  const ep = (iface, dirIn) => iface.endpoints.find((e) => e.type === 'bulk' && !!(e.address & 0x80) === dirIn).address & 0x0f;
  cons = new Console(new CdcAcm(host, ports[0].number, ep(datas[0], false), ep(datas[0], true)));
  const dataPort = new Console(new CdcAcm(host, ports[1].number, ep(datas[1], false), ep(datas[1], true)));
  const storage = dev.interfaces.find((i) => i.cls === 8);
  msc = new MscBot(host, storage.number, ep(storage, false), ep(storage, true));
  cons.cdc.setControlLineState(true, true);
  dataPort.cdc.setControlLineState(true, true);
  cons.write('\x04');
  cons.readUntil('written by the host 42', 60000);
  cons.readUntil('Press any key to enter the REPL', 30000);
  cons.write('\r');
  cons.readUntil('>>> ', 30000);
  cons.write('import usb_cdc; usb_cdc.data.write(b"over the data port\\r\\n")\r');
  cons.readUntil('>>> ', 30000);
  dataPort.readUntil('over the data port', 30000);
  dataPort.write('abc');
  settle(board, 2000);
  cons.write('print(usb_cdc.data.read(3))\r');
  check(/b'abc'/.test(cons.readUntil('>>> ', 30000)), 'the data port carries bytes both ways beside the console');
  const boot = msc.read10(1, 1);
  check(boot.status === 0 && boot.data[510] === 0x55, 'and the disk reads');
} catch (e) {
  fatal('a boot file over mass storage', e);
}

// The drive as the host left it, read from the flash with the host's FAT tools.
try {
  settle(board, 3000000); // past the drive's one-second flush
  const drive = new Drive(flashOf(board));
  try {
    check(drive.read('code.py') === 'print("written by the host", 6 * 7)\n' && /usb_cdc.enable/.test(drive.read('boot.py')),
      'the flash holds the code.py and boot.py the host wrote');
    drive.check();
    check(true, 'fsck.fat finds the drive sound after the host\'s writes and resets');
  } finally {
    drive.close();
  }
} catch (e) {
  check(false, 'the drive after the USB session', String(e.stdout || e.message || e));
}

console.log(`# ${((Date.now() - t0) / 1000).toFixed(1)} s wall`);
finish();
