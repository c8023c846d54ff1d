// The board image in the emulator: a first boot from an erased flash formats the drive, a
// second boot from the saved flash finds drive and nvm as they were left and runs the programs
// put there, and bad flash is met as on the chip. Each board boots once for all its checks;
// any emulator warning (a wild access, which the emulator does not fault) fails the test.
'use strict';
const path = require('path');
const { BUILD, boot, runUntil, stackUse, flashOf, Drive, NVM_OFFSET, DRIVE_OFFSET } = require('./board');

const IMAGE = path.join(BUILD, 'kelpie.uf2');
let failures = 0;

function check(name, ok, detail = '') {
  console.log(`${ok ? 'ok  ' : 'FAIL'} ${name}${ok || !detail ? '' : `\n     ${detail}`}`);
  if (!ok) failures++;
}

function checkClean(board, stats, label) {
  check(`${label}: no emulator warnings`, board.warnings.length === 0, board.warnings.slice(0, 5).join('\n     '));
  check(`${label}: no flash access faults`, board.flashErrors.length === 0, board.flashErrors.join('; '));
  check(`${label}: the firmware runs (no breakpoint)`, !stats.reason.startsWith('bkpt'), `${stats.reason} at 0x${stats.pc.toString(16)}`);
}

// ---- First boot: an erased flash -------------------------------------------------------------

const first = boot(IMAGE);
let stats = runUntil(first, 'usbd_init', { afterMs: 2000 });
const uart = first.uartText;
checkClean(first, stats, 'first boot');
check('first boot: printk reaches UART0 through USB start', stats.seen, JSON.stringify(uart.slice(-300)));
check('first boot: the port heap is the platform heap',
  uart.includes('Skipping region because Zephyr malloc is within bounds'));
check('first boot: the drive\'s flash layer starts', uart.includes('erase page size 4096'));
check('first boot: idles in WFI', stats.idleMs > stats.simulatedMs / 2,
  `${stats.idleMs.toFixed(0)} of ${stats.simulatedMs.toFixed(0)} ms idle`);

const drive = new Drive(flashOf(first));
let names = [];
try { names = drive.names(); } catch (e) { check('first boot: the drive is FAT', false, String(e.stderr || e)); }
for (const name of ['code.py', 'settings.toml', 'lib', 'boot_out.txt']) {
  check(`first boot: the new drive holds ${name}`, names.includes(name), names.join(' '));
}
const bootOut = names.includes('boot_out.txt') ? drive.read('boot_out.txt') : '';
check('first boot: boot_out.txt names the board and its flash id',
  /Sprig RP2040/.test(bootOut) && /UID:E6605838831A2B31/.test(bootOut), bootOut);
try { drive.check(); check('first boot: fsck.fat finds the drive sound', true); } catch (e) {
  check('first boot: fsck.fat finds the drive sound', false, String(e.stdout || e));
}

// Programs for the second boot: boot.py lets Python write the drive, code.py leaves its result
// in a file and in nvm.
drive.write('boot.py', 'import storage\nstorage.remount("/", readonly=False)\n');
drive.write('code.py', [
  'import microcontroller, os, time',
  'if "rebooted" not in os.listdir("/"):',
  '    with open("/rebooted", "w") as f:',
  '        f.write("once")',
  '    microcontroller.reset()',
  't0 = time.monotonic_ns()',
  'time.sleep(0.25)',
  'slept = (time.monotonic_ns() - t0) // 1000000',
  'def deeper(n):',
  '    return deeper(n + 1)',
  'try:',
  '    deeper(0)',
  '    depth = "none"',
  'except RuntimeError as e:',
  '    depth = "limit" if "pystack" in str(e) or "recursion" in str(e) else repr(e)',
  'microcontroller.nvm[0:6] = b"kelpie"',
  'with open("/result.txt", "w") as f:',
  '    f.write("%d %d %d %s\\n" % (6 * 7, sum(range(1000)), slept, depth))',
  '',
].join('\n'));
const nvmBefore = drive.flash().subarray(NVM_OFFSET, NVM_OFFSET + 6);
check('first boot: nvm is erased', nvmBefore.equals(Buffer.alloc(6, 0xff)), nvmBefore.toString('hex'));

// ---- Second boot: the saved flash with the new programs ------------------------------------------

const second = boot(IMAGE, drive.flash());
drive.close();
// code.py reboots the board once; after the reboot it runs to its end.
runUntil(second, 'rebooting');
stats = runUntil(second, 'usbd_init', { afterMs: 3000 });
checkClean(second, stats, 'second boot');
check('second boot: microcontroller.reset() reboots the chip once, warm', second.resets === 1 &&
  second.uartText.split('Initializing USB').length === 3, `${second.resets} resets`);
const elf = path.join(BUILD, 'kelpie.elf');
const irq = stackUse(second, elf, '__irq_stack_bottom', '__irq_stack_top');
check('second boot: the interrupt handlers keep a quarter of their stack free', irq && irq.used < irq.size * 3 / 4,
  irq ? `${irq.used} of ${irq.size}` : 'no stack symbol');
const again = new Drive(flashOf(second));
const names2 = again.names();
check('second boot: the drive is as it was left', ['code.py', 'boot.py', 'lib', 'boot_out.txt'].every((n) => names2.includes(n)), names2.join(' '));
const result = names2.includes('result.txt') ? again.read('result.txt') : '';
const [answer, total, slept] = result.trim().split(' ').map(Number);
const depth = result.trim().split(' ')[3];
check('second boot: code.py ran and wrote the drive', answer === 42 && total === 499500, JSON.stringify(result));
check('second boot: time.sleep(0.25) sleeps 250 ms of the chip\'s clock', slept >= 250 && slept <= 252, `${slept} ms`);
const main = stackUse(second, elf, '_ZL10main_stack', 24288);
check('second boot: endless recursion stops at the interpreter\'s limit within the main thread\'s stack',
  depth === 'limit' && main && main.used < main.size, `${depth}; ${main && main.used} bytes of stack`);
const nvm = again.flash().subarray(NVM_OFFSET, NVM_OFFSET + 6).toString('latin1');
check('second boot: nvm holds what code.py stored', nvm === 'kelpie', JSON.stringify(nvm));
try { again.check(); check('second boot: fsck.fat finds the drive sound', true); } catch (e) {
  check('second boot: fsck.fat finds the drive sound', false, String(e.stdout || e));
}
const saved = again.flash();
again.close();

// ---- Bad flash -----------------------------------------------------------------------------

// A second-stage bootloader whose CRC fails stops in the boot ROM, as on the chip.
const badBoot = boot(IMAGE, saved);
badBoot.mcu.flash[0x10] ^= 0x01;
stats = runUntil(badBoot, 'never', { maxMs: 50 });
check('corrupted bootloader: stops in the boot ROM', stats.reason === 'bkpt 0xb2' && badBoot.uartText === '',
  `${stats.reason}, UART ${JSON.stringify(badBoot.uartText.slice(0, 80))}`);

// A drive whose boot sector is noise is formatted afresh; nvm is left alone.
const noisy = Buffer.from(saved);
for (let i = 0; i < 512; i++) noisy[DRIVE_OFFSET + i] = (i * 151 + 7) & 0xff;
const third = boot(IMAGE, noisy);
stats = runUntil(third, 'usbd_init', { afterMs: 500 });
checkClean(third, stats, 'corrupted drive');
const fresh = new Drive(flashOf(third));
const names3 = fresh.names();
check('corrupted drive: formatted with the default files', names3.includes('code.py') && !names3.includes('result.txt'), names3.join(' '));
check('corrupted drive: nvm is kept', fresh.flash().subarray(NVM_OFFSET, NVM_OFFSET + 6).toString('latin1') === 'kelpie');
fresh.close();

// A safe-mode request survives the warm reset it asks for (the watchdog's scratch register), so
// the next start runs neither boot.py nor code.py.
const request = new Drive(saved);
request.write('code.py', [
  'import microcontroller, os',
  'if "asked" not in os.listdir("/"):',
  '    with open("/asked", "w") as f:',
  '        f.write("1")',
  '    microcontroller.on_next_reset(microcontroller.RunMode.SAFE_MODE)',
  '    microcontroller.reset()',
  'with open("/ran-again", "w") as f:',
  '    f.write("1")',
  '',
].join('\n'));
const fourth = boot(IMAGE, request.flash());
request.close();
runUntil(fourth, 'rebooting');
stats = runUntil(fourth, 'usbd_init', { afterMs: 3000 });
checkClean(fourth, stats, 'safe-mode request');
const after = new Drive(flashOf(fourth));
const names4 = after.names();
check('safe-mode request: the board restarts once and then runs no program', fourth.resets === 1 &&
  names4.includes('asked') && !names4.includes('ran-again'), `${fourth.resets} resets; ${names4.join(' ')}`);
after.close();

console.log(failures === 0 ? 'all checks passed' : `${failures} checks failed`);
process.exit(failures === 0 ? 0 : 1);
