// The chip's kernel alone (kernel_test.cpp, built as kernel_test.bin) in the emulator: every
// line it reports must be ok, with no emulator warning or flash access fault.
'use strict';
const path = require('path');
const { BUILD, boot, runUntil } = require('./board');

const board = boot(path.join(BUILD, 'kernel_test.bin'));
const stats = runUntil(board, 'kernel test done', { maxMs: 30000 });
const lines = board.uartText.split('\n').filter(Boolean);
lines.forEach((l) => console.log(l));
const problems = [];
if (!stats.seen) problems.push(`no end of the test: ${stats.reason} at 0x${stats.pc.toString(16)}`);
if (!board.uartText.includes('kernel test done: 0 failed')) problems.push('checks failed');
if (lines.some((l) => !l.startsWith('ok ') && !l.startsWith('kernel test done'))) problems.push('unexpected output');
// The clock tree as the registers set it: 125 MHz system and peripheral clocks, 48 MHz for USB,
// each PLL's VCO inside the chip's 750-1600 MHz.
const { mcu } = board;
const vco = (pll) => (mcu.xoscFreq / (pll.refdiv || 1)) * pll.fbdiv;
const clocks = { sys: mcu.clkSys, peri: mcu.clkPeri, usb: mcu.pllUsb.frequency, vcoSys: vco(mcu.pllSys), vcoUsb: vco(mcu.pllUsb) };
console.log(`clocks: ${JSON.stringify(clocks)}`);
if (clocks.sys !== 125e6 || clocks.peri !== 125e6 || clocks.usb !== 48e6) problems.push('clock frequencies');
if ([clocks.vcoSys, clocks.vcoUsb].some((f) => f < 750e6 || f > 1600e6)) problems.push('a PLL VCO outside 750-1600 MHz');
problems.push(...board.warnings, ...board.flashErrors);
problems.forEach((p) => console.log(`FAIL ${p}`));
process.exit(problems.length === 0 ? 0 : 1);
