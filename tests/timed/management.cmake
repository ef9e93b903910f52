# The network namespaces and ptp4l instances of timed_test and bench/. (The management client is
# driven through the daemon, against real ptp4l instances and against fake_ptp4l.py.)
add_library(timed_namespaces STATIC ${CMAKE_CURRENT_LIST_DIR}/namespaces.cpp)
target_include_directories(timed_namespaces PUBLIC ${CMAKE_CURRENT_LIST_DIR})
