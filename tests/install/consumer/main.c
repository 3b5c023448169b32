/*
 * Checks from plain C that the installed library links and runs: opening a null path must fail
 * with its message, and the first failed check exits with 1.
 */
#include <stdio.h>
#include <string.h>

#include <morvalden/morvalden.h>
#include <morvalden/morvalden_terminal.h>

int main(void)
{
    MorvaldenOpenOptions options;
    morvalden_open_options_init(&options);
    if (options.size != sizeof options || morvalden_open(NULL, &options) != NULL) return 1;
    if (strcmp(morvalden_last_error(), "no path given") != 0) return 1;
    if (morvalden_viewer_abi_version() >> 16 != 1) return 1;
    printf("consumer linked morvalden %s\n", morvalden_version());
    return 0;
}
