# The daemon's configuration file and its ptp4l processes: fake ptp4l scripts, and the real ptp4l
# in a network namespace of the test's own.
if(TARGET tiktal_timed_supervision)
  add_executable(timed_supervision_test ${CMAKE_CURRENT_LIST_DIR}/supervision_test.cpp)
  target_link_libraries(timed_supervision_test PRIVATE tiktal_timed_supervision GTest::gtest GTest::gtest_main)
  gtest_discover_tests(timed_supervision_test PROPERTIES TIMEOUT 60)
endif()
