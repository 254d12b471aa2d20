# Every translation source (.ts) of the repository is compiled into a .qm file in the program
# folder, where the translation manager finds it beside the programs. The sources are looked
# up outside the build folders when the build is configured, and again at each build; no
# source at all is fine.
find_package(Qt5 5.15 REQUIRED COMPONENTS LinguistTools)

file(GLOB QUILLAINE_TS_FILES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/*.ts)
file(GLOB entries LIST_DIRECTORIES true ${PROJECT_SOURCE_DIR}/*)
foreach(entry ${entries})
    get_filename_component(name ${entry} NAME)
    if(NOT IS_DIRECTORY ${entry} OR name MATCHES "^(build.*|\\..*)$"
       OR entry STREQUAL CMAKE_BINARY_DIR)
        continue()
    endif()
    file(GLOB_RECURSE found CONFIGURE_DEPENDS ${entry}/*.ts)
    list(APPEND QUILLAINE_TS_FILES ${found})
endforeach()

set(QUILLAINE_QM_FILES)
if(QUILLAINE_TS_FILES)
    set_source_files_properties(${QUILLAINE_TS_FILES}
        PROPERTIES OUTPUT_LOCATION ${QUILLAINE_BIN_DIR})
    qt5_add_translation(QUILLAINE_QM_FILES ${QUILLAINE_TS_FILES})
endif()
add_custom_target(quillaine_translations ALL DEPENDS ${QUILLAINE_QM_FILES})
