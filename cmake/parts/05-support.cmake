# Diagnostic log, text formatting and the leading number of a typed text.
talvo_portable_library(talvo_support SOURCES ${TALVO_SOURCE}/support/log.cpp ${TALVO_SOURCE}/support/log_file.cpp
  ${TALVO_SOURCE}/support/str_format.cpp ${TALVO_SOURCE}/support/leading_number.cpp
  ${TALVO_SOURCE}/support/resource_format.cpp
  LIBS talvo_platform)

talvo_test(test_log SOURCES ${CMAKE_SOURCE_DIR}/tests/unit/support/log_test.cpp LIBS talvo_support)
# A second process writing the log at the same time as test_log's own.
if(NOT TALVO_FUZZ)
  add_executable(log_writer ${CMAKE_SOURCE_DIR}/tests/unit/support/log_writer.cpp)
  target_include_directories(log_writer PRIVATE ${TALVO_SOURCE})
  target_link_libraries(log_writer PRIVATE talvo_support)
  if(NOT TALVO_WINDOWS)
    target_link_libraries(log_writer PRIVATE Threads::Threads)
  endif()
  if(TARGET test_log)
    add_dependencies(test_log log_writer)
  endif()
endif()

# Benchmark: the log's cost per line (native; the Windows build's program runs under Wine).
if(NOT TALVO_FUZZ)
  add_executable(log_write_bench ${CMAKE_SOURCE_DIR}/bench/log_write_bench.cpp)
  target_include_directories(log_write_bench PRIVATE ${TALVO_SOURCE})
  target_link_libraries(log_write_bench PRIVATE talvo_support)
  if(NOT TALVO_WINDOWS)
    target_link_libraries(log_write_bench PRIVATE Threads::Threads)
    add_custom_target(bench_log COMMAND log_write_bench DEPENDS log_write_bench USES_TERMINAL)
  endif()
endif()
