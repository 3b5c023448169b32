/* The public header from C: it compiles as C11 and the library links against it. */
#include <stddef.h>
#include <stdio.h>
#include <string.h>

#include "morvalden/morvalden.h"

static int failures = 0;

/* Counts a failure and goes on, so one run reports them all. The do/while wrapper makes the macro
   a single statement that takes a semicolon. */
#define CHECK(condition)                                              \
    do {                                                              \
        if (!(condition)) {                                           \
            fprintf(stderr, "%s:%d: %s\n", __FILE__, __LINE__, #condition); \
            ++failures;                                               \
        }                                                             \
    } while (0)

/* Checked at compile time: a field added, dropped or moved so that one of these numbers changes
   stops the build, before a host compiled against the old layout could disagree with the library. */
_Static_assert(sizeof(MorvaldenOpenOptions) == 96, "open options layout");
_Static_assert(offsetof(MorvaldenOpenOptions, pick_member) == 80, "open options layout");
_Static_assert(sizeof(MorvaldenConvention) == 32, "convention layout");
_Static_assert(sizeof(MorvaldenManifold) == 32, "manifold report layout");
_Static_assert(sizeof(MorvaldenArchiveMember) == 24, "archive member layout");

int main(void)
{
    MorvaldenOpenOptions options;
    /* Filled with ones so that the checks below pass only if init itself wrote the size, the
       convention and the null pointer. */
    memset(&options, 0xFF, sizeof options);
    morvalden_open_options_init(&options);
    CHECK(options.size == 96);
    CHECK(options.convention == MORVALDEN_NATIVE);
    CHECK(options.schemas == NULL);

    CHECK(strcmp(morvalden_version(), "0.5.1") == 0);
    CHECK(morvalden_open(NULL, &options) == NULL);
    CHECK(morvalden_last_error() != NULL && strcmp(morvalden_last_error(), "no path given") == 0);
    /* A size of 4 instead of 96 must be refused with a message about the size, not about the file.
       The 31 compared characters run up to the comma after the 4. */
    options.size = 4;
    CHECK(morvalden_open("x.step", &options) == NULL);
    CHECK(strncmp(morvalden_last_error(), "MorvaldenOpenOptions.size is 4,", 31) == 0);

    /* On a null document the query returns 0 and clears the error left by the refused open,
       whereas morvalden_node_brep, just below, reports one. */
    CHECK(morvalden_query(NULL, "true", NULL, 0) == 0);
    CHECK(morvalden_last_error() == NULL);
    CHECK(morvalden_node_brep(NULL, 0) == NULL);
    CHECK(strcmp(morvalden_last_error(), "no scene given") == 0);
    morvalden_brep_release(NULL);
    CHECK(strncmp(morvalden_brep_layout_id(), "morvalden-brep 0.5.1 src ", 25) == 0);

    /* The getters accept a null document and answer with neutral values: no nodes, visible, an
       empty mesh, an identity transform, a scale of 1. */
    CHECK(morvalden_node_count(NULL) == 0);
    CHECK(morvalden_root(NULL, 0) == MORVALDEN_NO_NODE);
    CHECK(morvalden_node_visible(NULL, 0));
    MorvaldenMesh mesh = morvalden_node_mesh(NULL, 0);
    CHECK(mesh.positions == NULL && mesh.index_count == 0);
    double m[16];
    morvalden_node_transform(NULL, 0, m);
    CHECK(m[0] == 1.0 && m[15] == 1.0 && m[12] == 0.0);
    CHECK(morvalden_metres_per_unit(NULL) == 1.0);
    /* The count is one past the last valid index, so the name there has to be null. */
    CHECK(morvalden_format_name(morvalden_format_count()) == NULL);
    morvalden_close(NULL);

    if (failures == 0) printf("1 passed, 0 failed\n");
    /* The exit status carries the result to the test runner; any failed CHECK makes it 1. */
    return failures == 0 ? 0 : 1;
}
