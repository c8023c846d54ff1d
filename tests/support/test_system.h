#pragma once
// Stand-ins for what the firmware above the interpreter core provides to it (test_system.cpp):
// the file system's import stat (nothing exists), the file byte source (host files, read
// whole), open() (no files), the standard streams (records without behaviour) and the line
// editor (the input has ended). All weak: a test's own definitions, or the real parts where they
// are linked in, take over.

// When set, called with the stand-in's name before any of them acts: a program for which none
// may be reached stops there.
extern void (*test_system_trap)(const char *what);
