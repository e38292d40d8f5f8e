# The release-notes document tests.
add_executable(release_note_document_tests ${CMAKE_CURRENT_LIST_DIR}/ReleaseNoteDocumentTest.cpp)
target_link_libraries(release_note_document_tests PRIVATE updater_test_support GTest::gtest_main)
add_test(NAME release_note_document_tests COMMAND release_note_document_tests)
# Shares the machine's settings and Update.log beside the test programs.
set_tests_properties(release_note_document_tests PROPERTIES RESOURCE_LOCK vsu_doubles)
