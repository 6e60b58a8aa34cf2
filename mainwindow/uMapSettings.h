#pragma once
// Settings of the outside services the main window reaches besides the
// fleet service.

#include "session/uMyRegistry.h"

namespace RegValues {
// Base address of the Nominatim-style address search ("/search" follows).
inline constexpr RegText AddressSearchURL{"addressSearchURL",
                                          "https://nominatim.openstreetmap.org"};
// Address of the support service that receives problem reports and suggestions.
inline constexpr RegText SupportServiceURL{
    "supportServiceURL", "https://soporte.qevtrak.es/WSTixLicenses/WSUserReportLog.asmx"};
} // namespace RegValues
