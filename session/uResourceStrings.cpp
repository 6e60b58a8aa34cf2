/*
 * Defines each array that session/uResourceStrings.h declares, grouped by the window that shows
 * it; every one is a constant array built at compile time, so nothing here runs at startup.
 * Including that header first is what gives these const arrays external linkage: a const object at
 * namespace scope is otherwise private to its own file, and the other files' references to it
 * would not link.
 */
#include "session/uResourceStrings.h"

// ---- Login ----------------------------------------------------------------
const char rsUser[] = "Usuario";
const char rsPassword[] = "Clave";
const char rsLogin[] = "Entrar";
const char rsExit[] = "Salir";
const char rsConnectingToServer[] = "Realizando conexión con el servidor";
const char rsConnectingToLookupServer[] = "Conectando al servidor de direcciones.";
const char rsTryingInternalNetwork[] = "Intentando conexión por red interna.";
const char rsTryingExternalNetwork[] = "Intentando conexión por red externa.";
const char rsConnecting[] = "Conectando";
// The trailing space keeps "servidor" apart from whatever the caller appends after it.
const char rsEstablishingConnection[] = "Estableciendo conexión con el servidor ";
// Each array's size counts UTF-8 bytes plus the terminator, not letters, so "ó" takes two bytes:
// "Conexión" has 8 letters but 9 bytes, 10 with its terminator. The bytes are those of the source
// file, which therefore must stay UTF-8 for the header's promise to hold.
const char rsServerConnectionCaption[] = "Conexión a servidor";
const char rsServerConnectionPrompt[] =
    "Introduzca el identificador del servidor al que desea conectarse:";
// Adjacent string literals are joined into one array at compile time. The space at the end of each
// piece is the only thing that separates its last word from the next piece's first word, so
// dropping it runs the two words together.
const char rsVersionMismatch[] = "La versión de los componentes cliente de Qevtrak no coincide con "
                                 "la versión existente en el servidor.";
const char rsDownloadLatestVersion[] =
    "¿Desea descargar la última versión de los componentes cliente de Qevtrak?";
const char rsWrongCredentials[] = "Usuario/contraseña incorrectos.";
const char rsError[] = "Error";
const char rsConnectionErrorCaption[] = "Error de conexión";
const char rsCannotConnect[] = "No es posible conectar con el servidor de Qevtrak.";
const char rsPossibleCauses[] = "Puede ser debido a una de las siguientes causas:";
const char rsConnectToAddress[] = "Conectar directamente a una dirección:";
const char rsConnectWithInstallationId[] =
    "Conectar utilizando el identificador de su instalación de Qev-Tix:";
const char rsContinue[] = "Continuar";
// In Qt the "&" is a mnemonic marker and is not shown: "C" is underlined and Alt+C presses the
// button. A literal ampersand would have to be written "&&".
const char rsCancelAccel[] = "&Cancelar";
const char rsWhereIsInstallationId[] = "¿Dónde localizar el identificador de su instalación?";
// This text ends with no space or stop, so the code that joins it to the link text must supply the
// separator.
const char rsInstallationIdHelp1[] =
    "Puede consultar el identificador de su instalación en la ventana de información que se "
    "muestra al pinchar en el enlace";
const char rsInstallationIdHelpLink[] = "descargar aplicación de puesto de trabajo";
const char rsInstallationIdHelp2[] =
    "que se encuentra en la página principal de la web de su servidor.";
const char rsInstallationIdHelp3[] =
    "A continuación le mostramos un ejemplo de dicha ventana con el identificador de instalación "
    "resaltado.";
const char rsClose[] = "Cerrar";

// ---- Main window: captions and status -------------------------------------
const char rsAppTitle[] = "Qevtrak";
const char rsPlaceCreationTitle[] = "Qevtrak - Creación de lugar";
const char rsVersionPrefix[] = "Qevtrak v.";
const char rsEmptySearchRange[] = "          -          ";
const char rsMoreOptions[] = "Más opciones";
const char rsLoadingMap[] = "Cargando mapa.";
const char rsLoadingVehicleList[] = "Cargando lista de vehículos.";
const char rsLoadingCurrentPositions[] = "Cargando posiciones actuales de los vehículos.";
const char rsLoadingCustomActions[] = "Cargando acciones personalizadas.";
const char rsLoadingPlaces[] = "Cargando lugares.";
const char rsLoadingTaskList[] = "Cargando lista de tareas.";
const char rsClosingApplication[] = "Cerrando la aplicación";
const char rsConfiguringControls[] = "Configurando visibilidad de controles.";
const char rsUpdatingInformation[] = "Actualizando información";
const char rsPleaseWait[] = "Espere por favor";
const char rsMovePlateHere[] = "Reposicionar aquí la matrícula";
const char rsMovePlaceHere[] = "Reposicionar aquí el lugar";

// ---- Main window: actions ---------------------------------------------------
const char rsPlates[] = "Gestión de matrículas";
const char rsMessages[] = "Mensajes";
const char rsGroups[] = "Grupos";
const char rsUsers[] = "Usuarios";
const char rsSearchAddress[] = "Buscar dirección";
const char rsReports[] = "Informes";
const char rsShowTaskList[] = "Mostrar la lista de tareas";
const char rsHideTaskList[] = "Ocultar la lista de tareas";
const char rsSettings[] = "Configuración";
const char rsLastMessagesFromPlate[] = "Últimos mensajes recibidos de la matrícula";
const char rsLastMessagesToPlate[] = "Últimos mensajes enviados a la matrícula";
const char rsSendMessage[] = "Enviar mensaje";
const char rsEditMessageMenu[] = "Editar lista de mensajes predefinidos del vehículo";
const char rsGoToPlate[] = "Ir a la matrícula";
const char rsClearPlateSelection[] = "Cancelar selección";
const char rsGpsReadsToday[] = "Lecturas GPS de hoy";
const char rsOpenReadSearch[] = "Abrir buscador de lecturas";
const char rsGpsReadsOfSelectedDay[] = "Lecturas GPS del día seleccionado";
const char rsCreateGpsReadsMode[] = "Activar modo de creación de lecturas GPS";
const char rsClearGpsReads[] = "Borrar las lecturas del mapa";
const char rsEditFenceAlert[] = "Modificar datos de la alerta seleccionada";
const char rsShareQevtrak[] = "Dar a conocer Qevtrak";
const char rsSendSuggestion[] = "Enviar una sugerencia";
const char rsReportError[] = "Informar de un error";
const char rsGoToWebSite[] = "Ir al sitio web de Qevtrak";
const char rsGoToOnlineShop[] = "Ir a la tienda online de Qev";
const char rsHelp[] = "Ayuda";

// ---- Main window: toolbar ---------------------------------------------------
const char rsSelectPlate[] = "Seleccionar matrícula:";
const char rsPlateList[] = "Lista de matrículas";
const char rsPlateListHint[] = "Pinche aquí para mostrar una lista de todas las matrículas";
const char rsShowAllPlates[] = "Mostrar en el mapa todas las matrículas";
const char rsShowSelectedPlateOnly[] = "Mostrar en el mapa sólo la matrícula seleccionada";
// The leading bar and the two trailing spaces belong to the label's text, so trimming them changes
// its spacing in the toolbar.
const char rsGpsReadsLabel[] = "| Lecturas GPS:  ";
const char rsSelectDate[] = "Seleccione una fecha:";

// ---- Task-list strip --------------------------------------------------------
const char rsHide[] = "Ocultar";
const char rsShow[] = "MOSTRAR";

// ---- Legend -----------------------------------------------------------------
const char rsLegendPlaceNoTasks[] = "Lugar sin tareas asociadas";
const char rsLegendPlaceTasksUnassigned[] =
    "Lugar con tareas asociadas pero sin matrícula asignada";
const char rsLegendPlaceTasksAssigned[] = "Lugar con tareas asociadas, todas asignadas";
const char rsLegendPlaceTasksPartlyAssigned[] =
    "Lugar con tareas asociadas, algunas asignadas y otras no";
const char rsLegendSelectedPlateHasTasks[] = "La matrícula seleccionada tiene tareas en este lugar";

// ---- Areas panel --------------------------------------------------------------
const char rsChangeColor[] = "Cambiar color";
const char rsNoColor[] = "Sin color";
const char rsAutomaticColor[] = "Automático";
const char rsMoreColors[] = "Más colores";
const char rsColors[] = "Colores";
const char rsDragBar[] = "Arrastre";
const char rsShowOnMap[] = "Mostrar en el mapa";
const char rsAlertDisabled[] = "Alerta desactivada";
const char rsAlertEnabled[] = "Alerta activada";
const char rsName[] = "Nombre";

// ---- Users window ---------------------------------------------------------------
const char rsOwnUserNotDeleted[] =
    "No puede borrar su propio usuario: es el de la sesión en curso y el servidor lo conserva.";

// ---- Map page -------------------------------------------------------------------
const char rsErrorIn[] = "Error en: ";
// Like rsErrorIn, this text ends in a space because a value follows it directly, for example
// "Línea 12".
const char rsLine[] = "Línea ";
// It has no trailing space and no question mark. The caller appends both together with the quoted
// place name, giving for example ¿Desea seleccionar "Almacén"?
const char rsAskSelectPlace[] = "¿Desea seleccionar";
const char rsSelectPlaceCaption[] = "Seleccionar destino";
const char rsVoiceNotes[] = "Notas de voz";
const char rsVoiceNoteTitle[] = "Nota de voz: ";

// ---- Places and the bottom bar's links -------------------------------------------
const char rsEditPlace[] = "Editar lugar";
const char rsFooterMaker[] = "Qev";
const char rsFooterMapData[] = "Datos del mapa © colaboradores de OpenStreetMap";
const char rsFooterMapLicense[] = "CC BY-SA 2.0";

// ---- Settings file ------------------------------------------------------------
const char rsSettingsIgnoredCaption[] = "Ajustes ignorados";
// The singular header is used when one value was ignored and the plural one when there are two or
// more. Either header is followed by one rsSettingIgnoredLine per value, and each header's single
// %1 is the settings file.
const char rsSettingIgnored[] = "Se ha ignorado este ajuste del archivo de configuración %1, "
                                "que guarda un valor de otro tipo; el programa usa en su lugar "
                                "el valor por defecto:";
const char rsSettingsIgnored[] = "Se han ignorado estos ajustes del archivo de configuración %1, "
                                 "que guardan un valor de otro tipo; el programa usa en su lugar "
                                 "el valor por defecto de cada uno:";
// Worked example: "debug" edited by hand to hold a text gives %1 = debug, %2 = rsSettingKindText
// and %3 = rsSettingKindInteger. The result is "debug: guarda un texto donde se espera un número
// entero."
const char rsSettingIgnoredLine[] = "%1: guarda %2 donde se espera %3.";
// Each kind text carries its own article, so it fits straight into %2 or %3 of
// rsSettingIgnoredLine.
const char rsSettingKindText[] = "un texto";
const char rsSettingKindInteger[] = "un número entero";
const char rsSettingKindFloat[] = "un número decimal";

// ---- Failures that reach the event loop ----------------------------------------
const char rsUnexpectedError[] =
    "Se ha producido un error inesperado y la última operación no ha terminado. El programa "
    "sigue en marcha; si el error se repite, ciérrelo y vuelva a abrirlo.";
// It ends in ": " so that the failure's own text can follow it directly.
const char rsInternalError[] = "Error interno: ";
