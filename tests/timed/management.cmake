# The management client of tiktal-timed against real ptp4l instances in network namespaces (as
# root; skipped otherwise) and against a hostile server.
add_library(timed_namespaces STATIC ${CMAKE_CURRENT_LIST_DIR}/namespaces.cpp)
target_include_directories(timed_namespaces PUBLIC ${CMAKE_CURRENT_LIST_DIR})
add_executable(timed_management_test ${CMAKE_CURRENT_LIST_DIR}/management_test.cpp)
target_link_libraries(timed_management_test PRIVATE tiktal_timed_management timed_namespaces GTest::gtest
                      GTest::gtest_main Threads::Threads)
gtest_discover_tests(timed_management_test PROPERTIES TIMEOUT 120)
