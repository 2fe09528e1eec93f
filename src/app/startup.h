#pragma once

// The whole start-up, from the console step to the end of the event loop.
// Returns the process exit status.
int run_app(int argc, char** argv);
