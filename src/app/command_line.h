#pragma once
// The two informational options, answered before anything else starts: no
// window, no data folder, no engine.

// Prints the version for --version or a usage line for --help and returns 0;
// returns -1 when neither is given, and start-up goes on.
int answer_info_option(int argc, char** argv);

// --fresh-start: the player starts with its defaults and forgets the state
// saved by earlier runs (volume, equalizer, modes, queue, the track loaded).
bool wants_fresh_start(int argc, char** argv);
