/*
 * libQevtrak: the Qevtrak companion library for host applications.
 *
 * A host obtains a session ticket (the running Qevtrak program's, or a new
 * login), starts the program, lets the user pick or create a place in a
 * second instance of it, drives the running program's main window, and calls
 * the fleet service.
 *
 * Conventions shared by every function:
 * - Texts are zero-terminated UTF-8. NULL reads as an empty text. A text
 *   longer than QEVTRAK_MAX_TEXT bytes is refused: the function returns its
 *   failure result without doing anything.
 * - Boolean results are 1 (true) or 0 (false).
 * - Date-times are days since 30 December 1899, the time of day as the
 *   fraction, in local time.
 * - Returned texts belong to the library: read or copy them, never free them.
 *   Each stays valid until the next call into the library. A failure gives an
 *   empty text, never NULL.
 * - A NULL or empty Ticket makes the function take the running program's
 *   ticket, or log in (see GetTicket); without a ticket it fails at once.
 * - The functions share the library's service session (address, ticket,
 *   privileges), made when the library is first used and kept until it is
 *   unloaded: call them one at a time, from one thread. Service failures, the login window and its
 *   dialogs are shown inside the host's process and block the calling thread
 *   while they are open. The library makes a Qt application object when the
 *   host has none.
 * - Nothing the library meets on the way (a failure, a bad argument) reaches
 *   the host as anything but the function's failure result.
 */
#ifndef QEVTRAK_H
#define QEVTRAK_H

#include <stdint.h>

#if defined(_WIN32) && !defined(_WIN64)
#define QEVTRAK_CALL __stdcall
#else
#define QEVTRAK_CALL
#endif

/* The longest text argument accepted, in bytes (1 MiB). */
#define QEVTRAK_MAX_TEXT (1024 * 1024)

#ifdef __cplusplus
extern "C" {
#endif

/* Kept for hosts that call them around the library's use; they do nothing. */
void QEVTRAK_CALL dxFinalizeGDIPlus(void);
void QEVTRAK_CALL dxInitializeGDIPlus(void);

/* ---- Session ---------------------------------------------------------- */

/* A session ticket: the running program's when it has one (handed over and
 * cleared from the settings at once); else a login with User and Password
 * when User is not empty; else the login window with the stored settings.
 * Empty when none could be obtained. */
const char* QEVTRAK_CALL GetTicket(const char* User, const char* Password);

/* Obtains a ticket as GetTicket and, when the program is not running, starts
 * it with that ticket and waits up to 10 seconds for it to load. The ticket
 * when the program was started; empty when it was already running or could not
 * be started (the ticket is then still kept for later calls). */
const char* QEVTRAK_CALL StartQEVTRAK(const char* User, const char* Password);

/* Starts a second instance of the program that lets the user choose or
 * create a place, searching Address, and waits until it closes. The chosen
 * place's identifier; 0 when none was chosen or it could not start. */
int32_t QEVTRAK_CALL BrowseForNewDestination(const char* Ticket, const char* Address);

/* Does nothing. */
void QEVTRAK_CALL CloseBrowseWindow(void);

/* Asks the running program to select the vehicle and centre the map on it. */
void QEVTRAK_CALL GoToPlate(const char* Plate);

/* Asks the running program to centre the map on the place. */
void QEVTRAK_CALL GotoDestination(int32_t DestinationId);

/* ---- Places and tasks ------------------------------------------------- */

/* The new place's identifier; 0 on failure. */
int32_t QEVTRAK_CALL AddDestination(const char* Ticket, const char* Description, float Latitude,
                                    float Longitude, const char* Observation);

/* The service's error code: 0 when the place was deleted, 27 when tasks use
 * it, 13 when it could not be deleted, 31 when no ticket was obtained. */
int32_t QEVTRAK_CALL DeleteDestination(const char* Ticket, int32_t DestinationId);

/* The new task's identifier (32 upper-case hexadecimal digits); empty on
 * failure. */
const char* QEVTRAK_CALL AddTask(const char* Ticket, const char* Plate, int32_t DestinationId,
                                 double DatePending, const char* Description);

/* DatePending and DateFinish of -1 leave the stored date as it is. */
int32_t QEVTRAK_CALL UpdateTask(const char* Ticket, const char* TaskId, const char* Plate,
                                int32_t DestinationId, double DatePending, double DateFinish,
                                const char* Description);

int32_t QEVTRAK_CALL DeleteTask(const char* Ticket, const char* TaskId);

/* ---- Vehicles and positions ------------------------------------------- */

/* Reserved is not read. */
int32_t QEVTRAK_CALL AddPlate(const char* Ticket, const char* Plate, int32_t Reserved, int64_t IMEI,
                              const char* Icon);

int32_t QEVTRAK_CALL DeletePlate(const char* Ticket, const char* Plate);

/* Does nothing; always 1. */
int32_t QEVTRAK_CALL ChangePlate(int32_t Unused1, int32_t Unused2);

/* Letters a to z compare without regard to case. */
int32_t QEVTRAK_CALL IsPlateRegistered(const char* Ticket, const char* Plate);

/* Records a GPS read of the vehicle at When. VehicleStatus: 0 none,
 * 1 started, 2 stopped (only its low byte is read; other values are
 * refused). */
int32_t QEVTRAK_CALL AddManualGPSRead(const char* Ticket, const char* Plate, double When,
                                      long double Latitude, long double Longitude,
                                      long double Speed, long double Distance,
                                      int32_t VehicleStatus);

/* Records a GPS read of the vehicle at the place's position at When; 0 also
 * when the place does not exist. */
int32_t QEVTRAK_CALL MovePlateToDestination(const char* Ticket, const char* Plate,
                                            int32_t DestinationId, double When);

/* Kind: 0 text shown without acknowledgement, 1 acknowledgement asked,
 * 2 yes/no question; any other value sends a message of no kind. */
int32_t QEVTRAK_CALL SendMessageToGarmin(const char* Ticket, int32_t Kind, const char* Plate,
                                         const char* Text);

/* ---- Users and groups ------------------------------------------------- */

/* An existing user of that name gets the password and the group instead. */
int32_t QEVTRAK_CALL AddUser(const char* Ticket, const char* UserName, const char* Password,
                             const char* GroupId);

/* 0 also when no user has that name (compared exactly). */
int32_t QEVTRAK_CALL UpdateUser(const char* Ticket, const char* UserName, const char* NewName,
                                const char* Password, const char* GroupId);

/* The groups' identifiers and names, each list joined with "|" in the same
 * order; both empty when there is none or on failure. Ids and Names must not
 * be NULL. */
int32_t QEVTRAK_CALL SearchGroups(const char* Ticket, const char** Ids, const char** Names);

/* ---- Operation log ---------------------------------------------------- */

/* Stores the server's pending task-update and driver-message entries in the
 * table GPS_MSG of the SQLite database named by the setting "RedozEZ" and
 * marks those stored as collected. 1 when they were stored (or there were
 * none); 0 when the log could not be read or the table could not be opened. */
int32_t QEVTRAK_CALL GetLog(const char* Ticket);

/* Marks log entries as collected: one identifier per line (";" is read as
 * ","). */
int32_t QEVTRAK_CALL UpdateLog(const char* Ticket, const char* Ids);

#ifdef __cplusplus
}
#endif

#endif /* QEVTRAK_H */
