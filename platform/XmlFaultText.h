#pragma once

#include <QString>

#include <pugixml.hpp>

// What the XML reader found wrong, in the user's words, as a phrase to follow
// a colon: "una etiqueta de cierre está mal formada". Empty for status_ok.
QString xmlFaultText(pugi::xml_parse_status status);
