/*
 * qevtest-libhost: a plain C host application of libQevtrak.so. It loads the
 * library with dlopen, takes every function through dlsym with the
 * declarations of Qevtrak.h, runs the steps named on its command line and
 * prints one line per step.
 *
 *   qevtest-libhost LIBRARY STEP...
 *
 * Steps (arguments follow the step's name; "-" stands for NULL):
 *   getticket USER PASSWORD        ticket=TEXT
 *   start USER PASSWORD            started=TEXT
 *   browse TICKET ADDRESS          destination=N
 *   gotoplate PLATE                gotoplate
 *   gotodestination ID             gotodestination
 *   services TICKET PLATE          one line per service call (see services())
 *   robust                         every function with NULL, empty and over-long
 *                                  texts; "robust done" when none crashed
 *
 * Exit status: 0 when every step ran, 2 on a usage or loading error.
 */
#include "library/Qevtrak.h"

#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* X-macro list of every function the host calls: each expansion applies X to each name, so the
   pointer declarations and the dlsym lookups in load are generated from this one list and stay in
   step; a name added here gets both. */
#define QEV_FUNCTIONS(X)                                                                           \
    X(dxFinalizeGDIPlus)                                                                           \
    X(dxInitializeGDIPlus)                                                                         \
    X(StartQEVTRAK)                                                                                \
    X(GetTicket)                                                                                   \
    X(SearchGroups)                                                                                \
    X(UpdateUser)                                                                                  \
    X(AddUser)                                                                                     \
    X(MovePlateToDestination)                                                                      \
    X(AddManualGPSRead)                                                                            \
    X(UpdateLog)                                                                                   \
    X(GetLog)                                                                                      \
    X(IsPlateRegistered)                                                                           \
    X(GoToPlate)                                                                                   \
    X(ChangePlate)                                                                                 \
    X(DeletePlate)                                                                                 \
    X(AddPlate)                                                                                    \
    X(SendMessageToGarmin)                                                                         \
    X(CloseBrowseWindow)                                                                           \
    X(BrowseForNewDestination)                                                                     \
    X(DeleteTask)                                                                                  \
    X(UpdateTask)                                                                                  \
    X(AddTask)                                                                                     \
    X(GotoDestination)                                                                             \
    X(DeleteDestination)                                                                           \
    X(AddDestination)

/* One pointer per function, typed from the header's declaration. */
#define QEV_POINTER(name) static __typeof__(&name) p_##name;
/* Expands to one static pointer per listed name, such as p_GetTicket, typed by __typeof__ from the
   header's declaration so each call is checked against the header's parameters; being static they
   start as NULL until load fills them. */
QEV_FUNCTIONS(QEV_POINTER)

static int load(const char* path) {
    /* RTLD_NOW resolves the library's own undefined symbols at load time, so a link failure is
       reported here; RTLD_LOCAL keeps its symbols out of the global namespace, so they are reached
       only through dlsym. */
    void* library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        /* dlerror returns the loader's reason for the failed dlopen. */
        fprintf(stderr, "qevtest-libhost: %s\n", dlerror());
        return 0;
    }
/* Each lookup returns 0 from load itself on the first name dlsym cannot find, so the names after
   it are left unset and main exits with status 2. */
#define QEV_LOOKUP(name)                                                                           \
    p_##name = (__typeof__(&name))dlsym(library, #name);                                           \
    if (!p_##name) {                                                                               \
        fprintf(stderr, "qevtest-libhost: %s is missing\n", #name);                                \
        return 0;                                                                                  \
    }
    /* Looks the names up in list order; returning 1 means every pointer was found and is non-NULL. */
    QEV_FUNCTIONS(QEV_LOOKUP)
    return 1;
}

/* Turns the command-line placeholder "-" into NULL so a step can pass NULL; any other text, an
   empty one included, passes through unchanged. */
static const char* arg(const char* text) {
    return strcmp(text, "-") == 0 ? NULL : text;
}

/* A text returned by the library must never be NULL. */
static const char* shown(const char* text) {
    /* Keeps a NULL away from printf's %s; a test sees a NULL result from the library as the text
       "(null)". */
    return text ? text : "(null)";
}

/* Days since 30 December 1899 of 1 May 2026 10:30 local time. */
static const double kWhen = 46143.4375;

/* Runs a fixed sequence of calls with one ticket and plate, one "Name=result" line each; the order
   matters because the destination from AddDestination feeds AddTask, UpdateTask,
   MovePlateToDestination and DeleteDestination, the task text from AddTask feeds UpdateTask and
   DeleteTask, and the first group from SearchGroups feeds AddUser and UpdateUser. */
static void services(const char* ticket, const char* plate) {
    const char* ids = NULL;
    const char* names = NULL;
    /* Zero-filled 64-byte buffers: strncpy copies at most 63 bytes, so the last byte stays zero
       and the text is terminated even when the source is longer. */
    char group[64] = "";
    char task[64] = "";
    int32_t place;

    printf("SearchGroups=%d", (int)p_SearchGroups(ticket, &ids, &names));
    printf(" ids=%s names=%s\n", shown(ids), shown(names));
    /* The first group's identifier, for the users. */
    strncpy(group, shown(ids), sizeof group - 1);
    /* strcspn gives the index of the first "|" or of the terminator, so writing 0 there keeps only
       the first identifier: "7|9" becomes "7", while a text without "|" is unchanged; a NULL ids
       leaves the group as "(null)". */
    group[strcspn(group, "|")] = 0;

    /* The returned identifier is passed on unchecked, so a failure value flows into the later
       calls and shows in their printed results. */
    place = p_AddDestination(ticket, "Almacén Norte", 40.5f, -3.75f, "Muelle 2");
    printf("AddDestination=%d\n", (int)place);
    /* The task text is copied at once into task, truncated to 63 bytes; a NULL result is copied as
       "(null)". */
    strncpy(task, shown(p_AddTask(ticket, plate, place, kWhen, "Descarga")), sizeof task - 1);
    printf("AddTask=%s\n", task);
    printf("UpdateTask=%d\n",
           (int)p_UpdateTask(ticket, task, plate, place, kWhen + 1, -1, "Descarga urgente"));
    printf("DeleteTask=%d\n", (int)p_DeleteTask(ticket, task));
    printf("AddManualGPSRead=%d\n",
           (int)p_AddManualGPSRead(ticket, plate, kWhen, 40.25L, -3.5L, 55.5L, 12.25L, 1));
    printf("MovePlateToDestination=%d\n",
           (int)p_MovePlateToDestination(ticket, plate, place, kWhen));
    printf("DeleteDestination=%d\n", (int)p_DeleteDestination(ticket, place));
    /* The plate is added in capitals and then queried in lower case, so the printed result shows
       whether the registration check ignores case; DeletePlate removes it again. */
    printf("AddPlate=%d\n", (int)p_AddPlate(ticket, "9999LIB", 0, 356938035643809LL, "truck"));
    printf("IsPlateRegistered=%d\n", (int)p_IsPlateRegistered(ticket, "9999lib"));
    printf("DeletePlate=%d\n", (int)p_DeletePlate(ticket, "9999LIB"));
    printf("SendMessageToGarmin=%d\n", (int)p_SendMessageToGarmin(ticket, 2, plate, "Hola"));
    /* AddUser creates "libuser" and UpdateUser renames it to "libuser2" with a new password, both
       in the group taken from SearchGroups. */
    printf("AddUser=%d\n", (int)p_AddUser(ticket, "libuser", "clave1", group));
    printf("UpdateUser=%d\n", (int)p_UpdateUser(ticket, "libuser", "libuser2", "clave2", group));
    printf("GetLog=%d\n", (int)p_GetLog(ticket));
    printf("UpdateLog=%d\n", (int)p_UpdateLog(ticket, "no-such-entry"));
    /* Called with two integers rather than a ticket and texts. */
    printf("ChangePlate=%d\n", (int)p_ChangePlate(1, 2));
}

/* Every function with NULL, empty and over-long texts. The results are
 * printed so that a test can check the failures; a crash ends the host. */
static void robust(void) {
    /* Sixteen bytes past QEVTRAK_MAX_TEXT, so the text is longer than the header's limit; one byte
       more is allocated for the terminator. */
    const size_t longSize = QEVTRAK_MAX_TEXT + 16;
    char* tooLong = malloc(longSize + 1);
    const char* texts[3];
    const char* ids;
    const char* names;
    int i;
    /* For a limit of N this gives N + 16 'X' characters followed by a zero. */
    memset(tooLong, 'X', longSize);
    tooLong[longSize] = 0;
    /* Three rounds, "robust 0" with NULL, "robust 1" with the empty text and "robust 2" with the
       over-long one; every text argument of every call gets the same one. */
    texts[0] = NULL;
    texts[1] = "";
    texts[2] = tooLong;
    /* Initialisation and finalisation bracket all three rounds. */
    p_dxInitializeGDIPlus();
    for (i = 0; i < 3; ++i) {
        const char* t = texts[i];
        printf("robust %d", i);
        printf(" GetTicket=[%s]", shown(p_GetTicket(t, t)));
        printf(" AddDestination=%d", (int)p_AddDestination(t, t, 0, 0, t));
        printf(" AddTask=[%s]", shown(p_AddTask(t, t, 0, 0, t)));
        printf(" UpdateTask=%d", (int)p_UpdateTask(t, t, t, 0, -1, -1, t));
        printf(" DeleteTask=%d", (int)p_DeleteTask(t, t));
        printf(" AddPlate=%d", (int)p_AddPlate(t, t, 0, 0, t));
        printf(" DeletePlate=%d", (int)p_DeletePlate(t, t));
        printf(" IsPlateRegistered=%d", (int)p_IsPlateRegistered(t, t));
        printf(" AddManualGPSRead=%d", (int)p_AddManualGPSRead(t, t, 0, 0, 0, 0, 0, 0));
        printf(" MovePlateToDestination=%d", (int)p_MovePlateToDestination(t, t, 0, 0));
        printf(" SendMessageToGarmin=%d", (int)p_SendMessageToGarmin(t, 0, t, t));
        printf(" AddUser=%d", (int)p_AddUser(t, t, t, t));
        printf(" UpdateUser=%d", (int)p_UpdateUser(t, t, t, t, t));
        /* Preset to a valid text so the out-pointers never hold garbage before the call. */
        ids = names = "unset";
        printf(" SearchGroups=%d", (int)p_SearchGroups(t, &ids, &names));
        /* NULL out-pointers check that SearchGroups copes with having nowhere to write. */
        printf(" SearchGroupsNull=%d", (int)p_SearchGroups(t, NULL, NULL));
        printf(" UpdateLog=%d", (int)p_UpdateLog(t, t));
        printf(" GetLog=%d", (int)p_GetLog(t));
        /* These calls return nothing; reaching the line end shows they came back. */
        p_GoToPlate(t);
        p_GotoDestination(0);
        p_CloseBrowseWindow();
        printf("\n");
        /* Each round is flushed so its line reaches the test even if a later round crashes the
           process. */
        fflush(stdout);
    }
    p_dxFinalizeGDIPlus();
    free(tooLong);
    printf("robust done\n");
}

/* argv[1] names the library and the steps start at argv[2]; i walks argv and each branch consumes
   its own arguments. */
int main(int argc, char** argv) {
    int i = 2;
    /* Without a library path the host exits with status 2 and prints nothing. */
    if (argc < 2)
        return 2;
    if (!load(argv[1]))
        return 2;
    while (i < argc) {
        const char* step = argv[i++];
        /* left counts the words after the step name; "getticket alice" has left 1, fails the check
           and falls to the bad-step branch. */
        const int left = argc - i;
        if (strcmp(step, "getticket") == 0 && left >= 2) {
            printf("ticket=%s\n", shown(p_GetTicket(arg(argv[i]), arg(argv[i + 1]))));
            i += 2;
        } else if (strcmp(step, "start") == 0 && left >= 2) {
            printf("started=%s\n", shown(p_StartQEVTRAK(arg(argv[i]), arg(argv[i + 1]))));
            i += 2;
        } else if (strcmp(step, "browse") == 0 && left >= 2) {
            printf("destination=%d\n",
                   (int)p_BrowseForNewDestination(arg(argv[i]), arg(argv[i + 1])));
            i += 2;
        } else if (strcmp(step, "gotoplate") == 0 && left >= 1) {
            p_GoToPlate(arg(argv[i++]));
            printf("gotoplate\n");
        } else if (strcmp(step, "gotodestination") == 0 && left >= 1) {
            /* atoi reads non-numeric text as 0. */
            p_GotoDestination(atoi(argv[i++]));
            printf("gotodestination\n");
        } else if (strcmp(step, "services") == 0 && left >= 2) {
            services(arg(argv[i]), arg(argv[i + 1]));
            i += 2;
        } else if (strcmp(step, "updatetask") == 0 && left >= 6) {
            /* ticket task plate place pending finish, the dates as day counts */
            printf("UpdateTask=%d\n",
                   (int)p_UpdateTask(arg(argv[i]), argv[i + 1], argv[i + 2], atoi(argv[i + 3]),
                                     atof(argv[i + 4]), atof(argv[i + 5]), "Revisada"));
            /* Only the ticket goes through arg, so there "-" becomes NULL while the task and plate
               pass "-" as text; the two dates are read by atof as day counts. */
            i += 6;
        } else if (strcmp(step, "robust") == 0) {
            /* Takes no arguments, so it can stand anywhere among the steps. */
            robust();
        } else {
            /* An unknown step, or one with too few arguments, ends the run with status 2; the
               earlier steps' output is already flushed. */
            fprintf(stderr, "qevtest-libhost: bad step %s\n", step);
            return 2;
        }
        /* Flushing after each step keeps the output complete even if the next step crashes. */
        fflush(stdout);
    }
    return 0;
}
