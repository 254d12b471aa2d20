# Build helpers shared by every library, plug-in and test folder.

# quillaine_library(<name> SOURCES ... [LINKS ...])
# Compiles the sources once into the object library <name>_objects, from which the shared
# library <name> is made. The library's own tests link the objects, so that they reach
# internal functions without these being exported.
function(quillaine_library name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LINKS" ${ARGN})
    string(TOUPPER ${name} upper)

    add_library(${name}_objects OBJECT ${ARG_SOURCES})
    target_include_directories(${name}_objects PUBLIC ${PROJECT_SOURCE_DIR})
    target_compile_definitions(${name}_objects PRIVATE ${upper}_LIBRARY)
    target_link_libraries(${name}_objects PUBLIC ${ARG_LINKS})

    add_library(${name} SHARED $<TARGET_OBJECTS:${name}_objects>)
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${ARG_LINKS})
endfunction()

# quillaine_test_code(<target>...)
# Test code is light next to the libraries it drives, but under the sanitizers it takes most
# of the build: it is compiled without optimisation and keeps line tables only (enough for
# stack traces). The libraries it drives keep their optimisation.
function(quillaine_test_code)
    if(QUILLAINE_SANITIZE)
        foreach(target ${ARGN})
            target_compile_options(${target} PRIVATE -O0 -g1)
        endforeach()
    endif()
endfunction()

# Programs of the test tree land beside each other, finding the libraries in the program
# folder.
function(quillaine_test_program target)
    quillaine_test_code(${target})
    # Test files are compiled several to a unit, which saves reading the same headers again.
    # GCC takes the included files for headers and warns of their anonymous-namespace
    # fixtures, which are what a test file should have.
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
    target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
    set_target_properties(${target} PROPERTIES
        RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests
        BUILD_RPATH "${QUILLAINE_BIN_DIR}")
endfunction()

# GoogleTest programs run their tests in an order shuffled with this seed, so that a test
# relying on what an earlier one left behind shows up; the seed is printed by the test
# command and repeats the order.
set(QUILLAINE_TEST_SEED 1215 CACHE STRING "Shuffle seed of the GoogleTest programs")

# quillaine_test_environment(<test> [<name=value>...])
# Every CTest entry gets a scratch folder of its own as home, temporary, settings and data
# folder, so that entries running at once never share a file and none touches the user's own.
function(quillaine_test_environment test)
    set(scratch ${CMAKE_BINARY_DIR}/test-scratch/${test})
    file(MAKE_DIRECTORY ${scratch})
    set(environment
        "HOME=${scratch}" "TMPDIR=${scratch}" "XDG_CONFIG_HOME=${scratch}/config"
        "XDG_DATA_HOME=${scratch}/data" "XDG_CACHE_HOME=${scratch}/cache"
        "GTEST_SHUFFLE=1" "GTEST_RANDOM_SEED=${QUILLAINE_TEST_SEED}" ${ARGN})
    set_tests_properties(${test} PROPERTIES ENVIRONMENT "${environment}")
endfunction()

# quillaine_test_run(<test> <program> [ARGS ...] [ENVIRONMENT <name=value>...])
# One more run of a test program, e.g. a subset of its tests on another screen.
function(quillaine_test_run test program)
    cmake_parse_arguments(ARG "" "" "ARGS;ENVIRONMENT" ${ARGN})
    add_test(NAME ${test} COMMAND ${program} ${ARG_ARGS})
    quillaine_test_environment(${test} ${ARG_ENVIRONMENT})
endfunction()

# quillaine_test(<name> [GUI] SOURCES ... LINKS ... [FRESH_PROCESS <Suite.Test>...])
# A GoogleTest program registered with CTest as one entry: its tests run in one process, each
# setting up and clearing what it relies on. Tests of a process-wide start-up, which happens
# once per process, are named after FRESH_PROCESS: each runs as an entry of its own. GUI
# programs run a QApplication. The test main moves the home and XDG folders once more, into a
# temporary folder of the entry's scratch folder.
function(quillaine_test name)
    cmake_parse_arguments(ARG "GUI" "" "SOURCES;LINKS;FRESH_PROCESS" ${ARGN})
    set(main quillaine_testmain)
    if(ARG_GUI)
        set(main quillaine_guitestmain)
    endif()
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE ${ARG_LINKS} ${main} GTest::gtest GTest::gmock)
    quillaine_test_program(${name})
    if(ARG_FRESH_PROCESS)
        list(JOIN ARG_FRESH_PROCESS ":" fresh)
        quillaine_test_run(${name} ${name} ARGS --gtest_filter=-${fresh})
        foreach(test ${ARG_FRESH_PROCESS})
            quillaine_test_run(${name}.${test} ${name} ARGS --gtest_filter=${test})
        endforeach()
    else()
        quillaine_test_run(${name} ${name})
    endif()
endfunction()

# quillaine_tool_check(<test> TOOL <exe> <sources...> SCRIPT <script.py> LINKS ...)
# A small program of the test tree whose output a Python script checks with independent tools
# (numpy, PIL, ...); the script gets the program's path as its argument and imports the shared
# helpers of testsupport/toolcheck.py. A second check of the same program names only the
# program after TOOL.
function(quillaine_tool_check name)
    cmake_parse_arguments(ARG "" "SCRIPT" "TOOL;LINKS" ${ARGN})
    list(POP_FRONT ARG_TOOL tool)
    if(NOT TARGET ${tool})
        add_executable(${tool} ${ARG_TOOL})
        target_link_libraries(${tool} PRIVATE ${ARG_LINKS})
        target_include_directories(${tool} PRIVATE ${PROJECT_SOURCE_DIR}/testsupport)
        quillaine_test_program(${tool})
    endif()
    add_test(NAME ${name}
        COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/${ARG_SCRIPT} $<TARGET_FILE:${tool}>)
    quillaine_test_environment(${name} "PYTHONPATH=${PROJECT_SOURCE_DIR}/testsupport")
endfunction()

# quillaine_test_with_imageio(<folder> <target>...)
# Input images go through the delivered image-file plug-in, which the framework's start-up
# loads from the application folder: the targets run from tests/<folder>, which holds a copy.
function(quillaine_test_with_imageio folder)
    set(dir ${CMAKE_BINARY_DIR}/tests/${folder})
    set(copy ${folder}_imageio)
    if(NOT TARGET ${copy})
        add_custom_target(${copy}
            COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
            COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:zvp_imageio> ${dir}/
            DEPENDS zvp_imageio)
    endif()
    foreach(target ${ARGN})
        set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${dir})
        add_dependencies(${target} ${copy})
    endforeach()
endfunction()

# quillaine_xvfb_test(<name> COMMAND <command>... [ENVIRONMENT <name=value>...])
# A test on a virtual X server of its own, one at a time; GUI test programs switch to it.
# libxkbcommon-x11 copies unterminated strings with strndup, which strict string checks
# refuse, and the X server connection keeps buffers that are never freed.
function(quillaine_xvfb_test name)
    cmake_parse_arguments(ARG "" "" "COMMAND;ENVIRONMENT" ${ARGN})
    add_test(NAME ${name} COMMAND xvfb-run -a -s "-screen 0 1280x1024x24" ${ARG_COMMAND})
    quillaine_test_environment(${name} "QUILLAINE_GUI_PLATFORM=xcb"
        "ASAN_OPTIONS=detect_leaks=1:abort_on_error=1"
        "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/zvgui/tests/xcb-leaks.supp"
        ${ARG_ENVIRONMENT})
    set_tests_properties(${name} PROPERTIES RESOURCE_LOCK xvfb)
endfunction()
