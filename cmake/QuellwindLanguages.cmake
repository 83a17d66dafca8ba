# The translations: po/*.po, gettext catalogues of the texts in base/StringList.inc.
# po/catalog.py checks them with msgfmt and turns them into each program's own form
# at build time (Linux: compiled-in tables; Windows: the resource script's string
# tables and dialogs, programs/windows/res).
find_package(Python3 REQUIRED COMPONENTS Interpreter)
find_program(QW_MSGFMT msgfmt)
if(NOT QW_MSGFMT)
  message(FATAL_ERROR "msgfmt (Debian package gettext) is missing: run scripts/setup")
endif()

file(GLOB QW_PO_FILES CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/po/*.po")
list(SORT QW_PO_FILES)
set(QW_CATALOG_TOOL "${CMAKE_SOURCE_DIR}/po/catalog.py")
# What every generated form of the texts depends on.
set(QW_CATALOG_DEPENDS ${QW_PO_FILES} "${QW_CATALOG_TOOL}" "${CMAKE_SOURCE_DIR}/base/StringList.inc")
