# The tests that take ten seconds or more in one of the builds: their seconds in the normal build,
# under ThreadSanitizer and under AddressSanitizer (- where a build does not run the test), as
# measured on the project's 2-core machine. Each gets its build's seconds as its COST, and the
# label slow where they are ten or more (scripts/test.sh --quick leaves those out). Only the order
# and the ten seconds matter: keep them roughly right when a test changes. Read by ctest through
# schedule.cmake (tests/schedule/CMakeLists.txt).
set(columns normal thread address)
if(BRIMSOLET_SANITIZE)
    list(FIND columns "${BRIMSOLET_SANITIZE}" column)
else()
    set(column 0)
endif()
foreach(entry
        "memory_scan.window 316 - -"
        "files.ShortReads.FixedLengthsGiveTheSameBytes 19 430 100")
    string(REPLACE " " ";" entry "${entry}")
    list(GET entry 0 name)
    math(EXPR index "${column} + 1")
    list(GET entry ${index} seconds)
    if(NOT seconds STREQUAL "-")
        set_tests_properties("${name}" PROPERTIES COST ${seconds})
        if(seconds GREATER_EQUAL 10)
            set_tests_properties("${name}" PROPERTIES LABELS slow) # (added to its labels)
        endif()
    endif()
endforeach()
