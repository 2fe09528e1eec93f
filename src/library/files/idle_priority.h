#pragma once
// Background work that must never slow the window or the music down. Kept
// free of Qt so the Windows side compiles with the cross compiler on its own.

// Puts the calling thread at idle priority: it runs only on a core that has
// nothing else to do (SCHED_IDLE on Linux, which also makes its disk reads
// idle-class; background mode and THREAD_PRIORITY_IDLE on Windows). False
// when the system refused or has no such priority.
bool enter_idle_priority();
