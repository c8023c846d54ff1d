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
problems.push(...board.warnings, ...board.flashErrors);
problems.forEach((p) => console.log(`FAIL ${p}`));
process.exit(problems.length === 0 ? 0 : 1);
