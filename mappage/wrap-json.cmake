# Writes the JSON file IN as a script OUT that gives it to the page as the
# global NAME (the page is a local file and cannot fetch files beside it).
file(READ ${IN} _json)
file(WRITE ${OUT} "// Made by the build from ${SOURCE_NAME}.\nvar ${NAME} = ${_json};\n")
