// morvalden: a small host of the main library: open a model, print its tree,
// mesh it on all cores.

#include <unistd.h>

#include <iostream>

#include "cli_commands.h"

int main(int argc, char** argv)
{
    return morvalden::cli::run_cli(argc, argv, std::cout, std::cerr, ::isatty(STDERR_FILENO) == 1);
}
