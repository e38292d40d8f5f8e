# The loopback release-notes server fixture: testing/release_notes_server.py,
# started before the first test of this folder that requires notes_server and
# stopped after the last. Those tests find it through NOTES_SERVER_DIR, or in
# C++ through notes_server_support (NotesServer.h).
set(NOTES_SERVER_DIR ${CMAKE_CURRENT_BINARY_DIR}/notes-server)
set(notes_server_script ${CMAKE_CURRENT_SOURCE_DIR}/notes-server.sh)

# Host commands: CTest puts the Wine emulator only in front of this build's programs.
add_test(NAME notes_server_start COMMAND sh ${notes_server_script} start ${NOTES_SERVER_DIR})
add_test(NAME notes_server_stop COMMAND sh ${notes_server_script} stop ${NOTES_SERVER_DIR})
# Installing the CA (update-ca-certificates) takes a while; the script bounds its waits.
set_tests_properties(notes_server_start PROPERTIES FIXTURES_SETUP notes_server TIMEOUT 300)
set_tests_properties(notes_server_stop PROPERTIES FIXTURES_CLEANUP notes_server TIMEOUT 300)

add_library(notes_server_support STATIC NotesServer.cpp)
target_include_directories(notes_server_support PUBLIC ${CMAKE_CURRENT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/testing)
target_link_libraries(notes_server_support PUBLIC GTest::gtest)
target_compile_definitions(notes_server_support PRIVATE NOTES_SERVER_DIR="${NOTES_SERVER_DIR}")

add_executable(notes_server_tests NotesServerTest.cpp)
target_link_libraries(notes_server_tests PRIVATE notes_server_support GTest::gtest_main winhttp)
add_test(NAME notes_server_tests COMMAND notes_server_tests)
set_tests_properties(notes_server_tests PROPERTIES FIXTURES_REQUIRED notes_server RESOURCE_LOCK notes_server)
