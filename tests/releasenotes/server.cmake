# The loopback release-notes server fixture: testing/release_notes_server.py,
# started before the first test of this folder that requires notes_server and
# stopped after the last. Those tests find it through NOTES_SERVER_DIR, or in
# C++ through notes_server_support (NotesServer.h).
set(NOTES_SERVER_DIR ${CMAKE_CURRENT_BINARY_DIR}/notes-server)
set(notes_server_script ${CMAKE_CURRENT_SOURCE_DIR}/notes-server.sh)

# Host commands: CTest puts the Wine emulator only in front of this build's programs.
# The fixture trusts its throw-away CA in the tests' Wine prefix only, through RootStore.
set(notes_server_root_store ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:RootStore>)
add_test(NAME notes_server_start COMMAND sh ${notes_server_script} start ${NOTES_SERVER_DIR} ${notes_server_root_store})
add_test(NAME notes_server_stop COMMAND sh ${notes_server_script} stop ${NOTES_SERVER_DIR} ${notes_server_root_store})
set_tests_properties(notes_server_start PROPERTIES FIXTURES_SETUP notes_server TIMEOUT 120)
set_tests_properties(notes_server_stop PROPERTIES FIXTURES_CLEANUP notes_server TIMEOUT 120)
# While the server runs: its CA is trusted in the prefix, not on the host, and no key is left.
add_test(NAME notes_server_trust_stays_in_prefix
         COMMAND sh ${notes_server_script} check ${NOTES_SERVER_DIR} ${notes_server_root_store})
set_tests_properties(notes_server_trust_stays_in_prefix PROPERTIES FIXTURES_REQUIRED notes_server)

add_library(notes_server_support STATIC NotesServer.cpp)
target_include_directories(notes_server_support PUBLIC ${CMAKE_CURRENT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/testing)
target_link_libraries(notes_server_support PUBLIC GTest::gtest)
vr_tree_path(notes_server_dir ${NOTES_SERVER_DIR})
target_compile_definitions(notes_server_support PRIVATE NOTES_SERVER_DIR="${notes_server_dir}")
# Every test of the fixture needs RootStore.exe for its start.
add_dependencies(notes_server_support RootStore)

add_executable(notes_server_tests NotesServerTest.cpp)
target_link_libraries(notes_server_tests PRIVATE notes_server_support GTest::gtest_main winhttp)
add_test(NAME notes_server_tests COMMAND notes_server_tests)
set_tests_properties(notes_server_tests PROPERTIES FIXTURES_REQUIRED notes_server RESOURCE_LOCK notes_server)
