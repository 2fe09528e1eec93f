/*
 * Lets answer_info_option end the program with a non-negative status; otherwise run_app supplies
 * the exit code.
 */
#include "app/command_line.h"
#include "app/startup.h"

int main(int argc, char** argv)
{
    if (const int status = answer_info_option(argc, argv); status >= 0)
        return status;
    return run_app(argc, argv);
}
