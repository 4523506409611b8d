#pragma once

// What the program does first, before the window and any secret exist: no core dump, no other
// process of the user attaching to it or reading its memory (the process is not dumpable), and
// libcrypto's secure heap, whose pages are locked in memory, for the passwords and keys the
// application library holds. Where the system refuses to lock the heap, one warning goes to
// standard error and the secrets stay in wiped, unlocked memory.
void process_guard_start();
