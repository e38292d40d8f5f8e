# The portable half of the release notes: version ranges, the notes that
# apply, their entities and the page's bytes. The updater builds on it, and
# vrpack's notes check on every host, so both give one answer.
add_library(release_notes_page STATIC ${CMAKE_CURRENT_LIST_DIR}/VersionNumber.cpp ${CMAKE_CURRENT_LIST_DIR}/ReplaceAll.cpp
                                      ${CMAKE_CURRENT_LIST_DIR}/ReleaseNotePage.cpp)
target_include_directories(release_notes_page PUBLIC ${CMAKE_CURRENT_LIST_DIR})
