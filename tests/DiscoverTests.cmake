# Run by CTest before any test starts (tests/CMakeLists.txt includes it per program): lists
# the cases of one test program and declares its CTest tests.
#   grouped: one test per suite, its cases in one process, but for the suites of `isolated`
#   otherwise, and for those: one test per case, each in a process of its own.
# The declarations are written next to the program and remade when the program, its
# settings or this script are newer.
#
# Expects: program, settings (the file that sets these), working_dir, tests_file, grouped
# (ON/OFF), isolated (suite names), labels, timeout, environment, environment_modification
# (an ENVIRONMENT_MODIFICATION list, or empty), lock (a RESOURCE_LOCK or empty), cost (or
# empty), launcher (a command the program is started through, or empty), test_properties
# (properties of some of the tests, each item "<test name> <PROPERTY> <value>...", such as
# "Suite.* PROCESSORS 4", set after the common ones).
# With write_only set, it writes the declarations and declares nothing (cmake -P, where
# tests of this script run it).
#
# Anything that would leave a case undeclared or misnamed stops CTest: a program listing no
# case, a line not understood, an isolated suite the program does not have, two cases under
# one name, properties given to a test that is not declared. Cases GoogleTest does not run
# (DISABLED_) are declared disabled, as CTest shows them for GoogleTest's own discovery.

cmake_policy(PUSH)
cmake_policy(VERSION 3.25)
if(NOT EXISTS "${tests_file}" OR "${program}" IS_NEWER_THAN "${tests_file}"
   OR "${settings}" IS_NEWER_THAN "${tests_file}" OR "${CMAKE_CURRENT_LIST_FILE}" IS_NEWER_THAN "${tests_file}")
  if(NOT EXISTS "${program}")
    message(FATAL_ERROR "The test program is not built: ${program}")
  endif()
  execute_process(COMMAND ${launcher} "${program}" --gtest_list_tests
                  WORKING_DIRECTORY "${working_dir}" TIMEOUT 60
                  OUTPUT_VARIABLE listing RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "Listing the cases of ${program} failed (${failed}):\n${listing}")
  endif()

  # Test names are written as bracket arguments; none of ours holds "]==]".
  set(properties "LABELS [==[${labels}]==] TIMEOUT ${timeout} WORKING_DIRECTORY [==[${working_dir}]==]")
  string(APPEND properties " ENVIRONMENT [==[${environment}]==]")
  if(environment_modification)
    string(APPEND properties " ENVIRONMENT_MODIFICATION [==[${environment_modification}]==]")
  endif()
  # A program whose cases passed but for some skipped ends with 77 (tests/main/TestMain.cpp).
  string(APPEND properties " SKIP_RETURN_CODE 77")
  if(lock)
    string(APPEND properties " RESOURCE_LOCK ${lock}")
  endif()
  if(cost)
    string(APPEND properties " COST ${cost}")
  endif()
  set(command "")
  foreach(word IN LISTS launcher)
    string(APPEND command "[==[${word}]==] ")
  endforeach()
  string(APPEND command "[==[${program}]==]")
  # Each test's own properties, under a variable named after it.
  set(named "")
  foreach(item IN LISTS test_properties)
    if(NOT item MATCHES "^([^ ]+) ([A-Z_]+ .+)$")
      message(FATAL_ERROR "Not \"<test name> <PROPERTY> <value>\": ${item}")
    endif()
    string(MAKE_C_IDENTIFIER "own ${CMAKE_MATCH_1}" key)
    string(APPEND ${key} " ${CMAKE_MATCH_2}")
    list(APPEND named "${CMAKE_MATCH_1}")
  endforeach()
  set(script "")
  macro(declare name filter extra)
    if(DEFINED "declared ${program} ${name}")
      message(FATAL_ERROR "Two cases of ${program} are declared as ${name}")
    endif()
    set("declared ${program} ${name}" ON)
    string(MAKE_C_IDENTIFIER "own ${name}" key)
    string(APPEND script "add_test([==[${name}]==] ${command} [==[--gtest_filter=${filter}]==])\n"
                         "set_tests_properties([==[${name}]==] PROPERTIES ${properties}${extra}${${key}})\n")
  endmacro()

  # "Suite." opens a suite ("Suite.  # TypeParam = ..." for a typed one); its cases follow
  # indented ("  Case  # GetParam() = ..." for a parameterized one).
  string(REPLACE "\n" ";" lines "${listing}")
  set(suite "")
  set(suites "")
  set(whole OFF)
  foreach(line IN LISTS lines)
    if(line MATCHES "^([^ #][^ ]*)\\.( .*)?$")
      set(suite "${CMAKE_MATCH_1}")
      list(APPEND suites "${suite}")
      set(whole OFF)
      # A suite's process runs only its enabled cases (all of them but for DISABLED_).
      if(grouped AND NOT suite IN_LIST isolated AND NOT suite MATCHES "(^|/)DISABLED_")
        set(whole ON)
        declare("${suite}.*" "${suite}.*" "")
      endif()
    elseif(line MATCHES "^  ([^ ]+)(  # GetParam\\(\\) = (.*))?$" AND suite)
      set(case "${CMAKE_MATCH_1}")
      set(value "${CMAKE_MATCH_3}")
      set(disabled OFF)
      if(case MATCHES "^DISABLED_" OR suite MATCHES "(^|/)DISABLED_")
        set(disabled ON)
      endif()
      if(NOT whole OR disabled)
        # A parameterized case is named by its value where the value is a plain word
        # ("WholeGame.Case/7" for stage 7, where GoogleTest counts "Case/6").
        set(name "${case}")
        if(value MATCHES "^[A-Za-z0-9_.+-]+$")
          string(REGEX REPLACE "/[0-9]+$" "/${value}" name "${case}")
        endif()
        if(disabled)
          declare("${suite}.${name}" "${suite}.${case}" " DISABLED TRUE")
        else()
          declare("${suite}.${name}" "${suite}.${case}" "")
        endif()
      endif()
    elseif(NOT line STREQUAL "")
      # A line not understood would leave cases undeclared: never silently.
      message(FATAL_ERROR "Unexpected line in the case list of ${program}: ${line}")
    endif()
  endforeach()
  if(NOT suites)
    message(FATAL_ERROR "${program} lists no case:\n${listing}")
  endif()
  foreach(name IN LISTS named)
    if(NOT DEFINED "declared ${program} ${name}")
      message(FATAL_ERROR "${program} declares no test ${name}, which is given properties of its own")
    endif()
  endforeach()
  foreach(name IN LISTS isolated)
    if(NOT name IN_LIST suites)
      message(FATAL_ERROR "${program} has no suite ${name}, which is listed to run a process per case")
    endif()
  endforeach()
  file(WRITE "${tests_file}" "${script}")
endif()
if(NOT write_only)
  include("${tests_file}")
endif()
cmake_policy(POP)
