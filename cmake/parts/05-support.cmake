# Diagnostic log, text formatting and the leading number of a typed text.
talvo_portable_library(talvo_support SOURCES ${TALVO_SOURCE}/support/log.cpp ${TALVO_SOURCE}/support/str_format.cpp
  ${TALVO_SOURCE}/support/leading_number.cpp
  LIBS talvo_platform)

talvo_test(test_log SOURCES ${CMAKE_SOURCE_DIR}/tests/unit/support/log_test.cpp LIBS talvo_support)
