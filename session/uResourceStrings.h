#pragma once
// The Spanish texts that windows show in their captions, hints, screen tips
// and status lines: the one table every window takes them from. A text
// composed from table texts ("Usuario" + ":") is composed where it is used;
// the table holds each text once.
//
// The texts are plain UTF-8 character arrays, initialised at compile time, so
// they may be used from any static initialiser; a QString is made from them
// where needed (QString(rsUser), or implicitly).

// ---- Login ----------------------------------------------------------------
extern const char rsUser[];               // "Usuario"
extern const char rsPassword[];           // "Clave"
extern const char rsLogin[];              // "Entrar"
extern const char rsExit[];               // "Salir"
extern const char rsConnectingToServer[]; // status line at start
extern const char rsConnectingToLookupServer[];
extern const char rsTryingInternalNetwork[];
extern const char rsTryingExternalNetwork[];
extern const char rsConnecting[];
extern const char rsEstablishingConnection[];  // followed by the progress dots
extern const char rsServerConnectionCaption[]; // input box caption
extern const char rsServerConnectionPrompt[];
extern const char rsVersionMismatch[];
extern const char rsDownloadLatestVersion[];
extern const char rsWrongCredentials[];
extern const char rsError[];
extern const char rsConnectionErrorCaption[];
extern const char rsCannotConnect[];
extern const char rsPossibleCauses[];
extern const char rsConnectToAddress[];
extern const char rsConnectWithInstallationId[];
extern const char rsContinue[];
extern const char rsCancelAccel[]; // "&Cancelar"
extern const char rsWhereIsInstallationId[];
extern const char rsInstallationIdHelp1[];
extern const char rsInstallationIdHelpLink[];
extern const char rsInstallationIdHelp2[];
extern const char rsInstallationIdHelp3[];
extern const char rsClose[]; // "Cerrar"

// ---- Main window: captions and status -------------------------------------
extern const char rsAppTitle[];           // "Qevtrak"
extern const char rsPlaceCreationTitle[]; // window caption in place-selection mode
extern const char rsVersionPrefix[];      // "Qevtrak v."
extern const char rsEmptySearchRange[];   // ten blanks, "-", ten blanks
extern const char rsMoreOptions[];        // the ribbon's hidden tab
extern const char rsLoadingMap[];
extern const char rsLoadingVehicleList[];
extern const char rsLoadingCurrentPositions[];
extern const char rsLoadingCustomActions[];
extern const char rsLoadingPlaces[];
extern const char rsLoadingTaskList[];
extern const char rsClosingApplication[];
extern const char rsConfiguringControls[];
extern const char rsUpdatingInformation[]; // please-wait text when none is given
extern const char rsPleaseWait[];
extern const char rsMovePlateHere[]; // "Reposicionar aquí la matrícula"
extern const char rsMovePlaceHere[]; // "Reposicionar aquí el lugar"

// ---- Main window: actions (caption; the hint is the caption) ---------------
extern const char rsPlates[];        // acPlates
extern const char rsMessages[];      // acShowMessagesAll, messaging label
extern const char rsGroups[];        // acGroups
extern const char rsUsers[];         // acUsers
extern const char rsSearchAddress[]; // acSearchLocation
extern const char rsReports[];       // acReports
extern const char rsShowTaskList[];  // blbShowHideTasks, strip hint
extern const char rsHideTaskList[];
extern const char rsSettings[];              // acShowConfigWindow
extern const char rsLastMessagesFromPlate[]; // acShowMessagesFrom
extern const char rsLastMessagesToPlate[];   // acShowMessagesTo
extern const char rsSendMessage[];           // acSendMessage
extern const char rsEditMessageMenu[];       // acEditMenu
extern const char rsGoToPlate[];             // acGoToPlate
extern const char rsClearPlateSelection[];   // acClearPlate
extern const char rsGpsReadsToday[];         // acSearchPositionsLast24H
extern const char rsOpenReadSearch[];        // acOpenSearchWindow
extern const char rsGpsReadsOfSelectedDay[]; // acSearchGPSReadsThisDay (hint only)
extern const char rsCreateGpsReadsMode[];    // acCreateGPSReadsMode
extern const char rsClearGpsReads[];         // acClearSearch
extern const char rsEditFenceAlert[];        // acEditFenceAlert (hint only)
extern const char rsShareQevtrak[];          // acShareTo
extern const char rsSendSuggestion[];        // acSendSuggestion
extern const char rsReportError[];           // acSendError
extern const char rsGoToWebSite[];           // acGOTOQEVTRAKWeb
extern const char rsGoToOnlineShop[];        // acGOTOZAVEVEVU
extern const char rsHelp[];                  // acHelp

// ---- Main window: toolbar ---------------------------------------------------
extern const char rsSelectPlate[];           // "Seleccionar matrícula:"
extern const char rsPlateList[];             // screen tip title
extern const char rsPlateListHint[];         // screen tip text
extern const char rsShowAllPlates[];         // radio value 0
extern const char rsShowSelectedPlateOnly[]; // radio value 1
extern const char rsGpsReadsLabel[];         // "| Lecturas GPS:  "
extern const char rsSelectDate[];            // "Seleccione una fecha:"

// ---- Task-list strip: its caption is written one letter per line -----------
extern const char rsHide[]; // "Ocultar" (also the areas grid's shown column)
extern const char rsShow[]; // "MOSTRAR"

// ---- Legend -----------------------------------------------------------------
extern const char rsLegendPlaceNoTasks[];
extern const char rsLegendPlaceTasksUnassigned[];
extern const char rsLegendPlaceTasksAssigned[];
extern const char rsLegendPlaceTasksPartlyAssigned[];
extern const char rsLegendSelectedPlateHasTasks[];

// ---- Areas panel --------------------------------------------------------------
extern const char rsChangeColor[]; // "Cambiar color"
extern const char rsNoColor[];
extern const char rsAutomaticColor[];
extern const char rsMoreColors[];
extern const char rsColors[];    // floating colour window
extern const char rsDragBar[];   // "Arrastre"
extern const char rsShowOnMap[]; // shown column
extern const char rsAlertDisabled[];
extern const char rsAlertEnabled[];
extern const char rsName[]; // "Nombre"

// ---- Users window ---------------------------------------------------------------
extern const char rsOwnUserNotDeleted[]; // the session's own user is not deleted

// ---- Map page -------------------------------------------------------------------
extern const char rsErrorIn[];            // "Error en: " + source of a console line
extern const char rsLine[];               // "Línea " + line number
extern const char rsAskSelectPlace[];     // "¿Desea seleccionar" + " \"place\"?"
extern const char rsSelectPlaceCaption[]; // "Seleccionar destino"
extern const char rsVoiceNotes[];         // "Notas de voz"
extern const char rsVoiceNoteTitle[];     // "Nota de voz: " + date

// ---- Places and the bottom bar's links -------------------------------------------
extern const char rsEditPlace[];        // acEditDestination
extern const char rsFooterMaker[];      // lbFoot1: the maker's name
extern const char rsFooterMapData[];    // lbFoot2: where the map data come from
extern const char rsFooterMapLicense[]; // lbFoot3: their licence

// ---- Settings file ------------------------------------------------------------
extern const char rsSettingsIgnoredCaption[];
extern const char rsSettingIgnored[];     // header for one value; %1 the settings file
extern const char rsSettingsIgnored[];    // header for several; %1 the settings file
extern const char rsSettingIgnoredLine[]; // %1 the value's name, %2 its kind, %3 the kind read
extern const char rsSettingKindText[];
extern const char rsSettingKindInteger[];
extern const char rsSettingKindFloat[];

// ---- Failures that reach the event loop ----------------------------------------
extern const char rsUnexpectedError[];
extern const char rsInternalError[]; // "Error interno: " + the failure's own text (debug mode)
